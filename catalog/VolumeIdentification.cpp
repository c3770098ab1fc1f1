#include "catalog/VolumeIdentification.h"

#include "catalog/DriveSystem.h"
#include "catalog/MarkerFile.h"
#include "shell/Prompter.h"
#include "store/CatalogSchema.h"
#include "store/Progress.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

// The serial as a signed 32-bit number without its sign: FFFFFFFB and 5 are
// the same id. 80000000 gives 2147483648 every time. Empty for 0 or none.
QString idOfSerial(const std::optional<std::uint32_t>& serial) {
    const std::int64_t v = serial ? std::llabs(std::int64_t(std::int32_t(*serial))) : 0;
    return v > 0 ? QString::number(v) : QString();
}

QString serialNumberId(const QString& root, IdentifyContext& context) {
    std::optional<std::uint32_t> serial;
    for (int attempt = 0; attempt < 3 && !serial; ++attempt)
        serial = context.drives.volumeSerial(root);
    const QString id = idOfSerial(serial);
    if (id.isEmpty())
        context.prompter.message(kCantReadSerial);
    return id;
}

// The folder cannot be written to (a read-only mount, a write-protected
// medium or folder); not a folder that is only in the marker's way.
bool isReadOnlyFolder(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK) != 0 &&
           (errno == EROFS || errno == EACCES || errno == EPERM);
}

struct RootEntry {
    QByteArray name;
    char kind = 'o';  // 'd' folder, 'f' file, 'l' link, 'o' other
    std::int64_t size = 0;
};

}  // namespace

QString rootFingerprint(const QString& folder, std::int64_t totalBytes) {
    if (folder.isEmpty())
        return {};
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr)
        return {};
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const QByteArray marker = QFile::encodeName(MarkerFile::kFileName);
    std::vector<RootEntry> entries;
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == ".." || name == marker)
            continue;
        RootEntry e{name};
        struct stat st {};
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // A folder's own size is the file system's business, not its contents'.
            e.kind = S_ISDIR(st.st_mode)   ? 'd'
                     : S_ISREG(st.st_mode) ? 'f'
                     : S_ISLNK(st.st_mode) ? 'l'
                                           : 'o';
            if (e.kind != 'd')
                e.size = std::int64_t(st.st_size);
        }
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(),
              [](const RootEntry& a, const RootEntry& b) { return a.name < b.name; });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(qint64(totalBytes)) + '\0');
    for (const RootEntry& e : entries) {
        // Each field ended by a NUL, which no name holds: no two listings hash alike by accident.
        hash.addData(e.name + '\0' + e.kind + QByteArray::number(qint64(e.size)) + '\0');
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<VolumeIdentityRecord> platformIdentity(const QString& root, DriveSystem& drives) {
    const MediumIdentity medium = drives.mediumIdentity(root);
    if (medium.device.isEmpty())
        return std::nullopt;
    using Kind = VolumeIdentityRecord::Kind;
    VolumeIdentityRecord r;
    r.device = medium.device;
    r.inode = medium.inode;
    if (medium.fileSystemRoot) {
        r.uuid = medium.uuid;
        r.label = medium.label;
    }
    r.fingerprint = rootFingerprint(drives.folderOf(root), drives.diskSpace(root).total);
    if (!r.uuid.isEmpty()) {
        r.kind = Kind::Uuid;
        return r;
    }
    // Without a UUID the listing tells media apart; one that cannot be read tells nothing.
    if (r.fingerprint.isEmpty())
        return std::nullopt;
    r.kind = r.label.isEmpty() ? Kind::Folder : Kind::Label;
    return r;
}

QString noMarkerMessage(const VolumeIdentityRecord& identity) {
    const QString head = QStringLiteral(
        "No marker file could be written to this read-only medium; it will be recognised by ");
    switch (identity.kind) {
        case VolumeIdentityRecord::Kind::Uuid:
            return head + QStringLiteral("its file system UUID %1.").arg(labelText(identity.uuid));
        case VolumeIdentityRecord::Kind::Label:
            return head + QStringLiteral(
                              "its file system label \"%1\" and the names and sizes of the "
                              "entries in its root folder.")
                              .arg(labelText(identity.label));
        case VolumeIdentityRecord::Kind::Folder:
            break;
    }
    return head + QStringLiteral(
                      "its folder (inode %1 on device %2) and the names and sizes of the entries "
                      "in its root folder.")
                      .arg(identity.inode)
                      .arg(identity.device);
}

QString readVolumeId(const QString& folder, int driveType,
                     const std::optional<std::uint32_t>& serial) {
    if (driveType == kDriveCdRom)
        return idOfSerial(serial);
    const std::optional<QString> line =
        folder.isEmpty() ? std::nullopt : MarkerFile::readFirstLine(folder);
    return line && !line->isEmpty() ? idOfLine(*line) : QString();
}

QString idOfLine(const QString& line) {
    QString id = line.toLower();
    if (id.endsWith(QLatin1String(".vol")))
        id.chop(4);
    return id;
}

QString GenerateVolumeId(const QDateTime& localNow, const VolumeIdTaken& idTaken) {
    // Days of the months from January through month M; Februaries have 28.
    static constexpr std::array<int, 13> kThrough = {0,   31,  59,  90,  120, 151, 181,
                                                     212, 243, 273, 304, 334, 365};
    const QDate d = localNow.date();
    const QTime t = localNow.time();
    std::int64_t n = std::int64_t(d.year() - 1996) * 31536000 +
                     std::int64_t(kThrough[std::size_t(d.month())]) * 86400 +
                     std::int64_t(d.day()) * 86400 + std::int64_t(t.hour()) * 3600 +
                     std::int64_t(t.minute()) * 60 + t.second();
    QString id = QString::number(n);
    if (idTaken) {
        while (idTaken(id))
            id = QString::number(++n);
    }
    return id;
}

namespace {

// A read-only medium that was given a volume of its own (GiveNewVolumeId)
// still carries the marker it came with; its platform identity names its
// volume. Empty when there is no such identity.
QString ownIdentityOverMarker(const QString& root, const QString& folder, const QString& markerId,
                              IdentifyContext& context) {
    if (!context.knownIdentity || !isReadOnlyFolder(folder))
        return {};
    std::optional<VolumeIdentityRecord> identity = platformIdentity(root, context.drives);
    if (!identity)
        return {};
    const std::optional<QString> known = context.knownIdentity(*identity);
    if (!known || *known == volumeTableName(markerId))
        return {};
    identity->tableName = *known;
    context.withoutMarker = identity;
    return *known;
}

}  // namespace

QString GiveNewVolumeId(const QString& root, IdentifyContext& context) {
    context.progress.setCaption(QStringLiteral("Identifying volume..."));
    context.progress.pumpEvents(1);
    const QString folder = context.drives.folderOf(root);
    const QString id = GenerateVolumeId(context.now, context.idTaken);
    if (folder.isEmpty())
        return {};
    if (MarkerFile::replace(folder, id))
        return id;
    std::optional<VolumeIdentityRecord> identity =
        isReadOnlyFolder(folder) ? platformIdentity(root, context.drives) : std::nullopt;
    if (!identity)
        return {};
    identity->tableName = volumeTableName(id);
    context.withoutMarker = identity;
    context.prompter.message(noMarkerMessage(*identity));
    return id;
}

QString IdentifyVolume(const QString& root, int driveType, IdentifyContext& context) {
    if (driveType == kDriveCdRom)
        return serialNumberId(root, context);
    context.progress.setCaption(QStringLiteral("Identifying volume..."));
    context.progress.pumpEvents(1);
    const QString folder = context.drives.folderOf(root);
    QString written;
    for (int pass = 0; pass < 2; ++pass) {
        const std::optional<QString> line =
            folder.isEmpty() ? std::nullopt : MarkerFile::readFirstLine(folder);
        if (line && !line->isEmpty()) {
            if (pass == 0) {
                if (QString own = ownIdentityOverMarker(root, folder, idOfLine(*line), context);
                    !own.isEmpty())
                    return own;
            }
            return idOfLine(*line);
        }
        if (pass == 1)
            break;
        // A medium catalogued read-only before keeps its volume when it
        // takes a marker now, and when it still takes none.
        std::optional<VolumeIdentityRecord> identity =
            folder.isEmpty() ? std::nullopt : platformIdentity(root, context.drives);
        const std::optional<QString> known =
            identity && context.knownIdentity ? context.knownIdentity(*identity) : std::nullopt;
        written = known ? *known : GenerateVolumeId(context.now, context.idTaken);
        if (folder.isEmpty() || !MarkerFile::write(folder, written)) {
            if (!identity || !isReadOnlyFolder(folder)) {
                context.prompter.message(kCantWriteMarker);
                return {};
            }
            identity->tableName = volumeTableName(written);
            context.withoutMarker = identity;
            context.prompter.message(noMarkerMessage(*identity));
            return written;
        }
    }
    // The file just written could not be read back: the id in hand serves.
    return written;
}

}  // namespace kadrix
