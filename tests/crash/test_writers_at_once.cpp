// Every pair of the command line's writers run at once on one catalog, many
// times: a change a command reports done is in the catalog afterwards (or,
// beside a new catalog put in its place, in the catalog kept as its backup),
// the catalog and its backups pass the engine's check, and a writer that
// finds the catalog busy says which run holds it.
#include "CliFolder.h"
#include "store/CatalogLock.h"

#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <atomic>
#include <vector>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// The writers, each acting on objects of its own slot (0 or 1), so that two
// of one kind at once change different things.
enum Kind { NewVolume, Recatalogue, Describe, Attach, Rename, Delete, Compact, NewCatalog };
// Must equal the number of values in Kind: loops run to it and cast their index back to Kind, and
// it sizes the tables indexed by kind. A new kind also needs a name below and a case in argsOf and
// in landed.
constexpr int kKinds = 8;
// Indexed by Kind, so the order has to follow the enumeration.
const char* const kKindNames[kKinds] = {"catalog (new volume)",
                                        "catalog (again)",
                                        "describe",
                                        "orphans --attach",
                                        "rename",
                                        "delete",
                                        "compact",
                                        "new --force"};
// Tries for each pair. The try number also goes into file names and descriptions, so that a change
// can be told from that of an earlier try.
constexpr int kTries = 20;

// Entries are keyed by name without their folder, which is enough because the test's media are
// flat folders; two entries of the same name would overwrite each other.
struct VolumeView {
    QMap<QString, QString> entries;  // every entry's name (with its extension) and description
};

// A catalog as its file holds it; problem is empty when it opens and passes
// the engine's check.
struct CatalogView {
    QString problem;
    QMap<QString, VolumeView> volumes;  // by name
};

// Reads the file through the engine and not through the command line, so a fault in the program's
// own listing cannot hide a lost change. A catalog that fails to open or to pass the check is
// returned with its problem set, and its volumes are then missing or incomplete.
CatalogView viewOf(const QString& path) {
    CatalogView view;
    try {
        Database db = Database::openForReading(path);
        const QString check = db.query(QStringLiteral("PRAGMA integrity_check")).toString(0);
        if (check != QLatin1String("ok")) {
            view.problem = check;
            return view;
        }
        // The list of tables is read to its end before the volumes are queried one by one, so no
        // statement on "Index" is still open by then.
        std::vector<std::pair<QString, QString>> tables;
        for (Statement s = db.query(QStringLiteral("SELECT tablename, name FROM \"Index\""));
             !s.atEnd(); s.next())
            tables.emplace_back(s.toString(0), s.toString(1));
        for (const auto& [table, name] : tables) {
            // The lookup creates the volume's entry at once, so a volume without rows still counts
            // as present in the checks by name.
            VolumeView& v = view.volumes[name];
            // A table name cannot be bound as a parameter, so it is quoted as an identifier and
            // put into the text.
            for (Statement s =
                     db.query(QStringLiteral("SELECT NAME, EXTENSION, DESCRIPTION FROM %1")
                                  .arg(quoteIdentifier(table)));
                 !s.atEnd(); s.next()) {
                // Name and extension are stored apart: "f" and "txt" become "f.txt", while a name
                // without an extension gets no dot.
                const QString extension = s.toString(1);
                v.entries.insert(
                    s.toString(0) +
                        (extension.isEmpty() ? QString() : QLatin1Char('.') + extension),
                    s.toString(2));
            }
        }
    } catch (const std::exception& e) {
        view.problem = QString::fromLocal8Bit(e.what());
    }
    return view;
}

// One worker's program folder, media and starting catalog: catalogs of a
// try are copies of it.
struct Worker {
    QString root;
    CliFolder cli;
    QString path(const QString& rel) const { return root + QLatin1Char('/') + rel; }
    QString media(const QString& name) const { return path(QStringLiteral("media/") + name); }
    // The settings file lies beside the worker's own copy of the program, so workers do not share
    // it, but the two commands of one try do.
    QString settings() const { return path(QStringLiteral("bin/Kadrix.ini")); }
};

// Each worker thread fills a Tally of its own without locking; everyPairOfWriters adds them up
// after the threads have ended.
struct Tally {
    int done = 0;
    int lost = 0;
    QStringList faults;                // what was lost or broken, for the failure message
    QMap<QString, int> messages;       // what the refused commands said, in a general form
    std::array<int, kKinds> doneOf{};  // reported done, per kind
};

// slotName("Orph", 1) gives "Orph1".
QString slotName(const char* stem, int slot) {
    return QString::fromLatin1(stem) + QString::number(slot);
}

// Collects the error text instead of failing at once, because prepare runs in worker threads and
// its faults are judged later by initTestCase.
void run(const Worker& w, const QString& db, const QStringList& args, QStringList& faults) {
    const CliRun r = w.cli.run(db, args);
    if (r.exitCode != 0)
        faults << QString::fromLocal8Bit(r.err);
}

// The starting catalog: volumes for each writer's slots, and a description
// waiting in Description Temp for each Attach slot.
bool prepare(Worker& w, QString& error) {
    // Every try starts from a copy of this file and of base.ini, so neither may be changed once
    // prepare has returned.
    const QString base = w.path(QStringLiteral("base.mdb"));
    QStringList faults;
    run(w, {}, {QStringLiteral("new"), base}, faults);
    const auto tree = [&](const QString& name, const QStringList& files) {
        for (const QString& f : files)
            writeTreeFile(w.media(name) + QLatin1Char('/') + f, "x");
    };
    // Two folders for each kind that needs a volume of its own, one for each slot. The Fresh
    // volumes are missing on purpose: making them is the change NewVolume is tested for.
    for (int s = 0; s < 2; ++s) {
        tree(slotName("recat", s), {QStringLiteral("r.txt")});
        tree(slotName("orph", s), {QStringLiteral("old.txt")});
        tree(slotName("ren", s), {QStringLiteral("x.txt")});
        tree(slotName("del", s), {QStringLiteral("x.txt")});
    }
    // Both Describe slots share this volume and differ only in the file, so two of them at once
    // write to the same volume.
    tree(QStringLiteral("desc"), {QStringLiteral("d0.txt"), QStringLiteral("d1.txt")});
    const QStringList named = {
        QStringLiteral("Recat0"), QStringLiteral("Recat1"), QStringLiteral("Orph0"),
        QStringLiteral("Orph1"),  QStringLiteral("Ren0"),   QStringLiteral("Ren1"),
        QStringLiteral("Del0"),   QStringLiteral("Del1"),   QStringLiteral("Desc")};
    // The folder is the volume's name in lower case: Recat0 is read from media/recat0.
    for (const QString& name : named) {
        run(w, base,
            {QStringLiteral("catalog"), w.media(name.toLower()), QStringLiteral("--name"), name},
            faults);
    }
    // Makes a description lose its file: old.txt is described, renamed on disk to new.txt, and the
    // folder is catalogued again. The text "orphan 0" or "orphan 1" is then left for the Attach
    // writer to put on new.txt.
    for (int s = 0; s < 2; ++s) {
        const QString volume = slotName("Orph", s);
        const QString folder = w.media(volume.toLower());
        run(w, base,
            {QStringLiteral("describe"), volume, QStringLiteral("old.txt"),
             QStringLiteral("orphan %1").arg(s)},
            faults);
        // Has to stand between the two runs: describe needs old.txt in the catalog, and the second
        // catalogue must no longer find it on disk.
        QFile::rename(folder + QStringLiteral("/old.txt"), folder + QStringLiteral("/new.txt"));
        // Its one file renamed, the folder no longer looks like the volume
        // it claims: it is that volume all the same.
        run(w, base,
            {QStringLiteral("catalog"), folder, QStringLiteral("--no-follow"),
             QStringLiteral("--replace")},
            faults);
    }
    // QFile::copy does not overwrite, so an existing target has to go first.
    QFile::remove(w.path(QStringLiteral("base.ini")));
    // Copied after the last run, so that the kept settings belong to the finished base catalog.
    if (!QFile::copy(w.settings(), w.path(QStringLiteral("base.ini"))))
        faults << QStringLiteral("no settings file to keep");
    // initTestCase reads only this text and ignores the returned value, so an empty text means
    // success there.
    error = faults.join(QLatin1Char('\n'));
    return faults.isEmpty();
}

// Builds the command for one writer; landed() looks for exactly the names and texts used here, so
// the two have to change together. The catalog path is used only by NewCatalog, since the other
// commands get it through --db from CliFolder::start.
QStringList argsOf(const Worker& w, Kind kind, int slot, int tryNo, const QString& db) {
    const QString s = QString::number(slot);
    switch (kind) {
        case NewVolume:
            return {QStringLiteral("catalog"), w.media(QStringLiteral("fresh") + s),
                    QStringLiteral("--name"), QStringLiteral("Fresh") + s};
        case Recatalogue:
            // The name only counts where a new catalog took the place.
            return {QStringLiteral("catalog"), w.media(QStringLiteral("recat") + s),
                    QStringLiteral("--name"), QStringLiteral("Recat") + s};
        // Slot 1 in try 7 sets the description of d1.txt to "said 1 in 7".
        case Describe:
            return {QStringLiteral("describe"), QStringLiteral("Desc"),
                    QStringLiteral("d%1.txt").arg(s),
                    QStringLiteral("said %1 in %2").arg(s).arg(tryNo)};
        // Moves the description that prepare left waiting for /old.txt to /new.txt.
        case Attach:
            return {QStringLiteral("orphans"), QStringLiteral("Orph") + s,
                    QStringLiteral("--attach"), QStringLiteral("/old.txt"),
                    QStringLiteral("/new.txt")};
        case Rename:
            return {QStringLiteral("rename"), QStringLiteral("Ren") + s,
                    QStringLiteral("Renamed") + s};
        case Delete:
            return {QStringLiteral("delete"), QStringLiteral("Del") + s};
        case Compact:
            return {QStringLiteral("compact")};
        case NewCatalog:
            return {QStringLiteral("new"), db, QStringLiteral("--force")};
    }
    // Reached only with a value outside the enumeration.
    return {};
}

// Whether the change a command reported done is in one of the catalogs (the
// catalog, then the backups a new catalog kept of it).
bool landed(Kind kind, int slot, int tryNo, const std::vector<CatalogView>& views) {
    const QString s = QString::number(slot);
    // A backup counts as well as the catalog itself: a change made just before a new catalog took
    // the place is found in the backup and is not lost.
    const auto any = [&](auto&& holds) { return std::any_of(views.begin(), views.end(), holds); };
    switch (kind) {
        case NewVolume:
            // value() returns an empty view for an unknown volume, so a missing volume and one
            // without the file both give false.
            return any([&](const CatalogView& v) {
                return v.volumes.value(QStringLiteral("Fresh") + s)
                    .entries.contains(QStringLiteral("f.txt"));
            });
        case Recatalogue:
            // oneTry writes addedN.txt for this try only and base.mdb does not hold it, so finding
            // it proves that the folder was read again.
            return any([&](const CatalogView& v) {
                return v.volumes.value(QStringLiteral("Recat") + s)
                    .entries.contains(QStringLiteral("added%1.txt").arg(tryNo));
            });
        case Describe:
            return any([&](const CatalogView& v) {
                return v.volumes.value(QStringLiteral("Desc"))
                           .entries.value(QStringLiteral("d%1.txt").arg(s)) ==
                       QStringLiteral("said %1 in %2").arg(s).arg(tryNo);
            });
        case Attach:
            // The text is the one prepare gave to old.txt; finding it on new.txt shows that it was
            // moved and not merely kept.
            return any([&](const CatalogView& v) {
                return v.volumes.value(QStringLiteral("Orph") + s)
                           .entries.value(QStringLiteral("new.txt")) ==
                       QStringLiteral("orphan ") + s;
            });
        case Rename:
            return any([&](const CatalogView& v) {
                return v.volumes.contains(QStringLiteral("Renamed") + s);
            });
        case Delete:
            // Deleted before a new catalog took the place, or after it in
            // the new one: no catalog holds it.
            return !any([&](const CatalogView& v) {
                return v.volumes.contains(QStringLiteral("Del") + s);
            });
        case Compact:
            return true;  // the catalogs' check is the compaction's
        // The first view is the catalog itself, so the search starts after it; without any backup
        // the range is empty and the result is false. Desc serves as the mark of the old catalog
        // because no writer deletes or renames it.
        case NewCatalog:
            // The old catalog is kept whole as a backup.
            return std::any_of(views.begin() + 1, views.end(), [](const CatalogView& v) {
                return v.volumes.contains(QStringLiteral("Desc"));
            });
    }
    return false;
}

// A refused command's words with its catalog and process numbers left out.
QString general(QString message, const QString& tryFolder) {
    // The folder differs between workers and the process number between runs. With both replaced,
    // "process 4321" becomes "process N", and equal messages fall under one key and are counted
    // together.
    message.replace(tryFolder, QStringLiteral("TRY"));
    message.replace(QRegularExpression(QStringLiteral("process \\d+")),
                    QStringLiteral("process N"));
    return message.trimmed();
}

// One round of two writers: restores catalog and settings from the base, prepares the media the
// writers need, runs both together, then compares what each reported with the files on disk.
// Faults go into the Tally, not into test macros, because this runs in a worker thread. Folder,
// settings and media belong to the worker, so a worker must never run two tries at once.
void oneTry(const Worker& w, Kind a, Kind b, int tryNo, Tally& out) {
    const QString tryFolder = w.path(QStringLiteral("try"));
    // Backups of the previous try have to go as well, or they would be read below as backups of
    // this one.
    QDir(tryFolder).removeRecursively();
    QDir().mkpath(tryFolder);
    const QString db = tryFolder + QStringLiteral("/cat.mdb");
    QFile::copy(w.path(QStringLiteral("base.mdb")), db);
    // Removed first because QFile::copy does not overwrite; without this the try would run on
    // settings changed by the one before.
    QFile::remove(w.settings());
    QFile::copy(w.path(QStringLiteral("base.ini")), w.settings());
    const std::array<Kind, 2> kinds = {a, b};
    // Only two writers of the same kind need different slots: Describe with Describe takes d0.txt
    // and d1.txt, while Rename with Delete can both use slot 0, as their volumes differ.
    const std::array<int, 2> slots = {0, a == b ? 1 : 0};
    for (int i = 0; i < 2; ++i) {
        const QString s = QString::number(slots[i]);
        if (kinds[i] == NewVolume) {
            QDir(w.media(QStringLiteral("fresh") + s)).removeRecursively();
            writeTreeFile(w.media(QStringLiteral("fresh") + s) + QStringLiteral("/f.txt"), "f");
        }
        // Files added by earlier tries are removed, so the folder holds r.txt and this try's file
        // alone, such as added7.txt in try 7.
        if (kinds[i] == Recatalogue) {
            QDir folder(w.media(QStringLiteral("recat") + s));
            for (const QString& old : folder.entryList({QStringLiteral("added*")}))
                folder.remove(old);
            writeTreeFile(folder.filePath(QStringLiteral("added%1.txt").arg(tryNo)), "a");
        }
    }
    // Both are started before either is waited for; waiting inside the first loop would run them
    // one after the other.
    std::array<std::unique_ptr<QProcess>, 2> runs;
    for (int i = 0; i < 2; ++i)
        runs[i] = w.cli.start(db, argsOf(w, kinds[i], slots[i], tryNo, db));
    std::array<CliRun, 2> results;
    for (int i = 0; i < 2; ++i)
        results[i] = CliFolder::finish(*runs[i]);
    // Read only after both processes have ended. The catalog has to be the first view, as landed()
    // takes all later ones for backups.
    std::vector<CatalogView> views{viewOf(db)};
    for (const QString& bak :
         QDir(tryFolder).entryList({QStringLiteral("cat.mdb*.bak")}, QDir::Files, QDir::Name))
        views.push_back(viewOf(tryFolder + QLatin1Char('/') + bak));
    const QString pair = QStringLiteral("%1 + %2, try %3: ")
                             .arg(QLatin1String(kKindNames[a]), QLatin1String(kKindNames[b]))
                             .arg(tryNo);
    // Checked whatever the exit codes were: a refused or failed writer must not leave a damaged
    // catalog either.
    for (const CatalogView& v : views) {
        if (!v.problem.isEmpty())
            out.faults << pair + QStringLiteral("a catalog is damaged: ") + v.problem;
    }
    for (int i = 0; i < 2; ++i) {
        const CliRun& r = results[i];
        // Exit code 1 is the one accepted way to fail, as a refusal. A kill or another code is a
        // fault, and nothing is then concluded about the change.
        if (r.killed || (r.exitCode != 0 && r.exitCode != 1)) {
            out.faults << pair + QStringLiteral("%1 ended with %2: %3")
                                     .arg(QLatin1String(kKindNames[kinds[i]]))
                                     .arg(r.killed ? QStringLiteral("signal %1").arg(r.exitCode)
                                                   : QString::number(r.exitCode))
                                     .arg(QString::fromLocal8Bit(r.err));
            continue;
        }
        // A refusal is no fault: its lines are only counted by message for the summary, and the
        // change is not looked for.
        if (r.exitCode != 0) {
            for (const QString& line : QString::fromLocal8Bit(r.err).split(QLatin1Char('\n'))) {
                if (!line.trimmed().isEmpty())
                    ++out.messages[general(line, tryFolder)];
            }
            continue;
        }
        ++out.done;
        ++out.doneOf[kinds[i]];
        // Only a writer that exited with 0 gets here, so a missing change means that success was
        // reported for something the files do not hold.
        if (!landed(kinds[i], slots[i], tryNo, views)) {
            ++out.lost;
            out.faults << pair + QLatin1String(kKindNames[kinds[i]]) +
                              QStringLiteral(" reported done, but its change is not there");
        }
    }
}

}  // namespace

// Prepares several workers with a program folder and a base catalog each, then lets them share out
// all pairs of writers, each try starting from a fresh copy. Worker threads only collect results;
// the verdict falls in the test's own thread once they have ended. The last test needs no second
// worker: it holds the catalog's lock itself and checks that every kind of writer is refused. It
// relies on initTestCase for the base files, not on the results of the pairs.
class TestWritersAtOnce : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Not changed after initTestCase, so the threads can read it without a lock; each thread uses
    // the worker at its own index.
    std::vector<std::unique_ptr<Worker>> m_workers;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Tries run side by side, each worker on catalogs, media and a
        // settings file of its own.
        const int count = std::clamp(QThread::idealThreadCount() - 2, 2, 12);
        // With 8 hardware threads there are 6 workers; a single one still gives 2, and 32 give no
        // more than 12.
        for (int i = 0; i < count; ++i) {
            auto w = std::make_unique<Worker>();
            w->root = m_dir.filePath(QStringLiteral("w%1").arg(i));
            QVERIFY(w->cli.make(w->path(QStringLiteral("bin"))));
            m_workers.push_back(std::move(w));
        }
        // Given its full size before the threads start, so each can write its own element without
        // the vector moving.
        std::vector<QString> errors(m_workers.size());
        std::vector<std::unique_ptr<QThread>> threads;
        for (std::size_t i = 0; i < m_workers.size(); ++i) {
            // The index is captured by value because the loop goes on changing it; errors is
            // captured by reference and outlives the threads, which are waited for below.
            threads.emplace_back(
                QThread::create([this, i, &errors] { (void)prepare(*m_workers[i], errors[i]); }));
            threads.back()->start();
        }
        // Needed before the errors are read, and before the vector destroys the threads: a QThread
        // must not be destroyed while it runs.
        for (auto& t : threads)
            t->wait();
        for (const QString& e : errors)
            QVERIFY2(e.isEmpty(), qPrintable(e));
    }

    void everyPairOfWriters() {
        // The second kind starts at the first, so each pair occurs once and includes a kind with
        // itself: 8 x 9 / 2 = 36 pairs.
        std::vector<std::pair<Kind, Kind>> pairs;
        for (int a = 0; a < kKinds; ++a) {
            for (int b = a; b < kKinds; ++b)
                pairs.emplace_back(Kind(a), Kind(b));
        }
        const int total = int(pairs.size()) * kTries;
        // Hands out the numbers 0 to total - 1, each to one thread only, so a fast worker simply
        // takes more tries than a slow one.
        std::atomic<int> next{0};
        std::vector<Tally> outcomes(m_workers.size());
        std::vector<std::unique_ptr<QThread>> threads;
        for (std::size_t i = 0; i < m_workers.size(); ++i) {
            threads.emplace_back(QThread::create([&, i] {
                for (int n = next++; n < total; n = next++) {
                    // With 20 tries a pair, n = 45 is pair 45 / 20 = 2 and try 45 % 20 = 5. Tries
                    // of one pair may therefore run in different workers at the same time.
                    const auto [a, b] = pairs[std::size_t(n / kTries)];
                    oneTry(*m_workers[i], a, b, n % kTries, outcomes[i]);
                }
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            t->wait();
        // Merged only after every thread has ended, so the tallies need no lock.
        Tally all;
        for (const Tally& o : outcomes) {
            all.done += o.done;
            all.lost += o.lost;
            all.faults += o.faults;
            for (auto it = o.messages.begin(); it != o.messages.end(); ++it)
                all.messages[it.key()] += it.value();
            for (int k = 0; k < kKinds; ++k)
                all.doneOf[k] += o.doneOf[k];
        }
        // The figures are printed before the checks, so they are in the log of a failing run too.
        qInfo("%d pairs x %d tries: %d changes reported done, %d lost", int(pairs.size()), kTries,
              all.done, all.lost);
        for (int k = 0; k < kKinds; ++k)
            qInfo("  %s: %d reported done", kKindNames[k], all.doneOf[k]);
        for (auto it = all.messages.begin(); it != all.messages.end(); ++it)
            qInfo("  said %d times: %s", it.value(), qPrintable(it.key()));
        // Shows at most the first 20 faults, to keep the message readable when many tries fail.
        QVERIFY2(all.faults.isEmpty(), qPrintable(all.faults.mid(0, 20).join(QLatin1Char('\n'))));
        QCOMPARE(all.lost, 0);
        // Every writer got its change done beside every other at least once.
        for (int k = 0; k < kKinds; ++k)
            QVERIFY2(all.doneOf[k] > 0, kKindNames[k]);
    }

    // A writer that finds the catalog's lock held longer than it waits gives
    // up, changes nothing and names the run that holds it.
    void busyWriterNamesTheHolder() {
        // The first worker's folder is free again, as the threads of the other test have been
        // waited for.
        const Worker& w = *m_workers.front();
        const QString tryFolder = w.path(QStringLiteral("busy"));
        QDir().mkpath(tryFolder);
        const QString db = tryFolder + QStringLiteral("/cat.mdb");
        QFile::copy(w.path(QStringLiteral("base.mdb")), db);
        QFile::remove(w.settings());
        QFile::copy(w.path(QStringLiteral("base.ini")), w.settings());
        // Gives the NewVolume writer a folder to read, so that the lock is the only thing in its
        // way.
        writeTreeFile(w.media(QStringLiteral("fresh0")) + QStringLiteral("/f.txt"), "f");
        const QByteArray before = [&] {
            QFile f(db);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // The name is what the refused commands are expected to quote, so it has to match the text
        // of holder below.
        CatalogLock::setRunName(QStringLiteral("the busy test"));
        // Stays in scope until the function ends, so the lock is held for as long as any of the
        // runs is waiting for it.
        CatalogLock held(db);
        QVERIFY(held.held());
        // All eight writers are started before the first is waited for, so their waiting times
        // overlap instead of adding up.
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int k = 0; k < kKinds; ++k)
            runs.push_back(w.cli.start(db, argsOf(w, Kind(k), 0, 0, db)));
        // The process number is the test's own, because the test itself is the run that holds the
        // lock.
        const QString holder =
            QStringLiteral("the busy test (process %1)").arg(QCoreApplication::applicationPid());
        for (int k = 0; k < kKinds; ++k) {
            const CliRun r = CliFolder::finish(*runs[std::size_t(k)]);
            const QString said = QString::fromLocal8Bit(r.err).trimmed();
            qInfo("%s: %s", kKindNames[k], qPrintable(general(said, tryFolder)));
            // An exit code of 0 would mean that the writer changed the catalog in spite of the
            // lock.
            QVERIFY2(r.exitCode == 1, qPrintable(said));
            QVERIFY2(said.contains(QStringLiteral("is busy: ") + holder + " is changing it"),
                     qPrintable(said));
        }
        QFile f(db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte by byte, so even a change that leaves the volumes alike is noticed.
        QVERIFY(f.readAll() == before);
        // A backup would show that new --force had begun its replacement before finding the
        // catalog busy.
        QVERIFY(!QFileInfo::exists(db + QStringLiteral(".bak")));
        QCOMPARE(viewOf(db).volumes.keys(),
                 viewOf(w.path(QStringLiteral("base.mdb"))).volumes.keys());
    }
};

QTEST_GUILESS_MAIN(TestWritersAtOnce)
#include "test_writers_at_once.moc"
