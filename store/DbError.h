#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace kadrix {

// The one error type of the store: carries SQLite's extended result code.
class DbError : public std::runtime_error {
public:
    // `what` is the developer's text (the statement and the engine's words);
    // `plain`, when given, the user's: the file and the reason in plain words.
    DbError(const std::string& what, int code, QString plain = {})
        : std::runtime_error(what), m_code(code), m_plain(std::move(plain)) {}
    [[nodiscard]] int code() const noexcept { return m_code; }
    // The text for a message or the command line: never the statement's text.
    [[nodiscard]] QString message() const {
        return m_plain.isEmpty() ? QString::fromUtf8(what()) : m_plain;
    }

private:
    int m_code;
    QString m_plain;
};

// What a window or the command line shows for a failure caught as any
// exception: a store failure in plain words (message()), never its SQL text;
// other failures as they describe themselves.
[[nodiscard]] QString plainMessage(const std::exception& error);

// The system's reason (an errno value) for a failed file operation, in the
// user's words: a full disk, or a used-up quota, says so plainly, since the
// system's "No space left on device" does not tell a user what to free;
// any other reason as the system words it.
[[nodiscard]] QString systemReason(int error);
[[nodiscard]] bool meansDiskFull(int error) noexcept;

}  // namespace kadrix
