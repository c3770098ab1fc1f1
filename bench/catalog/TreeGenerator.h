#pragma once

#include <cstdint>
#include <string>

namespace kadrix::bench {

struct TreeStats {
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;  // total file size (the files are sparse)
};

// Fills `root` (an existing, empty folder) with `entries` synthetic entries:
// about one in ten a folder, folders at most 8 levels deep, names of 5 to 40
// characters, some with several dots, some with none, some not ASCII. File
// sizes are set with ftruncate, so the tree takes almost no disk space.
// Returns false (with errno set) when the file system refuses.
[[nodiscard]] bool generateTree(const std::string& root, std::int64_t entries, std::uint64_t seed,
                                TreeStats& stats);

}  // namespace kadrix::bench
