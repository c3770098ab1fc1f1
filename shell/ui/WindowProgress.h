#pragma once

#include "shell/AppState.h"
#include "store/Progress.h"

#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <atomic>
#include <cstdint>

namespace kadrix {

// Progress shown in a window: the phase text becomes the window's caption,
// the range and value drive a progress bar (either may be absent), events are
// pumped with PumpEvents and the abort request is AbortFlag.
class WindowProgress : public Progress {
public:
    WindowProgress(AppState& state, QWidget* captionWindow, QProgressBar* bar)
        : m_state(state), m_window(captionWindow), m_bar(bar) {}

    void setCaption(const QString& caption) override;
    // A range of 0, 0 shows the bar's busy indicator. Ranges wider than the
    // bar's int are scaled down, so byte counts of any size fit.
    void setRange(std::int64_t minimum, std::int64_t maximum) override;
    void setValue(std::int64_t value) override;
    void pumpEvents(int count) override;
    [[nodiscard]] bool abortRequested() const override { return m_state.AbortFlag; }
    void clearAbort() override { m_state.AbortFlag = false; }
    void walked(std::int64_t entries) override { m_walked.store(entries); }

    [[nodiscard]] std::int64_t entriesWalked() const { return m_walked.load(); }

private:
    AppState& m_state;
    QPointer<QWidget> m_window;
    QPointer<QProgressBar> m_bar;
    int m_shift = 0;  // bits dropped from values so the range fits an int
    std::atomic<std::int64_t> m_walked{0};
};

}  // namespace kadrix
