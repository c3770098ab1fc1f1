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
    if (wanted == nullptr || std::strcmp(wanted, name) != 0)
        return;
    // KADRIX_CRASH_SIGNAL names another signal (2 for an interrupt at that
    // very moment); SIGKILL when unset.
    const char* signal = std::getenv("KADRIX_CRASH_SIGNAL");
    const int number = signal != nullptr ? std::atoi(signal) : 0;
    ::kill(::getpid(), number > 0 ? number : SIGKILL);
#endif
}

}  // namespace kadrix
