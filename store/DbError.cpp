#include "store/DbError.h"

#include <new>

namespace kadrix {

QString plainMessage(const std::exception& error) {
    if (const auto* db = dynamic_cast<const DbError*>(&error))
        return db->message();
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return QStringLiteral("out of memory");
    return QString::fromUtf8(error.what());
}

}  // namespace kadrix
