#pragma once

#include "app/cli/CliCommand.h"
#include "catalog/FolderExclusion.h"
#include "contents/ContentsTree.h"
#include "store/CatalogWriter.h"
#include "store/Database.h"
#include "volumes/VolumeList.h"

#include <memory>
#include <optional>
#include <vector>

namespace kadrix::cli {

// What the commands act on, found from the user's words. Each reports its
// failure on standard error and returns none.

// How a command uses the catalog. A command that only reads opens it once,
// read-only: the file is left exactly as it was, and nothing of the open's
// work is done twice.
enum class CatalogUse { Read, Write };

// The catalog database, read-only; a failure names the file. A read of the
// program's own catalog before the first write made it is refused
// (ownCatalogMissing), so that reading makes no file or folder.
[[nodiscard]] std::optional<Database> openCatalog(const Context& c);

// The catalog database for a change, under the catalog's lock until it
// closes (a busy catalog is waited for a few seconds, then the run that
// holds it is named); a failure names the file. The program's own catalog
// is made from the template here, on the first write.
[[nodiscard]] std::optional<CatalogWriter> openCatalogForWriting(const Context& c);

// True, and said, when the program's own catalog is not made yet.
[[nodiscard]] bool ownCatalogMissing(const Context& c);

// The volume a user's text names; none or several are reported.
[[nodiscard]] std::optional<VolumeListEntry> resolveVolume(const std::vector<VolumeListEntry>& list,
                                                           const QString& text);

// The catalog database and the volume named by the command's first argument.
// The volume is found on a read-only handle; with Write the catalog's lock is
// taken first and held to the end, and the catalog is opened for writing only
// once the volume is found.
struct VolumeTarget {
    std::unique_ptr<CatalogLock> lock;  // with Write; goes after the connection
    Database db;
    VolumeListEntry volume;
};
[[nodiscard]] std::optional<VolumeTarget> openVolume(const Invocation& a, const Context& c,
                                                     CatalogUse use);

// A command on the volume its first argument names; fails when there is none.
using VolumeHandler = int (*)(const Invocation&, Context&, VolumeTarget&);
template <VolumeHandler run, CatalogUse use>
int onVolume(const Invocation& a, Context& c) {
    auto target = openVolume(a, c, use);
    return target ? run(a, c, *target) : int(kFailed);
}

// The folders a walk leaves out: the section Exclude of the settings file and
// every --exclude. Throws UsageError for a pattern that names nothing.
[[nodiscard]] std::shared_ptr<const FolderExclusion> excludedFolders(const Invocation& a,
                                                                     const Context& c);

// The entry at a path of the target volume.
[[nodiscard]] std::optional<ContentsNode> findEntry(VolumeTarget& t, const QString& path);

}  // namespace kadrix::cli
