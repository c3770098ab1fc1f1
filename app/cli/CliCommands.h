/*
 * Declares the functions that carry out the commands, keeping their bodies apart by subsystem.
 * They share one calling form: an Invocation they can read but not change, a Context passed by
 * reference, and an int result. Those that work on one volume also get a VolumeTarget.
 * runContentDuplicates fits neither form, since its caller hands it a volume list and a Database
 * as well.
 */
#pragma once

#include "app/cli/CliCommand.h"
#include "app/cli/CliTargets.h"

// The commands, one file per subsystem; the command table names them.
namespace kadrix::cli {

// CliVolumes.cpp
int runVolumes(const Invocation& a, Context& c);
int runUpdate(const Invocation& a, Context& c);
// A reference cannot be null, so the caller must have its VolumeTarget at hand before the call; it
// is not const, so the function may change it.
int runRename(const Invocation& a, Context& c, VolumeTarget& target);
int runDelete(const Invocation& a, Context& c, VolumeTarget& target);

// CliContents.cpp
int runTree(const Invocation& a, Context& c, VolumeTarget& target);
int runDescribe(const Invocation& a, Context& c, VolumeTarget& target);
int runExport(const Invocation& a, Context& c, VolumeTarget& target);

// CliSearch.cpp
int runSearch(const Invocation& a, Context& c);

// CliDuplicates.cpp
int runDuplicates(const Invocation& a, Context& c);

// CliCatalog.cpp
int runCatalog(const Invocation& a, Context& c);

// CliDiff.cpp
int runDiff(const Invocation& a, Context& c);

// CliHashes.cpp
int runManifest(const Invocation& a, Context& c, VolumeTarget& target);
int runVerify(const Invocation& a, Context& c);

// CliContent.cpp
int runContentDuplicates(const Invocation& a, Context& c,
                         const std::vector<VolumeListEntry>& volumes, Database& db);
int runAtRisk(const Invocation& a, Context& c);
int runWhere(const Invocation& a, Context& c);
int runHistory(const Invocation& a, Context& c, VolumeTarget& target);
int runVerifyDue(const Invocation& a, Context& c);

// CliOrphans.cpp
int runOrphans(const Invocation& a, Context& c);

// CliCommandTable.cpp
int runHelp(const Invocation& a, Context& c);

// CliDatabaseFiles.cpp
int runCompact(const Invocation& a, Context& c);
int runNew(const Invocation& a, Context& c);

// CliCheck.cpp
int runCheck(const Invocation& a, Context& c);
int runSalvage(const Invocation& a, Context& c);

}  // namespace kadrix::cli
