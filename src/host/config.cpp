/*
 * Answers the script class Config. The function table binds each script method name, by
 * stringizing, to a member with a matching signature, and most members return fixed values or
 * ignore their argument. File and title lookups run through ConfigFileExists: it maps a console
 * device path to its drive, translates it onto the virtual drive and stats the host file, then
 * tries the title's shortcut and then the game library. ConfigTitleIdOf reads a folder's
 * default.xbe for GetXBETitleID. Launch data, daylight saving, the host address and the network
 * calls come from program globals, the C library and the net layer.
 */
#include "host/config.h"

#include "base/debug.h"
#include "content/virtual_games.h"
#include "content/xboxfs.h"
#include "host/dashapp.h"
#include "host/dashinit.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "script/string_object.h"
#include "script/title_launch.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>

// Registers the class under the name "Config" with its size, factory and parent class.
CNodeClass CConfig::classCConfig("Config", sizeof(CConfig), &CConfig::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                 nullptr);

// The script name is the method's own name. The sig_ tag follows the member's return type and
// parameters: int, void or str (a string object) for the return, then _int or _sz for an int or
// string argument.
#define CONFIG_METHOD(method, sig) FND_ENTRY(CConfig, method, sig, #method)

const FND CConfig::c_rgfnd[] = {
    CONFIG_METHOD(GetLanguage, sig_int),
    CONFIG_METHOD(SetLanguage, sig_void_int),
    CONFIG_METHOD(GetGamePCFlags, sig_int),
    CONFIG_METHOD(GetMoviePCFlags, sig_int),
    CONFIG_METHOD(SetGamePCFlags, sig_void_int),
    CONFIG_METHOD(SetMoviePCFlags, sig_void_int),
    CONFIG_METHOD(GetLaunchReason, sig_str),
    CONFIG_METHOD(GetLaunchContext, sig_int),
    CONFIG_METHOD(GetLaunchParameter1, sig_int),
    CONFIG_METHOD(GetLaunchParameter2, sig_int),
    CONFIG_METHOD(CanDriveBeCleanup, sig_int_int),
    CONFIG_METHOD(BackToLauncher, sig_void),
    CONFIG_METHOD(PowerCycle, sig_void),
    CONFIG_METHOD(XBOXReset, sig_void),
    CONFIG_METHOD(Reset, sig_void),
    CONFIG_METHOD(PowerOff, sig_void),
    CONFIG_METHOD(GetInternalTemp, sig_int),
    CONFIG_METHOD(GetFanSpeed, sig_int),
    CONFIG_METHOD(GetCPUTemp, sig_int),
    CONFIG_METHOD(SetLED, sig_void_int),
    CONFIG_METHOD(SetFanSpeed, sig_void_int),
    CONFIG_METHOD(Get480Support, sig_int),
    CONFIG_METHOD(Get720Support, sig_int),
    CONFIG_METHOD(Get1080Support, sig_int),
    CONFIG_METHOD(GetPAL60Support, sig_int),
    CONFIG_METHOD(Set480Support, sig_void_int),
    CONFIG_METHOD(Set720Support, sig_void_int),
    CONFIG_METHOD(Set1080Support, sig_void_int),
    CONFIG_METHOD(SetPAL60Support, sig_void_int),
    CONFIG_METHOD(GetAVPackType, sig_str),
    CONFIG_METHOD(GetAVRegion, sig_str),
    CONFIG_METHOD(GetGameRegion, sig_str),
    CONFIG_METHOD(GetAutoOff, sig_int),
    CONFIG_METHOD(GetVideoMode, sig_int),
    CONFIG_METHOD(SetAutoOff, sig_void_int),
    CONFIG_METHOD(SetVideoMode, sig_void_int),
    CONFIG_METHOD(ApplySkin, sig_void),
    CONFIG_METHOD(GetAudioMode, sig_int),
    CONFIG_METHOD(SetAudioMode, sig_void_int),
    CONFIG_METHOD(GetDolbyDigitalSupport, sig_int),
    CONFIG_METHOD(GetDTSSupport, sig_int),
    CONFIG_METHOD(SetDolbyDigitalSupport, sig_void_int),
    CONFIG_METHOD(SetDTSSupport, sig_void_int),
    CONFIG_METHOD(CheckParentPassword, sig_int_sz),
    CONFIG_METHOD(SetParentPassword, sig_void_sz),
    CONFIG_METHOD(GetTimeZone, sig_int),
    CONFIG_METHOD(SetTimeZone, sig_void_int),
    CONFIG_METHOD(GetDSTAllowed, sig_int),
    CONFIG_METHOD(GetDST, sig_int),
    CONFIG_METHOD(SetDST, sig_void_int),
    CONFIG_METHOD(ForceSetLanguage, sig_int),
    CONFIG_METHOD(ForceSetTimeZone, sig_int),
    CONFIG_METHOD(ForceSetClock, sig_int),
    CONFIG_METHOD(GetRecoveryKey, sig_str),
    CONFIG_METHOD(GetROMVersion, sig_str),
    CONFIG_METHOD(GetZaradVersion, sig_str),
    CONFIG_METHOD(GetXboxIP, sig_str),
    CONFIG_METHOD(GetEncoder, sig_str),
    CONFIG_METHOD(GetXBOXVersion, sig_str),
    CONFIG_METHOD(GetMODCHIPVersion, sig_str),
    CONFIG_METHOD(GetXBETitleID, sig_str_sz),
    CONFIG_METHOD(NetworkStartup, sig_void),
    CONFIG_METHOD(NetworkReboot, sig_void),
    CONFIG_METHOD(NetworkShutdown, sig_void),
    CONFIG_METHOD(NtFileExists, sig_int_sz),
    CONFIG_METHOD(FileExists, sig_int_sz),
    CONFIG_METHOD(GetLiveToday, sig_int),
    CONFIG_METHOD(SetLiveToday, sig_void_int),
    CONFIG_METHOD(GetAcceptedLegalInfo, sig_int),
    CONFIG_METHOD(SetAcceptedLegalInfo, sig_void_int),
    CONFIG_METHOD(BackToLauncher2, sig_void),
    CONFIG_METHOD(GoToXOnlineDash, sig_void),
    CONFIG_METHOD(GetFontVersion, sig_int),
    CONFIG_METHOD(ToggleNoisyCamera, sig_void),
    CONFIG_METHOD(GetEthernetLinkStatus, sig_int),
    FND_END,
};

#undef CONFIG_METHOD

namespace {

// Paths are cut to the console's path size before they are looked at.
constexpr size_t kMaxPath = 260;

// The three spellings of a title's executable a path is searched for.
constexpr const char* kExecutableNames[] = {"default.xbe", "Default.xbe", "DEFAULT.XBE"};

// Only the first kHardDiskPrefixCount device prefixes are tried, each matched case-insensitively.
// The first match has its device part replaced by its drive, and any other path comes back
// unchanged.
std::string MapDevicePath(const std::string& path) {
  // The hard-disk partitions only; the rest of the path keeps its leading backslash.
  for (int i = 0; i < kHardDiskPrefixCount; ++i) {
    const ConsoleDevicePrefix& prefix = g_rgDevicePrefixes[i];
    const size_t cch = std::strlen(prefix.szDevice);
    if (path.size() >= cch && strncasecmp(path.c_str(), prefix.szDevice, cch) == 0)
      return prefix.szDrive + path.substr(cch);
  }
  return path;
}

// The host path of a console path on the virtual drive, or empty when it is refused. Paths
// without a drive are the dashboard drive's, never host paths.
std::string HostPathOf(const std::string& path) {
  std::string host;
  if (!XboxFS_Translate(path.c_str(), &host)) return std::string();
  return host;
}

// The empty string answers false without a stat, so a refused translation counts as missing.
bool HostFileExists(const std::string& hostPath) {
  platform::FileInfo info;
  return !hostPath.empty() && platform::Stat(hostPath, &info) && info.exists;
}

CStrObject* NewString(const char* sz) { return new CStrObject(sz); }

// Power and launcher requests only leave this line on the debugger output.
void NoOpLine(const char* szLine) { diag::WriteDebugger(szLine); }

}  // namespace

int ConfigFileExists(const char* szPath) {
  // A null path answers 0. The path is cut at 260 characters before any lookup.
  if (!szPath) return 0;
  const std::string path = MapDevicePath(std::string(szPath, strnlen(szPath, kMaxPath)));
  const std::string host = HostPathOf(path);
  if (HostFileExists(host)) return 1;

  // Only the first spelling found in the path is tried. That name and everything after it are
  // replaced by default.qorshortcut, so "\T\default.xbe" looks for "\T\default.qorshortcut". find
  // is case-sensitive, which is why three spellings are listed.
  for (const char* szName : kExecutableNames) {
    const size_t at = path.find(szName);
    if (at == std::string::npos) continue;
    if (HostFileExists(HostPathOf(path.substr(0, at) + "default.qorshortcut"))) return 1;
    break;
  }

  // As a last resort, the host path's folder (everything before the last '/') is matched against
  // the game library. A refused translation leaves an empty host path with no slash, which answers
  // 0.
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return 0;
  return VGames_MatchFolder(host.substr(0, slash).c_str()) >= 0 ? 1 : 0;
}

std::string ConfigTitleIdOf(const char* szFolder) {
  // The folder gets "\default.xbe" appended in a 1100-byte buffer and is truncated if longer. The
  // ID is whatever m_ulTitleId holds after ReadFile, printed as eight upper-case hex digits:
  // 0x1234 gives "00001234".
  char szPath[1100];
  std::snprintf(szPath, sizeof(szPath), "%s\\default.xbe", szFolder ? szFolder : "");
  CXBExecutable xbe;
  xbe.ReadFile(szPath);
  char szId[16];
  std::snprintf(szId, sizeof(szId), "%08X", static_cast<unsigned>(xbe.m_ulTitleId));
  return szId;
}

CConfig::CConfig() = default;
CConfig::~CConfig() = default;

CObject* CConfig::CreateNode() { return new CConfig; }

// From here most getters return constants and the matching setters discard their argument, so a
// script that reads back a value it set sees the constant.
int CConfig::GetLanguage() { return 1; }
void CConfig::SetLanguage(int) {}
int CConfig::GetGamePCFlags() { return 0; }
int CConfig::GetMoviePCFlags() { return 0; }
void CConfig::SetGamePCFlags(int) {}
void CConfig::SetMoviePCFlags(int) {}
CStrObject* CConfig::GetLaunchReason() { return NewString(""); }
// The three launch values are 0 unless g_bHasLaunchData is set.
int CConfig::GetLaunchContext() { return g_bHasLaunchData ? static_cast<int>(g_dwLaunchContext) : 0; }
int CConfig::GetLaunchParameter1() { return g_bHasLaunchData ? static_cast<int>(g_dwLaunchParameter1) : 0; }
int CConfig::GetLaunchParameter2() { return g_bHasLaunchData ? static_cast<int>(g_dwLaunchParameter2) : 0; }

int CConfig::CanDriveBeCleanup(int nDrive) {
  // Lower-case letters are folded to upper case. Drives H through O, T and U answer 1 and every
  // other value answers 0: 'h' gives 1, 'C' gives 0.
  const int ch = (nDrive >= 'a' && nDrive <= 'z') ? nDrive - 'a' + 'A' : nDrive;
  return ((ch >= 'H' && ch <= 'O') || ch == 'T' || ch == 'U') ? 1 : 0;
}

void CConfig::BackToLauncher() { NoOpLine("[Config] BackToLauncher() - no-op on desktop\n"); }
void CConfig::PowerCycle() { NoOpLine("[Config] PowerCycle() - no-op on desktop\n"); }
void CConfig::XBOXReset() { NoOpLine("[Config] XBOXReset() - no-op on desktop\n"); }
void CConfig::Reset() { NoOpLine("[Config] Reset() - no-op on desktop\n"); }
void CConfig::PowerOff() { NoOpLine("[Config] PowerOff() - no-op on desktop\n"); }
int CConfig::GetInternalTemp() { return 0; }
int CConfig::GetFanSpeed() { return 0; }
int CConfig::GetCPUTemp() { return 0; }
void CConfig::SetLED(int) {}
void CConfig::SetFanSpeed(int) {}
int CConfig::Get480Support() { return 1; }
int CConfig::Get720Support() { return 1; }
int CConfig::Get1080Support() { return 1; }
int CConfig::GetPAL60Support() { return 0; }
void CConfig::Set480Support(int) {}
void CConfig::Set720Support(int) {}
void CConfig::Set1080Support(int) {}
void CConfig::SetPAL60Support(int) {}
CStrObject* CConfig::GetAVPackType() { return NewString("HDTV"); }
CStrObject* CConfig::GetAVRegion() { return NewString("NTSC_M"); }
CStrObject* CConfig::GetGameRegion() { return NewString("NA"); }
int CConfig::GetAutoOff() { return 0; }
int CConfig::GetVideoMode() { return 0; }
void CConfig::SetAutoOff(int) {}
void CConfig::SetVideoMode(int) {}
// Reloads the skin immediately.
void CConfig::ApplySkin() { ReloadSkin(); }
int CConfig::GetAudioMode() { return 1; }
void CConfig::SetAudioMode(int) {}
int CConfig::GetDolbyDigitalSupport() { return 0; }
int CConfig::GetDTSSupport() { return 0; }
void CConfig::SetDolbyDigitalSupport(int) {}
void CConfig::SetDTSSupport(int) {}
// No passcode can be set on this system, so there is nothing to compare.
int CConfig::CheckParentPassword(const char*) { return 1; }
void CConfig::SetParentPassword(const char*) {}
int CConfig::GetTimeZone() { return 11; }
void CConfig::SetTimeZone(int) {}
int CConfig::GetDSTAllowed() { return 1; }

// Reports whether daylight saving is in force now in the host's local time. A failed conversion,
// or a negative (unknown) tm_isdst, answers 0.
int CConfig::GetDST() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  if (!localtime_r(&now, &local)) return 0;
  return local.tm_isdst > 0 ? 1 : 0;
}

void CConfig::SetDST(int) {}
int CConfig::ForceSetLanguage() { return 0; }
int CConfig::ForceSetTimeZone() { return 0; }
int CConfig::ForceSetClock() { return 0; }
CStrObject* CConfig::GetRecoveryKey() { return NewString("N/A"); }
CStrObject* CConfig::GetROMVersion() { return NewString("1.00.5838.01"); }
CStrObject* CConfig::GetZaradVersion() { return NewString("1.00.5960.01"); }

// Returns the host address as filled in by XNetGetConfigStatus, written as text into 32 bytes.
CStrObject* CConfig::GetXboxIP() {
  XNADDR xna;
  XNetGetConfigStatus(&xna);
  char sz[32];
  XNetInAddrToString(xna.ina, sz, sizeof(sz));
  return NewString(sz);
}

CStrObject* CConfig::GetEncoder() { return NewString("N/A (Desktop)"); }
CStrObject* CConfig::GetXBOXVersion() { return NewString("Desktop"); }
CStrObject* CConfig::GetMODCHIPVersion() { return NewString("N/A (Desktop)"); }
// Goes through ConfigTitleIdOf; a null folder reads "\default.xbe".
CStrObject* CConfig::GetXBETitleID(const char* szFolder) { return NewString(ConfigTitleIdOf(szFolder).c_str()); }
// Network start, restart and shutdown go straight to the net layer.
void CConfig::NetworkStartup() { net::init(); }
void CConfig::NetworkReboot() { net::restart(); }
void CConfig::NetworkShutdown() { net::shutdown(); }
// Both existence checks share ConfigFileExists, so device paths and plain paths are handled alike.
int CConfig::NtFileExists(const char* szPath) { return ConfigFileExists(szPath); }
int CConfig::FileExists(const char* szPath) { return ConfigFileExists(szPath); }
int CConfig::GetLiveToday() { return 0; }
// Only traces the value, so GetLiveToday still answers 0.
void CConfig::SetLiveToday(int n) { Trace("[Config] SetLiveToday(%d) called (stubbed)\n", n); }
int CConfig::GetAcceptedLegalInfo() { return 1; }
void CConfig::SetAcceptedLegalInfo(int) {}
void CConfig::BackToLauncher2() { NoOpLine("[Config] BackToLauncher2() - no-op on desktop\n"); }
void CConfig::GoToXOnlineDash() {}
int CConfig::GetFontVersion() { return 0; }
void CConfig::ToggleNoisyCamera() { NoOpLine("[Config] ToggleNoisyCamera() toggled\n"); }
int CConfig::GetEthernetLinkStatus() { return 1; }
