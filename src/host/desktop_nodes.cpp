/*
 * Defines the script-facing tables and the out-of-line methods of the desktop service nodes, then
 * builds the node class record for every desktop service. Each class pairs a property table (PRD),
 * which maps member fields to script property names and types, with a function table (FND), which
 * maps member functions to script names and call signatures; the virtual GetPropMap and
 * GetFunctionMap in the header return these two arrays. Methods that answer with text build their
 * result through NewString. The CNodeClass records at the end tie each script class name to its
 * size, its CreateNode factory, its parent class record and its property table.
 */
#include "host/desktop_nodes.h"

#include "host/audio_clip.h"
#include "host/audio_visualizer.h"
#include "host/disc_drive.h"
#include "host/music_collection.h"
#include "host/saved_game_grid.h"
#include "script/string_object.h"

namespace {

// Allocates a new string object on every call, so no two results share one object; this file keeps
// no pointer to what it returns.
CStrObject* NewString(const char* sz) { return new CStrObject(sz); }

// Used for every block and slot count shown as text; its number matches the 50000 that
// GetTotalFreeBlocks and GetTotalFreeSlots return as integers.
constexpr char kPlentyOfBlocks[] = "50000+";

}  // namespace

// ---- MemoryMonitor ----

const PRD CMemoryMonitor::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "MemoryMonitor"),
    PRD_ENTRY(CMemoryMonitor, m_curDevUnit, pt_integer, "curDevUnit"),
    PRD_ENTRY(CMemoryMonitor, m_invalidDevUnit, pt_integer, "invalidDevUnit"),
    PRD_ENTRY(CMemoryMonitor, m_blockInsertion, pt_boolean, "blockInsertion"),
    PRD_ENTRY(CMemoryMonitor, m_enumerationOn, pt_boolean, "enumerationOn"),
    PRD_END,
};

// #method turns the method's identifier into the name string beside it, so the script-visible name
// always equals the C++ name; the #undef after the table keeps the macro from leaking into later
// code.
#define MM_METHOD(method, sig) FND_ENTRY(CMemoryMonitor, method, sig, #method)
// Each signature tag matches its method's C++ types, return type first: FormatDeviceName(int)
// returns a string and is listed as sig_str_int. Changing a method's parameters or return type
// means changing its tag as well.
const FND CMemoryMonitor::c_rgfnd[] = {
    MM_METHOD(selectUp, sig_void),
    MM_METHOD(selectDown, sig_void),
    MM_METHOD(selectLeft, sig_void),
    MM_METHOD(selectRight, sig_void),
    MM_METHOD(selectDevUnit, sig_int_int),
    MM_METHOD(FormatDeviceName, sig_str_int),
    MM_METHOD(FormatTotalBlocks, sig_str),
    MM_METHOD(FormatFreeBlocks, sig_str_int),
    MM_METHOD(FormatFreeSlots, sig_str_int),
    MM_METHOD(GetTotalFreeBlocks, sig_int_int),
    MM_METHOD(GetTotalFreeSlots, sig_int_int),
    MM_METHOD(HaveDevice, sig_int_int),
    MM_METHOD(HaveDeviceTop, sig_int_int),
    MM_METHOD(HaveDeviceBottom, sig_int_int),
    MM_METHOD(GetFreeTotalRatio, sig_num_int),
    MM_METHOD(SetMUName, sig_void_int_sz),
    MM_METHOD(FormatMemoryUnit, sig_void_int),
    FND_END,
};
#undef MM_METHOD

// The factory handed to the class record below; every new node starts with the field defaults
// written in the header.
CObject* CMemoryMonitor::CreateNode() { return new CMemoryMonitor; }

// The requested unit is ignored: any argument sets the current unit to 8 and returns 8, so a
// script asking for a memory unit ends up on the hard disk.
int CMemoryMonitor::selectDevUnit(int) {
  m_curDevUnit = kHardDiskUnit;
  return kHardDiskUnit;
}
// Returns the same name for every unit number, because the hard disk is the only device the
// monitor reports.
CStrObject* CMemoryMonitor::FormatDeviceName(int) { return NewString("Xbox Hard Disk"); }
// These three text counts never change, whichever unit is asked for.
CStrObject* CMemoryMonitor::FormatTotalBlocks() { return NewString(kPlentyOfBlocks); }
CStrObject* CMemoryMonitor::FormatFreeBlocks(int) { return NewString(kPlentyOfBlocks); }
CStrObject* CMemoryMonitor::FormatFreeSlots(int) { return NewString(kPlentyOfBlocks); }

// ---- CorvaneLauncher ----

const PRD CCorvaneLauncher::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "CorvaneLauncher"),
    PRD_END,
};
// The launcher exposes only Launch; its property table holds just the header entry, so scripts see
// no properties of its own.
const FND CCorvaneLauncher::c_rgfnd[] = {
    FND_ENTRY(CCorvaneLauncher, Launch, sig_void_sz, "Launch"),
    FND_END,
};
CObject* CCorvaneLauncher::CreateNode() { return new CCorvaneLauncher; }

// ---- HardDrive ----

const PRD CHardDrive::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "HardDrive"),
    PRD_ENTRY(CHardDrive, m_BytesToCopy, pt_integer, "BytesToCopy"),
    PRD_ENTRY(CHardDrive, m_BytesCopied, pt_integer, "BytesCopied"),
    PRD_ENTRY(CHardDrive, m_FilesToCopy, pt_integer, "FilesToCopy"),
    PRD_ENTRY(CHardDrive, m_FilesCopied, pt_integer, "FilesCopied"),
    PRD_END,
};

// Same stringizing scheme as MM_METHOD, kept local to the hard drive table by the #undef after it.
#define HD_METHOD(method, sig) FND_ENTRY(CHardDrive, method, sig, #method)
// Every entry's method is an inline stub in the header that answers 0 or does nothing.
const FND CHardDrive::c_rgfnd[] = {
    HD_METHOD(GetFreeSpace, sig_int_sz),
    HD_METHOD(GetTotalSpace, sig_int_sz),
    HD_METHOD(ConvertMBToGB, sig_int_int),
    HD_METHOD(FileExists, sig_int_sz),
    HD_METHOD(GetThisFileSize, sig_int_sz),
    HD_METHOD(MoveThisFile, sig_void_sz_sz),
    HD_METHOD(MoveThisDirectory, sig_void_sz_sz),
    HD_METHOD(DeleteThisFile, sig_int_sz),
    HD_METHOD(DeleteThisDirectory, sig_int_sz),
    HD_METHOD(CopyThisFile, sig_void_sz_sz),
    HD_METHOD(CopyThisDirectory, sig_void_sz_sz),
    HD_METHOD(RenameThisFile, sig_void_sz_sz),
    HD_METHOD(RenameThisDirectory, sig_void_sz_sz),
    HD_METHOD(CreateThisDirectory, sig_int_sz),
    HD_METHOD(RemoveThisDirectory, sig_int_sz),
    HD_METHOD(CopyGame, sig_int_sz),
    HD_METHOD(GetBytesToCopy, sig_int),
    HD_METHOD(GetBytesCopied, sig_int),
    FND_END,
};
#undef HD_METHOD

CObject* CHardDrive::CreateNode() { return new CHardDrive; }

// ---- CopyDestination ----

const PRD CCopyDestination::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "CopyDestination"),
    PRD_ENTRY(CCopyDestination, m_pod, pt_node, "pod"),
    PRD_ENTRY(CCopyDestination, m_panelMU, pt_node, "panelMU"),
    PRD_ENTRY(CCopyDestination, m_panelMUHilite, pt_node, "panelMUHilite"),
    PRD_ENTRY(CCopyDestination, m_panelText, pt_node, "panelText"),
    PRD_ENTRY(CCopyDestination, m_panelTextHilite, pt_node, "panelTextHilite"),
    PRD_ENTRY(CCopyDestination, m_console, pt_node, "console"),
    PRD_ENTRY(CCopyDestination, m_memoryUnit, pt_node, "memoryUnit"),
    PRD_ENTRY(CCopyDestination, m_curDevUnit, pt_integer, "curDevUnit"),
    PRD_ENTRY(CCopyDestination, m_selDevUnit, pt_integer, "selDevUnit"),
    PRD_ENTRY(CCopyDestination, m_sourceDevUnit, pt_integer, "sourceDevUnit"),
    PRD_ENTRY(CCopyDestination, m_spacing, pt_number, "spacing"),
    PRD_ENTRY(CCopyDestination, m_isActive, pt_boolean, "isActive"),
    PRD_ENTRY(CCopyDestination, m_select, pt_integer, "select"),
    PRD_END,
};
// Both selection methods are callable from scripts but leave every field, including select and
// selDevUnit, as scripts last set it.
const FND CCopyDestination::c_rgfnd[] = {
    FND_ENTRY(CCopyDestination, selectUp, sig_void, "selectUp"),
    FND_ENTRY(CCopyDestination, selectDown, sig_void, "selectDown"),
    FND_END,
};
CObject* CCopyDestination::CreateNode() { return new CCopyDestination; }

// Each non-null node field gets one Release, so the object owns one reference for every node
// pointer it holds; a field that was never assigned stays null and is skipped.
CCopyDestination::~CCopyDestination() {
  // The braced list copies the seven pointer values when the loop starts, and Release is called
  // through each copy.
  for (CObject* pNode : {m_pod, m_panelMU, m_panelMUHilite, m_panelText, m_panelTextHilite, m_console, m_memoryUnit})
    if (pNode) pNode->Release();
}

// ---- Recovery ----

const PRD CRecovery::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Recovery"),
    PRD_ENTRY(CRecovery, m_recoveryProgress, pt_number, "recoveryProgress"),
    PRD_END,
};
// StartRecovery and FinishRecovery do nothing, so recoveryProgress changes only when a script
// assigns it.
const FND CRecovery::c_rgfnd[] = {
    FND_ENTRY(CRecovery, StartRecovery, sig_void, "StartRecovery"),
    FND_ENTRY(CRecovery, FinishRecovery, sig_void, "FinishRecovery"),
    FND_END,
};
CObject* CRecovery::CreateNode() { return new CRecovery; }

// ---- XboxLive ----

const PRD CXboxLive::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "XboxLive"),
    PRD_END,
};
// Every getter gives an empty or zero answer, so the service always appears signed out.
const FND CXboxLive::c_rgfnd[] = {
    FND_ENTRY(CXboxLive, GetGamertag, sig_str, "GetGamertag"),
    FND_ENTRY(CXboxLive, GetXUID, sig_str, "GetXUID"),
    FND_ENTRY(CXboxLive, GetDomain, sig_str, "GetDomain"),
    FND_ENTRY(CXboxLive, GetRealm, sig_str, "GetRealm"),
    FND_ENTRY(CXboxLive, IsVerified, sig_int, "IsVerified"),
    FND_END,
};
CObject* CXboxLive::CreateNode() { return new CXboxLive; }
// An empty string object rather than null, so scripts can always use the result as text.
CStrObject* CXboxLive::GetGamertag() { return NewString(""); }
CStrObject* CXboxLive::GetXUID() { return NewString(""); }
CStrObject* CXboxLive::GetDomain() { return NewString(""); }
CStrObject* CXboxLive::GetRealm() { return NewString(""); }

// ---- LiveAccounts ----

const PRD CLiveAccounts::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "LiveAccounts"),
    PRD_ENTRY(CLiveAccounts, m_bLogon, pt_boolean, "bLogon"),
    PRD_ENTRY(CLiveAccounts, m_fLogOnSuccess, pt_boolean, "fLogOnSuccess"),
    PRD_ENTRY(CLiveAccounts, m_fLogOnInProgress, pt_boolean, "fLogOnInProgress"),
    PRD_ENTRY(CLiveAccounts, m_nCurrentIndex, pt_integer, "nCurrentIndex"),
    PRD_END,
};

// Same stringizing scheme as MM_METHOD, limited to the accounts table.
#define LA_METHOD(method, sig) FND_ENTRY(CLiveAccounts, method, sig, #method)
const FND CLiveAccounts::c_rgfnd[] = {
    LA_METHOD(GetNumberOfAccounts, sig_int),
    LA_METHOD(GetNumAccountsOnHD, sig_int),
    LA_METHOD(GetAccountName, sig_str_int),
    LA_METHOD(Refresh, sig_void),
    LA_METHOD(GetMessageOfTheDayText, sig_str),
    LA_METHOD(ShowIcon, sig_void_int),
    LA_METHOD(ClearMOTDCache, sig_void),
    LA_METHOD(ClearLastLogonUser, sig_void),
    LA_METHOD(Logon, sig_void_int_sz),
    LA_METHOD(Logoff, sig_void),
    LA_METHOD(IsPasswordVerified, sig_int),
    LA_METHOD(IsBackFromEntryPoint, sig_int),
    LA_METHOD(PersistUser, sig_void_int),
    LA_METHOD(IsVoiceAllowed, sig_int),
    LA_METHOD(GetGameInvites, sig_str),
    LA_METHOD(GetFriendInvites, sig_str),
    LA_METHOD(GetNumberOfFriendsOnline, sig_str),
    LA_METHOD(LaunchEntryPoint, sig_void_int_int_sz),
    FND_END,
};
#undef LA_METHOD

CObject* CLiveAccounts::CreateNode() { return new CLiveAccounts; }
// The index is ignored; with zero accounts reported, every name is empty.
CStrObject* CLiveAccounts::GetAccountName(int) { return NewString(""); }
CStrObject* CLiveAccounts::GetMessageOfTheDayText() { return NewString(""); }
CStrObject* CLiveAccounts::GetGameInvites() { return NewString(""); }
CStrObject* CLiveAccounts::GetFriendInvites() { return NewString(""); }
// Returned as the text "0" because its table entry declares sig_str, unlike the integer counts
// above.
CStrObject* CLiveAccounts::GetNumberOfFriendsOnline() { return NewString("0"); }

// ---- Registration ----
// Every desktop service class, in this order. Definitions in one file are constructed in the
// order they stand, so the class list always holds them the same way.

CNodeClass CAudioClip::classCAudioClip("AudioClip", sizeof(CAudioClip), &CAudioClip::CreateNode,
                                       &CTimeDepNode::classCTimeDepNode, CAudioClip::m_rgprd);
// Its parent is the group class, not CCorvaneNode, and AudioClip's parent is the time-dependent
// node class; every other service below derives from CCorvaneNode.
CNodeClass CPeriodicAudioGroup::classCPeriodicAudioGroup("PeriodicAudioGroup", sizeof(CPeriodicAudioGroup),
                                                         &CPeriodicAudioGroup::CreateNode, &CGroup::classCGroup,
                                                         CPeriodicAudioGroup::m_rgprd);
CNodeClass CAudioVisualizer::classCAudioVisualizer("AudioVisualizer", sizeof(CAudioVisualizer),
                                                   &CAudioVisualizer::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                                   CAudioVisualizer::m_rgprd);
CNodeClass CMusicCollection::classCMusicCollection("MusicCollection", sizeof(CMusicCollection),
                                                   &CMusicCollection::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                                   CMusicCollection::m_rgprd);
// For each class whose tables are defined in this file, the name given here is the same string as
// the name in its PRD_HEADER.
CNodeClass CMemoryMonitor::classCMemoryMonitor("MemoryMonitor", sizeof(CMemoryMonitor), &CMemoryMonitor::CreateNode,
                                               &CCorvaneNode::classCCorvaneNode, CMemoryMonitor::m_rgprd);
CNodeClass CCorvaneLauncher::classCCorvaneLauncher("CorvaneLauncher", sizeof(CCorvaneLauncher),
                                                   &CCorvaneLauncher::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                                   CCorvaneLauncher::m_rgprd);
CNodeClass CDiscDrive::classCDiscDrive("DiscDrive", sizeof(CDiscDrive), &CDiscDrive::CreateNode,
                                       &CCorvaneNode::classCCorvaneNode, CDiscDrive::m_rgprd);
CNodeClass CSavedGameGrid::classCSavedGameGrid("SavedGameGrid", sizeof(CSavedGameGrid), &CSavedGameGrid::CreateNode,
                                               &CCorvaneNode::classCCorvaneNode, CSavedGameGrid::m_rgprd);
CNodeClass CHardDrive::classCHardDrive("HardDrive", sizeof(CHardDrive), &CHardDrive::CreateNode,
                                       &CCorvaneNode::classCCorvaneNode, CHardDrive::m_rgprd);
CNodeClass CCopyDestination::classCCopyDestination("CopyDestination", sizeof(CCopyDestination),
                                                   &CCopyDestination::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                                   CCopyDestination::m_rgprd);
CNodeClass CRecovery::classCRecovery("Recovery", sizeof(CRecovery), &CRecovery::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CRecovery::m_rgprd);
CNodeClass CXboxLive::classCXboxLive("XboxLive", sizeof(CXboxLive), &CXboxLive::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CXboxLive::m_rgprd);
CNodeClass CLiveAccounts::classCLiveAccounts("LiveAccounts", sizeof(CLiveAccounts), &CLiveAccounts::CreateNode,
                                             &CCorvaneNode::classCCorvaneNode, CLiveAccounts::m_rgprd);
// Registered last; CDVDPlayer's declaration reaches this file through the includes above.
CNodeClass CDVDPlayer::classCDVDPlayer("DVDPlayer", sizeof(CDVDPlayer), &CDVDPlayer::CreateNode,
                                       &CCorvaneNode::classCCorvaneNode, CDVDPlayer::m_rgprd);
