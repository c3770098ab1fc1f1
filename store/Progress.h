#pragma once

#include <QString>

#include <cstdint>

namespace kadrix {

// How a long operation shows where it is and learns that the user wants it to
// stop. The windows implement it with their caption, progress bar and event
// pump; the command line with a terminal bar and Ctrl-C; tests with a script.
class Progress {
public:
    virtual ~Progress() = default;
    // The phase text ("Creating database..."): a window caption.
    virtual void setCaption(const QString& caption) = 0;
    virtual void setRange(std::int64_t minimum, std::int64_t maximum) = 0;
    virtual void setValue(std::int64_t value) = 0;
    // Lets pending window events run, count times (0 or less does nothing).
    virtual void pumpEvents(int count) = 0;
    // AbortFlag: set by an abort button (or a signal), read and cleared here.
    [[nodiscard]] virtual bool abortRequested() const = 0;
    virtual void clearAbort() = 0;
    // Entries walked so far, reported from the walk; may be called from the
    // walker's thread, so implementations only store it atomically.
    virtual void walked(std::int64_t /*entries*/) {}
    // What a walk has found so far and the folder it has reached (a listing
    // path, "e:\A\B\"), on the operation's own thread.
    virtual void found(std::int64_t /*folders*/, std::int64_t /*files*/,
                       const QString& /*folder*/) {}
};

// A Progress that shows nothing and never aborts.
class NullProgress : public Progress {
public:
    void setCaption(const QString&) override {}
    void setRange(std::int64_t, std::int64_t) override {}
    void setValue(std::int64_t) override {}
    void pumpEvents(int) override {}
    [[nodiscard]] bool abortRequested() const override { return false; }
    void clearAbort() override {}
};

}  // namespace kadrix
