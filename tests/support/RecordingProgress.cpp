/*
 * Each override stores what it receives in public members that a test reads afterwards;
 * abortRequested hands the test's own flag back instead.
 */
#include "tests/support/RecordingProgress.h"

namespace kadrix::test {

void RecordingProgress::setCaption(const QString& caption) {
    captions << caption;
}

void RecordingProgress::setRange(std::int64_t low, std::int64_t high) {
    minimum = low;
    maximum = high;
}

void RecordingProgress::setValue(std::int64_t value) {
    values << value;
}

void RecordingProgress::pumpEvents(int count) {
    // A count of 0 or less returns before onPump, so neither counter moves and the hook does not
    // run.
    if (count <= 0)
        return;
    pumps += count;
    ++pumpCalls;
    if (onPump)
        onPump(*this);
}

bool RecordingProgress::abortRequested() const {
    ++abortTests;
    return abortFlag.load();
}

void RecordingProgress::clearAbort() {
    ++clears;
    abortFlag = false;
}

void RecordingProgress::walked(std::int64_t entries) {
    lastWalked = entries;
}

}  // namespace kadrix::test
