#pragma once

// The walk's bookkeeping of folders: one node per folder found, the lines
// read from it until the writer takes them, its place in the listing's order.
// Internal to the walker.
#include "catalog/FileDescriptor.h"
#include "store/VolumeRows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kadrix::walking {

// A folder descriptor is shared by the folder's sub-folders until each has
// opened itself relative to it.
using DirFd = FileDescriptor;

// Where a line of a chunk is, and what a sink needs that the text does not say.
struct LineMark {
    std::size_t start = 0;  // the line's first byte in the chunk
    std::size_t pathLength = 0;
    std::int64_t size = 0;
    std::int64_t mtime = kNoModificationTime;
    bool unknown = false;
};

// File lines of one folder, in listing order.
struct Chunk {
    std::string text;
    std::int64_t lines = 0;
    std::vector<LineMark> marks;  // kept only when the walk has a sink
};

enum class NodeState { Queued, Scanning, Done };

// One folder of the tree. Lives from its discovery until its subtree has
// been written, so memory follows the folders, never the files.
struct Node {
    std::string name;                // as the system names it, for openat
    std::string prefix;              // its listing path, "x:\A\B\" with names escaped
    std::string relative;            // "A/B" as the system names it, when exclusion needs it
    std::vector<std::uint32_t> key;  // position in pre-order
    std::shared_ptr<DirFd> parentFd;

    // Guarded by the walker's mutex.
    NodeState state = NodeState::Queued;
    std::deque<Chunk> chunks;
    std::vector<std::unique_ptr<Node>> children;  // sub-folders, in discovery order
    std::int64_t fileBytes = 0;
    // Something in or beneath it could not be read: its size is a lower bound.
    bool unknown = false;
    std::int64_t mtime = kNoModificationTime;  // set when the folder is opened

    // The writer's own.
    std::uint64_t sizeOffset = 0;
    std::int64_t total = 0;
};

// Pre-order: the order the listing wants, and the readers take folders in.
struct KeyLess {
    bool operator()(const Node* a, const Node* b) const {
        return std::lexicographical_compare(a->key.begin(), a->key.end(), b->key.begin(),
                                            b->key.end());
    }
};

}  // namespace kadrix::walking
