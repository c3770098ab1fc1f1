/*
 * Writes the walk's listing through a buffer that starts at file offset m_base, and hands the same
 * entries to an optional sink in batches. A folder's line goes out with a zero-filled size, whose
 * offset the caller keeps until endFolder fills it in, in the buffer or in the file. Nothing is
 * written out or passed on at destruction, so the caller has to finish with passOn(true) and
 * flush().
 */
#include "catalog/ListingOut.h"

#include "catalog/ListingFormat.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <utility>

#include <unistd.h>

namespace kadrix::walking {

ListingOut::ListingOut(int fd, std::uint64_t start, WalkSink* sink)
    : m_fd(fd), m_base(start), m_sink(sink) {
    m_buf.reserve(kSize);
}

bool ListingOut::appendChunk(const Chunk& chunk) {
    if (!chunk.text.empty() && !append(chunk.text))
        return false;
    if (!m_sink)
        return true;
    const std::string_view text(chunk.text);
    for (const LineMark& m : chunk.marks) {
        m_batch.addEntry(text.substr(m.start, m.pathLength), m.size, m.unknown, false, m.mtime);
    }
    return passOn(false);
}

bool ListingOut::appendFolder(std::string_view prefix, std::uint64_t& sizeOffset) {
    static const std::string zeros(listing::kFolderSizeWidth, '0');
    bool ok = append(prefix) && append(":");
    // Taken before the zeros go in. A flush inside append moves the buffered length into m_base,
    // so the sum stays the same.
    sizeOffset = offset();
    ok = ok && append(zeros) && append(listing::kLineEnd);
    if (ok && m_sink) {
        m_batch.addEntry(prefix, 0, false, true, kNoModificationTime);
        ok = passOn(false);
    }
    return ok;
}

bool ListingOut::endFolder(std::uint64_t sizeOffset, std::int64_t total, bool unknown,
                           std::int64_t mtime) {
    if (!patch(sizeOffset, total, unknown))
        return false;
    if (!m_sink)
        return true;
    m_batch.addFolderEnd({std::max<std::int64_t>(total, 0), unknown, mtime});
    return passOn(false);
}

bool ListingOut::passOn(bool force) {
    if (!m_sink || m_batch.empty())
        return true;
    if (!force && m_batch.size() < kBatchRecords && m_batch.textBytes() < kBatchText)
        return true;
    // The batch is moved away, so a fresh one has to replace it. m_sinkFailed tells a refusal by
    // the sink from a write error.
    if (!m_sink->take(std::move(m_batch))) {
        m_sinkFailed = true;
        return false;
    }
    m_batch = WalkBatch();
    return true;
}

bool ListingOut::append(std::string_view text) {
    if (m_buf.size() + text.size() > kSize && !flush())
        return false;
    // The buffer is empty by now, so a text larger than its limit goes straight to m_base, which
    // advances past it.
    if (text.size() > kSize)
        return writeAt(m_base, text.data(), text.size(), m_base);
    m_buf.append(text);
    return true;
}

// Overwrites the placeholder with right-aligned digits: 1536 becomes 16 zeros and 1536, or 14
// zeros, 1536 and ":?" when the size is unknown. A negative value is written as 0.
bool ListingOut::patch(std::uint64_t at, std::int64_t value, bool unknown) {
    char digits[listing::kFolderSizeWidth];
    std::fill(std::begin(digits), std::end(digits), '0');
    // An unknown size keeps the placeholder's width: fewer digits, then
    // the marker field.
    const std::size_t width =
        unknown ? sizeof digits - listing::kUnknownMarker.size() : sizeof digits;
    if (unknown) {
        std::memcpy(digits + width, listing::kUnknownMarker.data(), listing::kUnknownMarker.size());
        value = std::min<std::int64_t>(value, listing::kMaxUnknownFolderSize);
    }
    char tmp[32];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, value < 0 ? 0 : value);
    const auto n = std::size_t(r.ptr - tmp);
    std::memcpy(digits + width - n, tmp, n);
    // append never splits a text, so the placeholder lies wholly in the buffer or wholly in the
    // file.
    if (at >= m_base) {
        std::memcpy(m_buf.data() + (at - m_base), digits, sizeof digits);
        return true;
    }
    std::uint64_t unused = 0;
    return writeAt(at, digits, sizeof digits, unused);
}

bool ListingOut::flush() {
    if (m_buf.empty())
        return true;
    if (!writeAt(m_base, m_buf.data(), m_buf.size(), m_base))
        return false;
    m_buf.clear();
    return true;
}

bool ListingOut::writeAt(std::uint64_t at, const char* data, std::size_t size,
                         std::uint64_t& next) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, data + done, size - done, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            m_error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += std::size_t(n);
    }
    next = at + size;
    return true;
}

}  // namespace kadrix::walking
