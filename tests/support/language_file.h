// Language files as the dashboard stores them: 16-bit little-endian units, optionally after the
// byte-order mark FF FE.
#pragma once

#include <string>

namespace support {

// Each code point of `text` (UTF-8) as one 16-bit unit; code points above 0xFFFF are not used
// by language files and become "?".
std::string Utf16LanguageFile(const std::string& text, bool withByteOrderMark = true);

}  // namespace support
