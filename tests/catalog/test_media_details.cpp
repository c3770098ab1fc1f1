// Photo and music details read from files the test writes by hand: what the
// readers find, how outside texts are normalised and bounded, and what is
// never read (no photo, no song, a link, a FIFO).
#include "catalog/FileDescriptor.h"
#include "catalog/FileHash.h"
#include "catalog/MediaReader.h"
#include "catalog/TagText.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kadrix;

namespace {

// Expected dates are built in UTC, so they do not shift with the machine's time zone: utc(2024, 6,
// 1, 14, 3, 22) is 1717250602 everywhere.
std::int64_t utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toSecsSinceEpoch();
}

// Returned by value: a case changes its own copy, as photoDetails does with gps and taken, and the
// other cases still start from these fields.
test::ExifFields camera() {
    test::ExifFields f;
    f.make = "Canon";
    f.model = "Canon EOS 80D";
    f.taken = "2024:06:01 14:03:22";
    f.gps = true;
    f.width = 6000;
    f.height = 4000;
    return f;
}

}  // namespace

// The cases share one directory, so a fixture's name must not clash with another case's;
// missing.jpg in particular may not be written by any of them.
class TestMediaDetails : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Empty until initTestCase opens the directory. Declared after m_dir, so it is destroyed
    // before m_dir removes the directory.
    std::optional<FileDescriptor> m_root;

    // The details of a file of these bytes, opened by the pass's rules.
    std::optional<MediaDetails> read(const QByteArray& bytes, const char* name) {
        // qFatal and not QVERIFY, whose plain return does not fit a function with a result;
        // returning nullopt would look like a file that is neither photo nor song.
        if (!test::writeFile(m_dir.filePath(QLatin1String(name)), bytes))
            qFatal("cannot write the fixture");
        FileDescriptor fd(openRegularFile(m_root->get(), name));
        if (!fd.ok())
            qFatal("cannot open the fixture");
        const QByteArray whole(name);
        // In "IMG_0001.JPG" the last dot is at 8, so mid(9) gives "JPG" with its case kept.
        // Without a dot, -1 + 1 = 0 and the whole name would count as the extension.
        const QByteArray extension = whole.mid(whole.lastIndexOf('.') + 1);
        return readMediaDetails(fd.get(), mediaKindOf(extension));
    }

private Q_SLOTS:
    // Qt Test calls this before the first case, and a failure here keeps the cases from running,
    // so read() can rely on m_root being open.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_root.emplace(::open(QFile::encodeName(m_dir.path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(m_root->ok());
    }

    void normalisedTagText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QByteArray("Canon") << QStringLiteral("Canon");
        // \x01 becomes a blank, \x07 and the blank after it become one, \r\n becomes one, and the
        // blank left at the end by \t is dropped.
        QTest::newRow("control bytes and line breaks are blanks")
            << QByteArray("Can\x01on\x07 EOS\r\n80D\t") << QStringLiteral("Can on EOS 80D");
        // The length is passed because QByteArray would otherwise stop at the first NUL: 5 letters
        // and 4 NULs make 9.
        QTest::newRow("NUL padding") << QByteArray("Canon\0\0\0\0", 9) << QStringLiteral("Canon");
        QTest::newRow("a NUL inside") << QByteArray(
                                             "EOS\0"
                                             "80D",
                                             7)
                                      << QStringLiteral("EOS 80D");
        // One U+FFFD stands for each bad byte, so the three bytes here give three, and the valid
        // text around them stays.
        QTest::newRow("invalid UTF-8")
            << QByteArray("Caf\xe9 \xff\xfe!") << QStringLiteral("Caf\ufffd \ufffd\ufffd!");
        // The literal is split because a hex escape takes all hex digits that follow: "\x85b"
        // would be read as one escape, and so would "\xa8c".
        QTest::newRow("C1 control and line separator") << QByteArray(
                                                              "a\xc2\x85"
                                                              "b\xe2\x80\xa8"
                                                              "c")
                                                       << QStringLiteral("a b c");
        QTest::newRow("valid UTF-8 kept")
            << QByteArray("Beyonc\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5")
            << QStringLiteral("Beyonc\u00e9 \u65e5\u672c \U0001f3b5");
        QTest::newRow("blanks alone") << QByteArray("\x01\x02  \t") << QString();
        QTest::newRow("huge") << QByteArray(100000, 'x') << QString(kMaxTagChars, QLatin1Char('x'));
        QTest::newRow("a character that does not fit is left out whole")
            << QByteArray(kMaxTagChars, 'a') + "\xf0\x9f\x8e\xb5"
            << QString(kMaxTagChars, QLatin1Char('a'));
        // The note takes four bytes in UTF-8 and two QChars in a QString, so the expected text is
        // kMaxTagChars + 1 QChars long. The limit therefore counts whole characters, neither bytes
        // nor QChars.
        QTest::newRow("the last character that fits is kept whole")
            << QByteArray(kMaxTagChars - 1, 'a') + "\xf0\x9f\x8e\xb5"
            << QString(kMaxTagChars - 1, QLatin1Char('a')) + QStringLiteral("\U0001f3b5");
    }
    void normalisedTagText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // The namespace is spelled out because this slot has the same name and would be found
        // first. The size goes along so that NULs inside the bytes reach the function.
        QCOMPARE(kadrix::normalisedTagText(std::string_view(bytes.constData(), bytes.size())),
                 text);
    }

    void exifDates_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("seconds");  // -1: none
        QTest::newRow("EXIF form")
            << QByteArray("2024:06:01 14:03:22") << qint64(utc(2024, 6, 1, 14, 3, 22));
        // Both separators are accepted, and missing seconds count as 0.
        QTest::newRow("dashes, no seconds")
            << QByteArray("2024-06-01 14:03") << qint64(utc(2024, 6, 1, 14, 3, 0));
        QTest::newRow("clock never set") << QByteArray("0000:00:00 00:00:00") << qint64(-1);
        // Values out of range give no date at all; they do not roll over into January 2025 or, in
        // the next row, into 2 June.
        QTest::newRow("month 13") << QByteArray("2024:13:01 00:00:00") << qint64(-1);
        QTest::newRow("25 o'clock") << QByteArray("2024:06:01 25:00:00") << qint64(-1);
        QTest::newRow("blanks") << QByteArray("    :  :     :  :  ") << qint64(-1);
        QTest::newRow("no date") << QByteArray("yesterday") << qint64(-1);
    }
    void exifDates() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, seconds);
        const auto read = exifDateSeconds(std::string_view(text.constData(), text.size()));
        // -1 is also the second before 1970 began, so no row can use that moment as a real date.
        QCOMPARE(read.value_or(-1), seconds);
    }

    // What a photo's EXIF block holds, and its size from the frame header.
    void photoDetails() {
        const auto d = read(test::jpegWithExif(camera()), "IMG_0001.JPG");
        QVERIFY(d);
        QCOMPARE(d->note, QString());
        QVERIFY(d->kind == MediaDetails::Kind::Photo);
        QCOMPARE(d->make, QStringLiteral("Canon"));
        QCOMPARE(d->model, QStringLiteral("Canon EOS 80D"));
        QCOMPARE(d->taken.value_or(-1), utc(2024, 6, 1, 14, 3, 22));
        QCOMPARE(d->width.value_or(-1), 6000);
        QCOMPARE(d->height.value_or(-1), 4000);
        QVERIFY(d->gps);

        // A missing position and an unset clock cost only those two details; the model from the
        // same block must still be read.
        test::ExifFields plain = camera();
        plain.gps = false;
        plain.taken = "0000:00:00 00:00:00";
        const auto without = read(test::jpegWithExif(plain), "plain.jpeg");
        QVERIFY(without);
        QVERIFY(!without->gps);
        QVERIFY(!without->taken);
        QCOMPARE(without->model, QStringLiteral("Canon EOS 80D"));
    }

    // Texts from the medium can hold anything: what is kept is one line of
    // bounded, valid text.
    void hostilePhotoTexts() {
        // The line break in the make gives the blank before the two U+FFFD. The 5000 letters of
        // the model have to exceed kMaxTagChars for the cut to be tested, so raising the limit
        // means a longer fixture.
        test::ExifFields f = camera();
        f.make = QByteArray("Ca\x01non\n\xff\xfe");
        f.model = QByteArray(5000, 'M');
        const auto d = read(test::jpegWithExif(f), "hostile.jpg");
        QVERIFY(d);
        QCOMPARE(d->note, QString());
        QCOMPARE(d->make, QStringLiteral("Ca non \ufffd\ufffd"));
        QCOMPARE(d->model, QString(kMaxTagChars, QLatin1Char('M')));
    }

    // A photo whose EXIF block is cut short is kept with a note; a file
    // with a photo's name that is none is ignored.
    void brokenAndFalsePhotos() {
        // Only the start of the note is compared, so the reader may add its own reason after it.
        // The details must all be empty: nothing read before the break is kept.
        const auto cut = read(test::truncatedJpeg(camera(), 40), "cut.jpg");
        QVERIFY(cut);
        QVERIFY(cut->kind == MediaDetails::Kind::Photo);
        QVERIFY2(cut->note.startsWith(QStringLiteral("the photo's metadata could not be read")),
                 qPrintable(cut->note));
        QVERIFY(cut->make.isEmpty() && cut->model.isEmpty() && !cut->taken);
        // No result at all, unlike the cut photo above, which has a result with a note. The empty
        // file shows that zero bytes are handled the same way.
        QVERIFY(!read("just some text, no photo\n", "notes.jpg"));
        QVERIFY(!read(QByteArray(), "empty.tif"));
    }

    // 40 * 1152 = 46080 samples at 44100 a second last 1045 ms; the bounds of 900 and 1200 leave
    // room for a library that estimates the length.
    void songDetails() {
        test::Id3Fields f;
        f.title = "Blue in Green";
        f.artist = "Miles Davis";
        f.album = "Kind of Blue";
        f.year = "1959";
        const auto d = read(test::mp3WithId3(f), "track.mp3");
        QVERIFY(d);
        QCOMPARE(d->note, QString());
        QVERIFY(d->kind == MediaDetails::Kind::Audio);
        QCOMPARE(d->title, QStringLiteral("Blue in Green"));
        QCOMPARE(d->artist, QStringLiteral("Miles Davis"));
        QCOMPARE(d->album, QStringLiteral("Kind of Blue"));
        QCOMPARE(d->year.value_or(-1), 1959);
        // 40 frames of 1152 samples at 44.1 kHz: about a second.
        QVERIFY2(d->durationMs && *d->durationMs >= 900 && *d->durationMs <= 1200,
                 qPrintable(QString::number(d->durationMs.value_or(-1))));
    }

    void hostileSongTexts() {
        test::Id3Fields f;
        // The escape byte turns into a blank while "[31m" stays as plain letters, so a terminal
        // showing the title no longer sees a colour sequence.
        f.title = QByteArray("Intro\x1b[31m\x07 end\r\n");
        f.artist = QByteArray("  many\n\n\nlines  ");
        f.album = QByteArray(50000, 'A');
        f.year = "no year";
        const auto d = read(test::mp3WithId3(f), "hostile.mp3");
        QVERIFY(d);
        QCOMPARE(d->title, QStringLiteral("Intro [31m end"));
        QCOMPARE(d->artist, QStringLiteral("many lines"));
        QCOMPARE(d->album, QString(kMaxTagChars, QLatin1Char('A')));
        QVERIFY(!d->year);
        // Bytes that are not UTF-8 in a UTF-8 frame: whatever the library
        // makes of them, one line of valid text.
        f.title = QByteArray("bad \xc3\x28 \xff\x01 bytes");
        const auto bad = read(test::mp3WithId3(f), "bad.mp3");
        QVERIFY(bad);
        // The category covers the C0 and C1 codes, so \x01 may not survive. U+FFFD is not in it
        // and may stand for the bad bytes.
        for (const QChar c : bad->title)
            QVERIFY2(c.category() != QChar::Other_Control, qPrintable(bad->title));
        QVERIFY(bad->title.size() <= kMaxTagChars);
        QVERIFY(!read("no frames at all, only words", "fake.mp3"));
    }

    // Only a regular file is opened, never through a link, and a FIFO never
    // (it would block).
    void onlyRegularFilesAreOpened() {
        // The link points to a valid photo, so its refusal below can only come from its being a
        // link.
        QVERIFY(test::writeFile(m_dir.filePath(QStringLiteral("real.jpg")),
                                test::jpegWithExif(camera())));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("real.jpg")),
                            m_dir.filePath(QStringLiteral("link.jpg"))));
        // Nobody writes to this FIFO: a plain blocking open for reading would hang the test here
        // instead of failing it.
        QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe.jpg"))).constData(),
                         0600) == 0);
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.jpg")));
        for (const char* name : {"link.jpg", "pipe.jpg", "folder.jpg", "missing.jpg"}) {
            FileDescriptor fd(openRegularFile(m_root->get(), name));
            QVERIFY2(!fd.ok(), name);
        }
        // The leading slash is taken from m_root, not from the file system's root. A plain openat
        // would ignore the directory descriptor for an absolute path and miss the fixture.
        FileDescriptor fd(openRegularFile(m_root->get(), "/real.jpg"));
        QVERIFY(fd.ok());
    }

    void readersByExtension_data() {
        QTest::addColumn<QByteArray>("extension");
        QTest::addColumn<int>("kind");
        // Case does not matter, as "JPG" here and "Mp3" below show. Photo formats share one kind,
        // while the sound formats here have one each.
        QTest::newRow("JPG") << QByteArray("JPG") << int(MediaKind::Photo);
        QTest::newRow("heic") << QByteArray("heic") << int(MediaKind::Photo);
        QTest::newRow("raw nef") << QByteArray("nef") << int(MediaKind::Photo);
        QTest::newRow("mp3") << QByteArray("Mp3") << int(MediaKind::Mp3);
        QTest::newRow("flac") << QByteArray("flac") << int(MediaKind::Flac);
        QTest::newRow("ogg") << QByteArray("ogg") << int(MediaKind::OggVorbis);
        QTest::newRow("m4a") << QByteArray("m4a") << int(MediaKind::Mp4);
        QTest::newRow("txt") << QByteArray("txt") << int(MediaKind::None);
        QTest::newRow("none") << QByteArray() << int(MediaKind::None);
        // The whole extension has to match; beginning with a known one is not enough.
        QTest::newRow("jpg with more") << QByteArray("jpgx") << int(MediaKind::None);
    }
    void readersByExtension() {
        QFETCH(QByteArray, extension);
        QFETCH(int, kind);
        QCOMPARE(int(mediaKindOf(extension)), kind);
    }
};

QTEST_GUILESS_MAIN(TestMediaDetails)
#include "test_media_details.moc"
