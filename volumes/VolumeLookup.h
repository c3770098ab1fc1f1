#pragma once

#include "volumes/VolumeList.h"

#include <QString>

#include <vector>

namespace kadrix {

// The volumes a user's text names: a table name (without regard to case)
// names that volume alone; otherwise every volume whose stored or shown name
// equals the text without regard to case. Several matches are for the caller
// to report; none means no such volume.
[[nodiscard]] std::vector<VolumeListEntry> findVolumes(const std::vector<VolumeListEntry>& list,
                                                       const QString& text);

}  // namespace kadrix
