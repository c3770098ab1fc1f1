// The settings file: whatever the file held before, a key written reads back
// as written (cut to the value limit), the section's other keys keep their
// values, and a write that is refused leaves the file as it was.
#include "fuzz/FuzzSupport.h"
#include "settings/IniFile.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

using namespace kadrix;

namespace {

// The input: the file's bytes, then section, key and value, NUL-separated.
QList<QByteArray> partsOf(const QByteArray& bytes) {
    QList<QByteArray> parts = bytes.split('\0');
    while (parts.size() < 4)
        parts.append(QByteArray());
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QList<QByteArray> parts =
        partsOf(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString path = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("Kadrix.ini"));
    fuzz::check(fuzz::writeBytes(path, parts[0]), "cannot write the settings file");
    const QString section = QString::fromUtf8(parts[1]);
    const QString key = QString::fromUtf8(parts[2]);
    const QString value = QString::fromUtf8(parts[3]);

    IniFile ini(path);
    QList<std::pair<QString, std::optional<QString>>> others;
    for (const QString& name : ini.keys(section)) {
        if (name.compare(key, Qt::CaseInsensitive) != 0)
            others.append({name, ini.readWhole(section, name)});
    }
    if (!ini.write(section, key, value)) {
        QFile f(path);
        fuzz::check(f.open(QIODevice::ReadOnly) && f.readAll() == parts[0],
                    "a refused write changed the file");
        return 0;
    }
    const std::optional<QString> back = ini.readWhole(section, key);
    fuzz::check(back.has_value(), "a written key is missing");
    // Values are stored without the blanks around them.
    fuzz::check(*back == value.trimmed() || *back == value, "value does not read back", *back);
    fuzz::check(ini.keys(section).contains(key, Qt::CaseInsensitive), "key not listed");
    for (const auto& [name, before] : others) {
        fuzz::check(ini.readWhole(section, name) == before, "another key changed", name);
    }
    return 0;
}
