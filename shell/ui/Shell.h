#pragma once

#include "shell/AppState.h"
#include "shell/Prompter.h"
#include "shell/Settings.h"
#include "shell/ui/Artwork.h"
#include "store/StatementStop.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace kadrix {

// What every window shares: the program's state, the prompter, the artwork
// and the windows that exist now. Created by the program (or a test) and
// handed to each window. Windows register themselves here when created; the
// pointers clear themselves when a window is destroyed.
//
// Windows never call into one another: a command emits what it changed (or
// what it asks for) here, and the program connects each window to the
// signals it cares about.
class Shell : public QObject {
    Q_OBJECT
public:
    Shell(AppState& state, Prompter& prompter);
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    [[nodiscard]] AppState& state() { return m_state; }
    [[nodiscard]] const AppState& state() const { return m_state; }
    [[nodiscard]] Prompter& prompter() { return m_prompter; }
    [[nodiscard]] const Artwork& artwork() const { return m_artwork; }

    // The windows by their object names; null while a window does not exist.
    // The shell sits below every window's library, so it knows them as widgets.
    struct Windows {
        QPointer<QWidget> fVolumes;
        QPointer<QWidget> fCatalog;
        QPointer<QWidget> fContents;
        QPointer<QWidget> fSearch;
        QPointer<QWidget> fOptions;
        QPointer<QWidget> fAbout;
    };
    [[nodiscard]] Windows& windows() { return m_windows; }
    // A window with a remembered rectangle; null when it does not exist.
    [[nodiscard]] QWidget* window(WindowId id) const;

    // Begins a long operation: the hourglass over the main window (and, once
    // start-up is done, over the contents, catalog and search windows), sets
    // BusyFlag, then lets events run ten times.
    void HourglassOn();
    // Ends a long operation: default pointers again, BusyFlag and AbortFlag
    // cleared, then ten event passes.
    void HourglassOff();

    // The settings file: in the folder for files the program writes.
    [[nodiscard]] QString settingsPath() const;

Q_SIGNALS:
    // The Index table changed (a volume catalogued, deleted or renamed): the
    // volume list reloads, keeping its open node open.
    void volumeListChanged();
    // A catalogue run completed for this volume table; emitted after the
    // volume list has been reloaded.
    void volumeCatalogued(const QString& tableName);
    // The volume of this table was removed from the catalog.
    void volumeDeleted(const QString& tableName);
    // DatabasePath names another catalog (opened or newly made).
    void databaseChanged();
    // A window wrote to the catalog and shows the change itself (a
    // description, a deleted entry): no other window needs to reload for it.
    void catalogWritten();
    // Options that change what windows show (sort mode, animation, AutoCap).
    void optionsChanged();

    // A double-click on the volume at this list position asks for its contents.
    void openVolumeRequested(int position);
    // The search window is asked for, with SearchScope already set.
    void searchRequested();
    // An entry is asked for in the contents window: its volume shown, the
    // folders above it opened and the entry selected.
    void openEntryRequested(const QString& tableName, qint64 indexKey);

private:
    void setHourglass(bool on);

    AppState& m_state;
    Prompter& m_prompter;
    Artwork m_artwork;
    Windows m_windows;
    // AbortFlag (an abort button, a window closed during a run) ends the
    // statement running; during a long operation the statement lets events
    // run meanwhile, as the operation does at its fixed points.
    StopStatementsWhen m_stopStatements;
};

// The busy state for the length of a scope: HourglassOn when it begins,
// HourglassOff on every way out. The flag stays a plain flag: a nested
// reload that ends the busy state ends it for the outer scope too.
class BusyScope {
public:
    enum class Start { Now, Later };
    explicit BusyScope(Shell& shell, Start start = Start::Now) : m_shell(shell) {
        if (start == Start::Now)
            begin();
    }
    ~BusyScope() { end(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    // Starts the busy state now, for a scope that began before the long part.
    void begin() {
        if (m_active)
            return;
        m_active = true;
        m_shell.HourglassOn();
    }
    // Ends it early; the destructor then does nothing more.
    void end() {
        if (!m_active)
            return;
        m_active = false;
        m_shell.HourglassOff();
    }
    [[nodiscard]] bool began() const { return m_active; }

private:
    Shell& m_shell;
    bool m_active = false;
};

}  // namespace kadrix
