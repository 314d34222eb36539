// Substitutes for console services a desktop does not have: the per-drive title lists, the disc
// drive's start-up, the chat relay, the network stack, screenshots written by the console's
// library, the executable descriptor, and the console's text conversions. Each keeps its
// callers' contract with a fixed, harmless answer; the few that ask the host (the network
// address, a virtual game's executable) say so below.
#pragma once

#include "platform/win32types.h"

#include <cstddef>
#include <functional>
#include <string>

class IDirect3DSurface8;

// One of the console's per-drive title lists. On this system none is ever valid.
class CTitleArray {
 public:
  bool IsValid() const { return false; }
  void DeleteAll() {}
};
constexpr int TITLE_ARRAY_COUNT = 9;
// Empty from start-up to exit.
extern CTitleArray g_titles[TITLE_ARRAY_COUNT];

void TitleArray_Init();
void DiscDrive_Init();

// The chat relay is never enabled on this system.
void InitDiscordConfig();
bool IsDiscordRelayEnabled();
bool SendDiscordRelayFromConfig(const char* text);

namespace net {
bool init();  // true
void shutdown();
void restart();
DWORD getAddress();  // 0
}  // namespace net

// The console's network status record; only `ina` is filled here.
struct XNADDR {
  DWORD ina;  // IPv4 address, first octet in the lowest byte
  DWORD inaOnline;
  WORD wPortOnline;
  BYTE abEnet[6];
  BYTE abOnline[20];
};
constexpr DWORD XNET_LOOPBACK_ADDRESS = 0x0100007F;  // 127.0.0.1

// Clears the record and stores the first IPv4 address of the host's name in `ina`, or
// 127.0.0.1 when the name or its address cannot be had. Always 0.
DWORD XNetGetConfigStatus(XNADDR* pxna);
// What XNetGetConfigStatus asks: the host's first IPv4 address (first octet lowest). Tests
// replace it; an empty function restores the host lookup.
using HostAddressLookup = std::function<bool(DWORD* address)>;
void SetHostAddressLookupForTest(HostAddressLookup lookup);

// Writes nothing; 0 (success).
HRESULT XGWriteSurfaceToFile(IDirect3DSurface8* pSurface, const char* szPath);

// Copies at most cchMax characters of 8-bit text like strncpy: the rest of the buffer is filled
// with NULs, and a text of cchMax characters or more gets no terminator. Return szOut.
char* Ansi(char* szOut, const char* szIn, int cchMax);
char* Unicode(char* szOut, const char* szIn, int cchMax);

// The header record of a console executable; only the magic is set here.
struct XBE_INFO {
  char magic[4];  // "XBEH"
  DWORD baseAddress;
  DWORD headerSize;
  DWORD imageSize;
  DWORD certificateAddress;
};

// The console's executable descriptor. Nothing is parsed from an executable on disk: reading
// the "default.xbe" of a virtual game's folder fills its name and title ID from the game
// library, any other file leaves everything zero.
class CXBExecutable {
 public:
  CXBExecutable();

  // Always 0. The path (up to 1024 characters) is kept in m_szFileName.
  int ReadFile(const char* szPath);

  char m_szFileName[1025];
  DWORD m_ulTitleId;
  DWORD m_ulMediaFlag;
  DWORD m_ulGameRegion;
  char m_szInternalName[41];
  char m_szTitleName[256];
  void* m_pTitleImageTexture;
  XBE_INFO m_XBEInfo;
  int m_iHeaderSize;
  BYTE* m_pHeader;
  int m_iImageSize;
  BYTE* m_pImage;
  char m_szBuffer[1025];
};
