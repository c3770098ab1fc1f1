#pragma once

// Statements that stop: a running statement cannot look at an abort flag
// itself, so every connection's progress handler looks at it for it. An
// abort button or a signal sets the flag; the statement running then ends
// with SQLITE_INTERRUPT (a write's whole transaction rolled back) a few
// thousand engine steps later, on whatever thread it runs.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

struct sqlite3;

namespace kadrix {

class DbError;

// While alive, every statement of every connection in the process stops soon
// after the flag is set. The program makes one for AppState::AbortFlag at
// start; a later one (a test's) takes over until it ends (guards may end in
// any order; the latest one alive is in force). The flag and the
// guard outlive every statement that runs meanwhile. Setting the flag is all
// a signal handler does: it is a lock-free atomic.
class StopStatementsWhen {
public:
    // pump, when given, lets window events run from inside a long statement
    // on the thread that made the guard (at most every 40 ms), so that an
    // abort button can be pressed while one statement keeps that thread.
    explicit StopStatementsWhen(const std::atomic<bool>& flag, std::function<void()> pump = {});
    ~StopStatementsWhen();
    StopStatementsWhen(const StopStatementsWhen&) = delete;
    StopStatementsWhen& operator=(const StopStatementsWhen&) = delete;

    // The progress handler's question: pumps when due, then reads the flag.
    [[nodiscard]] bool stopNow() noexcept;

private:
    const std::atomic<bool>& m_flag;
    std::function<void()> m_pump;
    std::thread::id m_thread;
    std::chrono::steady_clock::time_point m_lastPump;
    bool m_pumping = false;
    StopStatementsWhen* m_previous = nullptr;
};

// True when the statement ended because its stop was asked for, not because
// it failed: the command reports its own abort, not a failure.
[[nodiscard]] bool stoppedOnRequest(const DbError& error) noexcept;

namespace detail {
// Puts the progress handler on a connection (Database does, at every open),
// or takes it off for a cleanup that must run to its end.
void watchStatements(sqlite3* db) noexcept;
void unwatchStatements(sqlite3* db) noexcept;
}  // namespace detail

}  // namespace kadrix
