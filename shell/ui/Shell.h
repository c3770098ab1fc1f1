#pragma once

#include "shell/AppState.h"
#include "shell/Prompter.h"
#include "shell/ui/Artwork.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace kadrix {

// What every window shares: the program's state, the prompter, the artwork
// and the windows that exist now. Created by the program (or a test) and
// handed to each window. Windows register themselves here when created; the
// pointers clear themselves when a window is destroyed.
class Shell {
public:
    Shell(AppState& state, Prompter& prompter) : m_state(state), m_prompter(prompter) {}
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    [[nodiscard]] AppState& state() { return m_state; }
    [[nodiscard]] Prompter& prompter() { return m_prompter; }
    [[nodiscard]] const Artwork& artwork() const { return m_artwork; }

    // The windows by their object names; null while a window does not exist.
    struct Windows {
        QPointer<QWidget> fVolumes;
        QPointer<QWidget> fCatalog;
        QPointer<QWidget> fContents;
        QPointer<QWidget> fSearch;
        QPointer<QWidget> fOptions;
        QPointer<QWidget> fAbout;
    };
    [[nodiscard]] Windows& windows() { return m_windows; }

    // What other windows call on the contents window, installed by it when it
    // exists: load a volume's tree, or empty the tree and clear ContentsLoaded.
    struct ContentsCalls {
        std::function<void(const QString& tableName)> LoadContents;
        std::function<void()> ClearContents;
    };
    [[nodiscard]] ContentsCalls& contentsCalls() { return m_contentsCalls; }

    // Begins a long operation: the hourglass over the main window (and, once
    // start-up is done, over the contents, catalog and search windows), sets
    // BusyFlag, then lets events run ten times.
    void HourglassOn();
    // Ends a long operation: default pointers again, BusyFlag and AbortFlag
    // cleared, then ten event passes.
    void HourglassOff();

    // The settings file: in the folder for files the program writes.
    [[nodiscard]] QString settingsPath() const;

private:
    void setHourglass(bool on);

    AppState& m_state;
    Prompter& m_prompter;
    Artwork m_artwork;
    Windows m_windows;
    ContentsCalls m_contentsCalls;
};

}  // namespace kadrix
