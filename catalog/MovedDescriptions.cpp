#include "catalog/MovedDescriptions.h"

#include "shell/TextHelpers.h"
#include "store/Database.h"
#include "store/TextFold.h"
#include "store/VolumeRows.h"

#include <QByteArrayView>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kadrix {

namespace {

// Where an entry lies: its PATH text without the size text the import
// appends, so that a file whose size changed is still found in its place.
QByteArrayView placeOf(QByteArrayView path) {
    const qsizetype at = path.lastIndexOf(QByteArrayView(" . . . ("));
    return at < 0 ? path : path.first(at);
}

// Places compare as the path rule compares them: ASCII letters fold.
void foldInto(std::string& out, QByteArrayView text) {
    out.assign(text.data(), std::size_t(text.size()));
    for (char& c : out)
        c = char(asciiFold(static_cast<unsigned char>(c)));
}

// Name, extension, size and (where known) time as one key. The extension's
// length comes first, so that no two keys differ only in where the name
// ends; a file without an extension differs from one with an empty
// extension ("a." and "a"); a key without a time differs from every key with one.
void identityInto(std::string& out, QByteArrayView name, std::optional<QByteArrayView> extension,
                  std::int64_t size, std::optional<std::int64_t> mtime) {
    out.clear();
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    if (mtime) {
        out += '\1';
        out.append(reinterpret_cast<const char*>(&*mtime), sizeof *mtime);
    } else {
        out += '\0';
    }
    if (extension) {
        const auto length = std::uint32_t(extension->size());
        out += '\1';
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
        out.append(extension->data(), std::size_t(extension->size()));
    } else {
        out += '\0';
    }
    out.append(name.data(), std::size_t(name.size()));
}

// The unused descriptions of one identity and the new files that have it.
struct Identity {
    std::vector<std::size_t> files;  // into the described files
    std::int64_t candidates = 0;
    std::int64_t key = 0;  // INDEXKEY of the candidate (the last one seen)
    bool described = false;
};

}  // namespace

std::int64_t followMovedFiles(Database& db, const QString& tableName,
                              const std::vector<DescribedFile>& files, SavedDescriptions saved) {
    std::unordered_map<std::string, Identity> identities;
    std::unordered_map<std::string, std::vector<std::size_t>> places;
    // A row can be neither a candidate nor in a described place unless its
    // name equals a described file's without regard to ASCII case: most
    // rows are passed over on their NAME alone.
    std::unordered_set<std::string> names;
    std::string key;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const DescribedFile& f = files[i];
        // A size that could not be read tells nothing about the file.
        if (saved.taken[f.note] || f.size == kUnknownSize)
            continue;
        std::optional<QByteArrayView> extension;
        if (f.extension)
            extension = QByteArrayView(*f.extension);
        identityInto(key, f.name, extension, f.size, f.mtime);
        identities[key].files.push_back(i);
        foldInto(key, placeOf(saved.paths[f.note]));
        places[key].push_back(i);
        foldInto(key, f.name);
        names.insert(key);
    }
    if (identities.empty())
        return 0;

    // One pass over the new table's files: which described places still hold
    // a file (its size changed: it did not move), and the candidates.
    std::vector<bool> stayed(files.size(), false);
    VolumeRows::forEachFile(db, tableName, [&](const FileRow& row) {
        foldInto(key, row.name);
        if (!names.contains(key))
            return;
        foldInto(key, placeOf(row.path));
        if (const auto at = places.find(key); at != places.end()) {
            for (const std::size_t i : at->second)
                stayed[i] = true;
        }
        std::optional<QByteArrayView> ext;
        if (row.extension)
            ext = QByteArrayView(*row.extension);
        // A file of the old catalogue with a time goes only to a file of
        // that time; one catalogued without times to any of the name and size.
        const auto candidateOf = [&](std::optional<std::int64_t> mtime) {
            identityInto(key, row.name, ext, row.size, mtime);
            if (const auto at = identities.find(key); at != identities.end()) {
                Identity& identity = at->second;
                ++identity.candidates;
                identity.key = row.key;
                identity.described = row.described;
            }
        };
        if (row.mtime)
            candidateOf(row.mtime);
        candidateOf(std::nullopt);
    });

    VolumeRows::DescriptionWriter update(db, tableName);
    std::int64_t followed = 0;
    for (const auto& [identityKey, identity] : identities) {
        if (identity.candidates != 1 || identity.described)
            continue;
        // Two moved files of one identity and one new file: which of the two
        // it is cannot be told, so both descriptions stay unused.
        std::optional<std::size_t> moved;
        bool several = false;
        for (const std::size_t i : identity.files) {
            if (stayed[i])
                continue;
            several = several || moved.has_value();
            moved = i;
        }
        if (!moved || several)
            continue;
        const std::size_t note = files[*moved].note;
        update.set(identity.key, saved.descriptions[note]);
        saved.taken[note] = true;
        ++followed;
    }
    return followed;
}

}  // namespace kadrix
