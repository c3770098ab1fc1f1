#pragma once

#include "search/SearchCondition.h"
#include "store/Database.h"
#include "store/NameIndex.h"
#include "store/VolumeSearch.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kadrix {

// INDEXKEYs in the order given, each held as its distance from the one
// before, seven bits a byte: about a byte a key where hits lie close, so the
// keys of the volumes scanned ahead (or of every volume, counted before the
// first hit is written) stay small beside eight bytes a key.
class PackedKeys {
public:
    PackedKeys() = default;
    explicit PackedKeys(const std::vector<std::int64_t>& keys);

    [[nodiscard]] std::size_t size() const noexcept { return m_count; }
    [[nodiscard]] bool empty() const noexcept { return m_count == 0; }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::int64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::int64_t*;
        using reference = std::int64_t;

        const_iterator(const std::uint8_t* at, const std::uint8_t* end);
        [[nodiscard]] std::int64_t operator*() const noexcept { return std::int64_t(m_key); }
        const_iterator& operator++();
        [[nodiscard]] bool operator==(const const_iterator& o) const noexcept {
            return m_at == o.m_at;
        }

    private:
        void decode();
        const std::uint8_t* m_at;    // the current key's bytes
        const std::uint8_t* m_next;  // the next key's
        const std::uint8_t* m_end;
        std::uint64_t m_key = 0;
    };
    [[nodiscard]] const_iterator begin() const;
    [[nodiscard]] const_iterator end() const;

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_count = 0;
};

// The INDEXKEYs of a volume's hits in ascending order, or nothing when the
// volume's table cannot be read (it then contributes no lines).
using VolumeKeys = std::optional<PackedKeys>;

// The filtering of volume after volume on one connection, keeping what it
// prepares for the next volume.
class VolumeFilter {
public:
    VolumeFilter(Database& db, const SearchCondition& condition);

    // The keys of the volume's rows that satisfy the condition. With a
    // file-name or extension pattern the name index finds the candidate rows
    // and the whole condition is applied to those alone; a volume the index
    // cannot serve is read whole. Both give the same keys.
    [[nodiscard]] VolumeKeys scan(const QString& table);
    // True when the last scan found its candidates in the name index.
    [[nodiscard]] bool lastUsedIndex() const noexcept { return m_lastUsedIndex; }

    // True when the catalog has a name index and the condition has a literal
    // run for it to look up: then a volume costs little more than its hits.
    [[nodiscard]] static bool indexServes(Database& db, const SearchCondition& condition);

private:
    Database& m_db;
    const SearchCondition& m_condition;
    // The literal runs of the condition's patterns, which the index looks up.
    std::vector<std::string> m_nameRuns;
    std::vector<std::string> m_extensionRuns;
    NameIndexReader m_index;
    MatchingRows m_rows;
    bool m_lastUsedIndex = false;
};

// Runs the one filtering query of each volume (a full pass of the matcher,
// or, where the name index can tell, the condition on its candidates alone)
// on worker threads with connections of their own, a few volumes ahead of
// the run, which takes the results in order on its own thread. The run
// keeps the order, the captions, the events and the abort between hits;
// only the scanning of whole tables overlaps. Workers read the database's
// committed state; at most `window` volumes are held ahead of the run.
class VolumeScanner {
public:
    VolumeScanner(const QString& databasePath, std::vector<QString> tables,
                  const SearchCondition& condition, int threads, int window);
    VolumeScanner(const VolumeScanner&) = delete;
    VolumeScanner& operator=(const VolumeScanner&) = delete;
    // Stops the workers (interrupting a query under way) and joins them.
    ~VolumeScanner();

    // The keys of tables[i], waiting for its scan. Nothing in the outer
    // optional when no worker could take it (none could open the database):
    // the caller then scans it itself (VolumeFilter). While it waits,
    // whileWaiting runs every few tens of milliseconds (the window's events,
    // so that its abort button can stop the scan).
    [[nodiscard]] std::optional<VolumeKeys> take(std::size_t i,
                                                 const std::function<void()>& whileWaiting = {});

private:
    enum class State { Waiting, Claimed, Done };
    struct Slot {
        State state = State::Waiting;
        VolumeKeys keys;
    };

    void work(const QString& databasePath);

    std::vector<QString> m_tables;
    SearchCondition m_condition;
    std::size_t m_window;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    std::size_t m_next = 0;      // next volume a worker claims
    std::size_t m_consumed = 0;  // volumes the run has taken
    int m_liveWorkers = 0;
    bool m_stop = false;
    std::vector<Database*> m_connections;  // for interrupting, under m_mutex
    std::vector<std::jthread> m_workers;
};

}  // namespace kadrix
