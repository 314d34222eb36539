// Console services a desktop does not have, answered with fixed values so the dashboard's
// screens open and run unchanged: the memory units ("MemoryMonitor"), a launcher
// ("CorvaneLauncher"), the hard disk's file operations ("HardDrive"), the copy target picker
// ("CopyDestination"), the recovery routine ("Recovery"), the online service and its accounts
// ("XboxLive", "LiveAccounts"). None of them touches a file, a device or the network; their
// properties only keep what scripts assign (except MemoryMonitor's curDevUnit, which the
// selection methods set to 8, the hard disk, the only storage device there is).
//
// desktop_nodes.cpp also registers every desktop service class, these and the audio, music,
// disc, DVD and saved-game nodes, in one fixed order.
#pragma once

#include "script/native.h"
#include "script/node_base.h"

// A forward declaration is enough, because the header only returns pointers to string objects.
class CStrObject;

// The device unit of the hard disk.
constexpr int kHardDiskUnit = 8;

// Reports one device, unit 8: HaveDevice is true only for 8, both slot queries are false, and
// every selection method moves the current unit back to 8.
class CMemoryMonitor : public CCorvaneNode {
 public:
  // The engine looks up properties, functions and the class record through these three overrides;
  // each returns a static member defined in desktop_nodes.cpp.
  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCMemoryMonitor; }

  void selectUp() { m_curDevUnit = kHardDiskUnit; }
  void selectDown() { m_curDevUnit = kHardDiskUnit; }
  void selectLeft() { m_curDevUnit = kHardDiskUnit; }
  void selectRight() { m_curDevUnit = kHardDiskUnit; }
  // Defined in the .cpp: sets and returns unit 8 whatever is asked.
  int selectDevUnit(int nUnit);
  CStrObject* FormatDeviceName(int nUnit);
  CStrObject* FormatTotalBlocks();
  CStrObject* FormatFreeBlocks(int nUnit);
  CStrObject* FormatFreeSlots(int nUnit);
  // Both counts ignore the unit and match the "50000+" texts.
  int GetTotalFreeBlocks(int) { return 50000; }
  int GetTotalFreeSlots(int) { return 50000; }
  // For example, HaveDevice(8) returns 1 and HaveDevice(0) returns 0.
  int HaveDevice(int nUnit) { return nUnit == kHardDiskUnit ? 1 : 0; }
  int HaveDeviceTop(int) { return 0; }
  int HaveDeviceBottom(int) { return 0; }
  // 1.0 means all of the space is free.
  float GetFreeTotalRatio(int) { return 1.0f; }
  // Renaming and formatting are accepted but change nothing.
  void SetMUName(int, const char*) {}
  void FormatMemoryUnit(int) {}

  static CObject* CreateNode();
  static CNodeClass classCMemoryMonitor;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  // Starts at the hard disk, so a screen that reads it before any selection already sees unit 8.
  int m_curDevUnit = kHardDiskUnit;
  // These three fields are exposed to scripts through the property table; no code shown reads
  // them.
  int m_invalidDevUnit = 0;
  bool m_blockInsertion = false;
  bool m_enumerationOn = false;
};

class CCorvaneLauncher : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCCorvaneLauncher; }

  // The path is ignored, so nothing starts.
  void Launch(const char*) {}

  static CObject* CreateNode();
  static CNodeClass classCCorvaneLauncher;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];
};

class CHardDrive : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCHardDrive; }

  // Space, sizes and existence all come back as 0, so every path looks absent and the disk looks
  // empty.
  int GetFreeSpace(const char*) { return 0; }
  int GetTotalSpace(const char*) { return 0; }
  int ConvertMBToGB(int) { return 0; }
  int FileExists(const char*) { return 0; }
  int GetThisFileSize(const char*) { return 0; }
  void MoveThisFile(const char*, const char*) {}
  void MoveThisDirectory(const char*, const char*) {}
  // Returns 0 without deleting anything.
  int DeleteThisFile(const char*) { return 0; }
  int DeleteThisDirectory(const char*) { return 0; }
  void CopyThisFile(const char*, const char*) {}
  void CopyThisDirectory(const char*, const char*) {}
  void RenameThisFile(const char*, const char*) {}
  void RenameThisDirectory(const char*, const char*) {}
  int CreateThisDirectory(const char*) { return 0; }
  int RemoveThisDirectory(const char*) { return 0; }
  int CopyGame(const char*) { return 0; }
  // These progress getters ignore m_BytesToCopy and m_BytesCopied and always return 0, even when a
  // script has set those properties.
  int GetBytesToCopy() { return 0; }
  int GetBytesCopied() { return 0; }

  static CObject* CreateNode();
  static CNodeClass classCHardDrive;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  // Progress counters that scripts can read and write as properties; no method here changes them.
  int m_BytesToCopy = 0;
  int m_BytesCopied = 0;
  int m_FilesToCopy = 0;
  int m_FilesCopied = 0;
};

class CCopyDestination : public CCorvaneNode {
 public:
  // Releases the node references that scripts stored in the pt_node fields.
  ~CCopyDestination() override;
  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCCopyDestination; }

  void selectUp() {}
  void selectDown() {}

  static CObject* CreateNode();
  static CNodeClass classCCopyDestination;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  // Each node pointer is set through the property table and released by the destructor when
  // non-null.
  CObject* m_pod = nullptr;
  CObject* m_panelMU = nullptr;
  CObject* m_panelMUHilite = nullptr;
  CObject* m_panelText = nullptr;
  CObject* m_panelTextHilite = nullptr;
  CObject* m_console = nullptr;
  CObject* m_memoryUnit = nullptr;
  // Plain script-set values; neither selection method moves them.
  int m_curDevUnit = 0;
  int m_selDevUnit = 0;
  int m_sourceDevUnit = 0;
  float m_spacing = 0;
  bool m_isActive = false;
  int m_select = 0;
};

class CRecovery : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCRecovery; }

  void StartRecovery() {}
  void FinishRecovery() {}

  static CObject* CreateNode();
  static CNodeClass classCRecovery;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  // Stays at 0 unless a script assigns recoveryProgress, since both recovery methods are empty.
  float m_recoveryProgress = 0;
};

class CXboxLive : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCXboxLive; }

  CStrObject* GetGamertag();
  CStrObject* GetXUID();
  CStrObject* GetDomain();
  CStrObject* GetRealm();
  // 0, so no account ever counts as verified.
  int IsVerified() { return 0; }

  static CObject* CreateNode();
  static CNodeClass classCXboxLive;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];
};

class CLiveAccounts : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCLiveAccounts; }

  // Zero accounts in memory and on disk, which leaves any account list empty.
  int GetNumberOfAccounts() { return 0; }
  int GetNumAccountsOnHD() { return 0; }
  CStrObject* GetAccountName(int nIndex);
  void Refresh() {}
  CStrObject* GetMessageOfTheDayText();
  void ShowIcon(int) {}
  void ClearMOTDCache() {}
  void ClearLastLogonUser() {}
  // Logon leaves bLogon, fLogOnSuccess and fLogOnInProgress as they were, so a script waiting for
  // success sees false.
  void Logon(int, const char*) {}
  void Logoff() {}
  int IsPasswordVerified() { return 0; }
  int IsBackFromEntryPoint() { return 0; }
  void PersistUser(int) {}
  int IsVoiceAllowed() { return 0; }
  CStrObject* GetGameInvites();
  CStrObject* GetFriendInvites();
  CStrObject* GetNumberOfFriendsOnline();
  void LaunchEntryPoint(int, int, const char*) {}

  static CObject* CreateNode();
  static CNodeClass classCLiveAccounts;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  // Logon state that scripts read and write as properties; none of the account methods changes it.
  bool m_bLogon = false;
  bool m_fLogOnSuccess = false;
  bool m_fLogOnInProgress = false;
  int m_nCurrentIndex = 0;
};
