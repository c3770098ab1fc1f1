#pragma once

namespace kadrix {

// Installs the search's matcher (kadrix_match, the wildcard Pattern) and its
// regular expressions (kadrix_regex) as the store's SQL predicates; every
// search does so before its first query, and doing it again changes nothing.
void installSearchFunctions();

}  // namespace kadrix
