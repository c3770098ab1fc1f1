#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace kadrix {

class Progress;

struct MediaPassRequest {
    QString databasePath;
    QString tableName;
    QString folder;  // the medium's root, as walked
    // The pass commits after this many files, so that a stopped run keeps
    // what it read.
    int commitEvery = 2000;
};

struct MediaPassOutcome {
    bool completed = false;        // every candidate was considered
    bool stopped = false;          // the user stopped it; what was committed stays
    QString failure;               // the catalog could not be written or the folder opened
    std::int64_t candidates = 0;   // file rows whose extension names a photo or song
    std::int64_t photos = 0;       // photos with details stored
    std::int64_t songs = 0;        // songs with details stored
    std::int64_t ignored = 0;      // not what the extension says, a link, gone
    QList<QByteArray> notedPaths;  // stored with a note of why not read
};

// The details pass after a volume's tree is stored (docs/metadata.md): each
// file row whose extension names a photo or a song is opened by the hash
// pass's rules (never through a link, regular files alone) and read by
// Exiv2 or TagLib; what they find is stored per row in the catalog's
// #Media Details table, made on first use. Members listed from inside an
// archive are never read. A file that cannot be read is stored with a note;
// none stops the pass. Never throws.
namespace MediaPass {

[[nodiscard]] MediaPassOutcome run(const MediaPassRequest& request, Progress& progress);

}  // namespace MediaPass

// "read the details of 120 photos and 30 songs (2 could not be read)": how a
// pass's end says it.
[[nodiscard]] QString mediaPassText(const MediaPassOutcome& outcome);

}  // namespace kadrix
