/*
 * Builds small JPEG and MP3 files in memory, for code that reads their metadata. For a JPEG,
 * exifBlock lays out the IFDs and segment wraps them; for an MP3, textFrame makes the tag's
 * frames, and mp3WithId3 adds the header before and dummy audio after. Byte order differs by
 * layer: little-endian in the TIFF block, big-endian in JPEG lengths, seven bits a byte in ID3
 * sizes.
 */
#include "tests/support/MediaFiles.h"

#include <vector>

namespace kadrix::test {

namespace {

// Little-endian ("II") TIFF values.
void put16(QByteArray& out, std::uint16_t v) {
    out += char(v & 0xff);
    out += char(v >> 8);
}
void put32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xff);
}
void putBig16(QByteArray& out, std::uint16_t v) {
    out += char(v >> 8);
    out += char(v & 0xff);
}

struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;  // 2 ASCII, 4 LONG, 5 RATIONAL
    std::uint32_t count = 0;
    QByteArray data;  // the value's bytes
};

IfdEntry ascii(std::uint16_t tag, const QByteArray& text) {
    QByteArray data = text;
    data += '\0';
    return {tag, 2, std::uint32_t(data.size()), data};
}
IfdEntry longValue(std::uint16_t tag, std::uint32_t value) {
    QByteArray data;
    put32(data, value);
    return {tag, 4, 1, data};
}
IfdEntry rationals(std::uint16_t tag, std::initializer_list<std::uint32_t> numerators) {
    QByteArray data;
    for (const std::uint32_t n : numerators) {
        put32(data, n);
        put32(data, 1);
    }
    return {tag, 5, std::uint32_t(numerators.size()), data};
}

// An IFD's bytes at `start` (from the TIFF header): its entries, the next
// IFD's offset (none), then the values longer than four bytes.
qsizetype ifdSize(const std::vector<IfdEntry>& entries) {
    // Must agree byte for byte with what ifdBytes writes, since exifBlock takes its offsets from
    // here. A value of five bytes adds six, as odd lengths are padded.
    qsizetype size = 2 + 12 * qsizetype(entries.size()) + 4;
    for (const IfdEntry& e : entries) {
        if (e.data.size() > 4)
            size += e.data.size() + (e.data.size() & 1);
    }
    return size;
}
QByteArray ifdBytes(const std::vector<IfdEntry>& entries, std::uint32_t start) {
    QByteArray head;
    QByteArray values;
    // Longer values land behind the entry table and their entries hold offsets from the TIFF
    // header, so start must be where this block really ends up.
    const auto valuesAt = std::uint32_t(start + 2 + 12 * entries.size() + 4);
    put16(head, std::uint16_t(entries.size()));
    for (const IfdEntry& e : entries) {
        put16(head, e.tag);
        put16(head, e.type);
        put32(head, e.count);
        if (e.data.size() <= 4) {
            head += e.data + QByteArray(4 - e.data.size(), '\0');
        } else {
            put32(head, valuesAt + std::uint32_t(values.size()));
            values += e.data;
            if (e.data.size() & 1)
                values += '\0';
        }
    }
    put32(head, 0);
    return head + values;
}

QByteArray exifBlock(const ExifFields& f) {
    std::vector<IfdEntry> exif;
    if (!f.taken.isEmpty())
        exif.push_back(ascii(0x9003, f.taken));
    std::vector<IfdEntry> gps;
    if (f.gps) {
        gps.push_back(ascii(0x0001, "N"));
        gps.push_back(rationals(0x0002, {48, 51, 24}));
        gps.push_back(ascii(0x0003, "E"));
        gps.push_back(rationals(0x0004, {2, 21, 3}));
    }
    // IFD0 holds the pointers; its size does not depend on their values.
    std::vector<IfdEntry> ifd0;
    if (!f.make.isEmpty())
        ifd0.push_back(ascii(0x010f, f.make));
    if (!f.model.isEmpty())
        ifd0.push_back(ascii(0x0110, f.model));
    // Added as 0 first, because the offsets are known only once IFD0's size is. Entries go in by
    // ascending tag, as TIFF requires.
    ifd0.push_back(longValue(0x8769, 0));
    if (f.gps)
        ifd0.push_back(longValue(0x8825, 0));
    const std::uint32_t ifd0At = 8;
    // With a five-letter make, no model and no GPS, IFD0 takes 2 + 24 + 4 bytes plus a 6-byte
    // value, 36 in all, so the next IFD starts at 8 + 36 = 44.
    const auto exifAt = std::uint32_t(ifd0At + ifdSize(ifd0));
    const auto gpsAt = std::uint32_t(exifAt + ifdSize(exif));
    for (IfdEntry& e : ifd0) {
        if (e.tag == 0x8769)
            e = longValue(0x8769, exifAt);
        if (e.tag == 0x8825)
            e = longValue(0x8825, gpsAt);
    }
    QByteArray tiff("II*\0", 4);
    put32(tiff, ifd0At);
    tiff += ifdBytes(ifd0, ifd0At);
    tiff += ifdBytes(exif, exifAt);
    if (f.gps)
        tiff += ifdBytes(gps, gpsAt);
    return QByteArray("Exif\0\0", 6) + tiff;
}

QByteArray segment(std::uint8_t marker, const QByteArray& body) {
    QByteArray out;
    out += char(0xff);
    out += char(marker);
    // The length counts its own two bytes but not the marker: the 9-byte frame body in
    // jpegWithExif gives 11. A body above 65533 bytes would not fit the 16 bits.
    putBig16(out, std::uint16_t(body.size() + 2));
    return out + body;
}

}  // namespace

QByteArray jpegWithExif(const ExifFields& f) {
    QByteArray jpeg("\xff\xd8", 2);
    jpeg += segment(0xe1, exifBlock(f));
    // Baseline frame: 8-bit samples, the size, one component.
    QByteArray frame;
    frame += char(8);
    putBig16(frame, std::uint16_t(f.height));
    putBig16(frame, std::uint16_t(f.width));
    frame += QByteArray("\x01\x01\x11\x00", 4);
    jpeg += segment(0xc0, frame);
    jpeg += segment(0xda, QByteArray("\x01\x01\x00\x00\x3f\x00", 6));
    // Filler for the scan. The file has no quantisation or Huffman tables, so it serves for
    // reading headers, not for decoding a picture.
    jpeg += QByteArray(16, '\0');
    jpeg += QByteArray("\xff\xd9", 2);
    return jpeg;
}

QByteArray truncatedJpeg(const ExifFields& f, int keep) {
    return jpegWithExif(f).left(keep);
}

namespace {

void putSyncsafe(QByteArray& out, std::uint32_t v) {
    // Highest bits first, bit 7 of each byte clear: 200 becomes 00 00 01 48. Only the low 28 bits
    // are kept.
    for (int shift = 21; shift >= 0; shift -= 7)
        out += char((v >> shift) & 0x7f);
}

QByteArray textFrame(const char* id, const QByteArray& text) {
    QByteArray body;
    body += char(3);  // UTF-8
    body += text;
    QByteArray frame(id, 4);
    // The size counts the encoding byte but not the ten-byte frame header: "Song" gives 5, in a
    // frame of 15 bytes.
    putSyncsafe(frame, std::uint32_t(body.size()));
    frame += QByteArray(2, '\0');
    return frame + body;
}

}  // namespace

QByteArray mp3WithId3(const Id3Fields& f, int frames) {
    QByteArray tagFrames;
    if (!f.title.isEmpty())
        tagFrames += textFrame("TIT2", f.title);
    if (!f.artist.isEmpty())
        tagFrames += textFrame("TPE1", f.artist);
    if (!f.album.isEmpty())
        tagFrames += textFrame("TALB", f.album);
    if (!f.year.isEmpty())
        tagFrames += textFrame("TDRC", f.year);
    QByteArray mp3("ID3\x04\x00\x00", 6);
    // Leaves out the tag header's own ten bytes: a title "Song" alone gives 15.
    putSyncsafe(mp3, std::uint32_t(tagFrames.size()));
    mp3 += tagFrames;
    // 144 x 128000 / 44100 = 417 bytes a frame, no padding.
    QByteArray frame("\xff\xfb\x90\x64", 4);
    // Filled to the full length so that the next header lies where a reader stepping by frame size
    // looks for it.
    frame += QByteArray(417 - 4, '\0');
    for (int i = 0; i < frames; ++i)
        mp3 += frame;
    return mp3;
}

}  // namespace kadrix::test
