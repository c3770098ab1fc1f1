#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kadrix {

// An initialization file with private-profile semantics: section and key names
// match without regard to case, a value is the text after the first "=" with
// blanks around it removed and is handed back cut to kMaxValueLength
// characters. Lines starting with ";" are comments. Only the first section of
// a name counts, and in it only the first line of a key.
//
// A write changes its own key's line alone (or adds the key at the end of its
// section, the section at the end of the file, or the file), keeps every other
// byte of the file, and replaces the file atomically, holding the file's
// IniFileLock from the read to the replacement. Values are UTF-8 text.
// Every call reads the file again; nothing is cached.
class IniFile {
public:
    static constexpr int kMaxValueLength = 127;

    explicit IniFile(QString path);

    [[nodiscard]] const QString& path() const { return m_path; }

    // The value, at most kMaxValueLength characters; nullopt when the file,
    // the section or the key is missing. A key written as "key=" reads as "".
    [[nodiscard]] std::optional<QString> read(const QString& section, const QString& key) const;

    // As read(), but never cut: for values such as folder paths that may be long.
    [[nodiscard]] std::optional<QString> readWhole(const QString& section,
                                                   const QString& key) const;

    // The key names of the section in file order, each once, spelled as in the file.
    [[nodiscard]] QStringList keys(const QString& section) const;

    // False, with the file left as it was, when the file cannot be read or
    // replaced, or when the names or the value cannot be stored as one line
    // (a line break in any of them, "=" in the key, "]" in the section, empty
    // or blank-padded names, a key starting with "[" or ";").
    [[nodiscard]] bool write(const QString& section, const QString& key, const QString& value);

    // Several keys of one section, in this order, with one replacement of the
    // file: the result is the same as writing them one by one, but a failed
    // replacement leaves every key as it was. A key or value that cannot be
    // stored as one line is left out and makes the result false; the others
    // are still written.
    [[nodiscard]] bool write(const QString& section,
                             const QList<std::pair<QString, QString>>& entries);

    // Why the file is read as missing although it is there (not a regular
    // file, larger than the bound, unreadable); empty when it reads.
    [[nodiscard]] QString readProblem() const;

private:
    QString m_path;
};

}  // namespace kadrix
