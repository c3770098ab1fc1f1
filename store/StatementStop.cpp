#include "store/StatementStop.h"

#include "store/DbError.h"

#include <sqlite3.h>

#include <mutex>

namespace kadrix {

namespace {

// Engine steps between two looks at the flag: a few microseconds of work, so
// a statement stops at once, and the look (an atomic load) costs nothing.
constexpr int kStepsPerLook = 1000;
constexpr auto kPumpInterval = std::chrono::milliseconds(40);

// The guard in force; read by the progress handler on any thread. The
// guards made before it are reached through m_previous, under g_guards.
std::atomic<StopStatementsWhen*> g_current{nullptr};
std::mutex g_guards;

extern "C" int onProgress(void*) {
    StopStatementsWhen* stop = g_current.load(std::memory_order_acquire);
    return stop != nullptr && stop->stopNow() ? 1 : 0;
}

}  // namespace

StopStatementsWhen::StopStatementsWhen(const std::atomic<bool>& flag, std::function<void()> pump)
    : m_flag(flag),
      m_pump(std::move(pump)),
      m_thread(std::this_thread::get_id()),
      m_lastPump(std::chrono::steady_clock::now()) {
    const std::lock_guard lock(g_guards);
    m_previous = g_current.exchange(this, std::memory_order_acq_rel);
}

StopStatementsWhen::~StopStatementsWhen() {
    // Guards may end in any order (two windows' shells in a test): this one
    // leaves the chain wherever it is in it.
    const std::lock_guard lock(g_guards);
    if (g_current.load(std::memory_order_relaxed) == this) {
        g_current.store(m_previous, std::memory_order_release);
        return;
    }
    for (StopStatementsWhen* g = g_current.load(std::memory_order_relaxed); g != nullptr;
         g = g->m_previous) {
        if (g->m_previous == this) {
            g->m_previous = m_previous;
            return;
        }
    }
}

bool StopStatementsWhen::stopNow() noexcept {
    if (m_pump && !m_pumping && std::this_thread::get_id() == m_thread) {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastPump >= kPumpInterval) {
            // The events may run statements of their own (other connections):
            // their looks do not pump again.
            m_pumping = true;
            try {
                m_pump();
            } catch (...) {
                // An event's failure is not the statement's.
            }
            m_pumping = false;
            m_lastPump = std::chrono::steady_clock::now();
        }
    }
    return m_flag.load(std::memory_order_relaxed);
}

bool stoppedOnRequest(const DbError& error) noexcept {
    return (error.code() & 0xff) == SQLITE_INTERRUPT;
}

namespace detail {

void watchStatements(sqlite3* db) noexcept {
    if (db)
        sqlite3_progress_handler(db, kStepsPerLook, onProgress, nullptr);
}

void unwatchStatements(sqlite3* db) noexcept {
    if (db)
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

}  // namespace detail

}  // namespace kadrix
