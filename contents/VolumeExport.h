#pragma once

#include "store/Database.h"
#include "store/Progress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace kadrix {

enum class ExportStatus {
    Written,    // the file is in place, complete
    NoFolders,  // the volume table has no folder row: no file was created
    Failed,     // nothing was written over the chosen name; see error
};

struct ExportResult {
    ExportStatus status = ExportStatus::Failed;
    std::int64_t folders = 0;  // sections written
    std::int64_t files = 0;    // file lines written
    QString error;
};

struct ExportRequest {
    QString tableName;
    QString shownVolumeName;  // Index.name, as the header's first line shows it
    QString fileName;
};

// Writes the listing of a volume table to the request's file (format: docs/export-format.md):
// the nine header lines from the volume's Index row, then one section per
// folder in INDEXKEY order with its own files. The file is written beside its
// final name and renamed into place only when complete, so an existing file of
// that name is replaced whole or not at all. Progress gets the caption
// "Now Exporting <name> (<p>% Complete)" and an event pump once per folder;
// the caller puts its own caption back. The volume is read in one pass in
// key order and its file lines are held in memory until written (some 80
// bytes per file). Never throws.
[[nodiscard]] ExportResult ExportVolume(Database& db, const ExportRequest& request,
                                        Progress* progress = nullptr);

// A catalogued text as the export writes it: valid UTF-8 unchanged, except that
// control characters (C0, DEL, C1), U+2028 and U+2029 and every byte that is not
// part of valid UTF-8 are written as "\xHH" per byte, so no name breaks a line.
[[nodiscard]] QByteArray exportText(QByteArrayView bytes);
// The same appended to out, for outputs of many texts.
void appendExportedText(QByteArray& out, QByteArrayView bytes);

}  // namespace kadrix
