// A script's text on its way to standard error (the built-ins "log" and "alert").
#pragma once

#include <cstddef>
#include <string>

// A script's text holds bytes from several sources: a .xap file saved as UTF-8 (as most editors
// write it), a saved game's or title's name (UTF-8, from its meta file), and 8-bit text (a
// Latin-1 .xap, the language tables and the on-screen keyboard keep each character's low byte).
// Each well-formed UTF-8 sequence is kept as it stands; every other byte is a Latin-1 character
// and is encoded. The result is valid UTF-8 of at most `limit` bytes (`limit` is 3 or more): a
// text too long for them is cut at a whole character and ends in "...", as Trace marks a line it
// cuts.
std::string Utf8FromScriptText(const std::string& text, size_t limit);
