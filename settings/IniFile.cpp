#include "settings/IniFile.h"

#include "settings/IniFileLock.h"
#include "store/FileModes.h"
#include "store/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <utility>
#include <vector>

namespace kadrix {

namespace {

enum class LineKind { Other, Blank, Comment, Section, Key };

// One line of the file as its bytes, so that every line a write does not touch
// goes back out exactly as it came in (odd bytes and line endings included).
struct IniLine {
    QByteArray text;  // without its line ending
    QByteArray eol;   // "\r\n", "\n", or empty for a last line without one
    LineKind kind = LineKind::Other;
    QString name;               // section or key name, blanks removed
    qsizetype valueStart = 0;   // Key: offset of the value's first byte
    qsizetype afterEquals = 0;  // Key: offset just after the "="
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isBlank(QChar c) {
    return c.unicode() < 0x80 && isBlank(char(c.unicode()));
}

// UTF-8 to text with a leading U+FEFF kept: in a name or a value it is a
// character (QString::fromUtf8 would drop it as a byte-order mark).
QString decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

QByteArray trimBlanks(const QByteArray& bytes, qsizetype from, qsizetype to) {
    while (from < to && isBlank(bytes[from])) {
        ++from;
    }
    while (to > from && isBlank(bytes[to - 1])) {
        --to;
    }
    return bytes.mid(from, to - from);
}

void classify(IniLine& line, bool firstLine) {
    const QByteArray& t = line.text;
    qsizetype s = 0;
    // A UTF-8 byte-order mark before the first line is not part of its text.
    if (firstLine && t.startsWith("\xEF\xBB\xBF")) {
        s = 3;
    }
    while (s < t.size() && isBlank(t[s])) {
        ++s;
    }
    if (s == t.size()) {
        line.kind = LineKind::Blank;
        return;
    }
    if (t[s] == '[') {
        const qsizetype close = t.indexOf(']', s + 1);
        if (close > s) {
            line.kind = LineKind::Section;
            line.name = decodeUtf8(trimBlanks(t, s + 1, close));
        }
        return;
    }
    if (t[s] == ';') {
        line.kind = LineKind::Comment;
        return;
    }
    const qsizetype eq = t.indexOf('=', s);
    if (eq < 0) {
        return;
    }
    const QByteArray key = trimBlanks(t, s, eq);
    if (key.isEmpty()) {
        return;
    }
    line.kind = LineKind::Key;
    line.name = decodeUtf8(key);
    line.afterEquals = eq + 1;
    qsizetype v = eq + 1;
    while (v < t.size() && isBlank(t[v])) {
        ++v;
    }
    // With an empty value a write goes right after "=", not after trailing blanks.
    line.valueStart = v < t.size() ? v : eq + 1;
}

std::vector<IniLine> parseLines(const QByteArray& content) {
    std::vector<IniLine> lines;
    qsizetype pos = 0;
    while (pos < content.size()) {
        IniLine line;
        const qsizetype nl = content.indexOf('\n', pos);
        if (nl < 0) {
            line.text = content.mid(pos);
            pos = content.size();
        } else {
            qsizetype end = nl;
            if (end > pos && content[end - 1] == '\r') {
                --end;
                line.eol = QByteArrayLiteral("\r\n");
            } else {
                line.eol = QByteArrayLiteral("\n");
            }
            line.text = content.mid(pos, end - pos);
            pos = nl + 1;
        }
        classify(line, lines.empty());
        lines.push_back(std::move(line));
    }
    return lines;
}

bool sameName(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The first section of the name: [header, end) with end the next header or
// the end of the file; header == lines.size() when there is none.
std::pair<std::size_t, std::size_t> findSection(const std::vector<IniLine>& lines,
                                                const QString& section) {
    std::size_t header = 0;
    while (header < lines.size() &&
           !(lines[header].kind == LineKind::Section && sameName(lines[header].name, section))) {
        ++header;
    }
    if (header == lines.size()) {
        return {header, header};
    }
    std::size_t end = header + 1;
    while (end < lines.size() && lines[end].kind != LineKind::Section) {
        ++end;
    }
    return {header, end};
}

// Index of the key's first line in the section, or lines.size().
std::size_t findKey(const std::vector<IniLine>& lines, const QString& section, const QString& key) {
    const auto [header, end] = findSection(lines, section);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == LineKind::Key && sameName(lines[i].name, key)) {
            return i;
        }
    }
    return lines.size();
}

// A settings file that is a FIFO, a device or huge reads as missing (the
// defaults) instead of hanging the program or filling its memory.
std::optional<QByteArray> readFile(const QString& path) {
    return readRegularFile(path, kSmallFileLimit).content;
}

QString cutToCharacters(const QString& text, int count) {
    qsizetype i = 0;
    for (int n = 0; n < count && i < text.size(); ++n) {
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

bool hasLineBreakOrNul(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
           text.contains(QChar(0));
}

bool storableName(const QString& name) {
    return !name.isEmpty() && !isBlank(name.front()) && !isBlank(name.back()) &&
           !hasLineBreakOrNul(name);
}

bool storableSection(const QString& section) {
    return storableName(section) && !section.contains(QLatin1Char(']'));
}

bool storableKey(const QString& key) {
    return storableName(key) && !key.contains(QLatin1Char('=')) &&
           !key.startsWith(QLatin1Char('[')) && !key.startsWith(QLatin1Char(';'));
}

}  // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::readProblem() const {
    const RegularFileRead r = readRegularFile(m_path, kSmallFileLimit);
    return r.content || r.missing ? QString()
                                  : QStringLiteral("Cannot read %1: %2").arg(m_path, r.reason);
}

std::optional<QString> IniFile::readWhole(const QString& section, const QString& key) const {
    const std::optional<QByteArray> content = readFile(m_path);
    if (!content) {
        return std::nullopt;
    }
    const std::vector<IniLine> lines = parseLines(*content);
    const std::size_t i = findKey(lines, section, key);
    if (i == lines.size()) {
        return std::nullopt;
    }
    const IniLine& line = lines[i];
    return decodeUtf8(trimBlanks(line.text, line.valueStart, line.text.size()));
}

std::optional<QString> IniFile::read(const QString& section, const QString& key) const {
    std::optional<QString> value = readWhole(section, key);
    if (value) {
        *value = cutToCharacters(*value, kMaxValueLength);
    }
    return value;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList names;
    const std::optional<QByteArray> content = readFile(m_path);
    if (!content) {
        return names;
    }
    const std::vector<IniLine> lines = parseLines(*content);
    const auto [header, end] = findSection(lines, section);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == LineKind::Key && !names.contains(lines[i].name, Qt::CaseInsensitive)) {
            names.append(lines[i].name);
        }
    }
    return names;
}

namespace {

// The content with the key set: its own line changed, or the key added at
// the end of its section, or the section added at the end of the file.
QByteArray withValue(const QByteArray& content, const QString& section, const QString& key,
                     const QString& value) {
    std::vector<IniLine> lines = parseLines(content);
    QByteArray eol = QByteArrayLiteral("\n");
    for (const IniLine& line : lines) {
        if (!line.eol.isEmpty()) {
            eol = line.eol;
            break;
        }
    }
    auto newLine = [&eol](QByteArray text) {
        IniLine line;
        line.text = std::move(text);
        line.eol = eol;
        return line;
    };
    const QByteArray keyValue = key.toUtf8() + '=' + value.toUtf8();

    const auto [header, end] = findSection(lines, section);
    const std::size_t found = findKey(lines, section, key);
    if (found != lines.size()) {
        // Keep the line's own spelling and spacing up to the value; a value that
        // brings blanks of its own goes right after "=", so blanks never pile up.
        IniLine& line = lines[found];
        const bool ownBlanks = !value.isEmpty() && isBlank(value.front());
        line.text = line.text.left(ownBlanks ? line.afterEquals : line.valueStart) + value.toUtf8();
    } else if (header != lines.size()) {
        // After the section's last key or odd line, so that comments and blank
        // lines that lead into the next section stay in front of it.
        std::size_t at = header + 1;
        for (std::size_t i = header + 1; i < end; ++i) {
            if (lines[i].kind == LineKind::Key || lines[i].kind == LineKind::Other) {
                at = i + 1;
            }
        }
        if (lines[at - 1].eol.isEmpty()) {
            lines[at - 1].eol = eol;
        }
        lines.insert(lines.begin() + std::ptrdiff_t(at), newLine(keyValue));
    } else {
        if (!lines.empty()) {
            if (lines.back().eol.isEmpty()) {
                lines.back().eol = eol;
            }
            if (lines.back().kind != LineKind::Blank) {
                lines.push_back(newLine(QByteArray()));
            }
        }
        lines.push_back(newLine('[' + section.toUtf8() + ']'));
        lines.push_back(newLine(keyValue));
    }

    QByteArray updated;
    updated.reserve(content.size() + keyValue.size() + section.size() + 8);
    for (const IniLine& line : lines) {
        updated += line.text;
        updated += line.eol;
    }
    return updated;
}

}  // namespace

bool IniFile::write(const QString& section, const QString& key, const QString& value) {
    return write(section, {{key, value}});
}

bool IniFile::write(const QString& section, const QList<std::pair<QString, QString>>& entries) {
    // A line break in a name or value would plant lines of its own in the file.
    if (!storableSection(section)) {
        return false;
    }
    bool allStorable = true;
    QList<std::pair<QString, QString>> storable;
    for (const auto& [key, value] : entries) {
        if (storableKey(key) && !hasLineBreakOrNul(value)) {
            storable.append({key, value});
        } else {
            allStorable = false;
        }
    }
    if (storable.isEmpty()) {
        return entries.isEmpty();
    }

    // Held from the read to the replacement: a write of another process in
    // between would otherwise be lost with the old content written back.
    const IniFileLock lock(m_path);
    QByteArray content;
    const QFileInfo info(m_path);
    const bool exists = info.exists();
    if (exists) {
        // A file we cannot read would be replaced by a file without its lines;
        // one the user made read-only is not ours to replace.
        if (!info.isFile() || !info.isWritable()) {
            return false;
        }
        std::optional<QByteArray> current = readFile(m_path);
        if (!current) {
            return false;
        }
        content = std::move(*current);
    }

    // Every key goes into the one new content, so the file is replaced once:
    // either all of them are in it or, when the replacement fails, none.
    QByteArray updated = content;
    for (const auto& [key, value] : storable) {
        updated = withValue(updated, section, key, value);
    }
    if (exists && updated == content) {
        return allStorable;
    }

    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The settings name the user's folders: a new file is the user's alone;
    // one replaced keeps the mode it was given.
    if (!exists && !makePrivate(int(out.handle()))) {
        out.cancelWriting();
        return false;
    }
    // commit() does not see an error of the final flush (a full disk, a size
    // limit) and would put a cut file in place of the whole one: flush first.
    if (out.write(updated) != updated.size() || !out.flush()) {
        out.cancelWriting();
        return false;
    }
    return out.commit() && allStorable;
}

}  // namespace kadrix
