/*
 * Converts UTF-8 text to little-endian 16-bit units, one per code point, taking the lead byte's
 * payload bits and each continuation byte's low six bits.
 */
#include "support/language_file.h"

#include <cstdint>

namespace support {

std::string Utf16LanguageFile(const std::string& text, bool withByteOrderMark) {
  std::string out;
  if (withByteOrderMark) out += "\xFF\xFE";
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    uint32_t cp = lead;
    size_t n = 1;
    if (lead >= 0xF0) {
      // Four-byte sequences are skipped whole and written as '?'.
      cp = '?';
      n = 4;
    } else if (lead >= 0xE0) {
      cp = lead & 0x0F;
      n = 3;
    } else if (lead >= 0xC0) {
      cp = lead & 0x1F;
      n = 2;
    }
    // Example: é is C3 A9, giving 0x03 << 6 | 0x29 = 0xE9, written as E9 00.
    for (size_t k = 1; k < n && i + k < text.size() && cp != '?'; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    out += static_cast<char>(cp & 0xFF);
    out += static_cast<char>((cp >> 8) & 0xFF);
  }
  return out;
}

}  // namespace support
