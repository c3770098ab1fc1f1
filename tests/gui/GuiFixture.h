#pragma once

#include "shell/AppState.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace kadrix::test {

// The program folder of the build: the template dist.tpl lies there.
inline QString binFolder() {
    return QStringLiteral(KADRIX_BIN_DIR);
}

// A catalog database made the way the program makes one: a copy of the template.
inline bool copyTemplate(const QString& target) {
    QFile::remove(target);
    return QFile::copy(QDir(binFolder()).filePath(QStringLiteral("dist.tpl")), target);
}

// One Index row, as cataloguing writes it.
struct IndexRow {
    QString tablename;
    QString name;
    QString date = QStringLiteral("11/01/96");
    double size = 1457664;
    double free = 1024;
    int volumetype = 2;
};

inline void addIndexRows(const QString& databasePath, const std::vector<IndexRow>& rows) {
    Database db = Database::open(databasePath);
    for (const IndexRow& r : rows) {
        db.execute(QStringLiteral("INSERT INTO \"Index\" (tablename, name, date, size, free, used, "
                                  "dirs, files, volumetype, version) "
                                  "VALUES (?, ?, ?, ?, ?, ?, 1, 0, ?, 1.0004)"),
                   {r.tablename, r.name, r.date, r.size, r.free, r.size - r.free,
                    std::int64_t(r.volumetype)});
    }
}

// A state whose program folder is the build's and whose data folder is the
// test's own temporary folder.
inline void prepareState(AppState& state, const QTemporaryDir& dir) {
    state.programFolder = binFolder();
    state.dataFolder = dir.path();
}

}  // namespace kadrix::test
