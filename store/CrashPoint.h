#pragma once

namespace kadrix {

// A named moment in a change of the catalog or its files at which the crash
// test kills the process. In a build with crash points (the test build),
// the process sends itself SIGKILL here when the environment variable
// KADRIX_CRASH_AT holds this name (or the signal KADRIX_CRASH_SIGNAL gives);
// otherwise, and in every other build, it does nothing.
void crashPoint(const char* name) noexcept;

}  // namespace kadrix
