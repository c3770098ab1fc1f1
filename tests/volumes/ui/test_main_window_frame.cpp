// The main window's rectangle across program starts under a real window
// manager: what one run captures at its close, the next run restores, frame
// and all. Skipped where no window manager draws frames (headless runs);
// tools/window-manager-tests.sh runs it under Xvfb with openbox.
#include "settings/IniFile.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFrame.h"
#include "volumes/ui/VolumesWindow.h"

#include <QGuiApplication>
#include <QtTest>

using namespace kadrix;

namespace {

QString setting(const QString& ini, const char* key) {
    return IniFile(ini)
        .read(QStringLiteral("Environment"), QLatin1String(key))
        .value_or(QStringLiteral("-"));
}

}  // namespace

class TestMainWindowFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameRectangleOverFiveStarts() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with a window manager (run tools/window-manager-tests.sh)");
        QTemporaryDir dir;
        const QString ini = inFolder(dir.path(), kSettingsFile);
        QVERIFY(IniFile(ini).write(QStringLiteral("Environment"), QStringLiteral("Startup"),
                                   QStringLiteral("2")));
        QStringList rectangles;
        QRect firstFrame;
        for (int start = 1; start <= 5; ++start) {
            AppState state;
            test::prepareState(state, dir);
            test::ScriptedPrompter prompter;
            test::FakeDriveSystem drives;
            Shell shell(state, prompter);
            test::MainWindow window(shell, drives);
            QVERIFY(window.startUp());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The window manager frames the window a moment after mapping it.
            if (start == 1 && !test::waitForFrame(window))
                QSKIP("no window manager draws frames on this display");
            QTest::qWait(300);
            const QRect frame = window.frameGeometry();
            if (start == 1)
                firstFrame = frame;
            QVERIFY(window.close());
            const QString stored = QStringList{setting(ini, "fLeft"), setting(ini, "fTop"),
                                               setting(ini, "fWidth"), setting(ini, "fHeight")}
                                       .join(QLatin1Char(','));
            rectangles << stored;
            qInfo("start %d: frame %d,%d %dx%d, stored %s", start, frame.x(), frame.y(),
                  frame.width(), frame.height(), qPrintable(stored));
            QCOMPARE(frame, firstFrame);
        }
        for (const QString& r : rectangles)
            QCOMPARE(r, rectangles.front());
    }
};

QTEST_MAIN(TestMainWindowFrame)
#include "test_main_window_frame.moc"
