#include "app/cli/CliProgress.h"

#include "app/cli/CliOutput.h"

#include <unistd.h>
#include <csignal>
#include <cstdio>

namespace kadrix {

namespace {

// Signal handlers may only touch lock-free atomics; these are the command
// line's own, set once before any work starts.
std::atomic<bool>* g_interruptFlag = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may store it");
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) {
    g_interrupted = 1;
    if (g_interruptFlag)
        g_interruptFlag->store(true);
}

}  // namespace

void installInterruptHandler(std::atomic<bool>& flag) {
    g_interruptFlag = &flag;
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    // A terminal's Ctrl-C and a service manager's stop end a run alike.
    sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() {
    return g_interrupted != 0;
}

CliProgress::CliProgress(std::atomic<bool>& abortFlag) : m_abort(abortFlag) {
    m_tty = ::isatty(STDERR_FILENO) == 1;
    m_clock.start();
    m_phaseClock.start();
}

CliProgress::~CliProgress() {
    finish();
}

void CliProgress::setCaption(const QString& caption) {
    m_caption = caption;
    // A new phase: the walk's count (and the rate it gives) belongs to the old one.
    m_walked.store(0);
    m_min = m_max = m_value = 0;
    m_phaseClock.restart();
    draw(true);
}

void CliProgress::setRange(std::int64_t minimum, std::int64_t maximum) {
    m_min = minimum;
    m_max = maximum;
    m_phaseClock.restart();
}

void CliProgress::setValue(std::int64_t value) {
    m_value = value;
    draw(false);
}

void CliProgress::pumpEvents(int) {
    draw(false);
}

bool CliProgress::abortRequested() const {
    return m_abort.load();
}

// Only the running operation clears the flag; a Ctrl-C seen by the signal
// handler still ends the program with 130 (see interrupted()).
void CliProgress::clearAbort() {
    m_abort.store(false);
}

void CliProgress::walked(std::int64_t entries) {
    m_walked.store(entries);
}

void CliProgress::draw(bool force) {
    if (!m_tty)
        return;
    const qint64 now = m_clock.elapsed();
    if (!force && now - m_lastDraw < 100)
        return;
    m_lastDraw = now;
    // A caption names volumes and folders: spelled as every other line spells them.
    QString line = cli::safe(m_caption);
    const double secs = std::max<qint64>(1, m_phaseClock.elapsed()) / 1000.0;
    if (m_max > m_min) {
        const double share = double(m_value - m_min) / double(m_max - m_min);
        const int width = 30;
        const int filled = std::clamp(int(share * width), 0, width);
        line +=
            QStringLiteral(" [%1%2] %3%")
                .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                .arg(int(share * 100));
        line += QStringLiteral("  %1 MB/s").arg(double(m_value - m_min) / 1e6 / secs, 0, 'f', 1);
    } else if (const std::int64_t n = m_walked.load(); n > 0) {
        line += QStringLiteral(" %1 entries (%2/s)").arg(n).arg(qint64(n / secs));
    }
    std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    m_drawn = true;
}

void CliProgress::finish() {
    if (m_tty && m_drawn) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        m_drawn = false;
    }
}

}  // namespace kadrix
