/*
 * Brings up the console-side environment at start-up. DashInit makes the data folders inside the
 * virtual drive, fixes the region, loads the skin, traces the network address and sets the chat
 * relay flag. InitSkin takes the skin named in Config.ini, falling back to the stock skin, and
 * publishes it through g_pSkinSettings and g_sSkinDir. ReloadSkin frees both and runs InitSkin
 * again.
 */
#include "host/dashinit.h"

#include "base/debug.h"
#include "content/settingsfile.h"
#include "content/xboxfs.h"
#include "host/console_services.h"
#include "host/locale.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "render/texture_cache.h"
#include "scene/maxmat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Set by DashInit from the relay's own answer.
bool g_DiscordEnabled = false;

namespace {

// The console's data folders. They are made inside the virtual drive ("xboxfs/E/..."), never as
// host paths: "e:\" would name nothing (or a real drive) on a desktop.
const char* const kDataFolders[] = {"e:\\TDATA", "e:\\TDATA\\fffe0000", "e:\\TDATA\\fffe0000\\music"};

// Returns null when allocation fails, and InitSkin stores that null as the skin folder.
char* HeapCopy(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

int XNetInAddrToString(DWORD address, char* buffer, size_t size) {
  return std::snprintf(buffer, size, "%d.%d.%d.%d", static_cast<int>(address & 0xFF),
                       static_cast<int>((address >> 8) & 0xFF), static_cast<int>((address >> 16) & 0xFF),
                       static_cast<int>((address >> 24) & 0xFF));
}

void InitSkin() {
  CSettingsFile* settings = new CSettingsFile;
  char folder[300];
  char file[600];
  bool opened = false;

  // Each failure here leads to the stock skin: no Config.ini, no 'Current Skin' entry, or a skin
  // file that will not open.
  if (!settings->Open("Q:\\System\\Config.ini")) {
    diag::WriteDebugger("[InitSkin] Could not open Config.ini\n");
  } else {
    char name[260];
    if (!settings->GetValue("Dashboard Settings", "Current Skin", name, sizeof(name))) {
      diag::WriteDebugger("[InitSkin] Config.ini missing 'Current Skin' entry\n");
      settings->Close();
    } else {
      settings->Close();
      std::snprintf(folder, sizeof(folder), "Q:\\Skins\\%s\\", name);
      // A skin named Blue is read from Q:\Skins\Blue\Blue.xbx; the folder keeps its trailing
      // backslash for g_sSkinDir.
      std::snprintf(file, sizeof(file), "%s%s.xbx", folder, name);
      opened = settings->Open(file);
      if (!opened) diag::WriteDebugger("[InitSkin] Failed to load custom skin, attempting fallback...\n");
    }
  }

  if (!opened) {
    std::snprintf(folder, sizeof(folder), "Q:\\Skins\\Stock\\");
    std::snprintf(file, sizeof(file), "%sStock.xbx", folder);
    settings->Close();
    if (!settings->Open(file)) {
      diag::WriteDebugger("[InitSkin] FATAL: Failed to load fallback Stock skin\n");
      // With no skin at all, both globals are null, and ReloadSkin reports that as a failed
      // reload.
      delete settings;
      g_pSkinSettings = nullptr;
      g_sSkinDir = nullptr;
      return;
    }
  }

  g_sSkinDir = HeapCopy(folder);
  g_pSkinSettings = settings;
}

void ReloadSkin() {
  // The old settings and folder are freed before InitSkin, so a failed InitSkin leaves both null
  // rather than stale.
  if (g_pSkinSettings) {
    g_pSkinSettings->Close();
    delete g_pSkinSettings;
    g_pSkinSettings = nullptr;
  }
  if (g_sSkinDir) {
    std::free(g_sSkinDir);
    g_sSkinDir = nullptr;
  }
  InitSkin();
  if (g_pSkinSettings) {
    // Cached textures are flushed and materials set up again only when a new skin has loaded.
    FlushTextureCache();
    Material_Init(true);
    diag::WriteDebugger("[ReloadSkin] Skin reloaded successfully\n");
  } else {
    diag::WriteDebugger("[ReloadSkin] InitSkin failed, skin not reloaded\n");
  }
}

void DashInit() {
  for (const char* folder : kDataFolders) XboxFS_MakeFolders(folder);

  g_nCurRegion = 1;

  InitSkin();

  net::init();
  char address[32];
  // net::getAddress returns 0 on this system, so the trace shows 0.0.0.0.
  XNetInAddrToString(net::getAddress(), address, sizeof(address));
  DebugTrace("Network Up. IP: %s\n", address);

  // Cleared first, so the flag is true only when the relay reports itself enabled after its config
  // is read.
  g_DiscordEnabled = false;
  InitDiscordConfig();
  if (IsDiscordRelayEnabled()) g_DiscordEnabled = true;
}
