/*
 * Answers drive queries from a table the test fills and may change between calls. Lookups by root
 * go through find, which yields null for a letter the table lacks. The call counters go up before
 * the lookup, so failed calls count too.
 */
#include "tests/support/FakeDriveSystem.h"

#include <QDir>

namespace kadrix::test {

void FakeDriveSystem::add(QChar letter, const QString& folder, int type, const QString& label) {
    Drive d;
    d.folder = folder;
    d.type = type;
    d.space = DiskSpace{};
    d.label = label;
    table[letter.toLower()] = d;
}

std::vector<DriveInfo> FakeDriveSystem::drives() {
    std::vector<DriveInfo> list;
    for (const auto& [letter, drive] : table)
        list.push_back({letter, drive.folder, drive.label, drive.space});
    return list;
}

QString FakeDriveSystem::folderOf(const QString& root) {
    const Drive* d = find(root);
    return d ? d->folder : QString();
}

int FakeDriveSystem::driveType(const QString& root) {
    ++typeCalls;
    const Drive* d = find(root);
    if (d == nullptr)
        return kDriveNoRoot;
    // Looked up on each call, so removing the folder during a test takes the root away.
    return QDir(d->folder).exists() ? d->type : kDriveNoRoot;
}

DiskSpace FakeDriveSystem::diskSpace(const QString& root) {
    const Drive* d = find(root);
    return d ? d->space : DiskSpace{};
}

std::optional<std::uint32_t> FakeDriveSystem::volumeSerial(const QString& root) {
    ++serialCalls;
    Drive* d = find(root);
    if (d == nullptr)
        return std::nullopt;
    // With serialFailures = 2 the first two calls give nothing and the third returns the stored
    // serial.
    if (d->serialFailures > 0) {
        --d->serialFailures;
        return std::nullopt;
    }
    return d->serial;
}

MediumIdentity FakeDriveSystem::mediumIdentity(const QString& root) {
    MediumIdentity identity = DriveSystem::mediumIdentity(root);
    // A drive not marked fileSystemRoot gets an empty label and UUID here, even if its table entry
    // has them.
    if (const Drive* d = find(root); d && !identity.device.isEmpty()) {
        identity.fileSystemRoot = d->fileSystemRoot;
        identity.label = d->fileSystemRoot ? d->label : QString();
        identity.uuid = d->fileSystemRoot ? d->uuid : QString();
    }
    return identity;
}

FakeDriveSystem::Drive* FakeDriveSystem::find(const QString& root) {
    const auto it = table.find(driveLetterOf(root));
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace kadrix::test
