// Script class "Config": how the dashboard scripts ask the console about its configuration and
// hardware. On the desktop nearly every answer is fixed so the scripts run unchanged; a few come
// from the host (daylight saving now, the host's address, whether a title or file exists on the
// virtual drive or in the game library) and ApplySkin reloads the skin. Power and reset
// requests only write a "[Config] ... - no-op on desktop" line to the debugger output.
#pragma once

#include "host/console_services.h"
#include "script/native.h"
#include "script/node_base.h"

#include <string>

class CStrObject;

class CConfig : public CCorvaneNode {
 public:
  CConfig();
  ~CConfig() override;

  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCConfig; }

  int GetLanguage();
  void SetLanguage(int n);
  int GetGamePCFlags();
  int GetMoviePCFlags();
  void SetGamePCFlags(int n);
  void SetMoviePCFlags(int n);
  CStrObject* GetLaunchReason();
  int GetLaunchContext();
  int GetLaunchParameter1();
  int GetLaunchParameter2();
  int CanDriveBeCleanup(int nDrive);
  void BackToLauncher();
  void PowerCycle();
  void XBOXReset();
  void Reset();
  void PowerOff();
  int GetInternalTemp();
  int GetFanSpeed();
  int GetCPUTemp();
  void SetLED(int n);
  void SetFanSpeed(int n);
  int Get480Support();
  int Get720Support();
  int Get1080Support();
  int GetPAL60Support();
  void Set480Support(int n);
  void Set720Support(int n);
  void Set1080Support(int n);
  void SetPAL60Support(int n);
  CStrObject* GetAVPackType();
  CStrObject* GetAVRegion();
  CStrObject* GetGameRegion();
  int GetAutoOff();
  int GetVideoMode();
  void SetAutoOff(int n);
  void SetVideoMode(int n);
  void ApplySkin();
  int GetAudioMode();
  void SetAudioMode(int n);
  int GetDolbyDigitalSupport();
  int GetDTSSupport();
  void SetDolbyDigitalSupport(int n);
  void SetDTSSupport(int n);
  int CheckParentPassword(const char* szPassword);
  void SetParentPassword(const char* szPassword);
  int GetTimeZone();
  void SetTimeZone(int n);
  int GetDSTAllowed();
  int GetDST();
  void SetDST(int n);
  int ForceSetLanguage();
  int ForceSetTimeZone();
  int ForceSetClock();
  CStrObject* GetRecoveryKey();
  CStrObject* GetROMVersion();
  CStrObject* GetZaradVersion();
  CStrObject* GetXboxIP();
  CStrObject* GetEncoder();
  CStrObject* GetXBOXVersion();
  CStrObject* GetMODCHIPVersion();
  CStrObject* GetXBETitleID(const char* szFolder);
  void NetworkStartup();
  void NetworkReboot();
  void NetworkShutdown();
  int NtFileExists(const char* szPath);
  int FileExists(const char* szPath);
  int GetLiveToday();
  void SetLiveToday(int n);
  int GetAcceptedLegalInfo();
  void SetAcceptedLegalInfo(int n);
  void BackToLauncher2();
  void GoToXOnlineDash();
  int GetFontVersion();
  void ToggleNoisyCamera();
  int GetEthernetLinkStatus();

  static CObject* CreateNode();
  static CNodeClass classCConfig;
  static const FND c_rgfnd[];

  CXBExecutable theXBE;
};

// Whether a title or file exists: a console device path ("\Device\Harddisk0\Partition1\...")
// is read as its drive; the path is looked up on the virtual drive, then as the title's launch
// shortcut "default.qorshortcut" in place of its "default.xbe", then as a folder of the game
// library. 1 or 0.
int ConfigFileExists(const char* szPath);
// The title ID of a folder's "default.xbe" as "%08X": a virtual game's ID, 0 for anything else.
std::string ConfigTitleIdOf(const char* szFolder);
