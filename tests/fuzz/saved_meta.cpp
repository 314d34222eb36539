// Feeds arbitrary bytes to the saved-game meta reader as a TitleMeta.xbx or SaveMeta.xbx, in
// both dialects (host folder and disk image). It may not read or write out of bounds or end
// the program; a value it finds fits its field and ends on a whole UTF-8 character.
#include "host/saved_games.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(const uint8_t* data, size_t size, const char* key, const char* lang, MetaDialect dialect,
           size_t capacity) {
  char value[130];
  std::memset(value, 'x', sizeof(value));
  if (!ParseMetaValue(data, size, key, lang, dialect, value, capacity)) return;
  const size_t length = strnlen(value, capacity);
  if (length >= capacity) std::abort();
  // The cut never leaves the first byte of a multi-byte sequence dangling at the end.
  size_t start = length;
  while (start > 0 && (static_cast<unsigned char>(value[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0) {
    const unsigned char lead = static_cast<unsigned char>(value[start - 1]);
    const size_t need = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (need == 0 || length - (start - 1) != need) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * kMaxMetaFileBytes) return 0;
  for (MetaDialect dialect : {MetaDialect::HostFolder, MetaDialect::DiskImage}) {
    Check(data, size, "TitleName", "EN", dialect, 128);
    Check(data, size, "Name", "DE", dialect, 128);
    Check(data, size, "Name", "", dialect, 5);
  }
  return 0;
}
