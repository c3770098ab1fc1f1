// The search over every volume (or one), as the search window runs it.
#include "app/cli/CliCommands.h"
#include "app/cli/CliJsonText.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliPrompter.h"
#include "app/cli/CliTargets.h"
#include "contents/EntryPaths.h"
#include "search/NameCriteria.h"
#include "search/SearchRun.h"
#include "shell/Paths.h"
#include "store/MediaDetails.h"
#include "volumes/VolumeLookup.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace kadrix::cli {

namespace {

SearchCriteria criteriaOf(const Invocation& a) {
    SearchCriteria criteria;
    if (auto v = a.value(QStringLiteral("name")))
        criteria.fileNameChecked = true, criteria.fileName = *v;
    if (auto v = a.value(QStringLiteral("ext")))
        criteria.extensionChecked = true, criteria.extension = *v;
    if (auto v = a.value(QStringLiteral("desc")))
        criteria.descriptionChecked = true, criteria.description = *v;
    if (auto v = a.value(QStringLiteral("max-mb"))) {
        criteria.fileSizeChecked = true;
        criteria.fileSize = *v;
        criteria.sizeDirection = SizeDirection::AtMost;
    }
    if (auto v = a.value(QStringLiteral("min-mb"))) {
        criteria.fileSizeChecked = true;
        criteria.fileSize = *v;
        criteria.sizeDirection = SizeDirection::AtLeast;
    }
    return criteria;
}

NameCriteria nameCriteriaOf(const Invocation& a) {
    NameCriteria criteria;
    criteria.glob = a.value(QStringLiteral("glob"));
    criteria.regex = a.value(QStringLiteral("regex"));
    criteria.caseSensitive = a.isSet(QStringLiteral("case"));
    if (a.isSet(QStringLiteral("files")))
        criteria.kind = NameCriteria::Kind::FilesOnly;
    if (a.isSet(QStringLiteral("folders")))
        criteria.kind = NameCriteria::Kind::FoldersOnly;
    return criteria;
}

// --newer and --older; a date that cannot be read is left out (and refused
// by optionTextsRead).
DateCriteria dateCriteriaOf(const Invocation& a) {
    DateCriteria criteria;
    if (auto v = a.value(QStringLiteral("newer")))
        criteria.newer = parseSearchDate(*v);
    if (auto v = a.value(QStringLiteral("older")))
        criteria.older = parseSearchDate(*v);
    return criteria;
}

// --meta, --taken-after and --taken-before; a date that cannot be read is
// left out (and refused by optionTextsRead).
DetailsCriteria detailsCriteriaOf(const Invocation& a) {
    DetailsCriteria criteria;
    criteria.text = a.value(QStringLiteral("meta"));
    if (auto v = a.value(QStringLiteral("taken-after")))
        criteria.takenFrom = parseSearchDate(*v);
    if (auto v = a.value(QStringLiteral("taken-before")))
        criteria.takenBefore = parseSearchDate(*v);
    return criteria;
}

SizeCriteria sizeCriteriaOf(const Invocation& a) {
    SizeCriteria criteria;
    if (auto v = a.value(QStringLiteral("min-size")))
        criteria.atLeast = parseByteSize(*v);
    if (auto v = a.value(QStringLiteral("max-size")))
        criteria.atMost = parseByteSize(*v);
    return criteria;
}

// How --sort orders the hits of each volume.
enum class HitOrder { Listing, Name, Size, Date, Path };

std::optional<HitOrder> hitOrderOf(const QString& mode) {
    static const std::pair<const char*, HitOrder> modes[] = {{"name", HitOrder::Name},
                                                             {"size", HitOrder::Size},
                                                             {"date", HitOrder::Date},
                                                             {"path", HitOrder::Path}};
    for (const auto& [name, order] : modes) {
        if (mode == QLatin1String(name))
            return order;
    }
    return std::nullopt;
}

bool refuse(const QString& text) {
    fail(text);
    return false;
}

// The option texts the criteria are read from, refused with what is wrong:
// false when one is no date, no size, a negative size, no sort mode or no
// count of hits.
bool optionTextsRead(const Invocation& a) {
    if (const auto v = a.value(QStringLiteral("meta")); v && v->simplified().isEmpty())
        return refuse(QStringLiteral("--meta needs a text to look for."));
    for (const char* option : {"newer", "older", "taken-after", "taken-before"}) {
        const auto v = a.value(QLatin1String(option));
        if (v && !parseSearchDate(*v)) {
            return refuse(QStringLiteral("--%1: \"%2\" is not a date (YYYY-MM-DD or an ISO 8601 "
                                         "time such as 2024-06-01T12:00:00Z).")
                              .arg(QLatin1String(option), safe(*v)));
        }
    }
    const auto negative = [](const char* option, const QString& v) {
        return refuse(QStringLiteral("--%1: \"%2\" is negative; no size is less than 0.")
                          .arg(QLatin1String(option), safe(v)));
    };
    for (const char* option : {"max-mb", "min-mb"}) {
        const auto v = a.value(QLatin1String(option));
        if (!v || v->isEmpty())
            continue;
        const auto mb = parseSizeText(*v, QLocale());
        if (!mb) {
            return refuse(QStringLiteral("--%1: \"%2\" is not a number of megabytes.")
                              .arg(QLatin1String(option), safe(*v)));
        }
        if (*mb < 0)
            return negative(option, *v);
    }
    for (const char* option : {"min-size", "max-size"}) {
        const auto v = a.value(QLatin1String(option));
        if (!v || parseByteSize(*v))
            continue;
        if (v->trimmed().startsWith(QLatin1Char('-')) && parseByteSize(v->trimmed().mid(1)))
            return negative(option, *v);
        return refuse(QStringLiteral("--%1: \"%2\" is not a size (bytes, or a number with k, M, "
                                     "G or T after it: 1k = 1024 bytes).")
                          .arg(QLatin1String(option), safe(*v)));
    }
    if (const auto v = a.value(QStringLiteral("sort")); v && !hitOrderOf(*v)) {
        return refuse(QStringLiteral("--sort: \"%1\" is no sort mode (name, size, date or path).")
                          .arg(safe(*v)));
    }
    if (const auto v = a.value(QStringLiteral("limit"))) {
        bool ok = false;
        const qint64 n = v->toLongLong(&ok);
        if (!ok || n < 1) {
            return refuse(QStringLiteral("--limit: \"%1\" is not a number of hits (1 or more).")
                              .arg(safe(*v)));
        }
    }
    return true;
}

// A hit with what the order compares, and the volume it came from.
struct PlacedHit {
    std::size_t volume = 0;
    std::size_t position = 0;  // in the volume's listing order
    QString name;
    QString path;
    std::optional<std::int64_t> mtime;
};

bool before(const PlacedHit& x, const PlacedHit& y, HitOrder order, const SearchResult& r) {
    const SearchHit& hx = r.volumes[x.volume].hits[x.position];
    const SearchHit& hy = r.volumes[y.volume].hits[y.position];
    const auto textOrder = [](const QString& p, const QString& q) {
        const int folded = p.compare(q, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : p < q;
    };
    switch (order) {
        case HitOrder::Name:
            if (x.name != y.name)
                return textOrder(x.name, y.name);
            break;
        case HitOrder::Size:
            if (hx.fileSize != hy.fileSize)
                return hx.fileSize > hy.fileSize;  // largest first
            break;
        case HitOrder::Date:
            if (x.mtime != y.mtime)  // newest first, unknown times last
                return y.mtime < x.mtime;
            break;
        case HitOrder::Path:
        case HitOrder::Listing:
            break;
    }
    if (x.path != y.path && order != HitOrder::Listing)
        return textOrder(x.path, y.path);
    return std::pair(x.volume, x.position) < std::pair(y.volume, y.position);
}

// The hits in the order asked for and the first `limit` of them kept; the
// volumes stay in the order searched, each with its kept hits, and keep the
// count of what they found.
void arrangeHits(Database& db, SearchResult& r, HitOrder order, std::optional<qint64> limit) {
    std::vector<PlacedHit> placed;
    for (std::size_t v = 0; v < r.volumes.size(); ++v) {
        EntryPaths paths(db, r.volumes[v].tableName);
        for (std::size_t i = 0; i < r.volumes[v].hits.size(); ++i) {
            const SearchHit& h = r.volumes[v].hits[i];
            PlacedHit p;
            p.volume = v;
            p.position = i;
            if (order != HitOrder::Listing) {
                if (auto where = paths.locate(h)) {
                    p.name = QString::fromUtf8(where->name);
                    p.path = QString::fromUtf8(where->path);
                }
            }
            if (order == HitOrder::Date)
                p.mtime = h.mtime;
            placed.push_back(std::move(p));
        }
    }
    std::stable_sort(placed.begin(), placed.end(), [&](const PlacedHit& x, const PlacedHit& y) {
        return before(x, y, order, r);
    });
    if (limit && qint64(placed.size()) > *limit)
        placed.resize(std::size_t(*limit));
    std::vector<std::vector<SearchHit>> kept(r.volumes.size());
    for (const PlacedHit& p : placed)
        kept[p.volume].push_back(std::move(r.volumes[p.volume].hits[p.position]));
    std::vector<VolumeHits> volumes;
    for (std::size_t v = 0; v < r.volumes.size(); ++v) {
        if (kept[v].empty())
            continue;
        r.volumes[v].hits = std::move(kept[v]);
        volumes.push_back(std::move(r.volumes[v]));
    }
    r.volumes = std::move(volumes);
    r.hitsReported = qint64(placed.size());
}

// A refused request in the options' words; the four criteria's own message
// has been shown by the prompter.
void tellRefusal(SearchRefusal refusal, const NameCriteria& names) {
    switch (refusal) {
        case SearchRefusal::CaseWithoutRegex:
            fail(QStringLiteral("--case applies to --regex alone."));
            break;
        case SearchRefusal::InvalidRegex:
            fail(QStringLiteral("--regex \"%1\": %2")
                     .arg(safe(*names.regex), regexProblem(*names.regex)));
            break;
        case SearchRefusal::EmptyGlob:
            fail(QStringLiteral("--glob needs a pattern."));
            break;
        case SearchRefusal::InvalidGlob:
            fail(QStringLiteral("--glob \"%1\": %2")
                     .arg(safe(*names.glob), globProblem(*names.glob)));
            break;
        case SearchRefusal::None:
        case SearchRefusal::Criteria:
            break;
    }
}

// The stream's text goes out in pieces of about this size.
constexpr std::size_t kFlushBytes = 1 << 16;

// A name for JSON as jsonText() spells it, from the bytes.
void writeName(JsonText& j, const QByteArray& name) {
    if (name.isValidUtf8())
        j.utf8(name);
    else
        j.string(safe(name));
}

// A row's photo or music details as the JSON of a hit carries them: the
// fields it has, keys in ascending order (docs/cli-json.md).
void writeDetails(JsonText& j, const MediaDetails& d) {
    const auto text = [&](const char* key, const QString& value) {
        if (value.isEmpty())
            return;
        j.key(key);
        j.string(value);
    };
    const auto number = [&](const char* key, const std::optional<std::int64_t>& value) {
        if (!value)
            return;
        j.key(key);
        j.number(*value);
    };
    const bool photo = d.kind == MediaDetails::Kind::Photo;
    j.beginObject();
    text("album", d.album);
    text("artist", d.artist);
    number("duration_ms", d.durationMs);
    if (photo && d.note.isEmpty()) {
        j.key("gps");
        j.boolean(d.gps);
    }
    number("height", d.height);
    j.key("kind");
    j.string(photo ? QStringLiteral("photo") : QStringLiteral("audio"));
    text("make", d.make);
    text("model", d.model);
    text("note", d.note);
    if (d.taken) {
        j.key("taken");
        j.string(QDateTime::fromSecsSinceEpoch(*d.taken, QTimeZone::utc())
                     .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    }
    text("title", d.title);
    number("width", d.width);
    number("year", d.year);
    j.endObject();
}

// The hits written out as the run reads them, volume by volume, in the form
// the options chose: the lines of text, the --json document (its total at the
// head, so every volume is counted first), one --jsonl object per hit, or the
// bare paths with -0. Nothing is held but the volume's place in the document
// and a piece of text of at most kFlushBytes. The same writer prints a result
// gathered first (--sort).
class HitOutput final : public HitSink {
public:
    HitOutput(Database& db, bool json, std::optional<qint64> limit)
        : m_db(db),
          m_limit(limit),
          m_form(json && !jsonLines() && !print0() ? OutputForm::Json : outputForm()) {
        if (m_form == OutputForm::Json && !json)
            m_form = OutputForm::Text;
    }

    [[nodiscard]] bool countsFirst() const { return m_form == OutputForm::Json; }

    bool volumesCounted(std::int64_t total) override { return begin(false, total); }

    // The head of the document: whether the search was aborted, how many hits
    // follow.
    bool begin(bool aborted, std::int64_t total) {
        if (m_form != OutputForm::Json)
            return true;
        writeHead(aborted, m_limit ? std::min<std::int64_t>(total, *m_limit) : total);
        return flush();
    }

    bool beginVolume(const VolumeHits& v) override {
        if (limitReached())
            return false;
        m_paths.emplace(m_db, v.tableName);
        m_details.emplace(m_db, v.tableName);
        m_volume = v.volumeName.toUtf8();
        m_table = v.tableName.toUtf8();
        m_volumeOpen = true;
        ++m_volumes;
        switch (m_form) {
            case OutputForm::Text:
                out(QStringLiteral("%1 (%2 found)")
                        .arg(safe(v.volumeName), QString::number(v.count)));
                break;
            case OutputForm::Json:
                m_json.beginObject();
                m_json.key("count");
                m_json.number(v.count);
                m_json.key("hits");
                m_json.beginArray();
                break;
            case OutputForm::JsonLines:
            case OutputForm::Print0:
                break;
        }
        return !outputFailed();
    }

    bool hit(const SearchHit& h) override {
        switch (m_form) {
            case OutputForm::Text: {
                // The names as the window shows them, not PATH's listing escape.
                QString line = QStringLiteral("  ") + pathForDisplay(h.path);
                if (!h.description.isEmpty())
                    line += QStringLiteral(" -- ") + safe(h.description);
                out(line);
                break;
            }
            case OutputForm::Json:
                writeObject(h, false);
                break;
            case OutputForm::JsonLines:
                writeObject(h, true);
                m_json.text() += '\n';
                break;
            case OutputForm::Print0:
                if (auto where = m_paths->locate(h))
                    printPath0(where->path);
                break;
        }
        ++m_hits;
        if (m_json.text().size() >= kFlushBytes && !flush())
            return false;
        return !outputFailed() && !limitReached();
    }

    bool endVolume() override {
        closeVolume();
        return m_json.text().size() < kFlushBytes || flush();
    }

    // The end of the output: the document closed, "Nothing found." for text
    // without a hit. A document whose head said it was complete is left
    // unfinished by an abort that came after the head, so that no reader
    // takes it for the whole result; one aborted before its head gets the
    // head that says so.
    void finish(bool aborted) {
        if (m_form == OutputForm::Json) {
            if (!m_headWritten)
                writeHead(aborted, 0);
            if (m_headWritten && !(aborted && m_headComplete)) {
                closeVolume();
                m_json.endArray();
                m_json.endObject();
                m_json.text() += '\n';
            }
        } else if (m_form == OutputForm::Text && m_volumes == 0 && !m_outputGone) {
            out(QStringLiteral("Nothing found."));
        }
        flush();
        if (!m_outputGone)
            std::fflush(stdout);
    }

    // What is written so far goes out as it is, the document unfinished: the
    // search failed.
    void abandon() {
        flush();
        if (!m_outputGone)
            std::fflush(stdout);
    }

    // Writing to standard output failed; a reader that went away (a closed
    // pipe) is no failure to report.
    [[nodiscard]] bool outputFailed() {
        if (!m_outputGone && std::ferror(stdout)) {
            m_outputGone = true;
            m_error = errno;
        }
        return m_outputGone;
    }
    [[nodiscard]] int outputError() const { return m_error; }
    [[nodiscard]] bool found() const { return m_hits > 0; }

private:
    [[nodiscard]] bool limitReached() const { return m_limit && m_hits >= *m_limit; }

    void writeHead(bool aborted, std::int64_t total) {
        m_json.beginObject();
        m_json.key("aborted");
        m_json.boolean(aborted);
        m_json.key("hit_count");
        m_json.number(total);
        m_json.key("schema_version");
        m_json.number(kJsonSchemaVersion);
        m_json.key("volumes");
        m_json.beginArray();
        m_headWritten = true;
        m_headComplete = !aborted;
    }

    void closeVolume() {
        if (!m_volumeOpen)
            return;
        m_volumeOpen = false;
        if (m_form != OutputForm::Json)
            return;
        m_json.endArray();
        m_json.key("table");
        m_json.utf8(m_table);
        m_json.key("volume");
        m_json.utf8(m_volume);
        m_json.endObject();
    }

    bool flush() {
        if (!m_json.text().empty() && !m_outputGone)
            std::fwrite(m_json.text().data(), 1, m_json.text().size(), stdout);
        m_json.text().clear();
        return !outputFailed();
    }

    // One hit, the same object as entryJson() of its entry (with --jsonl also
    // "schema_version" and "table"), written from the hit's row. The keys go
    // in ascending order.
    void writeObject(const SearchHit& h, bool line) {
        JsonText& j = m_json;
        EntryPaths::Location where;
        if (auto found = m_paths->locate(h))
            where = std::move(*found);
        j.beginObject();
        j.key("description");
        j.fromUtf8(h.description);
        if (const auto details = m_details->find(h.indexKey)) {
            j.key("details");
            writeDetails(j, *details);
        }
        j.key("display");
        m_display.clear();
        appendPathForDisplay(m_display, h.path);
        j.utf8(m_display);
        j.key("extension");
        j.fromUtf8(h.extension);
        j.key("is_dir");
        j.boolean(h.isDir);
        if (h.mtime) {
            j.key("mtime");
            j.string(isoTime(*h.mtime));
        }
        j.key("name");
        writeName(j, where.name);
        j.key("path");
        writeName(j, where.path);
        if (!where.path.isValidUtf8()) {
            j.key("path_bytes");
            j.utf8(where.path.toBase64());
        }
        if (line) {
            j.key("schema_version");
            j.number(kJsonSchemaVersion);
        }
        j.key("size");
        j.number(h.fileSize);
        if (line) {
            j.key("table");
            j.utf8(m_table);
        }
        j.key("volume");
        j.utf8(m_volume);
        j.endObject();
    }

    Database& m_db;
    std::optional<qint64> m_limit;
    OutputForm m_form;
    JsonText m_json{jsonLines()};
    std::optional<EntryPaths> m_paths;                  // of the volume being written
    std::optional<MediaDetailsRows::Reader> m_details;  // of the same volume
    QByteArray m_volume;
    QByteArray m_table;
    std::string m_display;  // reused: a hit's display text
    bool m_volumeOpen = false;
    bool m_headWritten = false;
    bool m_headComplete = false;
    bool m_outputGone = false;
    int m_error = 0;
    qint64 m_hits = 0;
    qint64 m_volumes = 0;
};

// --sort without --limit: each volume's hits in the order asked for, the
// volumes in the order searched, so one volume's hits are held at a time
// (the order compares hits of one volume before anything of the next).
class SortingSink final : public HitSink {
public:
    SortingSink(Database& db, HitOrder order, HitOutput& output)
        : m_db(db), m_order(order), m_output(output) {}

    bool volumesCounted(std::int64_t total) override { return m_output.volumesCounted(total); }
    bool beginVolume(const VolumeHits& volume) override {
        m_volume.volumes.assign(1, volume);
        return true;
    }
    bool hit(const SearchHit& hit) override {
        m_volume.volumes.front().hits.push_back(hit);
        return true;
    }
    bool endVolume() override {
        arrangeHits(m_db, m_volume, m_order, std::nullopt);
        const bool goOn = m_volume.volumes.empty() || writeVolume(m_volume.volumes.front());
        m_volume.volumes.clear();
        return goOn;
    }

    [[nodiscard]] bool writeVolume(const VolumeHits& v) {
        VolumeHits heading;
        heading.tableName = v.tableName;
        heading.volumeName = v.volumeName;
        heading.count = v.count;
        if (!m_output.beginVolume(heading))
            return false;
        for (const auto& h : v.hits) {
            if (!m_output.hit(h))
                return false;
        }
        return m_output.endVolume();
    }

private:
    Database& m_db;
    HitOrder m_order;
    HitOutput& m_output;
    SearchResult m_volume;  // the volume being gathered
};

// A result gathered first (--sort) through the writer, as the run would.
void replay(const SearchResult& r, HitOutput& output) {
    std::int64_t total = 0;
    for (const auto& v : r.volumes)
        total += std::int64_t(v.hits.size());
    if (!output.begin(r.status == SearchResult::Status::Aborted, total))
        return;
    for (const auto& v : r.volumes) {
        VolumeHits heading;
        heading.tableName = v.tableName;
        heading.volumeName = v.volumeName;
        heading.count = v.count;
        if (!output.beginVolume(heading))
            return;
        for (const auto& h : v.hits) {
            if (!output.hit(h))
                return;
        }
        if (!output.endVolume())
            return;
    }
}

}  // namespace

int runSearch(const Invocation& a, Context& c) {
    if (!optionTextsRead(a))
        return kUsage;
    SearchRequest request;
    request.databasePath = c.state.DatabasePath;
    request.criteria = criteriaOf(a);
    request.names = nameCriteriaOf(a);
    request.dates = dateCriteriaOf(a);
    request.sizes = sizeCriteriaOf(a);
    request.details = detailsCriteriaOf(a);
    CliPrompter prompter;
    // A request that cannot start is refused before the catalog is opened.
    if (const SearchRefusal refusal = checkSearchRequest(request, prompter);
        refusal != SearchRefusal::None) {
        tellRefusal(refusal, request.names);
        return kUsage;
    }
    auto db = openCatalog(c);
    if (!db)
        return kFailed;
    // One lock and one snapshot for the volume list and every hit's row
    // printed, instead of one per look-up.
    const ReadTransaction snapshot(*db);
    const auto list = loadVolumeList(*db, c.state.settings.AutoCap);
    // The volumes named, in the order given (each once), or every volume.
    std::vector<QString> tables;
    for (const QString& name : a.values(QStringLiteral("volume"))) {
        const auto vol = resolveVolume(list, name);
        if (!vol)
            return kFailed;
        if (std::find(tables.begin(), tables.end(), vol->tableName) == tables.end())
            tables.push_back(vol->tableName);
    }
    if (tables.empty()) {
        tables.reserve(list.size());
        for (const auto& e : list)
            tables.push_back(e.tableName);
    }
    request.volumeTables = std::move(tables);
    if (auto v = a.value(QStringLiteral("rtf"))) {
        request.options.resultFile = QFileInfo(*v).absoluteFilePath();
        request.options.headerFile = inFolder(c.state.programFolder, kHeaderFile);
    }
    const auto order = a.value(QStringLiteral("sort"));
    const auto limitText = a.value(QStringLiteral("limit"));
    const auto limit =
        limitText ? std::optional<qint64>(limitText->toLongLong()) : std::optional<qint64>();
    HitOutput output(*db, c.json, limit);
    // The hits go out as they are read (the limit taken as they go); an order
    // other than the listing's holds one volume's hits, and with a limit
    // every hit (the first hits of the order may be in any volume).
    std::optional<SortingSink> sorting;
    if (order && !limit)
        sorting.emplace(*db, *hitOrderOf(*order), output);
    if (!order || sorting) {
        request.options.sink = sorting ? static_cast<HitSink*>(&*sorting) : &output;
        request.options.countFirst = output.countsFirst();
    }
    // A reader that goes away (head, a closed pipe) ends the writing; the
    // write fails instead of the signal ending the program half way.
    std::signal(SIGPIPE, SIG_IGN);
    installInterruptHandler(c.state.AbortFlag);
    CliProgress progress(c.state.AbortFlag);
    SearchResult r = searchCatalog(request, prompter, progress);
    progress.finish();
    if (r.failed()) {
        output.abandon();
        fail(QStringLiteral("search failed: %1").arg(r.error));
        return kFailed;
    }
    const bool aborted = r.status == SearchResult::Status::Aborted;
    if (order && !sorting) {
        arrangeHits(*db, r, *hitOrderOf(*order), limit);
        replay(r, output);
    }
    output.finish(aborted);
    if (output.outputFailed() && output.outputError() != EPIPE) {
        fail(QStringLiteral("cannot write the hits: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(output.outputError()))));
        return kFailed;
    }
    if (aborted) {
        fail(QStringLiteral("search aborted."));
        return kInterrupted;
    }
    // The limit leaves at least one hit of a search that found any.
    // As grep does: a search that finds nothing is no success for a script.
    return r.found() ? kOk : kFailed;
}

}  // namespace kadrix::cli
