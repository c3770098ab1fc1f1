#pragma once

#include "store/Progress.h"

#include <QList>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

namespace kadrix::test {

// Records every call of a long operation; onPump may raise the abort flag at
// a chosen moment, as a click on "&Abort" would while events run.
class RecordingProgress : public Progress {
public:
    QStringList captions;
    std::int64_t minimum = -1;
    std::int64_t maximum = -1;
    QList<std::int64_t> values;
    int pumps = 0;      // the counts of all pumps added up
    int pumpCalls = 0;  // pumps of a count above 0
    mutable int abortTests = 0;
    int clears = 0;
    std::atomic<std::int64_t> lastWalked{-1};
    std::atomic<bool> abortFlag{false};
    // Runs at each pump of a count above 0: the place where a click on an
    // abort button would arrive.
    std::function<void(RecordingProgress&)> onPump;

    void setCaption(const QString& caption) override;
    void setRange(std::int64_t minimum, std::int64_t maximum) override;
    void setValue(std::int64_t value) override;
    void pumpEvents(int count) override;
    [[nodiscard]] bool abortRequested() const override;
    void clearAbort() override;
    void walked(std::int64_t entries) override;
};

}  // namespace kadrix::test
