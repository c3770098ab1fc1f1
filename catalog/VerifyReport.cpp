/*
 * Turns verification results and stored runs into display text, and reads past runs, due volumes
 * and mount points from the catalog database. A finished run arrives as a VerifyResult, which
 * becomes summary lines or, through storedProblems, the VerificationProblem records that
 * readVerificationProblems also returns and problemDetailText words. No state is kept between
 * calls: functions given a database path open their own connection for reading, while
 * lastVerifications works on the caller's. Failures differ by function: some return an empty
 * result or an error text, others let the exception through.
 */
#include "catalog/VerifyReport.h"

#include "catalog/ConnectedVolumes.h"
#include "catalog/ContentIdentity.h"
#include "store/Database.h"
#include "store/DbError.h"
#include "volumes/VolumeList.h"

#include <QDateTime>
#include <QFile>

#include <limits>

namespace kadrix {

namespace {

QString ageText(std::int64_t when, std::int64_t now) {
    // Whole days only, the remainder dropped: 200000 seconds give 2 days. A check dated after
    // `now`, as when a clock was set back, counts as 0 days rather than a negative age.
    const std::int64_t days = std::max<std::int64_t>(0, now - when) / 86400;
    return QStringLiteral("%1 (%2 days ago)").arg(verifyTimeText(when)).arg(days);
}

}  // namespace

QString verifyTimeText(std::int64_t secondsSince1970) {
    return QDateTime::fromSecsSinceEpoch(secondsSince1970)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

QString verifyCountsText(const VerifyResult& result) {
    QStringList counts;
    // The order and the set of counts come from kVerifyStatuses, so a status missing from that
    // array would be missing from the text too.
    for (const VerifyStatus s : kVerifyStatuses)
        counts << QStringLiteral("%1 %2").arg(result.count(s)).arg(verifyStatusName(s));
    return counts.join(QStringLiteral(", "));
}

QStringList verifySummaryLines(const VerifyResult& r, const QString& volumeName,
                               const QString& folder, std::int64_t now) {
    QStringList lines;
    // Units are decimal with one digit kept: 1500000 bytes show as 1.5 MB, 2340 ms as 2.3 s.
    lines << QStringLiteral(
                 "Verified \"%1\" in %2: %3 of %4 files checked, %5 MB read in %6 s; %7.")
                 .arg(volumeName, folder)
                 .arg(r.verified)
                 .arg(r.files)
                 .arg(double(r.bytes) / 1e6, 0, 'f', 1)
                 .arg(double(r.durationMs) / 1000.0, 0, 'f', 1)
                 .arg(verifyCountsText(r));
    // The two notes exclude each other: when no contents were checked at all, a count of files
    // without a hash would add nothing.
    if (!r.contentsChecked) {
        lines << QStringLiteral(
            "Contents were not checked: the volume has no stored hashes; presence, size and "
            "date were (a catalogue with \"Hash file contents\" stores them).");
    } else if (r.notHashed > 0) {
        lines << QStringLiteral(
                     "%1 files without a stored hash were checked by presence, size and date "
                     "alone.")
                     .arg(r.notHashed);
    }
    QString ages = QStringLiteral("Contents last checked: ");
    // Both ages are optional and dereferenced below, so they appear only as a pair; otherwise the
    // line gives just the number of files never checked.
    if (r.oldestCheck && r.medianCheck) {
        ages += QStringLiteral("oldest %1, median %2; ")
                    .arg(ageText(*r.oldestCheck, now), ageText(*r.medianCheck, now));
    }
    ages += QStringLiteral("%1 files never checked.").arg(r.neverChecked);
    lines << ages;
    switch (r.end) {
        case VerifyResult::End::TimeLimit:
            lines << QStringLiteral(
                         "Stopped at the time limit: %1 files are left for the next run, which "
                         "checks them first.")
                         .arg(r.contentsLeft);
            break;
        case VerifyResult::End::Interrupted:
            lines << QStringLiteral(
                         "Stopped by the user: %1 files are left for the next run, which checks "
                         "them first. The history keeps this run as partial.")
                         .arg(r.contentsLeft);
            break;
        // For these two ends the run's own message is the explanation, passed on unchanged.
        case VerifyResult::End::MediumGone:
        case VerifyResult::End::Failed:
            lines << r.message;
            break;
        case VerifyResult::End::Verified:
            break;
    }
    return lines;
}

QString shownMediumPath(const QByteArray& path) {
    QString text = QFile::decodeName(path);
    // One character replaces one character, so a name with a line break stays on a single row and
    // keeps its length.
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

QString problemDetailText(const VerificationProblem& p) {
    // The status is held as text here, so it is compared with the name storedProblems wrote; both
    // must come from verifyStatusName for a moved file to be recognised.
    if (p.status == verifyStatusName(VerifyStatus::Moved))
        return QStringLiteral("-> ") + shownMediumPath(p.newPath);
    return p.detail;
}

std::vector<VerificationProblem> storedProblems(const VerifyResult& result) {
    std::vector<VerificationProblem> out;
    out.reserve(result.problems.size());
    for (const VerifyProblem& p : result.problems)
        out.push_back({p.path, verifyStatusName(p.status), p.newPath, p.detail});
    return out;
}

bool isPartial(const VerificationRecord& run) {
    // Any other text, an empty one included, counts as partial.
    return run.ended != QLatin1String("complete");
}

QString runEndText(const VerificationRecord& run) {
    QString text = run.ended;
    if (isPartial(run))
        text += QStringLiteral(", partial");
    // Independent of the partial mark, so both can follow: "interrupted, partial, contents not
    // checked".
    if (!run.contentsChecked)
        text += QStringLiteral(", contents not checked");
    return text;
}

VerificationHistory readVerificationHistory(const QString& databasePath, const QString& tableName) {
    VerificationHistory history;
    try {
        Database db = Database::openForReading(databasePath);
        // Assigned only once the list has been read, so on a failure `runs` stays empty and
        // `error` says why.
        history.runs = Verifications::list(db, tableName.toLower());
    } catch (const DbError& error) {
        history.error = error.message();
    } catch (const std::exception& error) {
        history.error = plainMessage(error);
    }
    return history;
}

std::vector<VerificationProblem> readVerificationProblems(const QString& databasePath,
                                                          std::int64_t id) {
    try {
        Database db = Database::openForReading(databasePath);
        return Verifications::problems(db, id);
    } catch (const std::exception&) {
        // A run that cannot be read looks the same to the caller as a run without problems.
        return {};
    }
}

std::map<QString, std::optional<std::int64_t>> lastVerifications(
    Database& db, const std::vector<QString>& tables) {
    // Before the end of time every volume is due, so the due list gives
    // each one's last run by the rule verify --due applies.
    std::map<QString, std::optional<std::int64_t>> last;
    // Keys are lower-cased, so look-ups must lower-case the table name as well.
    for (const DueVolume& d : dueVolumes(db, tables, 0, std::numeric_limits<std::int64_t>::max()))
        last[d.tableName.toLower()] = d.last;
    return last;
}

std::vector<DueVolumeEntry> readDueVolumes(const QString& databasePath, bool autoCap, double days,
                                           std::int64_t now) {
    // Nothing is caught here, so a catalog that cannot be read is not mistaken for one with no
    // volume due.
    Database db = Database::openForReading(databasePath);
    const std::vector<VolumeListEntry> volumes = loadVolumeList(db, autoCap);
    std::vector<QString> tables;
    for (const VolumeListEntry& v : volumes)
        tables.push_back(v.tableName);
    std::vector<DueVolumeEntry> due;
    for (const DueVolume& d : dueVolumes(db, tables, days, now)) {
        // The table name stands in when no listed volume matches. The entries keep the order
        // dueVolumes gives.
        QString name = d.tableName;
        for (const VolumeListEntry& v : volumes) {
            if (v.tableName == d.tableName)
                name = v.displayName;
        }
        due.push_back({name, d.tableName, d.last});
    }
    return due;
}

QString dueVolumeLine(const DueVolumeEntry& entry) {
    // Both values go in with one arg call, so a "%2" inside a volume's name is left as it is. The
    // time is formatted only when there is one.
    return QStringLiteral("%1: %2").arg(
        entry.name, entry.last ? QStringLiteral("last verified %1").arg(verifyTimeText(*entry.last))
                               : QStringLiteral("never verified"));
}

QString connectedFolderOf(const QString& databasePath, LinuxDriveSystem& drives,
                          const QString& tableName) {
    try {
        Database db = Database::openForReading(databasePath);
        for (const auto& [table, volume] : ConnectedVolumes::find(db, drives)) {
            // Case is ignored, so the caller may pass the table name in either form.
            if (table.compare(tableName, Qt::CaseInsensitive) == 0)
                return volume.mountPoint;
        }
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace kadrix
