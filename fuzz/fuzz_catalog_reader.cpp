// The catalog reader on a hostile SQLite file: every read of the volume
// list, the volumes' folders and the waiting descriptions ends, with rows
// or with a DbError, and never runs anything of the file's schema.
#include "fuzz/FuzzSupport.h"
#include "store/IndexRow.h"
#include "store/OrphanDescriptions.h"
#include "store/VolumeTable.h"

#include <cstddef>
#include <cstdint>

using namespace kadrix;

namespace {

void readVolume(Database& db, const QString& tableName) {
    if (isReservedTableName(tableName))
        return;
    try {
        VolumeTable table(db, tableName);
        const std::vector<VolumeEntryRow> top = table.topLevel(EntryOrder::NameAscending);
        int folders = 0;
        for (const VolumeEntryRow& row : top) {
            if (row.isDir && row.indexKey > 1 && ++folders <= 8)
                (void)table.children(row.indexKey, EntryOrder::SizeDescending);
        }
        (void)table.largestKey();
        (void)table.entry(1);
        VolumeChildProbe probe(db, tableName);
        (void)probe.any(1);
    } catch (const DbError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("reader.mdb"));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    fuzz::check(fuzz::writeBytes(path, bytes), "cannot write the catalog");
    try {
        Database db = Database::openForReading(path);
        std::vector<IndexRow> rows;
        try {
            rows = readIndexRows(db);
        } catch (const DbError&) {
        }
        for (std::size_t i = 0; i < rows.size() && i < 16; ++i)
            readVolume(db, rows[i].tableName);
        try {
            (void)OrphanDescriptions::list(db);
        } catch (const DbError&) {
        }
    } catch (const DbError&) {
    }
    return 0;
}
