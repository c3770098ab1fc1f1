// Whole database files: compacting the catalog and making a new one.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliTargets.h"
#include "shell/Paths.h"
#include "shell/Startup.h"
#include "store/DatabaseFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cstdio>

namespace kadrix::cli {

namespace {

// The files the engine keeps beside a database: they belong to it and move with it.
constexpr const char* kSidecars[] = {"-wal", "-journal", "-shm"};

bool renameWithSidecars(const QString& from, const QString& to) {
    for (const char* suffix : kSidecars)
        QFile::remove(to + QLatin1String(suffix));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    for (const char* suffix : kSidecars) {
        const QByteArray a = QFile::encodeName(from + QLatin1String(suffix));
        const QByteArray b = QFile::encodeName(to + QLatin1String(suffix));
        if (QFileInfo::exists(QFile::decodeName(a)))
            (void)std::rename(a.constData(), b.constData());
    }
    return true;
}

// --force over an existing file: the new database is made complete beside
// it first; only then does the old one become FILE.bak (with its log, so no
// committed change is lost) and the new one take its name.
DatabaseFileResult replaceKeepingBackup(const AppState& state, const QString& target,
                                        const QString& backup) {
    const QString fresh = target + QStringLiteral(".new%1").arg(QCoreApplication::applicationPid());
    NullProgress progress;
    if (const DatabaseFileResult r = newDatabaseFromTemplate(state, fresh, progress); !r) {
        QFile::remove(fresh);
        return r;
    }
    if (!renameWithSidecars(target, backup)) {
        QFile::remove(fresh);
        return {false,
                QStringLiteral("cannot keep %1 as %2; nothing was replaced.").arg(target, backup)};
    }
    if (!renameWithSidecars(fresh, target)) {
        (void)renameWithSidecars(backup, target);
        QFile::remove(fresh);
        return {false, QStringLiteral("cannot put the new database in place of %1; it was "
                                      "left as it was.")
                           .arg(target)};
    }
    return {true, {}};
}

}  // namespace

int runCompact(const Invocation&, Context& c) {
    const QString& path = c.state.DatabasePath;
    // Checked as every command checks it; the connection closes before compacting.
    if (!openCatalog(c, CatalogUse::Write))
        return kFailed;
    const DatabaseFileResult r = compactDatabase(path);
    if (!r) {
        fail(r.error);
        return kFailed;
    }
    report(c.json, {{"compacted", path}, {"size", QFileInfo(path).size()}},
           QStringLiteral("Compacted %1.").arg(path));
    return kOk;
}

int runNew(const Invocation& a, Context& c) {
    const QString target = QFileInfo(a.argument(0)).absoluteFilePath();
    const bool exists = QFileInfo(target).exists() || QFileInfo(target).isSymLink();
    if (exists && !a.isSet(QStringLiteral("force"))) {
        fail(QStringLiteral("%1 exists; nothing was written. Give --force to replace it "
                            "(the old file is kept as %1.bak).")
                 .arg(target));
        return kFailed;
    }
    const QString backup = target + QStringLiteral(".bak");
    DatabaseFileResult r;
    if (exists) {
        r = replaceKeepingBackup(c.state, target, backup);
    } else {
        NullProgress progress;
        r = newDatabaseFromTemplate(c.state, target, progress);
    }
    if (!r) {
        fail(r.error);
        return kFailed;
    }
    QJsonObject doc{{"created", target}};
    QString line = QStringLiteral("Created %1.").arg(target);
    if (exists) {
        doc.insert(QStringLiteral("backup"), backup);
        line += QStringLiteral(" The file it replaced is kept as %1.").arg(backup);
    }
    report(c.json, doc, line);
    return kOk;
}

}  // namespace kadrix::cli
