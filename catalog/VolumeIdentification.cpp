#include "catalog/VolumeIdentification.h"

#include "catalog/DriveSystem.h"
#include "catalog/MarkerFile.h"
#include "shell/Prompter.h"
#include "store/CatalogSchema.h"
#include "store/Progress.h"

#include <array>
#include <cstdint>
#include <cstdlib>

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

}  // namespace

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
        if (line && !line->isEmpty())
            return idOfLine(*line);
        if (pass == 1)
            break;
        written = GenerateVolumeId(context.now, context.idTaken);
        if (folder.isEmpty() || !MarkerFile::write(folder, written)) {
            context.prompter.message(kCantWriteMarker);
            return {};
        }
    }
    // The file just written could not be read back: the id in hand serves.
    return written;
}

}  // namespace kadrix
