#include "store/Pattern.h"
// Placeholder: filled in with the pattern matcher.
namespace kadrix {
Pattern Pattern::compile(QStringView) {
    return {};
}
bool Pattern::matches(QByteArrayView) const {
    return false;
}
bool Pattern::matches(QStringView) const {
    return false;
}
}  // namespace kadrix
