#pragma once

// The previous catalogue's descriptions, found again by path.
// Internal to the listing import.
#include "catalog/DriveWalker.h"
#include "catalog/LineReader.h"
#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"
#include "catalog/MovedDescriptions.h"
#include "catalog/TreeCount.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/CrashPoint.h"
#include "store/Database.h"
#include "store/DescriptionTemp.h"
#include "store/IndexRow.h"
#include "store/NameIndex.h"
#include "store/OrphanDescriptions.h"
#include "store/Progress.h"
#include "store/RegularFile.h"
#include "store/TextFold.h"
#include "store/VolumeRows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kadrix::importing {

// Description Temp compares paths as NOCASE does: ASCII letters alone fold.
// The lookup runs once per entry, so the hash reads only the path's length
// and its last 48 bytes (the name and the size text, where paths differ),
// eight bytes at a time; equality is always checked in full.
inline std::uint64_t foldedHash(std::string_view text) {
    constexpr std::size_t kTail = 48;
    const std::size_t length = text.size();
    if (text.size() > kTail)
        text = text.substr(text.size() - kTail);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    auto fold = [&](std::uint64_t w) {
        const std::uint64_t low = w & ~kHigh;
        const std::uint64_t atLeastA = low + kOnes * (0x80 - 'A');
        const std::uint64_t aboveZ = low + kOnes * (0x80 - 'Z' - 1);
        const std::uint64_t upper = atLeastA & ~aboveZ & ~w & kHigh;
        return w | (upper >> 2);
    };
    auto mix = [](std::uint64_t h, std::uint64_t w) {
        h ^= w;
        h *= 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    };
    std::uint64_t h = 0x243F6A8885A308D3ull ^ length;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        h = mix(h, fold(w));
    }
    if (i < text.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + i, text.size() - i);
        h = mix(h, fold(w));
    }
    return mix(h, 0);
}

inline bool foldedEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiFold(static_cast<unsigned char>(a[i])) !=
            asciiFold(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

inline void lowerExtension(std::string& ext) {
    bool ascii = true;
    for (char c : ext)
        ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    if (!ascii) {
        const QByteArray bytes(ext.data(), qsizetype(ext.size()));
        const QString s = QString::fromUtf8(bytes);
        if (s.toUtf8() == bytes) {
            const QByteArray lower = s.toLower().toUtf8();
            ext.assign(lower.constData(), std::size_t(lower.size()));
            return;
        }
    }
    for (char& c : ext)
        c = char(asciiFold(static_cast<unsigned char>(c)));
}

// The previous catalogue's descriptions, found by path as one lookup per
// entry in Description Temp would find them: the first matching row in
// rowid order, removed once used. They are held in memory with a hash of
// each path (ASCII case folded, as NOCASE compares), and Description Temp
// receives at the end exactly the rows no entry used, with the rowids the
// copy into it would have given them.
class DescriptionLookup {
public:
    DescriptionLookup(Database& db, const QString& tableName) {
        VolumeRows::forEachDescribed(db, tableName, [&](const DescribedRow& row) {
            m_paths.push_back(row.path);
            m_descriptions.push_back(row.description);
            // Only files follow a move (see followMoved).
            if (row.isDir == 0 && row.size) {
                DescribedFile& file = m_files.emplace_back();
                file.note = m_paths.size() - 1;
                file.name = row.name;
                if (row.extension)
                    file.extension = *row.extension;
                file.size = *row.size;
                file.mtime = row.mtime;
            }
        });
        // Open addressing with linear probing: rows of equal hash lie along
        // one probe run in rowid order, so the first unused match is found first.
        std::size_t slots = 16;
        while (slots < m_paths.size() * 2)
            slots *= 2;
        m_mask = slots - 1;
        m_slots.assign(slots, Slot{});
        for (std::size_t i = 0; i < m_paths.size(); ++i) {
            const QByteArray& path = m_paths[i];
            const std::uint64_t h =
                foldedHash(std::string_view(path.constData(), std::size_t(path.size())));
            std::size_t at = std::size_t(h) & m_mask;
            while (m_slots[at].index != kEmpty)
                at = (at + 1) & m_mask;
            m_slots[at] = {h, std::uint32_t(i)};
        }
        m_taken.assign(m_paths.size(), false);
    }

    // The description of the first unused saved row whose path equals `path`.
    bool take(std::string_view path, QByteArray& description) {
        const std::uint64_t h = foldedHash(path);
        for (std::size_t at = std::size_t(h) & m_mask; m_slots[at].index != kEmpty;
             at = (at + 1) & m_mask) {
            const Slot& slot = m_slots[at];
            if (slot.hash != h || m_taken[slot.index])
                continue;
            const QByteArray& stored = m_paths[slot.index];
            if (!foldedEqual(std::string_view(stored.constData(), std::size_t(stored.size())),
                             path))
                continue;
            m_taken[slot.index] = true;
            description = m_descriptions[slot.index];
            return true;
        }
        return false;
    }

    // Once every row is in: the descriptions of files that moved go to them.
    // Folders stay where they were: a folder's size changes with anything
    // beneath it, and names such as "src" or "2024" recur everywhere, so
    // name and size tell a moved folder from another one too rarely; the
    // files inside follow on their own. Returns how many followed.
    [[nodiscard]] std::int64_t followMoved(Database& db, const QString& tableName) {
        return followMovedFiles(db, tableName, m_files, {m_paths, m_descriptions, m_taken});
    }

    // Description Temp was emptied; the rows copied into it would have had
    // the rowids 1, 2, ... in this order. Returns how many were stored.
    std::int64_t storeUnused(Database& db) const {
        DescriptionTemp::Writer insert(db);
        std::int64_t stored = 0;
        for (std::size_t i = 0; i < m_paths.size(); ++i) {
            if (!m_taken[i]) {
                insert.insert(std::int64_t(i + 1), m_paths[i], m_descriptions[i]);
                ++stored;
            }
        }
        return stored;
    }

    // The same rows wait for the user in Orphan Descriptions, under this
    // volume, left at `since`: Description Temp is emptied by the next
    // catalogue of any volume. Returns how many were added.
    std::int64_t keepUnused(Database& db, const QString& tableName, std::int64_t since) const {
        OrphanDescriptions::Writer waiting(db, tableName, since);
        std::int64_t kept = 0;
        for (std::size_t i = 0; i < m_paths.size(); ++i) {
            if (!m_taken[i]) {
                waiting.add(m_paths[i], m_descriptions[i]);
                ++kept;
            }
        }
        return kept;
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t index = kEmpty;
    };
    std::vector<QByteArray> m_paths;
    std::vector<QByteArray> m_descriptions;
    std::vector<DescribedFile> m_files;
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::vector<bool> m_taken;
};

// Every row of a volume table passes through here: the one prepared insert,
// bound straight from the caller's buffers (no copies: each row is stored
// before they change), and the later changes of folder rows whose marks or
// size become known only after their line.

}  // namespace kadrix::importing
