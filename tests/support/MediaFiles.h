#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace kadrix::test {

// A photo's EXIF as the fixture writes it, byte for byte: texts are put in
// as they are (control bytes and invalid UTF-8 included).
struct ExifFields {
    QByteArray make;
    QByteArray model;
    QByteArray taken;  // "YYYY:MM:DD HH:MM:SS"; empty: none
    bool gps = false;
    int width = 0;  // in the frame header
    int height = 0;
};

// A small baseline JPEG, written by hand: SOI, an APP1 Exif block (IFD0 with
// Make and Model, the Exif IFD with DateTimeOriginal, the GPS IFD with
// latitude and longitude), a frame header with the size, a scan and EOI.
[[nodiscard]] QByteArray jpegWithExif(const ExifFields& fields);

// The same photo cut after `keep` bytes, its Exif block promising more.
[[nodiscard]] QByteArray truncatedJpeg(const ExifFields& fields, int keep);

struct Id3Fields {
    QByteArray title;  // UTF-8 frames, as they are
    QByteArray artist;
    QByteArray album;
    QByteArray year;  // "2019"; empty: none
};

// An MP3 written by hand: an ID3v2.4 tag (TIT2, TPE1, TALB, TDRC, UTF-8)
// followed by `frames` MPEG-1 Layer III frames of 128 kbit/s at 44.1 kHz
// (26 ms each), silent.
[[nodiscard]] QByteArray mp3WithId3(const Id3Fields& fields, int frames = 40);

}  // namespace kadrix::test
