/*
 * Answers drive queries from an in-memory table that a test fills beforehand. The queries that
 * take a root reduce it to a letter and share one lookup. A root without an entry gets an empty
 * answer or kDriveNoRoot.
 */
#pragma once

#include "catalog/DriveSystem.h"

#include <QDir>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kadrix::test {

// Drives that stand for test folders, of any type the test gives them.
class FakeDriveSystem : public DriveSystem {
public:
    struct Drive {
        QString folder;
        QString label;
        int type = kDriveFixed;
        DiskSpace space{1457664 * 2, 1457664};
    };

    std::map<QChar, Drive> table;  // by lower-case letter

    // Adding a letter again replaces its whole entry, space included; 'C' and 'c' share one key.
    void add(QChar letter, const QString& folder, int type = kDriveFixed,
             const QString& label = {}) {
        table[letter.toLower()] = Drive{folder, label, type, {}};
    }

    std::vector<DriveInfo> drives() override {
        std::vector<DriveInfo> list;
        for (const auto& [letter, drive] : table)
            list.push_back({letter, drive.folder, drive.label});
        return list;
    }
    QString folderOf(const QString& root) override {
        const Drive* d = find(root);
        return d ? d->folder : QString();
    }
    // The folder is checked at each call, so deleting it makes the drive report kDriveNoRoot here,
    // while drives() and folderOf() still list it.
    int driveType(const QString& root) override {
        const Drive* d = find(root);
        if (d == nullptr)
            return kDriveNoRoot;
        return QDir(d->folder).exists() ? d->type : kDriveNoRoot;
    }
    DiskSpace diskSpace(const QString& root) override {
        const Drive* d = find(root);
        return d ? d->space : DiskSpace{};
    }
    std::optional<std::uint32_t> volumeSerial(const QString&) override { return std::nullopt; }

private:
    // The letter is not folded here: it matches only if driveLetterOf gives it in lower case, as
    // the keys are.
    const Drive* find(const QString& root) const {
        const QChar letter = driveLetterOf(root);
        const auto it = table.find(letter);
        return it == table.end() ? nullptr : &it->second;
    }
};

}  // namespace kadrix::test
