/*
 * Walks an archive's headers with libarchive and turns each one into a member with a cleaned path,
 * a size and, where set, a time. The descriptor is checked first, then a loop takes one header at
 * a time until the end, a fatal error or a limit. A fatal error discards the members read so far,
 * while a limit keeps them and leaves a note. The same descriptor is probed for UDF when
 * libarchive gives up and when it finds no members.
 */
#include "catalog/ArchiveListing.h"

#include "catalog/FileDescriptor.h"
#include "store/Utf8.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

// The length of the valid UTF-8 sequence at the start of s; 0 when none.
std::size_t validUtf8(std::string_view s) {
    char32_t cp = 0;
    // Only the length matters here; the decoded code point is dropped.
    return utf8Sequence(reinterpret_cast<const unsigned char*>(s.data()), s.size(), cp);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Each bad byte is replaced on its own, so the bytes FF 01 between "a" and "b" give two U+FFFD,
// and decoding resumes at the very next byte.
std::string cleanName(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    std::size_t i = 0;
    while (i < part.size()) {
        const auto c = static_cast<unsigned char>(part[i]);
        if (c < 0x20 || c == 0x7F) {
            out += kReplacement;
            ++i;
            continue;
        }
        const std::size_t n = validUtf8(part.substr(i));
        if (n == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        out.append(part.substr(i, n));
        i += n;
    }
    return out;
}

void closeArchive(archive* a) {
    archive_read_free(a);
}
using ArchivePtr = std::unique_ptr<archive, decltype(&closeArchive)>;

QString errorOf(archive* a) {
    const char* s = archive_error_string(a);
    return s && *s ? QString::fromUtf8(s) : QStringLiteral("unreadable archive");
}

// A UDF image (a DVD's, a Blu-ray's) that this libarchive cannot read: its
// volume recognition sequence names NSR02 or NSR03 in one of the 2 KiB
// sectors from 32 KiB on.
bool isUdf(int fd) {
    // The sectors probed start at 32768 and end with the one at 32768 + 15 * 2048 = 63488.
    constexpr off_t kFirst = 32768;
    constexpr off_t kSector = 2048;
    for (int i = 0; i < 16; ++i) {
        char id[6] = {};
        // pread leaves the file offset alone, so probing does not disturb libarchive's reading of
        // the same descriptor. A short read means the file ends here, and no later sector can
        // match.
        if (::pread(fd, id, sizeof id, kFirst + i * kSector) != ssize_t(sizeof id))
            return false;
        // The identifier follows a one-byte type field, hence the comparison from id + 1.
        if (std::memcmp(id + 1, "NSR02", 5) == 0 || std::memcmp(id + 1, "NSR03", 5) == 0)
            return true;
    }
    return false;
}

// Why an archive is not listed: UDF said as such, never as an empty folder.
QString notListed(int fd, archive* a) {
    if (isUdf(fd))
        return QStringLiteral("not listed (UDF)");
    return QStringLiteral("not listed: %1").arg(errorOf(a));
}

}  // namespace

std::vector<std::string> normaliseMemberPath(std::string_view raw) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // Runs one step past the last byte so that the end closes the final name as a separator would:
    // "./a\b//c" gives a, b, c.
    for (std::size_t i = 0; i <= raw.size(); ++i) {
        if (i < raw.size() && raw[i] != '/' && raw[i] != '\\')
            continue;
        const std::string_view part = raw.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == "." || part == "..")
            continue;
        names.push_back(cleanName(part));
    }
    return names;
}

bool looksLikeArchive(std::string_view fileName) {
    static constexpr std::array<std::string_view, 20> kEndings = {
        ".zip",      ".jar",     ".7z",   ".tar",    ".tgz",   ".tar.gz",  ".tbz",
        ".tbz2",     ".tar.bz2", ".txz",  ".tar.xz", ".tzst",  ".tar.zst", ".tar.lz",
        ".tar.lzma", ".iso",     ".cpio", ".rar",    ".tar.z", ".taz"};
    std::string lower(fileName);
    // Folds ASCII letters only, whatever the locale; bytes of multi-byte characters pass
    // unchanged.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return std::any_of(kEndings.begin(), kEndings.end(), [&lower](std::string_view e) {
        // The name must be longer than the ending: "a.ZIP" matches, a file called just ".zip" does
        // not.
        return lower.size() > e.size() && lower.ends_with(e);
    });
}

ArchiveContents listArchive(const QByteArray& path, const ArchiveLimits& limits) {
    ArchiveContents out;
    // Never through a symbolic link, never a device or FIFO: only a regular file is read.
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0) {
        out.note =
            QStringLiteral("not listed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.note = QStringLiteral("not listed: not a regular file");
        return out;
    }
    // Declared after fd, so it is destroyed first and the reader never outlives the descriptor it
    // reads from.
    ArchivePtr a(archive_read_new(), &closeArchive);
    if (!a) {
        out.note = QStringLiteral("not listed: out of memory");
        return out;
    }
    // Filters undo compression such as gzip around a tar; the formats below are the ones
    // recognised inside. The raw format is not enabled, so a lone compressed file is not taken for
    // an archive of one member.
    archive_read_support_filter_all(a.get());
    archive_read_support_format_zip(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_gnutar(a.get());
    archive_read_support_format_iso9660(a.get());
    archive_read_support_format_cpio(a.get());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    if (archive_read_open_fd(a.get(), fd.get(), 64 * 1024) != ARCHIVE_OK) {
        out.note = notListed(fd.get(), a.get());
        return out;
    }
    const auto started = std::chrono::steady_clock::now();
    std::int64_t nameBytes = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // ARCHIVE_WARN is let through: the entry is still usable and is listed.
        if (r == ARCHIVE_FATAL || r == ARCHIVE_RETRY) {
            // Half a listing would pass for the whole: the file stays a plain one.
            out.members.clear();
            out.note = notListed(fd.get(), a.get());
            return out;
        }
        // Checked once a further header has been read, so an archive of exactly limits.members
        // members ends without a note.
        if (std::int64_t(out.members.size()) >= limits.members) {
            out.note = QStringLiteral("listed in part: more than %1 members").arg(limits.members);
            break;
        }
        // The header's own bytes where the locale cannot convert them.
        const char* raw = archive_entry_pathname(entry);
        if (raw == nullptr)
            raw = archive_entry_pathname_utf8(entry);
        const std::string_view rawPath = raw ? std::string_view(raw) : std::string_view();
        // Counts the raw path, separators included, before cleaning; the member that passes the
        // limit is not kept.
        nameBytes += std::int64_t(rawPath.size());
        if (nameBytes > limits.nameBytes) {
            out.note = QStringLiteral("listed in part: member names longer than %1 bytes in all")
                           .arg(limits.nameBytes);
            break;
        }
        ArchiveMember m;
        m.names = normaliseMemberPath(rawPath);
        // A path such as "/" or ".." leaves no names; the placeholder keeps the promise that names
        // is never empty.
        if (m.names.empty())
            m.names.push_back(std::string(kReplacement));
        m.folder = archive_entry_filetype(entry) == AE_IFDIR;
        // Folders, unset sizes and negative sizes all become 0.
        m.size = m.folder || !archive_entry_size_is_set(entry)
                     ? 0
                     : std::max<std::int64_t>(archive_entry_size(entry), 0);
        if (archive_entry_mtime_is_set(entry))
            m.mtime = std::int64_t(archive_entry_mtime(entry));
        out.members.push_back(std::move(m));
        // Moving on decompresses what lies between headers: bounded.
        if (archive_filter_bytes(a.get(), 0) > limits.decompressedBytes) {
            out.note = QStringLiteral("listed in part: more than %1 bytes decompressed")
                           .arg(limits.decompressedBytes);
            break;
        }
        // Like the decompression limit, this is tested after the member is stored, so a listing
        // cut short here still holds that member.
        if (std::chrono::steady_clock::now() - started > limits.time) {
            out.note = QStringLiteral("listed in part: more than %1 s spent")
                           .arg(double(limits.time.count()) / 1000.0);
            break;
        }
    }
    // Zeros before a UDF descriptor read as an empty tar: an image is never an empty folder.
    if (out.members.empty() && isUdf(fd.get())) {
        out.note = QStringLiteral("not listed (UDF)");
        return out;
    }
    // Also reached after a limit: listed is then true with a note set, so the note alone does not
    // mean failure.
    out.listed = true;
    return out;
}

}  // namespace kadrix
