/*
 * Turns a caught exception or an errno value into words for the user.
 */
#include "store/DbError.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace kadrix {

QString plainMessage(const std::exception& error) {
    // Tested first, because what() on a DbError may hold the statement's text.
    if (const auto* db = dynamic_cast<const DbError*>(&error))
        return db->message();
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return QStringLiteral("out of memory");
    return QString::fromUtf8(error.what());
}

bool meansDiskFull(int error) noexcept {
    return error == ENOSPC || error == EDQUOT;
}

QString systemReason(int error) {
    // EDQUOT takes this branch too.
    if (meansDiskFull(error))
        return QStringLiteral("the disk is full");
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace kadrix
