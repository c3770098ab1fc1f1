#include "catalog/MediaReader.h"

#include "catalog/TagText.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// Exiv2 0.27 hands its images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <taglib/audioproperties.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>

namespace kadrix {

namespace {

// The largest figures kept: beyond them a value is a fault of the file.
constexpr std::int64_t kMaxPixels = 1000000;                   // a side, in pixels
constexpr std::int64_t kMaxDurationMs = 1000LL * 3600 * 1000;  // a thousand hours

// The libraries' complaints about odd files are theirs; the pass keeps a note.
class SilentTagLib final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        static SilentTagLib silent;
        TagLib::setDebugListener(&silent);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

// The descriptor as a name the libraries open: the same open file again,
// whatever its path is now.
std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::optional<std::int64_t> bounded(long long value, std::int64_t max) {
    if (value <= 0 || value > max)
        return std::nullopt;
    return std::int64_t(value);
}

QString exifText(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end())
        return {};
    const std::string text = it->toString();
    return normalisedTagText(text);
}

std::optional<std::int64_t> exifNumber(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return std::nullopt;
    return bounded(it->toLong(), kMaxPixels);
}

std::optional<std::int64_t> exifTaken(const Exiv2::ExifData& exif) {
    for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized"}) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end())
            continue;
        if (const auto seconds = exifDateSeconds(it->toString()))
            return seconds;
    }
    return std::nullopt;
}

QString noteOf(const char* what, const char* why) {
    const QString reason = normalisedTagText(why ? why : "");
    return reason.isEmpty() ? QString::fromLatin1(what)
                            : QStringLiteral("%1: %2").arg(QLatin1String(what), reason);
}

// The kinds of image a camera writes: JPEG, TIFF (also DNG, NEF, PEF, ARW,
// SR2, SRW), HEIC and the other BMFF kinds, and the raw formats of their own.
bool isPhotoType(int type) {
    namespace T = Exiv2::ImageType;
    for (const int photo :
         {T::jpeg, T::tiff, T::bmff, T::cr2, T::crw, T::mrw, T::orf, T::raf, T::rw2}) {
        if (type == photo)
            return true;
    }
    return false;
}

// The kind of image the bytes begin with; none for bytes too few to tell
// (the library throws where a signature would run past them).
int imageType(const std::vector<Exiv2::byte>& first) {
    try {
        return Exiv2::ImageFactory::getType(first.data(), long(first.size()));
    } catch (const std::exception&) {
        return Exiv2::ImageType::none;
    }
}

// What a photo's first read takes: the whole of a small file, and of a JPEG
// (whose metadata comes before its image data) as far as its metadata goes.
constexpr std::size_t kHeadBytes = 256 * 1024;

// The first bytes of the file (fewer for a shorter file); nothing when it
// cannot be read.
std::optional<std::vector<Exiv2::byte>> head(int fd, std::size_t size) {
    std::vector<Exiv2::byte> bytes(std::min(size, kHeadBytes));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += std::size_t(n);
    }
    return bytes;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// The image with its metadata read: from the first bytes where they hold
// it, else by the library from the open file, as far as it needs.
std::unique_ptr<Exiv2::Image> openPhoto(int fd, const std::vector<Exiv2::byte>& first,
                                        std::size_t size, int type) {
    const bool whole = first.size() == size;
    if (whole || type == Exiv2::ImageType::jpeg) {
        try {
            std::unique_ptr<Exiv2::Image> image(
                Exiv2::ImageFactory::open(first.data(), long(first.size())).release());
            image->readMetadata();
            return image;
        } catch (const std::exception&) {
            // All there was: the photo itself is at fault.
            if (whole)
                throw;
        }
    }
    std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(descriptorPath(fd), false).release());
    image->readMetadata();
    return image;
}
#pragma GCC diagnostic pop

std::optional<MediaDetails> readPhoto(int fd, std::size_t size) {
    MediaDetails d;
    d.kind = MediaDetails::Kind::Photo;
    try {
        const std::optional<std::vector<Exiv2::byte>> first = head(fd, size);
        if (!first) {
            d.note = QStringLiteral("the file could not be read: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return d;
        }
        // What the library does not take for a camera's kind of image is no
        // photo (a TGA, say, has no signature: any bytes pass for one).
        const int type = imageType(*first);
        if (!isPhotoType(type))
            return std::nullopt;
        const std::unique_ptr<Exiv2::Image> image = openPhoto(fd, *first, size, type);
        const Exiv2::ExifData& exif = image->exifData();
        d.taken = exifTaken(exif);
        d.make = exifText(exif, "Exif.Image.Make");
        d.model = exifText(exif, "Exif.Image.Model");
        d.width = bounded(image->pixelWidth(), kMaxPixels);
        d.height = bounded(image->pixelHeight(), kMaxPixels);
        if (!d.width || !d.height) {
            d.width = exifNumber(exif, "Exif.Photo.PixelXDimension");
            d.height = exifNumber(exif, "Exif.Photo.PixelYDimension");
        }
        d.gps = exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude")) != exif.end() &&
                exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude")) != exif.end();
    } catch (const std::exception& e) {
        MediaDetails noted;
        noted.note = noteOf("the photo's metadata could not be read", e.what());
        return noted;
    } catch (...) {
        MediaDetails noted;
        noted.note = noteOf("the photo's metadata could not be read", nullptr);
        return noted;
    }
    return d;
}

std::unique_ptr<TagLib::File> audioFile(TagLib::IOStream* stream, MediaKind kind) {
    const auto props = TagLib::AudioProperties::Average;
    switch (kind) {
        case MediaKind::Mp3:
            return std::make_unique<TagLib::MPEG::File>(
                stream, TagLib::ID3v2::FrameFactory::instance(), true, props);
        case MediaKind::Flac:
            return std::make_unique<TagLib::FLAC::File>(
                stream, TagLib::ID3v2::FrameFactory::instance(), true, props);
        case MediaKind::OggVorbis:
            return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, true, props);
        case MediaKind::OggOpus:
            return std::make_unique<TagLib::Ogg::Opus::File>(stream, true, props);
        case MediaKind::Mp4:
            return std::make_unique<TagLib::MP4::File>(stream, true, props);
        case MediaKind::None:
        case MediaKind::Photo:
            break;
    }
    return nullptr;
}

QString tagText(const TagLib::String& text) {
    const std::string bytes = text.to8Bit(true);
    return normalisedTagText(bytes);
}

std::optional<MediaDetails> readAudio(int fd, MediaKind kind) {
    MediaDetails d;
    d.kind = MediaDetails::Kind::Audio;
    try {
        const std::string path = descriptorPath(fd);
        TagLib::FileStream stream(path.c_str(), true);
        if (!stream.isOpen()) {
            d.note = QStringLiteral("the file could not be opened");
            return d;
        }
        const std::unique_ptr<TagLib::File> file = audioFile(&stream, kind);
        // Not the stream its extension says: no song.
        if (!file || !file->isValid())
            return std::nullopt;
        // Neither a stream of that kind nor a tag: words behind a song's name.
        const TagLib::AudioProperties* audio = file->audioProperties();
        const bool hasAudio = audio != nullptr && audio->sampleRate() > 0;
        if (!hasAudio && (file->tag() == nullptr || file->tag()->isEmpty()))
            return std::nullopt;
        if (const TagLib::Tag* tag = file->tag()) {
            d.title = tagText(tag->title());
            d.artist = tagText(tag->artist());
            d.album = tagText(tag->album());
            if (tag->year() > 0 && tag->year() <= 9999)
                d.year = std::int64_t(tag->year());
        }
        if (hasAudio)
            d.durationMs = bounded(audio->lengthInMilliseconds(), kMaxDurationMs);
    } catch (const std::exception& e) {
        MediaDetails noted;
        noted.kind = MediaDetails::Kind::Audio;
        noted.note = noteOf("the song's tags could not be read", e.what());
        return noted;
    } catch (...) {
        MediaDetails noted;
        noted.kind = MediaDetails::Kind::Audio;
        noted.note = noteOf("the song's tags could not be read", nullptr);
        return noted;
    }
    return d;
}

}  // namespace

MediaKind mediaKindOf(const QByteArray& extension) {
    static const std::pair<const char*, MediaKind> kinds[] = {
        {"jpg", MediaKind::Photo},    {"jpeg", MediaKind::Photo},    {"jpe", MediaKind::Photo},
        {"tif", MediaKind::Photo},    {"tiff", MediaKind::Photo},    {"heic", MediaKind::Photo},
        {"heif", MediaKind::Photo},   {"avif", MediaKind::Photo},    {"dng", MediaKind::Photo},
        {"cr2", MediaKind::Photo},    {"cr3", MediaKind::Photo},     {"crw", MediaKind::Photo},
        {"nef", MediaKind::Photo},    {"nrw", MediaKind::Photo},     {"arw", MediaKind::Photo},
        {"sr2", MediaKind::Photo},    {"srf", MediaKind::Photo},     {"orf", MediaKind::Photo},
        {"rw2", MediaKind::Photo},    {"raf", MediaKind::Photo},     {"pef", MediaKind::Photo},
        {"srw", MediaKind::Photo},    {"mrw", MediaKind::Photo},     {"3fr", MediaKind::Photo},
        {"erf", MediaKind::Photo},    {"kdc", MediaKind::Photo},     {"dcr", MediaKind::Photo},
        {"mef", MediaKind::Photo},    {"mos", MediaKind::Photo},     {"mp3", MediaKind::Mp3},
        {"flac", MediaKind::Flac},    {"ogg", MediaKind::OggVorbis}, {"oga", MediaKind::OggVorbis},
        {"opus", MediaKind::OggOpus}, {"m4a", MediaKind::Mp4},
    };
    if (extension.isEmpty() || extension.size() > 4)
        return MediaKind::None;
    const QByteArray lower = extension.toLower();
    for (const auto& [name, kind] : kinds) {
        if (lower == name)
            return kind;
    }
    return MediaKind::None;
}

std::optional<MediaDetails> readMediaDetails(int fd, MediaKind kind) {
    // An empty file is no photo and no song, whatever its name.
    struct stat st {};
    if (fd < 0 || kind == MediaKind::None || ::fstat(fd, &st) != 0 || st.st_size == 0)
        return std::nullopt;
    quietLibraries();
    return kind == MediaKind::Photo ? readPhoto(fd, std::size_t(st.st_size)) : readAudio(fd, kind);
}

}  // namespace kadrix
