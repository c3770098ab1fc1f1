// Content hashes: the manifest of a volume and the verification of a medium.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliTargets.h"
#include "catalog/HashPass.h"
#include "catalog/VolumeVerify.h"
#include "store/ContentHashes.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>

#include <cstdio>

namespace kadrix::cli {

namespace {

// verify's own exit status, as diff's: 0 intact, 1 something differs, 2 trouble.
enum VerifyExit { kIntact = 0, kDiffers = 1, kTrouble = 2 };

// Whole days, rounded down: a check 200000 seconds ago gives 2 days. A time ahead of the clock
// counts as 0 days, not as a negative age.
QString ageText(std::int64_t when, std::int64_t now) {
    const std::int64_t days = std::max<std::int64_t>(0, now - when) / 86400;
    return QStringLiteral("%1 (%2 days ago)").arg(isoTime(when)).arg(days);
}

// The status is padded to 11 columns so that the paths line up; a name of 7 letters gets 4 spaces.
// A longer name would not be cut but would push its path to the right.
QString problemLine(const VerifyProblem& p) {
    QString line = verifyStatusName(p.status).leftJustified(11) + safe(p.path);
    if (p.status == VerifyStatus::Moved)
        line += QStringLiteral(" -> ") + safe(p.newPath);
    if (!p.detail.isEmpty())
        line += QStringLiteral(" (%1)").arg(p.detail);
    return line;
}

QJsonObject problemJson(const VerifyProblem& p) {
    QJsonObject o{{"status", verifyStatusName(p.status)}};
    insertPath(o, p.path);
    if (p.status == VerifyStatus::Moved)
        o.insert(QStringLiteral("new_path"), jsonText(p.newPath));
    // The same field goes under "error" for a file that could not be read and under "detail" for
    // every other status, so a reader of the JSON has to look at the status first.
    if (!p.detail.isEmpty())
        o.insert(p.status == VerifyStatus::Unreadable ? QStringLiteral("error")
                                                      : QStringLiteral("detail"),
                 p.detail);
    return o;
}

// Also called for runs that ended early, so the numbers cover what was reached by then; "ended" in
// the JSON says how the run came to its end.
void printVerified(const VerifyResult& r, const VolumeListEntry& volume, const QString& folder,
                   bool json) {
    // Both forms take their counts from this one list, so a status added here shows up in the JSON
    // and in the text. Its order is the order of the text's counts.
    static const VerifyStatus kStatuses[] = {VerifyStatus::Damaged,    VerifyStatus::Modified,
                                             VerifyStatus::Missing,    VerifyStatus::New,
                                             VerifyStatus::Unreadable, VerifyStatus::Moved};
    if (json) {
        QJsonArray problems;
        for (const VerifyProblem& p : r.problems)
            problems.append(problemJson(p));
        QJsonObject doc{
            {"volume", volume.name},
            {"table", volume.tableName},
            {"folder", folder},
            {"verified", qint64(r.verified)},
            {"contents_checked", r.contentsChecked},
            {"contents_read", qint64(r.contentsRead)},
            {"contents_left", qint64(r.contentsLeft)},
            {"not_hashed", qint64(r.notHashed)},
            {"bytes", qint64(r.bytes)},
            {"files", qint64(r.files)},
            {"ended", r.endName()},
            {"problems", problems},
            {"never_checked", qint64(r.neverChecked)},
            {"oldest_check", r.oldestCheck ? QJsonValue(isoTime(*r.oldestCheck)) : QJsonValue()},
            {"median_check", r.medianCheck ? QJsonValue(isoTime(*r.medianCheck)) : QJsonValue()}};
        // The status names become keys beside those above. insert() replaces a key already there,
        // so no status may share a name with one of them.
        for (const VerifyStatus s : kStatuses)
            doc.insert(verifyStatusName(s), qint64(r.count(s)));
        printJson(doc);
        return;
    }
    for (const VerifyProblem& p : r.problems)
        out(problemLine(p));
    QStringList counts;
    for (const VerifyStatus s : kStatuses)
        counts << QStringLiteral("%1 %2").arg(r.count(s)).arg(verifyStatusName(s));
    // MB here means a million bytes: 2500000 bytes in 1500 ms reads "2.5 MB read in 1.5 s".
    out(QStringLiteral("Verified \"%1\" in %2: %3 of %4 files checked, %5 MB read in %6 s; %7.")
            .arg(safe(volume.name), safe(folder))
            .arg(r.verified)
            .arg(r.files)
            .arg(double(r.bytes) / 1e6, 0, 'f', 1)
            .arg(double(r.durationMs) / 1000.0, 0, 'f', 1)
            .arg(counts.join(QStringLiteral(", "))));
    // At most one of the two notes appears: either no contents were checked at all, or they were
    // and some files had no hash to check against.
    if (!r.contentsChecked) {
        out(
            QStringLiteral("Contents were not checked: the volume has no stored hashes; presence, "
                           "size and date were (kadrix-cli catalog FOLDER --hash stores them)."));
    } else if (r.notHashed > 0) {
        out(QStringLiteral("%1 files without a stored hash were checked by presence, size and "
                           "date alone.")
                .arg(r.notHashed));
    }
    // Read once, so that both ages are measured from the same moment.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    QString ages = QStringLiteral("Contents last checked: ");
    // The median is read on the strength of the oldest check alone, so VerifyResult has to set the
    // two together.
    if (r.oldestCheck) {
        ages += QStringLiteral("oldest %1, median %2; ")
                    .arg(ageText(*r.oldestCheck, now), ageText(*r.medianCheck, now));
    }
    ages += QStringLiteral("%1 files never checked.").arg(r.neverChecked);
    out(ages);
    if (r.end == VerifyResult::End::TimeLimit) {
        out(QStringLiteral("Stopped at the time limit: %1 files are left for the next run, "
                           "which checks them first.")
                .arg(r.contentsLeft));
    }
}

}  // namespace

// Only manifest lines go to stdout, written as raw bytes; what else there is to say goes through
// fail() and err().
int runManifest(const Invocation&, Context&, VolumeTarget& t) {
    std::int64_t leftOut = 0;
    const std::vector<QByteArray> lines = manifestLines(t.db, t.volume.tableName, leftOut);
    // No lines is a failure only when there are no stored hashes either. If there are, the run
    // goes on, writes nothing and reports the files left out.
    if (lines.empty() && !ContentHashes::exist(t.db)) {
        fail(QStringLiteral("\"%1\" has no stored hashes: kadrix-cli catalog FOLDER --hash "
                            "stores them.")
                 .arg(safe(t.volume.name)));
        return kFailed;
    }
    // The paths' bytes exactly, as the medium spells them: xxhsum opens them.
    for (const QByteArray& line : lines) {
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        std::fputc('\n', stdout);
    }
    // The writes in the loop are not checked one by one: ferror() remembers an earlier failure,
    // and the flush brings out one still waiting in the buffer, such as a full disk, before
    // success is returned.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        fail(QStringLiteral("the manifest could not be written."));
        return kFailed;
    }
    // Files left out do not make the run fail; the status stays kOk.
    if (leftOut > 0) {
        err(QStringLiteral("%1 files are not in the manifest: no stored hash for their "
                           "catalogued size and date, or a line break in the name.")
                .arg(leftOut));
    }
    return kOk;
}

// Returns verify's own 0, 1 or 2, or kInterrupted. Wrong usage is thrown as UsageError instead of
// being returned.
int runVerify(const Invocation& a, Context& c) {
    // Looked at before the arguments are counted, because --due goes without VOLUME and FOLDER and
    // would be refused by the check below.
    if (a.value(QStringLiteral("due")))
        return runVerifyDue(a, c);
    if (a.arguments().size() != 2)
        throw UsageError("verify takes VOLUME and FOLDER (or --due DAYS alone)");
    auto target = openVolume(a, c, CatalogUse::Read);
    if (!target)
        return kTrouble;
    // The entry is copied and the connection closed before the long run, which is given the
    // database's path and not this connection. Nothing below may use target->db.
    const VolumeListEntry volume = target->volume;
    target->db.close();
    const QString folder = a.argument(1);
    if (!QFileInfo(folder).isDir()) {
        fail(QStringLiteral("%1 is not a folder.").arg(safe(folder)));
        return kTrouble;
    }
    VerifyRequest request;
    request.databasePath = c.state.DatabasePath;
    request.tableName = volume.tableName;
    request.folder = folder;
    request.exclude = excludedFolders(a, c);
    // Fractions are accepted: 0.5 becomes 30000 ms. Zero, a negative number or text that is no
    // number is refused. Without the option maxTime keeps its default.
    if (const auto minutes = a.value(QStringLiteral("max-minutes"))) {
        bool ok = false;
        const double m = minutes->toDouble(&ok);
        if (!ok || m <= 0)
            throw UsageError("--max-minutes takes a number of minutes above 0");
        request.maxTime = std::chrono::milliseconds(qint64(m * 60000.0));
    }
    if (const auto readers = a.value(QStringLiteral("readers"))) {
        bool ok = false;
        // toInt() takes whole numbers only, so "2.5" clears ok and is refused just as 0 or 65 is.
        request.readers = readers->toInt(&ok);
        if (!ok || request.readers < 1 || request.readers > 64)
            throw UsageError("--readers takes a whole number from 1 to 64");
    }
    installInterruptHandler(c.state.AbortFlag);
    CliProgress progress(c.state.AbortFlag);
    const VerifyResult r = VolumeVerify::run(request, progress);
    // Ended ahead of the switch, so that on every way out the progress is finished before a result
    // or message is printed.
    progress.finish();
    switch (r.end) {
        case VerifyResult::End::Failed:
            fail(r.message);
            return kTrouble;
        // What was checked before the medium went is still printed, but the status is 2 even if no
        // problem had been found by then.
        case VerifyResult::End::MediumGone:
            printVerified(r, volume, folder, c.json);
            fail(r.message);
            return kTrouble;
        case VerifyResult::End::Interrupted:
            printVerified(r, volume, folder, c.json);
            return kInterrupted;
        case VerifyResult::End::Verified:
        // Reaching the time limit is a normal end: the status comes from the problems found so
        // far, and printVerified tells how many files are left.
        case VerifyResult::End::TimeLimit:
            break;
    }
    printVerified(r, volume, folder, c.json);
    // Every entry in the list counts, whatever its status, so a file that has only moved gives 1
    // as a damaged one does.
    return r.problems.empty() ? kIntact : kDiffers;
}

}  // namespace kadrix::cli
