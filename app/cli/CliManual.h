#pragma once

#include <QString>

namespace kadrix::cli {

// Texts made at build time from the command table and the paragraphs of the
// usage text, so they say what --help says.

// The manual page kadrix-cli(1), in roff.
[[nodiscard]] QString cliManualPage();
// The short manual page kadrix(1) of the program, in roff.
[[nodiscard]] QString programManualPage();
// The bash completion of kadrix-cli: commands, options, files and folders,
// and volume names as `kadrix-cli volumes` lists them.
[[nodiscard]] QString bashCompletion();
// The same for zsh and fish.
[[nodiscard]] QString zshCompletion();
[[nodiscard]] QString fishCompletion();

}  // namespace kadrix::cli
