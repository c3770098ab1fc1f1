/*
 * Gives the main window's "catalog", "options" and "about" commands a window each, made when first
 * needed and brought forward after that. One wiring object, a child of the main window, holds the
 * three pointers. They turn null when a window is destroyed, which makes the next press create a
 * new one and the lookup functions return null.
 */
#include "app/OwnWindowsWiring.h"

#include "catalog/DriveSystem.h"
#include "catalog/ui/CatalogWindow.h"
#include "settings/ui/OptionsWindow.h"
#include "settings/ui/WindowLayout.h"
#include "shell/ui/AboutWindow.h"
#include "shell/ui/Shell.h"
#include "volumes/ui/VolumesWindow.h"

#include <QPointer>
#include <QStringList>

namespace kadrix {

namespace {

const char* const kWiringName = "OwnWindowsWiring";

// On a window already visible, show() changes nothing; raise() puts it above the others and
// activateWindow() asks for the keyboard focus.
void bringToFront(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

// Lives as long as the main window; holds each window while it exists.
class OwnWindowsWiring : public QObject {
public:
    OwnWindowsWiring(Shell& shell, VolumesWindow& main)
        : QObject(&main), m_shell(shell), m_main(main) {
        setObjectName(QLatin1String(kWiringName));
        main.setCommand(QStringLiteral("catalog"), [this] { showCatalog(); });
        main.setCommand(QStringLiteral("options"), [this] { showOptions(); });
        main.setCommand(QStringLiteral("about"), [this] { showAbout(); });
    }

    QPointer<CatalogWindow> catalog;
    QPointer<OptionsWindow> options;
    QPointer<AboutWindow> about;

private:
    void showCatalog() {
        if (catalog == nullptr)
            catalog = new CatalogWindow(m_shell, m_main.drives(), &m_main);
        bringToFront(*catalog);
    }

    void showOptions() {
        if (options == nullptr) {
            // The drives are listed only when the window is created; one that is merely brought
            // forward keeps the entries it was given.
            QStringList entries;
            for (const DriveInfo& drive : m_main.drives().drives())
                entries << drive.listText();
            options = new OptionsWindow(m_shell, entries, &m_main);
        }
        bringToFront(*options);
    }

    void showAbout() {
        if (about == nullptr) {
            about = new AboutWindow(m_shell, &m_main);
            // The size is given in twips, 1440 to the inch, so it depends on the screen: at 96
            // dpi, 2880 twips are 192 pixels. The window is placed before it is first shown.
            const double dpi = logicalDpi(about);
            const QSize outer = AboutWindow::outerTwips();
            centerFixedWindow(*about, QSize(twipsToPixels(outer.width(), dpi),
                                            twipsToPixels(outer.height(), dpi)));
        }
        bringToFront(*about);
    }

    Shell& m_shell;
    VolumesWindow& m_main;
};

const OwnWindowsWiring* wiringOf(const VolumesWindow& main) {
    return main.findChild<OwnWindowsWiring*>(QLatin1String(kWiringName),
                                             Qt::FindDirectChildrenOnly);
}

}  // namespace

// Call this once for each main window: it does not look for an earlier wiring.
void installOwnWindows(Shell& shell, VolumesWindow& main) {
    new OwnWindowsWiring(shell, main);
}

CatalogWindow* catalogWindow(const VolumesWindow& main) {
    const OwnWindowsWiring* wiring = wiringOf(main);
    return wiring ? wiring->catalog.data() : nullptr;
}

OptionsWindow* optionsWindow(const VolumesWindow& main) {
    const OwnWindowsWiring* wiring = wiringOf(main);
    return wiring ? wiring->options.data() : nullptr;
}

AboutWindow* aboutWindow(const VolumesWindow& main) {
    const OwnWindowsWiring* wiring = wiringOf(main);
    return wiring ? wiring->about.data() : nullptr;
}

}  // namespace kadrix
