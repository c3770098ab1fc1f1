/*
 * Answers the Prompter calls with modal Qt dialogs. Each call blocks in a nested event loop until
 * the dialog closes, so timers and other events still run before it returns. The open and save
 * dialogs share runFileDialog(), while message boxes and the input box take their title through
 * titleOr(). A dismissed dialog shows only in the return value: false, Answer::Cancel or a null
 * string.
 */
#include "shell/ui/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace kadrix {

namespace {

// The result may refer to the argument itself, so use it within the call and do not store it.
const QString& titleOr(const QString& title) {
    return title.isEmpty() ? Prompter::kAppTitle : title;
}

QString runFileDialog(QFileDialog::AcceptMode mode, const QString& title, const QString& folder,
                      const QString& filter, const QString& defaultSuffix) {
    QFileDialog dialog(QApplication::activeWindow(), title, folder, filter);
    dialog.setAcceptMode(mode);
    // Opening needs a file that exists, while saving must also accept a name that is still new.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // Qt adds this suffix to a typed name that has none.
    dialog.setDefaultSuffix(defaultSuffix);
    // Whether an existing file may be replaced is the command's question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

}  // namespace

void QtPrompter::message(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, titleOr(title), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool QtPrompter::yesNo(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, titleOr(title), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // Return answers Yes. Escape answers No, which Qt picks as the escape button because it is the
    // only one with a negative role.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

Prompter::Answer QtPrompter::yesNoCancel(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, titleOr(title), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        // Cancel, Escape and closing the box all end here, so only an explicit Yes or No counts as
        // one.
        default:
            return Answer::Cancel;
    }
}

QString QtPrompter::input(const QString& prompt, const QString& title, const QString& defaultText) {
    bool ok = false;
    QString answer = QInputDialog::getText(QApplication::activeWindow(), titleOr(title), prompt,
                                           QLineEdit::Normal, defaultText, &ok);
    // Cancel gives a null string, which isEmpty() cannot tell from a blank answer that was
    // accepted.
    return ok ? answer : QString();
}

QString QtPrompter::openFile(const QString& title, const QString& folder, const QString& filter,
                             const QString& defaultSuffix) {
    return runFileDialog(QFileDialog::AcceptOpen, title, folder, filter, defaultSuffix);
}

QString QtPrompter::saveFile(const QString& title, const QString& folder, const QString& filter,
                             const QString& defaultSuffix) {
    return runFileDialog(QFileDialog::AcceptSave, title, folder, filter, defaultSuffix);
}

QString QtPrompter::chooseFolder(const QString& title, const QString& folder) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, folder);
}

}  // namespace kadrix
