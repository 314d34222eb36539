// Feeds arbitrary bytes to the VDF reader and the Steam manifest and library-list readers on
// top of it: they may refuse the text but must never read out of bounds or end the program.
#include "tools/steam_library.h"
#include "tools/vdf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  int pairs = 0;
  std::string error;
  const bool ok = vdf::Parse(
      text, size,
      [&pairs](const std::string& key, const std::string& value, int depth) {
        if (depth < 0 || key.size() > (1u << 20) || value.size() > (1u << 20)) std::abort();
        ++pairs;
      },
      &error);
  if (ok != error.empty()) std::abort();
  SteamGame game;
  if (SteamReadAppManifest(text, size, &game) && (game.appid == 0 || game.name[0] == '\0')) std::abort();
  if (std::memchr(game.name, 0, sizeof(game.name)) == nullptr) std::abort();
  SteamLibraryPathsFromVdf(text, size);
  return 0;
}
