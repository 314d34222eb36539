// Reading Valve's text key-value files (".vdf", ".acf"): Steam's library list and app
// manifests. A file is a tree of "key" "value" pairs and "key" { ... } blocks; strings are
// quoted (with backslash escapes: \" \\ \n \t \v \b \r \f \a \? \') or bare words; "//" starts
// a comment; a "[$CONDITION]" after a pair is skipped. The reader hands out every string pair
// in file order with its depth and never keeps the tree.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vdf {

// Called for each "key" "value" pair; depth 0 is the file's top level.
using PairCallback = std::function<void(const std::string& key, const std::string& value, int depth)>;

// Reads `size` bytes of text. False with the reason and the line in `error` when the text is
// not well formed (an unclosed string or block, a "}" too many, a key without a value); the
// pairs before the fault have been handed out.
bool Parse(const char* text, size_t size, const PairCallback& onPair, std::string* error);

}  // namespace vdf
