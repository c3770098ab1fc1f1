/*
 * Resolves a user's text in two passes over the whole list, tables before names, so a table name
 * wins even over an earlier volume that has the same text as its name.
 */
#include "volumes/VolumeLookup.h"

namespace kadrix {

std::vector<VolumeListEntry> findVolumes(const std::vector<VolumeListEntry>& list,
                                         const QString& text) {
    std::vector<VolumeListEntry> found;
    for (const VolumeListEntry& e : list) {
        if (e.tableName.compare(text, Qt::CaseInsensitive) == 0)
            return {e};
    }
    for (const VolumeListEntry& e : list) {
        if (e.name.compare(text, Qt::CaseInsensitive) == 0 ||
            e.displayName.compare(text, Qt::CaseInsensitive) == 0) {
            found.push_back(e);
        }
    }
    return found;
}

}  // namespace kadrix
