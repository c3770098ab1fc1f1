#pragma once

#include <QString>

#include <cstdint>

namespace kadrix {

class Shell;

// A catalogued entry (or the folder holding it) opened through the desktop
// when its medium is mounted; otherwise the user is told which medium to
// insert. Every window with "Open File" comes here, so they all say the same.
void openEntryOnMedium(Shell& shell, const QString& tableName, std::int64_t indexKey,
                       bool containingFolder);

}  // namespace kadrix
