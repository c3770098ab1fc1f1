// kadrix-cli's output for scripts and people, end to end: the JSON schema of
// every command (docs/cli-json.md), names that are not UTF-8 through
// "path_bytes", --print0 and --jsonl, one spelling of a name in every
// human-readable line.
#include "app/cli/CliCommand.h"
#include "app/cli/CliOutput.h"
#include "tests/support/DriveFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// What one run of the program left behind. cli() fills it by position, so the order exit code,
// output, errors has to stay as it is. The streams are kept as bytes because --print0 writes names
// that no QString could carry.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Parses afresh on each call. Output that is no JSON object gives an empty object instead of
    // an error, so callers check that the lists they take from it are not empty or have the
    // expected count.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// A name with a tab and a byte that is not UTF-8, in two folders (a
// duplicate), and as it is spelled in every human-readable line.
const QByteArray kName = "tab\there\xff.txt";
// The tab, byte 0x09, and the byte 0xff each become four visible characters: a backslash, an x and
// two upper-case hex digits. The doubled backslashes keep the C++ compiler from reading them as
// escapes itself.
const QByteArray kShown = "tab\\x09here\\xFF.txt";

// Creates or replaces a file through the system calls, since the name may hold bytes that do not
// survive a trip through QString. The folder has to exist already.
bool writeBytes(const QByteArray& path, const QByteArray& content) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure, so a fixture file has its full content or the test stops.
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // close() stands first in the condition so that the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && ok;
}

// The values found at a dotted path ("volumes.hits.path"), the lists on the
// way walked element by element; an absent key adds nothing.
void valuesAt(const QJsonValue& v, QStringList keys, QList<QJsonValue>& found) {
    // Tested before the array case, so a path that ends at a list yields the list itself:
    // "volumes" finds one array, which hasType() can then check as "array".
    if (keys.isEmpty()) {
        found << v;
        return;
    }
    // A list uses up no key: each element is searched with the same remaining keys. With two
    // volumes of three hits and one hit, "volumes.hits.path" finds four values.
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            valuesAt(e, keys, found);
        return;
    }
    const QJsonObject o = v.toObject();
    // The keys are passed by value, so taking one off here does not disturb the search in the
    // neighbouring elements of a list.
    const QString key = keys.takeFirst();
    // Asking for the key, not for its value, keeps an explicit null apart from an absent key: the
    // null is added to the result and checked against types such as "string|null".
    if (o.contains(key))
        valuesAt(o.value(key), keys, found);
}

// Matches a JSON value against the type words used in the schema rows. A word that is not handled
// here gives false, so a new type has to be added before a row can use it.
bool hasType(const QJsonValue& v, const QString& type) {
    if (type == QLatin1String("string"))
        return v.isString();
    // JSON has one number type, so a whole number is recognised by comparing. toInteger() gives 0
    // for a fraction: 2.5 is compared with 0 and refused, while 2 equals 2 and passes.
    if (type == QLatin1String("integer"))
        return v.isDouble() && v.toDouble() == double(v.toInteger());
    if (type == QLatin1String("boolean"))
        return v.isBool();
    if (type == QLatin1String("array"))
        return v.isArray();
    if (type == QLatin1String("object"))
        return v.isObject();
    if (type == QLatin1String("string|null"))
        return v.isString() || v.isNull();
    // The null case comes on its own because a null is not a double and would fail the number
    // test.
    if (type == QLatin1String("integer|null"))
        return v.isNull() || (v.isDouble() && v.toDouble() == double(v.toInteger()));
    return false;
}

// Every object's keys with their dotted path, to find keys a schema lacks.
void keysOf(const QJsonValue& v, const QString& at, QSet<QString>& out) {
    // List elements add nothing to the path, so the keys of all elements fall together under one
    // spelling, "volumes.name", which is how the schema rows and valuesAt() write it.
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            keysOf(e, at, out);
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // Top-level keys get no leading dot; below them the path grows by one key at a time,
            // as in "groups", "groups.entries", "groups.entries.path".
            const QString path = at.isEmpty() ? it.key() : at + QLatin1Char('.') + it.key();
            // The key of a container is recorded as well as the keys inside it, so a schema row
            // has to list "groups:array" besides "groups.name:string".
            out << path;
            keysOf(it.value(), path, out);
        }
    }
}

// The fields of one catalogued entry, under a prefix.
QStringList entryFields(const QString& at) {
    QStringList f;
    // Each item is a key and its type, with "?" after the key where it may be absent. Under the
    // prefix "volumes.hits" the third one becomes "volumes.hits.path_bytes?:string".
    for (const char* field : {"volume:string", "path:string", "path_bytes?:string", "name:string",
                              "extension:string", "is_dir:boolean", "size:integer",
                              "description:string", "display:string", "mtime?:string"})
        f << at + QLatin1Char('.') + QLatin1String(field);
    return f;
}

// An entry as tree and describe give it: the common fields and three more. They are kept out of
// entryFields() because search uses that list alone, and its required fields must be present in
// the hits.
QStringList nodeFields(const QString& at) {
    return entryFields(at) + QStringList{at + QStringLiteral(".key:string"),
                                         at + QStringLiteral(".has_children:boolean"),
                                         at + QStringLiteral(".has_subfolders:boolean")};
}

// The elements of the lists at a dotted path.
QList<QJsonValue> elementsAt(const QJsonValue& doc, const QString& list) {
    // Works in two steps because a path through nested lists meets several lists: "groups.entries"
    // with groups of two and three entries finds two arrays, which are then joined into five
    // elements in document order.
    QList<QJsonValue> lists;
    valuesAt(doc, list.split(QLatin1Char('.')), lists);
    QList<QJsonValue> elements;
    for (const QJsonValue& l : lists) {
        for (const QJsonValue& e : l.toArray())
            elements << e;
    }
    return elements;
}

// The paths of a document's entries as bytes: "path_bytes" where there is
// one, "path" otherwise.
QList<QByteArray> entryPaths(const QJsonObject& doc, const QString& list) {
    const QList<QJsonValue> entries = elementsAt(doc, list);
    QList<QByteArray> paths;
    for (const QJsonValue& e : entries) {
        const QJsonObject o = e.toObject();
        // "path_bytes" has to win where both are present, since "path" is then only a readable
        // spelling and not the file's real name. Base64 is plain ASCII, so toLatin1() loses
        // nothing.
        paths << (o.contains(QStringLiteral("path_bytes"))
                      ? QByteArray::fromBase64(
                            o.value(QStringLiteral("path_bytes")).toString().toLatin1())
                      : o.value(QStringLiteral("path")).toString().toUtf8());
    }
    return paths;
}

}  // namespace

// QtTest calls init() before and cleanup() after each data row, so every row starts from a newly
// made media folder and catalogue. That is why rows that rename or delete the volume do not
// disturb the others. A slot ending in _data supplies the rows for the slot of the same name.
class TestCliJson : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    QString m_db;
    QString m_media;

    // Runs the program on the current m_db and waits for it. The arguments go to the process
    // directly, without a shell, so a "*" or a backslash arrives as written.
    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    // The words of a row, with the fixture's folders and files put in.
    QStringList expanded(const QStringList& args) const {
        // The _data slots run before init() has made the folders of a row, so rows can only carry
        // placeholders. They are replaced here, in the test itself: "@DIR/listing.txt" becomes a
        // file in this row's temporary folder.
        QStringList out;
        // Taken by value because replace() changes the string in place.
        for (QString a : args) {
            a.replace(QStringLiteral("@MEDIA"), m_media);
            a.replace(QStringLiteral("@DIR"), m_dir->path());
            out << a;
        }
        return out;
    }

private Q_SLOTS:
    void init() {
        // Replacing the pointer gives each row a new folder; path() depends on it, so this has to
        // come first.
        m_dir = std::make_unique<QTemporaryDir>();
        const QString bin = path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // The program runs from a private copy inside the temporary folder, with the two other
        // files laid beside it.
        for (const char* f : {"kadrix-cli", "dist.tpl", "header.rtf"}) {
            // KADRIX_BIN_DIR has to be defined by the build as a string literal, because it is
            // joined to the "/" at compile time.
            const QString from = QStringLiteral(KADRIX_BIN_DIR "/") + QString::fromUtf8(f);
            QVERIFY2(QFile::copy(from, bin + QLatin1Char('/') + QString::fromUtf8(f)),
                     qPrintable(from));
        }
        // Sets the owner's rights outright, so that starting the copy does not depend on the mode
        // the source file had.
        QFile::setPermissions(bin + QStringLiteral("/kadrix-cli"), QFileDevice::ReadOwner |
                                                                       QFileDevice::ExeOwner |
                                                                       QFileDevice::WriteOwner);
        m_program = bin + QStringLiteral("/kadrix-cli");
        m_db = path(QStringLiteral("cat.mdb"));
        m_media = path(QStringLiteral("media"));
        QVERIFY(kadrix::test::useDriveFixture(path(QStringLiteral("system"))));
        // Set in the test's own environment, which each program started later inherits. LC_ALL
        // overrides the other locale variables, so the output does not vary with the machine's
        // settings.
        qputenv("LC_ALL", "C.UTF-8");
        const QByteArray media = QFile::encodeName(m_media);
        // writeBytes() creates no folders, so they are made first; "a" comes into being on the way
        // to "a/deep".
        QVERIFY(QDir().mkpath(m_media + QStringLiteral("/a/deep")));
        QVERIFY(QDir().mkpath(m_media + QStringLiteral("/b")));
        // The same name and the same two bytes go into both folders, so that duplicates has a
        // group to report. The sizes in the expected output lines, "(2 bytes)" and "-- 2", come
        // from this content.
        QVERIFY(writeBytes(media + "/a/" + kName, "xy"));
        QVERIFY(writeBytes(media + "/b/" + kName, "xy"));
        QVERIFY(writeBytes(media + "/a/deep/plain.txt", "plain"));
        // The database has to exist before the media folder can be catalogued into it.
        QCOMPARE(cli({QStringLiteral("new"), m_db}).exitCode, 0);
        // The rows address the volume by the name given here, "Media".
        const Run r = cli({QStringLiteral("catalog"), m_media, QStringLiteral("--name"),
                           QStringLiteral("Media")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Changes since the catalogue, for diff: one added, one grown.
        QVERIFY(writeBytes(media + "/b/new\xfe.txt", "n"));
        // Written after the catalogue was made, so the stored size is still 5 while the file now
        // has 16 bytes. The diff rows rely on this difference and on the added file.
        QVERIFY(writeBytes(media + "/a/deep/plain.txt", "plain and longer"));
    }
    // Qt cannot name the files that are not UTF-8 to remove them.
    void cleanup() {
        const QByteArray media = QFile::encodeName(m_media);
        // Files a row never had, or that are already gone, make unlink() fail without harm, so its
        // result is not looked at.
        for (const QByteArray& name : {"/a/" + kName, "/b/" + kName, QByteArray("/b/new\xfe.txt")})
            ::unlink((media + name).constData());
        // With an error code remove_all() reports instead of throwing, and a folder that does not
        // exist is no error. Only the test of odd names creates this one.
        std::error_code error;
        std::filesystem::remove_all(QFile::encodeName(path(QStringLiteral("odd"))).toStdString(),
                                    error);
        // Comes last, because path() above still needs the object. Its destructor removes what is
        // left of the folder.
        m_dir.reset();
    }

    // Each command's document: "schema_version" 1, every key snake_case, each
    // field of docs/cli-json.md of its type ("?" where it may be absent), and
    // no key the page does not list.
    void schemaOfEveryCommand_data() {
        // A field is written "path.to.key:type", with "?" before the colon if it may be absent. A
        // field without "?" must turn up at least once, so the arguments of a row have to produce
        // output in which it occurs.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("volumes") << QStringList{"volumes"}
                                 << QStringList{"database:string",
                                                "volumes:array",
                                                "volumes.name:string",
                                                "volumes.display_name:string",
                                                "volumes.drive:string|null",
                                                "volumes.date:string",
                                                "volumes.size:integer",
                                                "volumes.free:integer",
                                                "volumes.folders:integer",
                                                "volumes.files:integer",
                                                "volumes.drive_type:integer",
                                                "volumes.drive_type_name:string",
                                                "volumes.table:string",
                                                "volumes.connected:boolean",
                                                "volumes.mount_point:string|null"};
        // The counts and the message of a volume are optional here, while the mount point must be
        // present and may be null: "?" and "|null" state different things.
        QTest::newRow("update") << QStringList{"update"}
                                << QStringList{"volumes:array",
                                               "volumes.name:string",
                                               "volumes.table:string",
                                               "volumes.result:string",
                                               "volumes.mount_point:string|null",
                                               "volumes.folders?:integer",
                                               "volumes.files?:integer",
                                               "volumes.message?:string",
                                               "updated:integer",
                                               "unchanged:integer",
                                               "absent:integer",
                                               "failed:integer",
                                               "aborted:boolean"};
        // The folder itself and the entries below it share the node fields, one as a single object
        // and the others in a list. Only the entries have a level.
        QTest::newRow("tree") << QStringList{"tree", "Media", "-r"}
                              << QStringList{"volume:string", "table:string", "folder:object",
                                             "entries:array", "entries.level:integer"} +
                                     nodeFields(QStringLiteral("folder")) +
                                     nodeFields(QStringLiteral("entries"));
        // The hit fields are required, so the word searched for has to match something; the "e"
        // occurs in the duplicated file name.
        QTest::newRow("search") << QStringList{"search", "--name", "e"}
                                << QStringList{"aborted:boolean",      "hit_count:integer",
                                               "volumes:array",        "volumes.volume:string",
                                               "volumes.table:string", "volumes.count:integer",
                                               "volumes.hits:array"} +
                                       entryFields(QStringLiteral("volumes.hits"));
        // The fields inside the groups are required too, which holds because init() writes two
        // equal files.
        QTest::newRow("duplicates") << QStringList{"duplicates"}
                                    << QStringList{"count:integer",
                                                   "files:integer",
                                                   "waste:integer",
                                                   "groups:array",
                                                   "groups.name:string",
                                                   "groups.size:integer",
                                                   "groups.mtime:string|null",
                                                   "groups.count:integer",
                                                   "groups.waste:integer",
                                                   "groups.entries:array",
                                                   "groups.entries.volume:string",
                                                   "groups.entries.table:string",
                                                   "groups.entries.path:string",
                                                   "groups.entries.path_bytes?:string"};
        // Needs the changes init() makes after cataloguing: without them the list would be empty
        // and its required fields would not be found. The sizes may be absent, null or a number.
        QTest::newRow("diff") << QStringList{"diff", "@MEDIA"}
                              << QStringList{"folder:string",
                                             "volume:string",
                                             "table:string",
                                             "added:integer",
                                             "removed:integer",
                                             "changed:integer",
                                             "excluded:integer",
                                             "unreadable:array",
                                             "dates_compared:boolean",
                                             "changes:array",
                                             "changes.change:string",
                                             "changes.path:string",
                                             "changes.path_bytes?:string",
                                             "changes.is_dir:boolean",
                                             "changes.old_size?:integer|null",
                                             "changes.new_size?:integer|null",
                                             "changes.old_time?:string",
                                             "changes.new_time?:string"};
        QTest::newRow("describe") << QStringList{"describe", "Media", "a/deep/plain.txt", "a note"}
                                  << QStringList{"volume:string", "entry:object"} +
                                         nodeFields(QStringLiteral("entry"));
        QTest::newRow("export") << QStringList{"export", "Media", "@DIR/listing.txt"}
                                << QStringList{"volume:string", "file:string", "folders:integer",
                                               "files:integer"};
        // Changes the catalogue, as the delete row does; both are possible because the next row
        // gets a new one.
        QTest::newRow("rename") << QStringList{"rename", "Media", "Other"}
                                << QStringList{"table:string", "old_name:string", "name:string"};
        QTest::newRow("delete") << QStringList{"delete", "Media"}
                                << QStringList{"deleted:string", "table:string",
                                               "drive_freed?:string"};
        QTest::newRow("catalog") << QStringList{"catalog", "@MEDIA"}
                                 << QStringList{"volume:string",
                                                "table:string",
                                                "drive:string",
                                                "drive_type:integer",
                                                "folders:integer",
                                                "files:integer",
                                                "interrupted_after_commit:boolean",
                                                "descriptions_followed:integer",
                                                "descriptions_left:integer",
                                                "unreadable:array",
                                                "excluded:integer"};
        QTest::newRow("compact") << QStringList{"compact"}
                                 << QStringList{"compacted:string", "size:integer"};
        // Names a second database, since init() has already created cat.mdb.
        QTest::newRow("new") << QStringList{"new", "@DIR/other.mdb"}
                             << QStringList{"created:string", "backup?:string"};
    }
    void schemaOfEveryCommand() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, fields);
        const Run r = cli(expanded(args) << QStringLiteral("--json"));
        // diff exits 1 when something changed.
        QVERIFY2(r.exitCode == 0 || (args.first() == QLatin1String("diff") && r.exitCode == 1),
                 r.err.constData());
        QJsonParseError error;
        // Parsed here and not through Run::json(), which would hide a syntax error behind an empty
        // object.
        const QJsonDocument parsed = QJsonDocument::fromJson(r.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonObject doc = parsed.object();
        QCOMPARE(doc.value(QStringLiteral("schema_version")), QJsonValue(1));
        // Put in by hand because it is common to all commands and the rows do not repeat it.
        QSet<QString> documented{QStringLiteral("schema_version")};
        for (const QString& field : fields) {
            // "volumes.drive:string|null" is cut at the colon into the path "volumes.drive" and
            // the type "string|null".
            const QString key = field.section(QLatin1Char(':'), 0, 0);
            const QString type = field.section(QLatin1Char(':'), 1);
            const bool optional = key.endsWith(QLatin1Char('?'));
            // "changes.old_size?" is looked up as "changes.old_size"; the mark is no part of the
            // key.
            const QString name = optional ? key.chopped(1) : key;
            documented << name;
            QList<QJsonValue> values;
            valuesAt(doc, name.split(QLatin1Char('.')), values);
            // Every field is seen at least once unless it may be absent.
            QVERIFY2(optional || !values.isEmpty(), qPrintable(name));
            for (const QJsonValue& v : values)
                QVERIFY2(hasType(v, type), qPrintable(name + QStringLiteral(" is no ") + type));
        }
        QSet<QString> present;
        // The check in the other direction: the loop above finds listed fields that are missing or
        // of a wrong type, this one finds keys in the output that no row lists.
        keysOf(doc, QString(), present);
        static const QRegularExpression snake(QStringLiteral("^[a-z][a-z0-9_]*$"));
        for (const QString& key : present) {
            QVERIFY2(documented.contains(key),
                     qPrintable(key + QStringLiteral(" is not documented")));
            // The last part of the path is enough, as each container on the way is in the set
            // under its own path.
            QVERIFY2(snake.match(key.section(QLatin1Char('.'), -1)).hasMatch(), qPrintable(key));
        }
    }

    // A name that is not UTF-8 comes back byte for byte from "path_bytes",
    // and the file it names opens; "path" is then the name as people see it.
    void nonUtf8NamesRoundTrip_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("expected");  // entries that carry path_bytes
        // Two, because the name that is not UTF-8 lies in both /a and /b.
        QTest::newRow("search") << QStringList{"search", "--name", "tab"}
                                << QStringLiteral("volumes.hits") << 2;
        QTest::newRow("tree") << QStringList{"tree", "Media", "-r"} << QStringLiteral("entries")
                              << 2;
        QTest::newRow("duplicates")
            << QStringList{"duplicates"} << QStringLiteral("groups.entries") << 2;
        // Only the file added after cataloguing counts here. The grown plain.txt is among the
        // changes as well, but its path is valid UTF-8.
        QTest::newRow("diff") << QStringList{"diff", "@MEDIA"} << QStringLiteral("changes") << 1;
    }
    void nonUtf8NamesRoundTrip() {
        QFETCH(QStringList, args);
        QFETCH(QString, list);
        QFETCH(int, expected);
        const Run r = cli(expanded(args) << QStringLiteral("--json"));
        QVERIFY2(r.exitCode == 0 || r.exitCode == 1, r.err.constData());
        const QList<QJsonValue> entries = elementsAt(r.json(), list);
        int carried = 0;
        for (const QJsonValue& e : entries) {
            const QJsonObject o = e.toObject();
            const QString shown = o.value(QStringLiteral("path")).toString();
            // Without "path_bytes" the path has to be the exact name, so it must not hold U+FFFD,
            // the character a decoder puts where bytes could not be read.
            if (!o.contains(QStringLiteral("path_bytes"))) {
                QVERIFY2(!shown.contains(QChar::ReplacementCharacter), qPrintable(shown));
                continue;
            }
            ++carried;
            // Strict decoding turns malformed Base64 into an empty array. That counts as valid
            // UTF-8, so the next check fails on it.
            const QByteArray bytes =
                QByteArray::fromBase64(o.value(QStringLiteral("path_bytes")).toString().toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
            QVERIFY(!bytes.isValidUtf8());
            // Ties the JSON to the spelling function the human-readable lines are compared with
            // elsewhere.
            QCOMPARE(shown, kadrix::cli::safe(bytes));
            // The paths begin with a slash and are relative to the medium, so the media folder is
            // put in front. access() takes the bytes as they are.
            QVERIFY2(::access((QFile::encodeName(m_media) + bytes).constData(), R_OK) == 0,
                     bytes.constData());
        }
        // Without the count, output that had lost "path_bytes" altogether would pass the loop.
        QCOMPARE(carried, expected);
    }

    // A search hit's path and name are read off its stored PATH, a tree's
    // entries' from the folders above them: both name the same entries, every
    // name whole (listing escapes, bytes that are not UTF-8, controls, a
    // leading byte order mark, deep folders, folders as hits), and each path
    // opens on the medium.
    void searchHitsNameWhatTheTreeNames() {
        const QByteArray media = QFile::encodeName(path(QStringLiteral("odd")));
        // "%41" looks like an escaped "A", and the backslash and colon look like separators; all
        // have to come back as written, together with a control character and a byte that is not
        // UTF-8.
        const QByteArray folder = "dir%41\\:\x01\xfe";
        // Seven folders, one inside the other. With the folder above they make the eight that are
        // added to the file count below.
        const QByteArray deep = "/d1/d2/d3/d4/d5/d6/d7";
        for (const QByteArray& dir : {"/" + folder, deep}) {
            std::error_code error;
            std::filesystem::create_directories((media + dir).toStdString(), error);
            QVERIFY2(!error, dir.constData());
        }
        // Some literals are split after an escape because the next letter is a hex digit: "\xbf"
        // followed directly by "bom" would be read as one longer escape. The name with dots and
        // "(3 bytes)" imitates the size column of a search line.
        const QList<QByteArray> files = {"/100%25 off.txt",
                                         "/50% off.TXT",
                                         "/a:b\\c.Txt",
                                         "/line\nbreak\ttab.txt",
                                         "/caf\xe9.jpg",
                                         "/\xef\xbb\xbf"
                                         "bom.txt",
                                         "/K\xc3\xa4se.\xc3\x84"
                                         "B",
                                         "/x . . . (3 bytes).txt",
                                         "/noext",
                                         "/dot.",
                                         "/.hidden",
                                         "/" + folder + "/inner%0A.txt",
                                         "/" + folder + "/plain.txt",
                                         deep + "/deep.txt"};
        for (const QByteArray& f : files)
            QVERIFY2(writeBytes(media + f, "abc"), f.constData());
        // cli() reads m_db at each call, so from here on the commands of this test work on the
        // second catalogue. init() sets it back for the next test.
        m_db = path(QStringLiteral("odd.mdb"));
        QCOMPARE(cli({QStringLiteral("new"), m_db}).exitCode, 0);
        const Run catalogued = cli({QStringLiteral("catalog"), QFile::decodeName(media),
                                    QStringLiteral("--name"), QStringLiteral("Odd")});
        QVERIFY2(catalogued.exitCode == 0, catalogued.err.constData());

        // Each entry as "path_bytes" or "path", its name, and whether the
        // name is the path's last one.
        const auto entries = [](const QList<QJsonValue>& list) {
            // A set, because the comparison is about which entries are named and not about their
            // order.
            QSet<QByteArray> out;
            for (const QJsonValue& v : list) {
                const QJsonObject o = v.toObject();
                const QByteArray bytes =
                    o.contains(QStringLiteral("path_bytes"))
                        ? QByteArray::fromBase64(
                              o.value(QStringLiteral("path_bytes")).toString().toLatin1())
                        : o.value(QStringLiteral("path")).toString().toUtf8();
                // A file "/noext" becomes "/noext|noext|/noext". The bar can serve as separator
                // because no name in this test contains one.
                out << bytes + '|' + o.value(QStringLiteral("name")).toString().toUtf8() + '|' +
                           o.value(QStringLiteral("path")).toString().toUtf8();
            }
            return out;
        };
        const Run tree = cli({QStringLiteral("tree"), QStringLiteral("Odd"), QStringLiteral("-r"),
                              QStringLiteral("--json")});
        QVERIFY2(tree.exitCode == 0, tree.err.constData());
        const QSet<QByteArray> treeEntries = entries(elementsAt(tree.json(), "entries"));
        for (const QStringList& form :
             {QStringList{QStringLiteral("--json")}, QStringList{QStringLiteral("--jsonl")}}) {
            // The glob matches every entry, folders included, which makes the hits comparable with
            // the whole tree.
            const Run search = cli(QStringList{QStringLiteral("search"), QStringLiteral("--glob"),
                                               QStringLiteral("*")} +
                                   form);
            QVERIFY2(search.exitCode == 0, search.err.constData());
            QList<QJsonValue> hits;
            if (form.first() == QLatin1String("--json")) {
                hits = elementsAt(search.json(), QStringLiteral("volumes.hits"));
            } else {
                // Trimming takes off the last line end, which would otherwise give an empty piece.
                // A line break inside a name does not split a document, since JSON text must
                // escape it.
                for (const QByteArray& line : search.out.trimmed().split('\n'))
                    hits << QJsonDocument::fromJson(line).object();
            }
            const QSet<QByteArray> found = entries(hits);
            // Fourteen files and eight folders make 22. The set merges equal entries, so two
            // entries reported alike would show up as a smaller number.
            QCOMPARE(found.size(), files.size() + 8);  // and the eight folders
            QCOMPARE(found, treeEntries);
            for (const QByteArray& e : found) {
                const QList<QByteArray> parts = e.split('|');
                // Only existence is asked for, as the hits include folders.
                QVERIFY2(::access((media + parts[0]).constData(), F_OK) == 0, e.constData());
                // The name is a JSON string and cannot hold bytes that are not UTF-8, so only for
                // valid paths can it be compared with the end of the path.
                if (parts[0].isValidUtf8())
                    QVERIFY2(parts[0].endsWith(parts[1]), e.constData());
            }
            // The byte order mark stays in the name as in the path (read from
            // the text: QJsonDocument drops it at the start of a string).
            const QByteArray bom =
                "\xef\xbb\xbf"
                "bom.txt\"";
            // The raw text is searched, so the spacing matters: --json has a blank after the colon
            // and --jsonl has none.
            QVERIFY2(
                search.out.contains(form.first() == QLatin1String("--json") ? "\"name\": \"" + bom
                                                                            : "\"name\":\"" + bom),
                search.out.constData());
            // The constant ends in the closing quote, so this finds the name at the end of a path
            // and not somewhere inside one.
            QVERIFY(search.out.contains("/" + bom));
        }
        // The tree was asked for with --json only, so the spaced form is enough.
        QVERIFY(
            tree.out.contains("\"name\": \"\xef\xbb\xbf"
                              "bom.txt\""));
    }

    void oneSpellingInEveryCommand_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("line");
        // The lines are given whole, with indentation and size, because the test compares complete
        // lines.
        QTest::newRow("tree") << QStringList{"tree", "Media", "a"}
                              << QByteArray("  " + kShown + " -- (2 bytes)");
        // With --bytes the size is a bare number without brackets or unit.
        QTest::newRow("tree --bytes")
            << QStringList{"tree", "Media", "a", "--bytes"} << QByteArray("  " + kShown + " -- 2");
        // Search prints the path with backslashes, so the separators stand next to the backslashes
        // of the escapes; only the name itself has to keep the common spelling.
        QTest::newRow("search") << QStringList{"search", "--name", "tab"}
                                << QByteArray("  \\a\\" + kShown + " . . . (2 bytes)");
        QTest::newRow("duplicates")
            << QStringList{"duplicates"} << QByteArray("  Media: /b/" + kShown);
        QTest::newRow("diff") << QStringList{"diff", "@MEDIA"} << QByteArray("+ /b/new\\xFE.txt");
    }
    void oneSpellingInEveryCommand() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, line);
        const Run r = cli(expanded(args));
        QVERIFY2(r.exitCode == 0 || r.exitCode == 1, r.err.constData());
        // Looks for an element of the list of lines, so the line has to match from its first blank
        // to its end.
        QVERIFY2(r.out.split('\n').contains(line), r.out.constData());
        QVERIFY(!r.out.contains('\t'));
        // These three bytes are U+FFFD in UTF-8, the sign of a name that was decoded with loss.
        QVERIFY(!r.out.contains("\xef\xbf\xbd"));
        // Excludes a second way of escaping the same byte, with a percent sign.
        QVERIFY(!r.out.contains("%FF"));
        QVERIFY(r.out.isValidUtf8());
    }

    // --print0 (and -0) writes the exact bytes of the paths the JSON lists,
    // each ended by a NUL, and nothing else.
    void print0WritesTheExactPaths_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("list");
        // The flag has to stand last in each row, because the test takes off the last argument to
        // build the matching --json call.
        QTest::newRow("search") << QStringList{"search", "--name", "tab", "--print0"}
                                << QStringLiteral("volumes.hits");
        QTest::newRow("search -0")
            << QStringList{"search", "--name", "tab", "-0"} << QStringLiteral("volumes.hits");
        QTest::newRow("tree") << QStringList{"tree", "Media", "-r", "-0"}
                              << QStringLiteral("entries");
        QTest::newRow("duplicates")
            << QStringList{"duplicates", "-0"} << QStringLiteral("groups.entries");
        QTest::newRow("diff") << QStringList{"diff", "@MEDIA", "-0"} << QStringLiteral("changes");
    }
    void print0WritesTheExactPaths() {
        QFETCH(QStringList, args);
        QFETCH(QString, list);
        const Run raw = cli(expanded(args));
        QVERIFY2(raw.exitCode == 0 || raw.exitCode == 1, raw.err.constData());
        QStringList jsonArgs = expanded(args);
        jsonArgs.removeLast();
        const Run json = cli(jsonArgs << QStringLiteral("--json"));
        const QList<QByteArray> paths = entryPaths(json.json(), list);
        // If both runs listed nothing, the comparison below would succeed without showing
        // anything.
        QVERIFY(!paths.isEmpty());
        QByteArray expected;
        // The NUL is added as a character; as a string literal it would count as empty and add
        // nothing.
        for (const QByteArray& p : paths)
            expected += p + '\0';
        // Comparing the whole output covers the order of the paths too, and leaves no room for a
        // heading or a line end.
        QCOMPARE(raw.out, expected);
        // Shows that a name that is not UTF-8 really went through: the duplicated one in most
        // rows, the added file in diff.
        QVERIFY(raw.out.contains(kName) || raw.out.contains("new\xfe.txt"));
    }

    // --jsonl: one JSON document a line, each with the schema's version, as
    // many as the entries --json lists, in the same order.
    void jsonLinesStreamTheEntries_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("list");
        // The field by which a line is recognised as the same entry as in the --json list.
        QTest::addColumn<QString>("key");
        QTest::newRow("search") << QStringList{"search", "--name", "e"}
                                << QStringLiteral("volumes.hits") << QStringLiteral("path");
        QTest::newRow("tree") << QStringList{"tree", "Media", "-r"} << QStringLiteral("entries")
                              << QStringLiteral("path");
        // A line here is a whole group and not a single file, so the list is "groups" and the
        // groups are told apart by name.
        QTest::newRow("duplicates")
            << QStringList{"duplicates"} << QStringLiteral("groups") << QStringLiteral("name");
        QTest::newRow("diff") << QStringList{"diff", "@MEDIA"} << QStringLiteral("changes")
                              << QStringLiteral("path");
        QTest::newRow("volumes") << QStringList{"volumes"} << QStringLiteral("volumes")
                                 << QStringLiteral("name");
        // A command of one outcome: its document on one line.
        QTest::newRow("export") << QStringList{"export", "Media", "@DIR/l.txt"} << QString()
                                << QStringLiteral("file");
    }
    void jsonLinesStreamTheEntries() {
        QFETCH(QStringList, args);
        QFETCH(QString, list);
        QFETCH(QString, key);
        const Run lines = cli(expanded(args) << QStringLiteral("--jsonl"));
        QVERIFY2(lines.exitCode == 0 || lines.exitCode == 1, lines.err.constData());
        const Run json = cli(expanded(args) << QStringLiteral("--json"));
        // An empty list name stands for a command that reports a single outcome: the complete
        // --json document is then the one line expected.
        const QList<QJsonValue> expected =
            list.isEmpty() ? QList<QJsonValue>{json.json()} : elementsAt(json.json(), list);
        QVERIFY(!expected.isEmpty());
        // Has to hold before the last character is cut off below; after that, splitting gives
        // exactly one piece for each document.
        QVERIFY(lines.out.endsWith('\n'));
        const QList<QByteArray> got = lines.out.chopped(1).split('\n');
        // Also guards the loop, which uses the same index for both lists.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QJsonParseError error;
            const QJsonObject o = QJsonDocument::fromJson(got[i], &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, got[i].constData());
            QCOMPARE(o.value(QStringLiteral("schema_version")), QJsonValue(1));
            // Comparing at equal positions is what proves the order.
            QCOMPARE(o.value(key), expected[i].toObject().value(key));
        }
    }

    // Output forms exclude each other; --print0 belongs to the commands that
    // list paths.
    void outputFormsRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("json and jsonl") << QStringList{"volumes", "--json", "--jsonl"}
                                        << QByteArray("--json and --jsonl exclude each other");
        QTest::newRow("jsonl and print0") << QStringList{"search", "--name", "x", "--jsonl", "-0"}
                                          << QByteArray("--jsonl and --print0 exclude each other");
        QTest::newRow("print0 without paths")
            << QStringList{"volumes", "-0"} << QByteArray("--print0 does not apply to volumes");
    }
    void outputFormsRefused() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        const Run r = cli(args);
        // Status 2 stands apart from 0 and from the 1 that diff returns for differences, so a
        // script can tell a refused call from a result.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), r.err.constData());
        // The refusal goes to the error stream alone, so a script reading the output gets no
        // partial document.
        QVERIFY(r.out.isEmpty());
    }

    // Catalogue dates are read whatever separator the catalogue's locale wrote.
    void isoDatesWhateverTheLocale_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("iso");
        // The stored order is month, day, year: 06/15/24 can only be 15 June, and the two-digit
        // year 24 is read as 2024.
        QTest::newRow("slashes") << "06/15/24"
                                 << "2024-06-15";
        QTest::newRow("dots") << "06.15.24"
                              << "2024-06-15";
        QTest::newRow("dashes, full year") << "06-15-2024"
                                           << "2024-06-15";
        // A two-digit year is not simply added to 2000: 99 gives 1999, while 24 above gives 2024.
        QTest::newRow("last century") << "12/31/99"
                                      << "1999-12-31";
        // There is no month 13, so the text comes back unchanged instead of as a guessed or empty
        // date. The two rows below expect the same for text that is no date and for an empty
        // string.
        QTest::newRow("no such day") << "13/01/24"
                                     << "13/01/24";
        QTest::newRow("no date") << "unknown"
                                 << "unknown";
        QTest::newRow("empty") << ""
                               << "";
    }
    void isoDatesWhateverTheLocale() {
        QFETCH(QString, stored);
        QFETCH(QString, iso);
        // Calls the function directly, without starting the program for the date itself.
        QCOMPARE(kadrix::cli::isoDate(stored), iso);
    }
};

// Runs without a GUI application, so no display is needed. The moc output is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliJson)
#include "test_cli_json.moc"
