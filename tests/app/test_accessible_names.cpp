// What a screen reader finds in every window: each control it can land on
// has a name, and nothing that takes the focus is an invisible, zero-size
// target.
#include "catalog/ui/CatalogWindow.h"
#include "settings/ui/OptionsWindow.h"
#include "shell/ui/AboutWindow.h"
#include "shell/ui/Shell.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/ui/VolumesWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

// The roles a user acts on: each must say what it is for.
bool isControl(QAccessible::Role role) {
    switch (role) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::ScrollBar:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::Tree:
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::ProgressBar:
        case QAccessible::ToolBar:
        case QAccessible::StatusBar:
        case QAccessible::PageTabList:
            return true;
        default:
            return false;
    }
}

QString describe(const QWidget& w) {
    return QStringLiteral("%1 \"%2\" (%3) in %4")
        .arg(QString::fromLatin1(w.metaObject()->className()), w.objectName())
        .arg(w.isVisible() ? QStringLiteral("%1x%2").arg(w.width()).arg(w.height())
                           : QStringLiteral("hidden"))
        .arg(w.window()->objectName());
}

// Every widget of the window that fails: a control without a name, or a
// focus target a reader can land on that has no size on the screen.
QStringList faultsIn(QWidget& window) {
    QStringList faults;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* w : widgets) {
        // Parts of a control that it names itself: a scroll area's scroll
        // bars, the list of a drop-down (a window of its own).
        if (w->window() != &window || qobject_cast<QScrollBar*>(w) != nullptr)
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (a == nullptr)
            continue;
        // A hidden control is still in the tree a reader walks: it needs its
        // name as well.
        const bool focusable = w->focusPolicy() != Qt::NoFocus && w->isEnabled();
        if ((focusable || isControl(a->role())) && a->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("no name: ") + describe(*w);
        if (focusable && w->isVisible() && (w->width() <= 0 || w->height() <= 0))
            faults << QStringLiteral("zero-size focus target: ") + describe(*w);
    }
    // The toolbar buttons are children a reader walks too.
    for (QWidget* w : widgets) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (a == nullptr || a->role() != QAccessible::ToolBar)
            continue;
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* child = a->child(i);
            if (child == nullptr || child->state().invisible || !isControl(child->role()))
                continue;
            if (child->text(QAccessible::Name).trimmed().isEmpty())
                faults
                    << QStringLiteral("no name: toolbar child %1 of %2").arg(i).arg(describe(*w));
            if (child->rect().isEmpty())
                faults
                    << QStringLiteral("zero-size toolbar child %1 of %2").arg(i).arg(describe(*w));
        }
    }
    return faults;
}

}  // namespace

class TestAccessibleNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyControlOfEveryWindowHasAName_data() {
        QTest::addColumn<QString>("window");
        for (const char* name :
             {"fVolumes", "fCatalog", "fOptions", "fAbout", "fContents", "fSearch"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everyControlOfEveryWindowHasAName() {
        QFETCH(QString, window);
        QTemporaryDir dir;
        AppState state;
        test::prepareState(state, dir);
        const QString db = QDir(dir.path()).filePath(QStringLiteral("Kadrix.mdb"));
        QVERIFY(test::copyTemplate(db));
        {
            Database catalog = Database::open(db);
            test::IndexRow row;
            row.tableName = QStringLiteral("work");
            row.name = QStringLiteral("WORK DISK");
            test::addIndexRow(catalog, row);
            test::Entry root;
            root.key = 1;
            root.name = "A:\\";
            root.isDir = true;
            test::Entry file;
            file.key = 2;
            file.name = "README";
            file.parent = 1;
            test::addVolume(catalog, row.tableName, {root, file});
        }
        test::ScriptedPrompter prompter;
        test::FakeDriveSystem drives;
        Shell shell(state, prompter);
        test::MainWindow main(shell, drives);
        QVERIFY(main.startUp());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        if (window == QLatin1String("fCatalog"))
            main.showCatalogWindow();
        else if (window == QLatin1String("fOptions"))
            main.showOptionsWindow();
        else if (window == QLatin1String("fAbout"))
            main.showAboutWindow();
        else if (window == QLatin1String("fContents"))
            Q_EMIT shell.openVolumeRequested(0);
        else if (window == QLatin1String("fSearch"))
            main.button(QStringLiteral("search"))->trigger();
        QWidget* shown = nullptr;
        QTRY_VERIFY((shown = [&]() -> QWidget* {
                        for (QWidget* w : QApplication::topLevelWidgets()) {
                            if (w->objectName() == window && w->isVisible())
                                return w;
                        }
                        return nullptr;
                    }()) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        const QStringList faults = faultsIn(*shown);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "test_accessible_names.moc"
