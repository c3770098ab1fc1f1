#pragma once

#include <QString>

namespace kadrix {

// The program's version: the text of the title bar and About, and the number
// every Index row carries (Index.version) for the catalogue that wrote it.
inline const QString kBuildText = QStringLiteral("Version 1.01");
inline constexpr double kVersionNumber = 1.0004;

}  // namespace kadrix
