#include "search/ui/ResultBox.h"

#include "search/RtfWriter.h"
#include "store/RegularFile.h"

#include <QFile>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <memory>

#include <unistd.h>

namespace kadrix {

ResultBox::ResultBox(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("List1"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::NoWrap);
    setUndoRedoEnabled(false);
}

RtfReadResult ResultBox::showRtf(QByteArrayView rtf) {
    // Built apart from the view and then handed over: the view lays the
    // document out once instead of after every paragraph.
    auto* document = new QTextDocument(this);
    document->setDefaultFont(font());
    const RtfReadResult read = readRtf(rtf, *document);
    // The editor deletes the document it made itself; one of ours goes here.
    QTextDocument* old = this->document();
    const bool ours = old != nullptr && old->parent() == this;
    setDocument(document);
    if (ours)
        delete old;
    return read;
}

bool ResultBox::loadFile(const QString& path) {
    // Only a regular file: a FIFO or a device in its place would hang the window.
    QString reason;
    const int fd = openRegularFile(path, reason);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        clear();
        return false;
    }
    (void)showRtf(file.readAll());
    return true;
}

QMimeData* ResultBox::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    auto data = std::make_unique<QMimeData>();
    const QTextDocumentFragment fragment = selection.selection();
    data->setData(QStringLiteral("text/rtf"), rtfFromSelection(selection));
    data->setHtml(fragment.toHtml());
    // Line breaks inside a name are separators in the document; an editor
    // wants plain line ends.
    QString text = fragment.toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    data->setText(text);
    return data.release();
}

}  // namespace kadrix
