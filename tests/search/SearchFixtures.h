#pragma once

// Small catalogs and scripted prompts for the search tests.

#include "shell/Progress.h"
#include "shell/Prompter.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace kadrix::test {

// Records every message; answers nothing else.
class RecordingPrompter : public Prompter {
public:
    void message(const QString& text, const QString& title) override {
        messages << text;
        titles << title;
    }
    bool yesNo(const QString&, const QString&) override { return false; }
    QString input(const QString&, const QString&, const QString&) override { return {}; }
    QString openFile(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }

    QStringList messages;
    QStringList titles;
};

// Records captions and pumps; onPump may set the abort flag, as a click on
// "&Abort" would while events run.
class ScriptedProgress : public Progress {
public:
    void setCaption(const QString& caption) override { captions << caption; }
    void setRange(std::int64_t, std::int64_t) override {}
    void setValue(std::int64_t) override {}
    void pumpEvents(int count) override {
        pumps += count;
        if (onPump)
            onPump(*this);
    }
    [[nodiscard]] bool abortRequested() const override { return abort; }
    void clearAbort() override { abort = false; }

    QStringList captions;
    int pumps = 0;
    bool abort = false;
    std::function<void(ScriptedProgress&)> onPump;
};

// One row of a volume table. A null text stays null in the table.
struct Entry {
    std::int64_t key = 0;
    QByteArray name;
    bool isDir = false;
    std::int64_t size = 0;
    QByteArray extension;
    QByteArray description;
    QByteArray path;  // PATH as stored
};

inline Param textOrNull(const QByteArray& text) {
    if (text.isNull())
        return nullptr;
    return text;
}

// The PATH text the import stores: the path with every backslash doubled,
// then " . . . (" size text ")".
inline QByteArray storedPath(const QString& path, const QString& sizeText) {
    QString doubled = path;
    doubled.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return (doubled + QStringLiteral(" . . . (") + sizeText + QLatin1Char(')')).toUtf8();
}

// A catalog database with its schema, at path.
inline Database makeCatalog(const QString& path) {
    Database db = Database::create(path);
    createCatalogSchema(db);
    return db;
}

// Adds a volume: its Index row, its table with a root row (key 1) and the
// given entries, and its indexes.
inline void addVolume(Database& db, const QString& table, const QString& name,
                      const std::vector<Entry>& entries) {
    Transaction tx(db);
    createVolumeTable(db, table);
    Statement insert = db.prepare(
        QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, ISDIR, "
                       "HASCHILDREN, EXTENSION, DESCRIPTION, PATH) VALUES (?,?,?,?,?,?,?,?,?,?)")
            .arg(quoteIdentifier(table)));
    insert.run({std::int64_t(1), QByteArray("c:\\"), std::int64_t(0), std::int64_t(1),
                std::int64_t(0), std::int64_t(1), std::int64_t(1), nullptr, nullptr,
                QByteArray("\\\\")});
    for (const Entry& e : entries) {
        insert.run({e.key, textOrNull(e.name), e.size, std::int64_t(1), std::int64_t(1),
                    std::int64_t(e.isDir ? 1 : 0), nullptr, textOrNull(e.extension),
                    textOrNull(e.description), textOrNull(e.path)});
    }
    createVolumeIndexes(db, table);
    IndexRow row;
    row.tableName = table;
    row.name = name;
    row.date = "01/02/03";
    row.dirs = 1;
    row.volumeType = kDriveFixed;
    insertIndexRow(db, row);
    tx.commit();
}

}  // namespace kadrix::test
