// kadrix-maketree FOLDER ENTRIES [SEED]: a synthetic tree for the benchmarks.
#include "TreeGenerator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

// Creates the root folder, has generateTree() fill it and prints the totals it counted. Exit code
// 2 means too few arguments and 1 a file system error, reported from errno.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER ENTRIES [SEED]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const long long entries = std::atoll(argv[2]);
    // Without a seed the value is 1, so repeated calls ask for the same tree.
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    // mkdir makes only the last part of the path, so its parent must exist; a path already there
    // is accepted.
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "%s: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    kadrix::bench::TreeStats stats;
    if (!kadrix::bench::generateTree(root, entries, seed, stats)) {
        std::fprintf(stderr, "cannot fill %s: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("%lld folders, %lld files, %lld bytes in %s\n", (long long)stats.folders,
                (long long)stats.files, (long long)stats.bytes, root.c_str());
    return 0;
}
