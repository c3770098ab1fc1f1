/*
 * Returns fixed results without formatting or parsing: empty values from the two size formatters,
 * NameField and DatabaseBaseName, and the unchanged argument from both SizeField overloads.
 */
#include "store/TextHelpers.h"
// Placeholder: filled in with the helpers.
namespace kadrix {
QString FormatSize(std::int64_t, const QLocale&) {
    return {};
}
QString FormatSizeOneDecimal(double, const QLocale&) {
    return {};
}
QByteArrayView SizeField(QByteArrayView line) {
    return line;
}
QString SizeField(const QString& text) {
    return text;
}
QByteArrayView NameField(QByteArrayView) {
    return {};
}
QString DatabaseBaseName(const QString&) {
    return {};
}
}  // namespace kadrix
