#include "catalog/ContentIdentity.h"

#include "store/CatalogSchema.h"

#include "catalog/FileDescriptor.h"
#include "catalog/FileHash.h"
#include "catalog/HashPass.h"
#include "catalog/MarkerFile.h"
#include "store/ContentHashes.h"
#include "store/Verifications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <limits>

#include <fcntl.h>

namespace kadrix {

namespace {

// A problem that makes a copy unfit to count.
bool failingStatus(const QString& status, bool newest) {
    if (status == QLatin1String("damaged") || status == QLatin1String("unreadable"))
        return true;
    // Presence, size and date are checked in every run: only the newest says
    // how the medium is now.
    return newest && (status == QLatin1String("missing") || status == QLatin1String("modified") ||
                      status == QLatin1String("moved"));
}

// The paths of the volume whose verification that last looked at them found
// a problem. Contents may be read in parts, so an older run's damage stands
// until a later run read the file again (its `verified` date); a hash taken
// after the run describes another file.
QSet<QByteArray> failedPaths(Database& db, const QString& table,
                             const QHash<QByteArray, const StoredHash*>& hashes) {
    QSet<QByteArray> failed;
    const std::vector<VerificationRecord> runs = Verifications::list(db, table);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const VerificationRecord& run = runs[i];
        if (run.damaged + run.modified + run.missing + run.unreadable + run.moved == 0)
            continue;
        for (const VerificationProblem& p : Verifications::problems(db, run.id)) {
            if (!failingStatus(p.status, i == 0))
                continue;
            const StoredHash* h = hashes.value(p.path, nullptr);
            if (h && h->taken > run.started)
                continue;
            if (i > 0 && h && h->verified && *h->verified >= runs[i - 1].started)
                continue;  // read again by a later run
            failed.insert(p.path);
        }
    }
    return failed;
}

struct ContentKey {
    std::int64_t size;
    std::uint64_t hi, lo;
    auto operator<=>(const ContentKey&) const = default;
};

std::uint64_t half(const char* digest, int at) {
    std::uint64_t v = 0;
    std::memcpy(&v, digest + at, sizeof v);
    return v;
}

ContentKey keyOf(const IdentifiedFile& f) {
    return {f.size, half(f.digest.data(), 0), half(f.digest.data(), 8)};
}

QByteArrayView nameOf(const IdentifiedFile& f) {
    return QByteArrayView(f.path).sliced(f.path.lastIndexOf('/') + 1);
}

// A name's hash with ASCII letters folded to lower case.
std::uint64_t foldedHash(QByteArrayView name) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const char c : name) {
        h ^= std::uint8_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
        h *= 1099511628211ULL;
    }
    return h;
}

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && qstrnicmp(a.data(), b.data(), std::size_t(a.size())) == 0;
}

// Positions of files sorted by a key: one allocation for millions of files,
// where a hash map of lists would make one per file.
template <typename Key>
class SortedIndex {
public:
    void add(const Key& key, std::size_t position) { m_entries.push_back({key, position}); }
    void sort() { std::sort(m_entries.begin(), m_entries.end()); }
    // The positions under the key, as a range of entries.
    template <typename Visit>
    void forEach(const Key& key, Visit visit) const {
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), Entry{key, 0});
        for (; it != m_entries.end() && it->key == key; ++it)
            visit(it->position);
    }
    // Each run of equal keys once, as its positions in order.
    template <typename Visit>
    void forEachGroup(Visit visit) const {
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < m_entries.size();) {
            positions.clear();
            std::size_t j = i;
            for (; j < m_entries.size() && m_entries[j].key == m_entries[i].key; ++j)
                positions.push_back(m_entries[j].position);
            visit(positions);
            i = j;
        }
    }
    [[nodiscard]] bool hasSize(std::int64_t size) const {
        const auto it = firstOfSize(size);
        return it != m_entries.end() && it->key.size == size;
    }
    // The positions of every key of the size.
    template <typename Visit>
    void forEachOfSize(std::int64_t size, Visit visit) const {
        for (auto it = firstOfSize(size); it != m_entries.end() && it->key.size == size; ++it)
            visit(it->position);
    }

private:
    struct Entry {
        Key key;
        std::size_t position;
        auto operator<=>(const Entry&) const = default;
    };
    auto firstOfSize(std::int64_t size) const {
        return std::lower_bound(m_entries.begin(), m_entries.end(), size,
                                [](const Entry& e, std::int64_t s) { return e.key.size < s; });
    }
    std::vector<Entry> m_entries;
};

struct NameKey {
    std::int64_t size;
    std::uint64_t name;  // foldedHash
    auto operator<=>(const NameKey&) const = default;
};

NameKey nameKeyOf(const IdentifiedFile& f) {
    return {f.size, foldedHash(nameOf(f))};
}

SortedIndex<ContentKey> byContent(const CatalogContents& c) {
    SortedIndex<ContentKey> index;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        if (c.files[i].hashed())
            index.add(keyOf(c.files[i]), i);
    }
    index.sort();
    return index;
}

// Whether every hashed file of the size has a stored head, so that a head
// that none of them has rules a file of that size out.
bool headsForAll(const CatalogContents& contents, const SortedIndex<ContentKey>& content,
                 std::int64_t size) {
    bool all = true;
    content.forEachOfSize(size,
                          [&](std::size_t other) { all = all && contents.files[other].hasHead; });
    return all;
}

}  // namespace

CatalogContents loadCatalogContents(Database& db, const std::vector<QString>& tables,
                                    const std::atomic<bool>* cancel) {
    CatalogContents out;
    out.tables = tables;
    for (std::uint32_t v = 0; v < tables.size(); ++v) {
        if (cancel && cancel->load())
            break;
        if (isReservedTableName(tables[v]) || !db.tableExists(tables[v])) {
            out.missing.push_back(tables[v]);
            continue;
        }
        const std::vector<StoredHash> stored = ContentHashes::forVolume(db, tables[v]);
        QHash<QByteArray, const StoredHash*> hashes;
        hashes.reserve(qsizetype(stored.size()));
        for (const StoredHash& h : stored)
            hashes.insert(h.path, &h);
        const QSet<QByteArray> failed = failedPaths(db, tables[v], hashes);
        for (CataloguedFile& f : loadCataloguedFiles(db, tables[v])) {
            if (f.size < 0)
                continue;
            IdentifiedFile file;
            file.volume = v;
            file.size = f.size;
            file.indexKey = f.indexKey;
            // A hash counts only while it belongs to the catalogued file.
            const StoredHash* h = hashes.value(f.path, nullptr);
            if (h && h->hashed() && h->algorithm == kHashXxh3_128 && h->hash.size() == 16 &&
                h->size == f.size && (!f.mtime || *f.mtime == secondsOf(h->mtimeNs))) {
                std::memcpy(file.digest.data(), h->hash.constData(), 16);
                file.hasDigest = true;
                if (h->head.size() == 16) {
                    file.head = half(h->head.constData(), 0);
                    file.hasHead = true;
                }
            }
            file.failed = failed.contains(f.path);
            file.path = std::move(f.path);
            out.files.push_back(std::move(file));
        }
    }
    return out;
}

QString missingVolumesText(const CatalogContents& contents) {
    if (contents.missing.empty())
        return {};
    QStringList names;
    for (const QString& t : contents.missing)
        names << QLatin1Char('"') + t + QLatin1Char('"');
    return QStringLiteral(
               "%1 volume table(s) of the Index are missing (%2): catalogue those "
               "volumes again; their files count as no copy.")
        .arg(contents.missing.size())
        .arg(names.join(QStringLiteral(", ")));
}

std::int64_t ContentGroup::waste() const {
    if (files.size() < 2)
        return 0;
    const auto extra = std::int64_t(files.size() - 1);
    return size > std::numeric_limits<std::int64_t>::max() / extra
               ? std::numeric_limits<std::int64_t>::max()
               : size * extra;
}

std::vector<ContentGroup> contentDuplicates(const CatalogContents& contents) {
    // Sorting positions by content keeps 8 bytes a file beside the load.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < contents.files.size(); ++i) {
        const IdentifiedFile& f = contents.files[i];
        if (f.hashed() && f.size > 0)
            order.push_back(i);
    }
    const auto& files = contents.files;
    auto less = [&](std::size_t a, std::size_t b) {
        const IdentifiedFile& x = files[a];
        const IdentifiedFile& y = files[b];
        if (x.size != y.size)
            return x.size > y.size;
        const int h = std::memcmp(x.digest.data(), y.digest.data(), 16);
        if (h != 0)
            return h < 0;
        if (x.volume != y.volume)
            return x.volume < y.volume;
        return x.path < y.path;
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<ContentGroup> groups;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        const IdentifiedFile& first = files[order[i]];
        while (j < order.size() && files[order[j]].size == first.size &&
               files[order[j]].digest == first.digest)
            ++j;
        if (j - i > 1) {
            ContentGroup g;
            g.size = first.size;
            g.hash = first.hash();
            g.files.assign(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j));
            groups.push_back(std::move(g));
        }
        i = j;
    }
    std::stable_sort(
        groups.begin(), groups.end(),
        [](const ContentGroup& a, const ContentGroup& b) { return a.waste() > b.waste(); });
    return groups;
}

RiskReport atRisk(const CatalogContents& contents, int wanted, std::optional<std::uint32_t> volume,
                  const std::atomic<bool>* cancel) {
    RiskReport report;
    report.wanted = wanted;
    const auto& files = contents.files;
    const SortedIndex<ContentKey> content = byContent(contents);
    // Copies by name and size: all files, for the files without a hash; the
    // files without one alone, for the hashed files' other sides.
    SortedIndex<NameKey> byName, unhashedByName;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].size <= 0)
            continue;
        byName.add(nameKeyOf(files[i]), i);
        if (!files[i].hashed())
            unhashedByName.add(nameKeyOf(files[i]), i);
    }
    byName.sort();
    unhashedByName.sort();
    std::vector<std::size_t> slot(contents.tables.size(), 0);
    for (std::uint32_t v = 0; v < contents.tables.size(); ++v) {
        if (!volume || *volume == v) {
            slot[v] = report.volumes.size();
            report.volumes.push_back({v, 0, 0, 0, 0});
        }
    }
    auto totalOf = [&](std::uint32_t v) -> RiskTotal& { return report.volumes[slot[v]]; };
    // The volumes holding a content, counted once per group: all its files
    // share them (positions, and so volumes, come in order).
    std::vector<int> contentCopies(files.size(), 0);
    content.forEachGroup([&](const std::vector<std::size_t>& group) {
        int volumes = 0;
        std::optional<std::uint32_t> last;
        for (std::size_t other : group) {
            if (!files[other].failed && last != files[other].volume) {
                ++volumes;
                last = files[other].volume;
            }
        }
        for (std::size_t other : group)
            contentCopies[other] = volumes;
    });
    std::vector<std::uint32_t> seen;
    auto count = [&](std::uint32_t v) {
        if (std::find(seen.begin(), seen.end(), v) == seen.end())
            seen.push_back(v);
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Often enough to stop soon, seldom enough to cost nothing.
        if (cancel && i % 65536 == 0 && cancel->load())
            break;
        const IdentifiedFile& f = files[i];
        if (f.size <= 0 || (volume && f.volume != *volume))
            continue;
        seen.clear();
        RiskFile risk{i, 0, CopyBasis::Content};
        if (f.hashed()) {
            risk.copies = contentCopies[i];
            // A side without a hash counts by name and size; its volume
            // may hold a copy by content as well, so those are listed first.
            bool byNameFound = false;
            unhashedByName.forEach(nameKeyOf(f), [&](std::size_t other) {
                if (!files[other].failed && sameName(nameOf(files[other]), nameOf(f)))
                    byNameFound = true;
            });
            if (byNameFound) {
                content.forEach(keyOf(f), [&](std::size_t other) {
                    if (!files[other].failed)
                        count(files[other].volume);
                });
                const std::size_t byHash = seen.size();
                unhashedByName.forEach(nameKeyOf(f), [&](std::size_t other) {
                    if (!files[other].failed && sameName(nameOf(files[other]), nameOf(f)))
                        count(files[other].volume);
                });
                if (seen.size() > byHash)
                    risk.basis = CopyBasis::NameAndSize;
                risk.copies = int(seen.size());
            }
            if (risk.copies < wanted) {
                report.atRisk.push_back(risk);
                RiskTotal& t = totalOf(f.volume);
                ++t.files;
                t.bytes += f.size;
            }
            continue;
        }
        // One pass in position order: the volumes come in order.
        std::optional<std::uint32_t> last;
        byName.forEach(nameKeyOf(f), [&](std::size_t other) {
            if (!files[other].failed && last != files[other].volume &&
                sameName(nameOf(files[other]), nameOf(f))) {
                ++risk.copies;
                last = files[other].volume;
            }
        });
        risk.basis = CopyBasis::NameAndSize;
        report.unknown.push_back(risk);
        RiskTotal& t = totalOf(f.volume);
        ++t.unknownFiles;
        t.unknownBytes += f.size;
    }
    return report;
}

std::vector<RiskGroup> riskGroups(const CatalogContents& contents, const RiskReport& report) {
    std::vector<RiskGroup> groups;
    // Both lists are in the files' order, which is the volumes' order.
    const auto volumeOf = [&](const RiskFile& rf) { return contents.files[rf.file].volume; };
    std::size_t risk = 0, unknown = 0;
    for (const RiskTotal& t : report.volumes) {
        RiskGroup g;
        g.total = t;
        g.atRiskBegin = risk;
        while (risk < report.atRisk.size() && volumeOf(report.atRisk[risk]) == t.volume)
            ++risk;
        g.atRiskEnd = risk;
        g.unknownBegin = unknown;
        while (unknown < report.unknown.size() && volumeOf(report.unknown[unknown]) == t.volume)
            ++unknown;
        g.unknownEnd = unknown;
        if (g.atRiskCount() > 0 || g.unknownCount() > 0)
            groups.push_back(g);
    }
    return groups;
}

HeldFolder WhereResult::total() const {
    HeldFolder all;
    for (const HeldFolder& f : folders) {
        all.files += f.files;
        all.held += f.held;
        all.bytes += f.bytes;
        all.heldBytes += f.heldBytes;
    }
    return all;
}

WhereResult whereHeld(const CatalogContents& contents, const QString& folder,
                      const std::atomic<bool>* cancel) {
    WhereResult r;
    const FileDescriptor root(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) {
        r.ok = false;
        r.message = QStringLiteral("%1 cannot be opened: %2")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return r;
    }
    const SortedIndex<ContentKey> content = byContent(contents);

    // Links are neither followed nor listed; FIFOs, devices and sockets are
    // not regular files and never opened.
    std::vector<QByteArray> paths;
    const QString top = QDir(folder).absolutePath();
    QDirIterator it(top, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QByteArray path = QFile::encodeName(QDir(top).relativeFilePath(it.filePath()));
        // The marker a catalogue leaves in a medium's root is no file of the user's.
        if (QString::fromUtf8(path) == MarkerFile::kFileName)
            continue;
        paths.push_back(std::move(path));
    }
    std::sort(paths.begin(), paths.end());

    FileHasher hasher(root.get());
    for (const QByteArray& path : paths) {
        if (cancel && cancel->load())
            break;
        const FileStatus st = hasher.status(path);
        if (!st.exists || !st.regular)
            continue;
        HeldFile file{path, st.size, {}, {}, false};
        if (content.hasSize(st.size)) {
            file.read = true;
            using Kind = FileHashResult::Kind;
            // A head read rules candidates out cheaply; only the whole
            // content proves a copy, so a head match reads on.
            bool ruledOut = false;
            if (st.size > kHashHeadBytes && headsForAll(contents, content, st.size)) {
                const FileHashResult h = hasher.headHash(path);
                r.bytesRead += h.bytesRead;
                if (h.kind == Kind::NotRegular || h.kind == Kind::Vanished)
                    continue;
                if (h.kind == Kind::Hashed) {
                    const std::uint64_t head = half(h.head.constData(), 0);
                    ruledOut = true;
                    content.forEachOfSize(st.size, [&](std::size_t other) {
                        if (contents.files[other].head == head)
                            ruledOut = false;
                    });
                }
                // A head that could not be read is read again whole below,
                // which reports what went wrong.
            }
            if (!ruledOut) {
                // A size match proves nothing: only the whole content does.
                const FileHashResult h = hasher.hash(path, cancel);
                r.bytesRead += h.bytesRead;
                if (h.kind == Kind::Cancelled)
                    break;
                if (h.kind == Kind::Hashed) {
                    file.size = h.size;
                    const ContentKey key{h.size, half(h.digest.constData(), 0),
                                         half(h.digest.constData(), 8)};
                    content.forEach(key, [&](std::size_t other) {
                        if (!contents.files[other].failed)
                            file.copies.push_back(other);
                    });
                } else if (h.kind == Kind::Changed) {
                    file.error = QStringLiteral("changed while it was read");
                } else if (h.kind != Kind::NotRegular && h.kind != Kind::Vanished) {
                    file.error = h.errorText;
                } else {
                    continue;
                }
            }
        }
        if (file.copies.empty())
            ++r.notArchived;
        r.files.push_back(std::move(file));
    }

    QHash<QByteArray, std::size_t> folderAt;
    for (const HeldFile& f : r.files) {
        const qsizetype slash = f.path.lastIndexOf('/');
        const QByteArray dir = slash < 0 ? QByteArray() : f.path.left(slash);
        auto at = folderAt.constFind(dir);
        if (at == folderAt.cend()) {
            at = folderAt.insert(dir, r.folders.size());
            r.folders.push_back({dir, 0, 0, 0, 0});
        }
        HeldFolder& h = r.folders[*at];
        ++h.files;
        h.bytes += f.size;
        if (!f.copies.empty()) {
            ++h.held;
            h.heldBytes += f.size;
        }
    }
    std::sort(r.folders.begin(), r.folders.end(),
              [](const HeldFolder& a, const HeldFolder& b) { return a.path < b.path; });
    return r;
}

std::vector<DueVolume> dueVolumes(Database& db, const std::vector<QString>& tables, double days,
                                  std::int64_t now) {
    std::vector<DueVolume> due;
    const auto limit = now - std::int64_t(days * 86400.0);
    for (const QString& table : tables) {
        std::optional<std::int64_t> last;
        // A run cut short by the user or a lost medium is no check; one in
        // parts (a time limit) is.
        for (const VerificationRecord& run : Verifications::list(db, table)) {
            if (run.ended == QLatin1String("complete") ||
                run.ended == QLatin1String("time limit")) {
                last = run.started;
                break;
            }
        }
        if (!last || *last < limit)
            due.push_back({table, last});
    }
    std::stable_sort(due.begin(), due.end(), [](const DueVolume& a, const DueVolume& b) {
        if (a.last.has_value() != b.last.has_value())
            return !a.last.has_value();
        return a.last.value_or(0) < b.last.value_or(0);
    });
    return due;
}

}  // namespace kadrix
