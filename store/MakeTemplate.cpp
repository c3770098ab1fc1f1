// Writes an empty catalog database (the template new databases are copied from).
#include "store/CatalogSchema.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

// Builds the database under a .part name and renames it, so a failure while making the schema
// leaves an existing OUTPUT untouched. Returns 2 for wrong arguments, 1 for a failure.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const QString out = QFile::decodeName(argv[1]);
    const QString tmp = out + QStringLiteral(".part");
    QFile::remove(tmp);
    try {
        {
            kadrix::Database db = kadrix::Database::create(tmp);
            kadrix::createCatalogSchema(db);
        }
        // QFile::rename() does not overwrite an existing file.
        QFile::remove(out);
        if (!QFile::rename(tmp, out)) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        QFile::remove(tmp);
        return 1;
    }
    return 0;
}
