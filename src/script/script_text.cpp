#include "script/script_text.h"

namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes that starts at text[i], or
// 0 when the bytes there form none (a lone lead or continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence the text ends inside).
size_t Utf8SequenceAt(const std::string& text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length;
  // The bounds of the second byte narrow for the leads whose range would allow an overlong
  // form, a surrogate or a code point past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  const unsigned char second = static_cast<unsigned char>(text[i + 1]);
  if (second < low || second > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string Utf8FromScriptText(const std::string& text, size_t limit) {
  constexpr char kCutMark[] = "...";
  constexpr size_t kMarkBytes = sizeof(kCutMark) - 1;
  std::string out;
  size_t fits = 0;  // the whole characters that leave room for the mark
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char latin1[2];
    const char* pch = &text[i];
    size_t taken = c < 0x80 ? 1 : Utf8SequenceAt(text, i);
    size_t bytes = taken;
    if (taken == 0) {
      latin1[0] = static_cast<char>(0xC0 | (c >> 6));
      latin1[1] = static_cast<char>(0x80 | (c & 0x3F));
      pch = latin1;
      taken = 1;
      bytes = 2;
    }
    if (out.size() + bytes > limit) {
      out.resize(fits);
      out += kCutMark;
      return out;
    }
    out.append(pch, bytes);
    i += taken;
    if (out.size() + kMarkBytes <= limit) fits = out.size();
  }
  return out;
}
