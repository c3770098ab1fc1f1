/*
 * Builds the rich-text result in order: start() copies the header, the write methods append lines,
 * and finish() closes the text and commits it. All output passes through writeLine(), which does
 * nothing without an open file or after a failed write. Callers can therefore write without
 * checking each line and learn of a failure from finish().
 */
#include "search/SearchResultFile.h"

#include "contents/EntryPaths.h"
#include "search/RtfText.h"
#include "store/RegularFile.h"

#include <QFile>

namespace kadrix {

namespace {

constexpr QByteArrayView kLineEnd = "\r\n";
// In RTF the first space only ends the control word; the second is text and indents the hit.
constexpr QByteArrayView kHitLead = "\\par  ";

}  // namespace

SearchResultFile::~SearchResultFile() {
    cancel();
}

// The header is read before the output is opened, and m_file is set only once open() succeeds, so
// a false return leaves isOpen() false. A write that fails while the header is copied surfaces in
// finish().
bool SearchResultFile::start(const QString& path, const QString& headerPath) {
    cancel();
    m_error.clear();
    m_writeFailed = false;
    // The header is a file beside the program that anyone may replace: a
    // FIFO or a device must not hang the search, nor a huge file fill memory.
    const RegularFileRead header = readRegularFile(headerPath, kSmallFileLimit);
    if (!header.content) {
        m_error =
            QStringLiteral("Cannot read the header file %1: %2").arg(headerPath, header.reason);
        return false;
    }
    auto file = std::make_unique<OutputFile>(path);
    if (!file->open()) {
        m_error =
            QStringLiteral("Cannot write the result file %1: %2").arg(path, file->errorString());
        return false;
    }
    m_file = std::move(file);
    QByteArrayView rest(*header.content);
    while (!rest.isEmpty()) {
        const qsizetype nl = rest.indexOf('\n');
        QByteArrayView line = nl < 0 ? rest : rest.first(nl);
        rest = nl < 0 ? QByteArrayView() : rest.sliced(nl + 1);
        // Header lines may end in LF or CR LF: "a\r\nb" gives "a" and "b", each written with CR
        // LF. Blank lines inside stay, and a final line end adds no extra line.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        writeLine(line);
    }
    return true;
}

void SearchResultFile::writeLine(QByteArrayView line) {
    if (!m_file || m_writeFailed)
        return;
    QByteArray out;
    out.reserve(line.size() + 2);
    out.append(line);
    out.append(kLineEnd);
    if (!m_file->write(out)) {
        // The first failure sticks, so its message is not overwritten by later lines.
        m_writeFailed = true;
        m_error = QStringLiteral("Cannot write the result file %1: %2")
                      .arg(m_file->fileName(), m_file->errorString());
    }
}

void SearchResultFile::writeVolumeHeading(QStringView volumeName, bool firstHeading) {
    // The braces keep bold, underline and colour to the name alone. Colour 2 has to come from the
    // header's colour table, as none is written here.
    QByteArray heading = "{\\b\\ul\\cf2 " + rtfText(volumeName) + '}';
    if (firstHeading) {
        writeLine(heading);
    } else {
        writeLine("\\par");
        writeLine("\\par " + heading);
    }
}

void SearchResultFile::writeHit(QByteArrayView storedPath, QByteArrayView description) {
    // People read the names, not PATH's listing escape: spelled as every
    // window shows names, then made rich text like any other text.
    QByteArray line = kHitLead.toByteArray() + rtfText(pathForDisplay(storedPath));
    if (!description.isEmpty())
        line += " -- " + rtfTextFromUtf8(description);
    writeLine(line);
}

void SearchResultFile::writeAbortLines() {
    writeLine(kHitLead);
    writeLine("{\\b ***Search aborted by user***}");
}

void SearchResultFile::writeNoHitLine() {
    writeLine("{\\b No files/folders found that match your criteria...}");
}

void SearchResultFile::writeScopeMissingLine() {
    writeLine("{\\b The volume to search is no longer in the volume list...}");
}

bool SearchResultFile::finish() {
    if (!m_file)
        return false;
    // The brace closes a group that nothing here opens, so the header must leave its outer group
    // open.
    writeLine("\\par }");
    // Tested after the closing line so that a failure there counts too; writeLine() has already
    // set the message.
    if (m_writeFailed) {
        cancel();
        return false;
    }
    const bool ok = m_file->commit();
    if (!ok) {
        m_error = QStringLiteral("Cannot write the result file %1: %2")
                      .arg(m_file->fileName(), m_file->errorString());
    }
    // Released whether or not the commit worked, but only after its error text has been read; a
    // second finish() returns false.
    m_file.reset();
    return ok;
}

// Leaves m_error alone, so the reason can still be read afterwards. Repeated calls, or one after
// finish(), do nothing.
void SearchResultFile::cancel() noexcept {
    if (m_file) {
        m_file->cancel();
        m_file.reset();
    }
}

}  // namespace kadrix
