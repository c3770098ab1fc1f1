#include "store/CrashPoint.h"

#ifdef KADRIX_CRASH_POINTS
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#endif

namespace kadrix {

void crashPoint([[maybe_unused]] const char* name) noexcept {
#ifdef KADRIX_CRASH_POINTS
    // Read at each point, not once: a test sets it per run, or per child.
    const char* wanted = std::getenv("KADRIX_CRASH_AT");
    if (wanted != nullptr && std::strcmp(wanted, name) == 0)
        ::kill(::getpid(), SIGKILL);
#endif
}

}  // namespace kadrix
