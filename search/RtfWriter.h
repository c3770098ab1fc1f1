#pragma once

#include <QByteArray>

class QTextCursor;

namespace kadrix {

// The rich text of a cursor's selection, as a word processor pastes it: a
// font and a colour table of what the selection uses, one \par between
// paragraphs, and each run of characters in a group with its font, size,
// bold, italic, underline and colour. Texts are escaped like the search
// result's names, so the output is plain ASCII and reads back with readRtf.
[[nodiscard]] QByteArray rtfFromSelection(const QTextCursor& selection);

}  // namespace kadrix
