// A catalog file from a stranger: whatever its bytes, the open either
// refuses it with a DbError or accepts a schema the check finds to be ours,
// the check runs to its end, and the file is never changed by either.
#include "fuzz/FuzzSupport.h"
#include "store/CatalogCheck.h"
#include "store/SchemaCheck.h"

#include <cstddef>
#include <cstdint>

using namespace kadrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("schema.mdb"));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    fuzz::check(fuzz::writeBytes(path, bytes), "cannot write the catalog");
    bool opened = false;
    try {
        Database db = Database::openForReading(path);
        opened = true;
        fuzz::check(checkCatalogSchema(db).accepted(), "opened a schema the check refuses");
    } catch (const DbError&) {
    }
    try {
        const CatalogCheckReport report = checkCatalog(path);
        if (opened && report.schemaRead)
            fuzz::check(report.schema.accepted(), "the check refuses what the open took");
        (void)checkFindings(report);
    } catch (const DbError&) {
    }
    QFile f(path);
    fuzz::check(f.open(QIODevice::ReadOnly) && f.readAll() == bytes, "the file was changed");
    return 0;
}
