// A program folder of kadrix-cli's own (the executable and the files
// delivered beside it) for runs that are killed or run side by side, and the
// checks that a catalog came through them whole.
#pragma once

#include "store/Database.h"
#include "tests/support/DriveFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace kadrix::test {

struct CliRun {
    bool killed = false;  // ended by SIGKILL
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

inline void writeTreeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

class CliFolder {
public:
    // False when the program or its files could not be copied.
    [[nodiscard]] bool make(const QString& folder) {
        m_bin = folder;
        QDir().mkpath(m_bin);
        // The letters are the test's own, whatever the machine has mounted.
        if (!useDriveFixture(QDir(m_bin).filePath(QStringLiteral("drive-fixture"))))
            return false;
        // The program with its kill points, under the name of the one users run.
        const std::pair<const char*, const char*> files[] = {{"kadrix-cli-crash", "kadrix-cli"},
                                                             {"dist.tpl", "dist.tpl"},
                                                             {"header.rtf", "header.rtf"}};
        for (const auto& [from, to] : files) {
            if (!QFile::copy(QStringLiteral(KADRIX_BIN_DIR "/") + QString::fromUtf8(from),
                             m_bin + QLatin1Char('/') + QString::fromUtf8(to)))
                return false;
        }
        return QFile::setPermissions(
            m_bin + QStringLiteral("/kadrix-cli"),
            QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    }

    // Starts a run; crashAt names a kill point of the program.
    [[nodiscard]] std::unique_ptr<QProcess> start(const QString& db, const QStringList& args,
                                                  const QString& crashAt = {}) const {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KADRIX_CRASH_AT"));
        if (!crashAt.isEmpty())
            env.insert(QStringLiteral("KADRIX_CRASH_AT"), crashAt);
        p->setProcessEnvironment(env);
        p->start(m_bin + QStringLiteral("/kadrix-cli"),
                 QStringList{QStringLiteral("--db"), db} + args);
        p->waitForStarted();
        return p;
    }

    // Waits for a started run, killing it after killAfterMs when given.
    [[nodiscard]] static CliRun finish(QProcess& p, std::optional<int> killAfterMs = {}) {
        if (killAfterMs && !p.waitForFinished(*killAfterMs))
            p.kill();  // SIGKILL
        p.waitForFinished(120000);
        CliRun r;
        r.killed = p.exitStatus() == QProcess::CrashExit;
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    [[nodiscard]] CliRun run(const QString& db, const QStringList& args,
                             const QString& crashAt = {}) const {
        const auto p = start(db, args, crashAt);
        return finish(*p);
    }

private:
    QString m_bin;
};

// The engine's own check of the whole file.
inline QString integrityOf(const QString& db) {
    try {
        Database d = Database::open(db);
        Statement s = d.query(QStringLiteral("PRAGMA integrity_check"));
        return s.toString(0);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
}

// The volumes whose name index does not hold exactly their rows (each of its
// two kinds counting every row once), as "table kind: indexed/rows".
inline QStringList nameIndexGaps(const QString& db) {
    QStringList gaps;
    try {
        Database d = Database::open(db);
        Statement s = d.query(QStringLiteral(
            "SELECT i.tablename, k.kind, i.dirs + i.files, (SELECT sum(count) FROM \"#NameIndex\" "
            "n WHERE n.tablename = i.tablename AND n.kind = k.kind) FROM \"Index\" i, "
            "(SELECT 0 AS kind UNION ALL SELECT 1) k ORDER BY 1, 2"));
        for (; !s.atEnd(); s.next()) {
            if (s.isNull(3) || s.toInt64(3) != s.toInt64(2))
                gaps << QStringLiteral("%1 %2: %3/%4")
                            .arg(s.toString(0))
                            .arg(s.toInt64(1))
                            .arg(s.isNull(3) ? QStringLiteral("none") : s.toString(3))
                            .arg(s.toInt64(2));
        }
    } catch (const std::exception& e) {
        gaps << QString::fromLocal8Bit(e.what());
    }
    return gaps;
}

// The volume names the command line lists, in its order.
inline QStringList volumeNames(const CliFolder& cli, const QString& db) {
    const CliRun r = cli.run(db, {QStringLiteral("volumes"), QStringLiteral("--json")});
    QStringList names;
    for (const QJsonValue& v : r.json().value(QStringLiteral("volumes")).toArray())
        names << v.toObject().value(QStringLiteral("name")).toString();
    if (r.exitCode != 0)
        names << QStringLiteral("<volumes failed: %1>").arg(QString::fromLocal8Bit(r.err));
    return names;
}

// The descriptions holding text, as "volume:name=description", sorted.
inline QStringList descriptions(const CliFolder& cli, const QString& db, const QString& text) {
    const CliRun r = cli.run(
        db, {QStringLiteral("search"), QStringLiteral("--desc"), text, QStringLiteral("--json")});
    QStringList out;
    for (const QJsonValue& v : r.json().value(QStringLiteral("volumes")).toArray()) {
        const QJsonObject vol = v.toObject();
        for (const QJsonValue& h : vol.value(QStringLiteral("hits")).toArray()) {
            const QJsonObject hit = h.toObject();
            out << vol.value(QStringLiteral("volume")).toString() + QLatin1Char(':') +
                       hit.value(QStringLiteral("name")).toString() + QLatin1Char('=') +
                       hit.value(QStringLiteral("description")).toString();
        }
    }
    if (r.exitCode != 0)
        out << QStringLiteral("<search failed: %1>").arg(QString::fromLocal8Bit(r.err));
    out.sort();
    return out;
}

}  // namespace kadrix::test
