#include "search/SearchCriteria.h"

#include <cmath>

namespace kadrix {

std::optional<double> parseSizeText(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    // "inf" and "nan" parse, but no file size compares sensibly with them.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString extensionPatternText(const QString& text) {
    return text.startsWith(QLatin1Char('.')) ? text.mid(1) : text;
}

QString criteriaProblem(const SearchCriteria& c, const QLocale& locale) {
    if (!c.anyChecked())
        return QStringLiteral("Must select at least one item to search...");
    // Only the empty text fails: a text of blanks is searched for as it is.
    if (c.fileNameChecked && c.fileName.isEmpty()) {
        return QStringLiteral("Enter criteria for 'filename'...");
    }
    if (c.extensionChecked && c.extension.isEmpty()) {
        return QStringLiteral("Enter criteria for 'extension'...");
    }
    if (c.descriptionChecked && c.description.isEmpty()) {
        return QStringLiteral("Enter criteria for 'description'...");
    }
    // A size that is not a number would add no term at all, and a search
    // with the size alone checked would then list every entry: refuse it.
    // No file is smaller than nothing, so a negative size is refused too.
    if (c.fileSizeChecked) {
        const std::optional<double> size = parseSizeText(c.fileSize, locale);
        if (!size || *size < 0)
            return QStringLiteral("Enter criteria for 'file size'...");
    }
    return {};
}

bool ValidateCriteria(const SearchCriteria& criteria, Prompter& prompter, const QLocale& locale) {
    const QString problem = criteriaProblem(criteria, locale);
    if (problem.isEmpty())
        return true;
    prompter.message(problem);
    return false;
}

}  // namespace kadrix
