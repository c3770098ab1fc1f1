#pragma once

#include "store/MediaDetails.h"

#include <QByteArray>

#include <optional>

namespace kadrix {

// Which reader a file's extension (without its dot, any case) calls for:
// photos through Exiv2 (JPEG, TIFF, HEIC and the raw formats it reads),
// music through TagLib (MP3, FLAC, Ogg Vorbis and Opus, M4A). Other files
// are never opened for details.
enum class MediaKind { None, Photo, Mp3, Flac, OggVorbis, OggOpus, Mp4 };
[[nodiscard]] MediaKind mediaKindOf(const QByteArray& extension);

// The details of the file open at fd (a regular file the caller opened and
// keeps open), read through that descriptor alone: a photo from its first
// 256 KiB where they hold its metadata (a small file, a JPEG), else by the
// library as far as its metadata goes; a song by TagLib likewise. Nothing
// when the file is not what its kind says (no camera's kind of image, empty,
// neither an audio stream nor a tag): it is ignored. A photo or song whose
// metadata cannot be read gives details with a note. Every text is
// normalised (normalisedTagText), every figure bounded. Never throws.
[[nodiscard]] std::optional<MediaDetails> readMediaDetails(int fd, MediaKind kind);

}  // namespace kadrix
