#pragma once

#include "store/Outcome.h"

#include <QString>

#include <sys/types.h>

namespace kadrix {

// The modes of what the program makes. Catalogs and the settings hold the
// user's descriptions and paths: they are the user's alone. Exports and
// results are for the user to pass on: they follow the umask, but no file
// the program writes is writable by everyone. The umask still narrows each.

// The process's umask, read without changing it.
[[nodiscard]] mode_t processUmask();

// 0600 narrowed by the umask: a new catalog, its backup, the settings file.
[[nodiscard]] mode_t privateFileMode();

// Gives the open file privateFileMode().
[[nodiscard]] bool makePrivate(int fd);

// Takes from the named file every bit privateFileMode() lacks; never adds one.
[[nodiscard]] bool narrowToPrivate(const QString& path);

// Clears the open file's write bit for others, where it is set.
[[nodiscard]] bool clearWorldWritable(int fd);

// Makes the folder and each missing folder above it 0700 (narrowed by the
// umask, as the XDG base directory rule asks); a folder already there is
// left as it is. The error names the folder that could not be made.
[[nodiscard]] Outcome makePrivateFolder(const QString& path);

}  // namespace kadrix
