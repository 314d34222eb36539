// Console-side start-up of the dashboard: data folders, region, the current skin and the
// (substitute) network status; and the run-time skin switch.
//
// Skins live on the virtual drive under "Q:\Skins\<name>\" with the settings file
// "<name>.xbx" (material colours and more); "Q:\System\Config.ini" names the current one in
// section "Dashboard Settings", key "Current Skin". "Stock" is the fallback skin.
// Every skin problem goes to the debugger output only ("[InitSkin] ...").
#pragma once

#include "base/engine_links.h"
#include "platform/win32types.h"

#include <cstddef>

// g_sSkinDir, the current skin folder, and g_pSkinSettings, its settings file, are declared
// with the folders the engine reads (base/engine_links.h).
extern bool g_DiscordEnabled;

// Creates the console data folders, fixes the region, opens the skin, traces the network status.
void DashInit();
// Selects and opens the current skin (or the fallback); sets or clears both skin globals.
// Does not free earlier values.
void InitSkin();
// Frees the current skin, opens it again and refreshes textures and materials.
void ReloadSkin();

// "%d.%d.%d.%d" of the address bytes, lowest first, cut to the buffer size; returns what the
// formatting returns.
int XNetInAddrToString(DWORD address, char* buffer, size_t size);
