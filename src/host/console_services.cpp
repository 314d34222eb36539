/*
 * Gives desktop bodies to console services. Most return fixed answers, while XNetGetConfigStatus
 * asks the host through a replaceable lookup and CXBExecutable::ReadFile consults the virtual game
 * library. The lookup lives in a function-local static reached through AddressLookup, so a test
 * can swap it with SetHostAddressLookupForTest before calling XNetGetConfigStatus.
 */
#include "host/console_services.h"

#include "content/virtual_games.h"
#include "content/xboxfs.h"
#include "platform/file.h"
#include "render/screen.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

CTitleArray g_titles[TITLE_ARRAY_COUNT];

void TitleArray_Init() {}
void DiscDrive_Init() {}

void InitDiscordConfig() {}
bool IsDiscordRelayEnabled() { return false; }
bool SendDiscordRelayFromConfig(const char*) { return false; }

namespace net {
bool init() { return true; }
void shutdown() {}
void restart() {}
DWORD getAddress() { return 0; }
}  // namespace net

namespace {

// The host's name and the first IPv4 address it resolves to.
bool LookUpHostAddress(DWORD* address) {
  char name[256] = {};
  // The zeroed buffer takes at most 255 bytes, so the name stays terminated even when gethostname
  // truncates it; an empty name counts as failure.
  if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == 0) return false;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return false;
  bool found = false;
  // Stops at the first IPv4 entry, and later addresses are ignored; the list is freed whether or
  // not one was found.
  for (const addrinfo* ai = result; ai && !found; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || !ai->ai_addr) continue;
    sockaddr_in in;
    std::memcpy(&in, ai->ai_addr, sizeof(in));
    // s_addr is in network order: its first octet is the lowest byte in memory, as the
    // console's record keeps it.
    *address = static_cast<DWORD>(in.sin_addr.s_addr);
    found = true;
  }
  freeaddrinfo(result);
  return found;
}

HostAddressLookup& AddressLookup() {
  // Built on first use, so the default lookup is there before any caller or test reaches it.
  static HostAddressLookup s_lookup = LookUpHostAddress;
  return s_lookup;
}

char* CopyNarrow(char* szOut, const char* szIn, int cchMax) {
  if (!szOut || cchMax <= 0) return szOut;
  // A null source copies as empty text, leaving szOut as cchMax NULs.
  std::strncpy(szOut, szIn ? szIn : "", static_cast<size_t>(cchMax));
  return szOut;
}

}  // namespace

void SetHostAddressLookupForTest(HostAddressLookup lookup) {
  // An empty function is replaced by LookUpHostAddress, so the stored lookup is not left empty,
  // which would throw when XNetGetConfigStatus calls it.
  AddressLookup() = lookup ? std::move(lookup) : HostAddressLookup(LookUpHostAddress);
}

DWORD XNetGetConfigStatus(XNADDR* pxna) {
  if (!pxna) return 0;
  std::memset(pxna, 0, sizeof(*pxna));
  DWORD address = 0;
  // A failed lookup or a 0 address falls back to loopback: a host that resolves only to IPv6 gets
  // 0x0100007F, that is 127.0.0.1.
  if (!AddressLookup()(&address) || address == 0) address = XNET_LOOPBACK_ADDRESS;
  pxna->ina = address;
  return 0;
}

HRESULT XGWriteSurfaceToFile(IDirect3DSurface8*, const char*) { return 0; }


char* Ansi(char* szOut, const char* szIn, int cchMax) { return CopyNarrow(szOut, szIn, cchMax); }
char* Unicode(char* szOut, const char* szIn, int cchMax) { return CopyNarrow(szOut, szIn, cchMax); }

// ---- Executable descriptor ----

CXBExecutable::CXBExecutable()
    : m_szFileName{},
      m_ulTitleId(0),
      m_ulMediaFlag(0),
      m_ulGameRegion(0),
      m_szInternalName{},
      m_szTitleName{},
      m_pTitleImageTexture(nullptr),
      m_XBEInfo{},
      m_iHeaderSize(0),
      m_pHeader(nullptr),
      m_iImageSize(0),
      m_pImage(nullptr),
      m_szBuffer{} {}

int CXBExecutable::ReadFile(const char* szPath) {
  if (!szPath) return 0;
  // strnlen caps the copy at 1024 bytes, leaving room for the terminator in the 1025-byte field.
  const size_t cchPath = strnlen(szPath, sizeof(m_szFileName) - 1);
  std::memcpy(m_szFileName, szPath, cchPath);
  m_szFileName[cchPath] = 0;

  const std::string hostPath = XboxFS_TranslatePath(m_szFileName);
  platform::FileInfo info;
  // An executable on disk is not parsed: its title ID stays 0.
  if (!hostPath.empty() && platform::Stat(hostPath, &info) && !info.isDirectory) return 0;

  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return 0;
  // The folder part is matched, e.g. ".../games/Demo" from ".../games/Demo/default.xbe"; the file
  // name itself is not checked, and a negative index means no game.
  const int nGame = VGames_MatchFolder(hostPath.substr(0, slash).c_str());
  if (nGame < 0) return 0;
  const VirtualGame& game = g_vgames.games[nGame];
  const size_t cchInternal = strnlen(game.name, sizeof(m_szInternalName) - 1);
  std::memcpy(m_szInternalName, game.name, cchInternal);
  m_szInternalName[cchInternal] = 0;
  const size_t cchTitle = strnlen(game.name, sizeof(m_szTitleName) - 1);
  std::memcpy(m_szTitleName, game.name, cchTitle);
  m_szTitleName[cchTitle] = 0;
  // The title ID text is read as hex, so "1A2B3C4D" gives 0x1A2B3C4D; an empty text leaves 0.
  if (game.titleID[0] != 0) m_ulTitleId = static_cast<DWORD>(std::strtoul(game.titleID, nullptr, 16));
  std::memcpy(m_XBEInfo.magic, "XBEH", 4);
  return 0;
}
