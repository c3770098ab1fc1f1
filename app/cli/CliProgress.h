#pragma once

#include "store/Progress.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdint>

namespace kadrix {

// Progress on a terminal: a one-line bar on standard error when it is a
// terminal (entries walked, then the import's share and a rate), nothing
// otherwise. Ctrl-C sets the abort flag, as the abort button does.
class CliProgress : public Progress {
public:
    explicit CliProgress(std::atomic<bool>& abortFlag);
    ~CliProgress() override;

    void setCaption(const QString& caption) override;
    void setRange(std::int64_t minimum, std::int64_t maximum) override;
    void setValue(std::int64_t value) override;
    void pumpEvents(int count) override;
    [[nodiscard]] bool abortRequested() const override;
    void clearAbort() override;
    void walked(std::int64_t entries) override;

    // Clears the bar's line before other output.
    void finish();

private:
    void draw(bool force);

    std::atomic<bool>& m_abort;
    bool m_tty = false;
    QString m_caption;
    std::int64_t m_min = 0;
    std::int64_t m_max = 0;
    std::int64_t m_value = 0;
    std::atomic<std::int64_t> m_walked{0};
    QElapsedTimer m_clock;
    QElapsedTimer m_phaseClock;
    qint64 m_lastDraw = -1000;
    bool m_drawn = false;
};

// Installs a SIGINT and SIGTERM handler that sets the flag (and nothing
// else); the statement running then stops (StopStatementsWhen).
void installInterruptHandler(std::atomic<bool>& flag);
// True when a SIGINT or SIGTERM arrived since installInterruptHandler.
[[nodiscard]] bool interrupted();

}  // namespace kadrix
