#include "app/MainWiring.h"

#include "app/ContentsWiring.h"
#include "app/SearchWiring.h"

namespace kadrix {

void wireMainWindow(Shell& shell, VolumesWindow& main) {
    installContentsWindow(shell, main);
    installSearchWindow(shell, main);
}

}  // namespace kadrix
