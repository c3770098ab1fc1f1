#pragma once

// The walk's listing writer. Internal to the walker.
#include "catalog/DriveWalker.h"
#include "catalog/WalkNode.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kadrix::walking {

// The listing file, written at explicit offsets so folder sizes can be
// patched in place once their subtree is complete; with a sink, the same
// entries handed on in batches.
class ListingOut {
public:
    ListingOut(int fd, std::uint64_t start, WalkSink* sink);

    // A chunk of file lines, to the file and to the sink.
    [[nodiscard]] bool appendChunk(const Chunk& chunk);
    // A folder's line with its size to come (see endFolder).
    [[nodiscard]] bool appendFolder(std::string_view prefix, std::uint64_t& sizeOffset);
    // A folder's end: its size into its line, and the end to the sink.
    [[nodiscard]] bool endFolder(std::uint64_t sizeOffset, std::int64_t total, bool unknown,
                                 std::int64_t mtime);
    // Hands the batch to the sink when it is full enough, or at `force`.
    [[nodiscard]] bool passOn(bool force);
    [[nodiscard]] bool flush();

    [[nodiscard]] bool sinkFailed() const { return m_sinkFailed; }
    [[nodiscard]] QString sinkFailure() const { return m_sink ? m_sink->failure() : QString(); }
    [[nodiscard]] int error() const { return m_error; }

private:
    static constexpr std::size_t kSize = 1 << 20;
    static constexpr std::size_t kBatchRecords = 4096;
    static constexpr std::size_t kBatchText = 256 * 1024;

    [[nodiscard]] std::uint64_t offset() const { return m_base + m_buf.size(); }
    [[nodiscard]] bool append(std::string_view text);
    [[nodiscard]] bool patch(std::uint64_t at, std::int64_t value, bool unknown);
    // Writes all of data at `at`; on success `next` is the offset after it.
    [[nodiscard]] bool writeAt(std::uint64_t at, const char* data, std::size_t size,
                               std::uint64_t& next);

    int m_fd;
    std::uint64_t m_base;
    std::string m_buf;
    int m_error = 0;
    WalkSink* m_sink;
    WalkBatch m_batch;
    bool m_sinkFailed = false;
};

}  // namespace kadrix::walking
