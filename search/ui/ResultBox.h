#pragma once

#include "search/RtfReader.h"

#include <QByteArray>
#include <QString>
#include <QTextEdit>

namespace kadrix {

// The result box List1: a read-only rich-text view of a search result. The
// user selects with the mouse or the keyboard (Ctrl+A selects all); a copy
// puts the selection on the clipboard as rich text (text/rtf), HTML and
// plain text, so a word processor keeps the headings' formatting.
class ResultBox : public QTextEdit {
    Q_OBJECT
public:
    explicit ResultBox(QWidget* parent);

    // Shows the rich text of a result; what a malformed text lets us read is
    // shown all the same.
    RtfReadResult showRtf(QByteArrayView rtf);
    // Shows the result file; false when it cannot be read (the box is then
    // empty).
    [[nodiscard]] bool loadFile(const QString& path);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData*) const override { return false; }
};

}  // namespace kadrix
