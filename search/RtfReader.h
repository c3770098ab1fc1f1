#pragma once

#include <QByteArrayView>
#include <QString>

class QTextDocument;

namespace kadrix {

// What reading a rich-text document found besides its text.
struct RtfReadResult {
    // The document group was closed and nothing was out of place.
    bool complete = true;
    // For an incomplete read: what was wrong, in a few words.
    QString problem;
};

// Reads the rich-text subset that our search results use into document,
// replacing what it held: groups, control words with parameters, the font
// and colour tables, \b \ul \i \cf \f \fs \plain \pard \par \line \tab, \uN
// (with \ucN fallbacks skipped), \'hh in the Windows-1252 code page, the
// escaped \\ \{ \}, and ignorable (\*) and other non-text destinations
// skipped. Malformed input never fails the read: an unbalanced brace, a
// huge parameter or a truncated file leaves the readable part in document
// and says what was wrong.
RtfReadResult readRtf(QByteArrayView rtf, QTextDocument& document);

}  // namespace kadrix
