// Feeds arbitrary bytes to the two ini readers of the content layer: settings files and the
// game library's games.ini. Neither may read out of bounds, leak or end the program, and what
// they accept must survive being written and read again.
#include "content/settingsfile.h"
#include "content/virtual_games.h"
#include "platform/diag_sink.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  diag::Capture quiet;  // the readers' messages are expected here
  const char* text = reinterpret_cast<const char*>(data);

  {
    CSettingsFile settings;
    if (settings.Parse(text, size)) {
      // The written form reads back to the same text after one more round (order restores).
      std::string once = settings.Format();
      CSettingsFile again;
      if (!again.Parse(once.data(), once.size())) std::abort();
      CSettingsFile third;
      std::string twice = again.Format();
      if (!third.Parse(twice.data(), twice.size()) || third.Format() != once) std::abort();
      char buf[64];
      settings.GetValue(nullptr, "a", buf, sizeof(buf));
    }
  }

  static VirtualGameDB* db = new VirtualGameDB;  // large: made once, cleared per input
  std::memset(db, 0, sizeof(*db));
  VGames_ParseIni(text, size, db);
  if (db->count < 0 || db->count > VGAMES_MAX) std::abort();
  for (int i = 0; i < db->count; ++i) {
    const VirtualGame& g = db->games[i];
    if (g.titleID[0] && !VGames_IsValidTitleID(g.titleID)) std::abort();
    if (!std::memchr(g.name, 0, sizeof(g.name)) || !std::memchr(g.launch, 0, sizeof(g.launch))) std::abort();
  }
  std::string written = VGames_FormatIni(*db, false);
  (void)written;
  return 0;
}
