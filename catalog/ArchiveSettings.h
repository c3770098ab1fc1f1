#pragma once

#include "catalog/ArchiveListing.h"

#include <QString>

namespace kadrix {

// The limits of looking inside one archive for a run: the defaults, each
// replaced by the settings file's value where the user set one
// (readArchiveLimitSettings), at most 100,000,000 members, 1 TiB of names or
// of data decompressed, a day. The window and the command line both take
// them from here.
[[nodiscard]] ArchiveLimits archiveLimitsFor(const QString& settingsPath);

}  // namespace kadrix
