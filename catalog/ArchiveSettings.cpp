/*
 * Starts from the default archive limits and overrides each one the settings file gives, capped
 * and converted to the units the listing uses.
 */
#include "catalog/ArchiveSettings.h"

#include "settings/SettingsFile.h"

#include <algorithm>

namespace kadrix {

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kMaxMembers = 100'000'000;
constexpr std::int64_t kMaxMiB = 1024 * 1024;  // 1 TiB
constexpr std::int64_t kMaxSeconds = 24 * 3600;

}  // namespace

ArchiveLimits archiveLimitsFor(const QString& settingsPath) {
    ArchiveLimits limits;
    if (settingsPath.isEmpty())
        return limits;
    const ArchiveLimitSettings set = readArchiveLimitSettings(settingsPath);
    if (set.members)
        limits.members = std::min(*set.members, kMaxMembers);
    // Capped before multiplying: at most 1048576 * 1048576 = 2^40 bytes, which cannot overflow 64
    // bits.
    if (set.namesMB)
        limits.nameBytes = std::min(*set.namesMB, kMaxMiB) * kMiB;
    if (set.readMB)
        limits.decompressedBytes = std::min(*set.readMB, kMaxMiB) * kMiB;
    // Converts to milliseconds on assignment.
    if (set.seconds)
        limits.time = std::chrono::seconds(std::min(*set.seconds, kMaxSeconds));
    return limits;
}

}  // namespace kadrix
