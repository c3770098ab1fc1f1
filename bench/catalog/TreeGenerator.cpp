/*
 * Fills a folder with random sub-folders and sparse files, one entry at a time. generateTree()
 * picks a parent among the folders made so far, asks makeName() for a name and creates the entry,
 * trying another name when that one is taken. One random engine drives every choice, so the order
 * of the draws decides the tree.
 */
#include "TreeGenerator.h"

#include <cerrno>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix::bench {

namespace {

const char kPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_- ";
const char* const kWide[] = {"é", "ü", "ß", "ø", "ж", "λ", "文", "字", "あ", "€"};
const char* const kExtensions[] = {"txt", "jpg", "JPG", "doc", "c",
                                   "h",   "mp3", "tar", "gz",  "html"};

struct Folder {
    std::string path;
    int depth;
};

std::string makeName(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> length(5, 40);
    std::uniform_int_distribution<int> plain(0, int(sizeof kPlain) - 3);  // no blank first
    std::uniform_int_distribution<int> percent(0, 99);
    const int n = length(rng);
    const bool wide = percent(rng) < 5;
    std::string name;
    int chars = 0;
    // Counts characters, not bytes: 40 wide ones of 3 bytes take 120 bytes, and the longest ending
    // adds 10, well under the usual limit of 255.
    while (chars < n) {
        if (wide && percent(rng) < 30) {
            name += kWide[std::uniform_int_distribution<int>(0, 9)(rng)];
        } else {
            name += kPlain[plain(rng)];
        }
        ++chars;
    }
    const int dots = percent(rng);
    // Of 100 draws, 0 to 9 give several dots, 10 to 69 one extension and 70 to 99 none.
    if (dots < 10) {
        // Several dots: "name.part.2.tar.gz".
        name += '.';
        name += std::to_string(percent(rng));
        name += ".tar.gz";
    } else if (dots < 70) {
        name += '.';
        name += kExtensions[std::uniform_int_distribution<int>(0, 9)(rng)];
    }
    return name;
}

}  // namespace

bool generateTree(const std::string& root, std::int64_t entries, std::uint64_t seed,
                  TreeStats& stats) {
    std::mt19937_64 rng(seed);
    std::vector<Folder> folders{{root, 0}};
    // Folders that may still hold sub-folders (less than 8 levels deep).
    std::vector<std::size_t> open{0};
    std::uniform_int_distribution<int> percent(0, 99);
    std::exponential_distribution<double> sizes(1.0 / 40000.0);
    for (std::int64_t i = 0; i < entries; ++i) {
        const bool folder = percent(rng) < 10;
        // A copy, not a reference: push_back below may move the vector's elements while
        // parent.depth is still needed. The root's index stays in `open`, so that list is never
        // empty.
        const Folder parent =
            folder
                ? folders[open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(rng)]]
                : folders[std::uniform_int_distribution<std::size_t>(0, folders.size() - 1)(rng)];
        // Only a name clash is retried, with a fresh name; the twelfth clash in a row gives up.
        for (int attempt = 0;; ++attempt) {
            const std::string path = parent.path + '/' + makeName(rng);
            if (folder) {
                if (::mkdir(path.c_str(), 0755) == 0) {
                    folders.push_back({path, parent.depth + 1});
                    // A parent at depth 7 gets a child at depth 8, which can receive files but no
                    // folders.
                    if (parent.depth + 1 < 8)
                        open.push_back(folders.size() - 1);
                    ++stats.folders;
                    break;
                }
            } else {
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    const auto size =
                        percent(rng) < 15 ? std::int64_t(0) : std::int64_t(sizes(rng));
                    // close() stands first in the test below, so the descriptor is released even
                    // when ftruncate fails.
                    const bool ok = size == 0 || ::ftruncate(fd, off_t(size)) == 0;
                    if (::close(fd) != 0 || !ok)
                        return false;
                    ++stats.files;
                    stats.bytes += size;
                    break;
                }
            }
            if (errno != EEXIST || attempt > 10)
                return false;
        }
    }
    return true;
}

}  // namespace kadrix::bench
