#pragma once

#include <QString>

namespace kadrix {

// A tool tip that shows its text as it is: Qt reads a tool tip that looks
// like markup as rich text, and a drive's label comes from the medium.
[[nodiscard]] inline QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}

}  // namespace kadrix
