#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include "store/OutputFile.h"

#include <QSaveFile>
#include <QString>

#include <memory>

namespace kadrix {

// The rich-text result file of a search (search.txt), written line by line,
// every line ended by CR LF. It is written to a temporary file beside its
// target and replaces an earlier result only when finish() succeeds, so a
// failed run never leaves a truncated result behind.
class SearchResultFile {
public:
    SearchResultFile() = default;
    SearchResultFile(const SearchResultFile&) = delete;
    SearchResultFile& operator=(const SearchResultFile&) = delete;
    ~SearchResultFile();

    // Starts the file and copies every line of the header file into it.
    // False (with errorString()) when the header cannot be read or the
    // result cannot be created.
    [[nodiscard]] bool start(const QString& path, const QString& headerPath);

    // "{\b\ul\cf2 NAME}" for the first volume with hits; for every later one
    // "\par" and then "\par {\b\ul\cf2 NAME}".
    void writeVolumeHeading(QStringView volumeName, bool firstHeading);
    // "\par  PATH", with " -- DESCRIPTION" when the description is not empty;
    // PATH as pathForDisplay shows it.
    void writeHit(QByteArrayView storedPath, QByteArrayView description);
    // "\par  " and "{\b ***Search aborted by user***}".
    void writeAbortLines();
    // "{\b No files/folders found that match your criteria...}".
    void writeNoHitLine();
    // "{\b The volume to search is no longer in the volume list...}", for a
    // one-volume search whose volume went away after it was chosen.
    void writeScopeMissingLine();
    // Writes the closing "\par }" and puts the file in place.
    [[nodiscard]] bool finish();
    // Drops the half-written file; the earlier result stays.
    void cancel() noexcept;

    [[nodiscard]] bool isOpen() const noexcept { return m_file != nullptr; }
    [[nodiscard]] QString errorString() const { return m_error; }

private:
    void writeLine(QByteArrayView line);

    std::unique_ptr<OutputFile> m_file;
    QString m_error;
    bool m_writeFailed = false;
};

}  // namespace kadrix
