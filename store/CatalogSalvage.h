#pragma once

// The way out for a damaged catalog: every row that can still be read is
// copied into a new catalog.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kadrix {

struct SalvageResult {
    bool ok = false;  // the new catalog was made (with whatever could be read)
    QString error;    // why not: naming the file
    int volumes = 0;  // volumes copied, whole or in part
    int partialVolumes = 0;
    std::int64_t entries = 0;       // rows of volume tables copied
    std::int64_t descriptions = 0;  // of them, with a description
    std::int64_t waiting = 0;       // rows of Description Temp and waiting descriptions copied
    QStringList unread;             // what could not be read, one line each

    [[nodiscard]] explicit operator bool() const noexcept { return ok; }
};

// Copies every readable volume (its Index row, its entries with their
// descriptions), the rows of Description Temp and the waiting descriptions
// of damagedPath into a new catalog at newPath, made from the template as
// the command "new" makes one. The damaged file is only read, and never runs
// anything of its schema. A volume table whose Index row is lost is copied
// under its table name. newPath must not exist; nothing is written when it
// does or when the damaged file cannot be read at all.
[[nodiscard]] SalvageResult salvageCatalog(const QString& damagedPath, const QString& newPath,
                                           const QString& templatePath);

}  // namespace kadrix
