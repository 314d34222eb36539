// Feeds arbitrary bytes to the language-table loader as a language file. It may not read or write
// out of bounds, leak or end the program; what it keeps must be a table that Translate can use.
#include "host/locale.h"
#include "platform/diag_sink.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  diag::Capture quiet;  // parse errors are expected here
  LoadXlateFromBytes("Fuzz", data, size);
  const int count = XlateCount();
  if (count < 0 || count > MAX_XLATE) std::abort();
  for (int i = 0; i < MAX_XLATE; ++i) {
    const XLATE& x = rgxlate[i];
    if (i >= count) {
      if (x.m_szKey || x.m_szValue) std::abort();
      continue;
    }
    if (!x.m_szKey || !x.m_szValue || !x.m_szKey[0]) std::abort();
    // Every key finds a translation (its first entry's), cut to whatever buffer it is given.
    if (!LookupTranslation(x.m_szKey)) std::abort();
    char small[4];
    Translate(x.m_szKey, small, sizeof(small));
    if (std::strlen(small) >= sizeof(small)) std::abort();
  }
  FreeXlate();
  if (XlateCount() != 0 || rgxlate[0].m_szKey) std::abort();
  return 0;
}
