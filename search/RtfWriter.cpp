/*
 * Writes the selected part of a QTextDocument as rich text, in two passes. The first walks the
 * blocks and cuts their fragments to the selection, giving a list of runs; the second writes each
 * run as a group and enters its font and colour in tables as they are met. The header with the
 * tables comes first in the output but is built last, when the tables are full.
 */
#include "search/RtfWriter.h"

#include "search/RtfText.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kadrix {

namespace {

// A run of characters of one format inside the selection.
struct Run {
    QString text;
    QTextCharFormat format;
    bool newParagraph = false;  // the run starts a paragraph after the first
};

QString familyOf(const QTextCharFormat& format, const QTextDocument& document) {
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.front().isEmpty())
        return families.front();
    return document.defaultFont().family();
}

// Appends a value not yet seen, so indexes follow first use and stay valid as the table grows.
template <typename T>
int indexIn(std::vector<T>& table, const T& value) {
    const auto it = std::find(table.begin(), table.end(), value);
    if (it != table.end())
        return int(it - table.begin());
    table.push_back(value);
    return int(table.size()) - 1;
}

}  // namespace

QByteArray rtfFromSelection(const QTextCursor& selection) {
    const QTextDocument* document = selection.document();
    if (document == nullptr)
        return {};
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();

    std::vector<Run> runs;
    bool firstBlock = true;
    // The end is included: with blocks at 0 and 3, a selection of 0 to 3 takes in the break
    // between them, though no text of the second.
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        bool startsParagraph = !firstBlock;
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Positions count from the start of the document: a fragment at 10 of length 5, under
            // a selection of 12 to 14, gives mid(2, 2).
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            runs.push_back({fragment.text().mid(from - fragment.position(), to - from),
                            fragment.charFormat(), startsParagraph});
            startsParagraph = false;
        }
        // A paragraph with no selected text still has its break.
        if (startsParagraph)
            runs.push_back({QString(), block.charFormat(), true});
    }

    std::vector<QString> fonts;
    std::vector<QRgb> colors;
    QByteArray body;
    for (const Run& run : runs) {
        if (run.newParagraph)
            body += "\\par\r\n";
        if (run.text.isEmpty())
            continue;
        const QTextCharFormat& f = run.format;
        body += "{\\f" + QByteArray::number(indexIn(fonts, familyOf(f, *document)));
        // \fs counts half-points, so 10.5 points are written as 21.
        if (f.fontPointSize() > 0)
            body += "\\fs" + QByteArray::number(int(std::lround(f.fontPointSize() * 2)));
        if (f.fontWeight() >= QFont::DemiBold)
            body += "\\b";
        if (f.fontItalic())
            body += "\\i";
        if (f.fontUnderline())
            body += "\\ul";
        if (f.hasProperty(QTextFormat::ForegroundBrush)) {
            // Entry 0 is the automatic colour, so the table's entries start at 1.
            body += "\\cf" + QByteArray::number(1 + indexIn(colors, f.foreground().color().rgb()));
        }
        // The blank ends the last control word; without it a text "7" after \fs24 would read as
        // \fs247.
        body += ' ' + rtfText(run.text) + '}';
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl";
    for (std::size_t i = 0; i < fonts.size(); ++i)
        out += "{\\f" + QByteArray::number(qsizetype(i)) + "\\fnil " + rtfText(fonts[i]) + ";}";
    out += "}\r\n{\\colortbl ;";
    for (const QRgb c : colors) {
        out += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) +
               "\\blue" + QByteArray::number(qBlue(c)) + ';';
    }
    out += "}\r\n\\pard\\plain\r\n" + body + "\r\n}\r\n";
    return out;
}

}  // namespace kadrix
