#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace kadrix {

// Rich-text forms of the texts the search result writes. Every character
// outside printable ASCII (non-ASCII letters, but also tabs and line breaks,
// which file names may hold) becomes "\uN?" with N the signed 16-bit value of
// each UTF-16 unit and "?" as the fallback for readers without Unicode; so the
// result is plain ASCII and every hit stays on one line of the file.

// A volume name, a path or a description: "\", "{" and "}" are escaped as well.
[[nodiscard]] QByteArray rtfText(QStringView text);
[[nodiscard]] QByteArray rtfTextFromUtf8(QByteArrayView utf8);

}  // namespace kadrix
