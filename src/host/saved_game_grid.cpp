/*
 * Draws the saved-game catalogue as one pod per title with rows of save icons below it, keeps a
 * selection made of a grid index and a save within it, and answers the scripts' questions about
 * that catalogue. Most queries first call EnumerateTitles so that the shared catalogue globals
 * (s_titles, s_titleCount, the block totals) are current, and those that reach icon entries also
 * call LoadDesktopIcons. Selection changes run through SelectTitle or the select methods and end
 * by calling the script function "OnSelChange". Advance enumerates once, between begin and end
 * events, and eases m_scroll towards the target that MeasureCurrentTitle finds. Render and
 * MeasureCurrentTitle share the one walk in Layout, so measuring and drawing always use the same
 * spacing.
 */
#include "host/saved_game_grid.h"

#include "base/d3dx_math.h"
#include "host/desktop_nodes.h"
#include "host/saved_games.h"
#include "render/corvane.h"
#include "render/falloff.h"
#include "scene/matinfo.h"
#include "scene/text.h"
#include "script/runner.h"
#include "script/string_object.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Placement of the grid's parts (grid units; y grows upwards).
constexpr float kBaseAngle = -1.571f;
constexpr float kBaseScale = 0.05942f;
constexpr float kPodX = -0.3292f;
constexpr float kPodZ = -0.0271f;
constexpr float kRowZ = 0.01144f;
constexpr float kFirstRowX = -0.3292f;
constexpr float kSecondRowX = -0.3301f;
constexpr float kOtherRowX = -0.3412f;
constexpr float kHeaderToFirstRow = 0.0092f;
constexpr float kFirstRowHeight = 0.2455f;
constexpr float kRowHeight = 0.24499f;
constexpr float kTitleGap = 0.09f;
constexpr float kNameScale = 0.06442f;
constexpr float kNameX = -0.38862f;
constexpr float kNameZ = 0.008552f;
constexpr float kNameRaise = 0.05942f;
constexpr float kNameWidth = -11.2f;
// The list is drawn while y stays above the bottom; a part is drawn while it is below the top.
constexpr float kBottom = -1.25f;
constexpr float kTop = 0.5f;
// A part at height at is drawn while at - kPartHeight < kTop, that is while at < 0.75: a part at
// 0.7 is drawn (0.45 < 0.5), one at 0.8 is not (0.55).
constexpr float kPartHeight = 0.25f;
// Titles other than the current one are drawn at half strength.
constexpr float kOtherTitleAlpha = 0.5f;
// A selection scrolls there within this many seconds.
constexpr float kScrollSeconds = 0.25f;
// A grid shows at most this many rows of a title.
constexpr int kShownRows = 3;
// Pods whose title has no image are drawn with this name in g_szCurTitleImage.
constexpr char kPlaceholderImage[] = "xboxlogo128.xbx";

// These are file-level buffers because the globals point into them: g_szSelTitleImage still points
// into s_selImage after setSelImage returns, while g_szCurTitleImage points into s_curImage only
// while a pod or icon is drawn.
char s_curImage[512];
char s_selImage[512];

// Each string query hands back a new string object built here.
CStrObject* NewString(const char* sz) { return new CStrObject(sz); }

// The count is formatted with thousands separators by FormatBlockCount, so 1234 becomes "1,234"
// and 999 stays "999".
CStrObject* Blocks(int blocks) {
  char buf[32];
  FormatBlockCount(buf, sizeof(buf), blocks);
  return NewString(buf);
}

// Only catalogue titles qualify: -1 and the icon-entry indexes after s_titleCount give false.
bool IsTitle(int index) { return index >= 0 && index < s_titleCount; }

// Objects that IsNode rejects are skipped rather than rendered.
void DrawNode(CObject* pNode) {
  if (IsNode(pNode)) static_cast<CCorvaneNode*>(pNode)->Render();
}

// The world matrix is pushed, multiplied by m and popped around the draw, so m applies to this one
// part on top of whatever world is current and leaves it unchanged afterwards.
void DrawNodeAt(CObject* pNode, const D3DXMATRIX& m) {
  if (!IsNode(pNode)) return;
  CorvanePushWorld();
  CorvaneMultWorld(&m);
  CorvaneUpdateWorld();
  DrawNode(pNode);
  CorvanePopWorld();
}

// The rotation and the uniform scaling are combined into one matrix; with equal scale on all axes
// their order does not change the result.
D3DXMATRIX BaseMatrix() {
  const D3DXVECTOR3 axis(-1, 0, 0);
  D3DXMATRIX rotation, scaling, base;
  D3DXMatrixRotationAxis(&rotation, &axis, kBaseAngle);
  D3DXMatrixScaling(&scaling, kBaseScale, kBaseScale, kBaseScale);
  D3DXMatrixMultiply(&base, &rotation, &scaling);
  return base;
}

// The translation is multiplied after the base, so x, y and z stay in grid units and are not
// scaled or rotated by it.
D3DXMATRIX BaseAt(const D3DXMATRIX& base, float x, float y, float z) {
  D3DXMATRIX translation, m;
  D3DXMatrixTranslation(&translation, x, y, z);
  D3DXMatrixMultiply(&m, &base, &translation);
  return m;
}

// Multiplies the effect alpha for a scope.
class ScopedEffectAlpha {
 public:
  // The saved value is restored rather than divided back, so nested scopes restore exactly and a
  // zero factor does not lose the earlier alpha; copying is deleted so that the restore happens
  // once.
  explicit ScopedEffectAlpha(float factor) : m_saved(g_nEffectAlpha) { g_nEffectAlpha *= factor; }
  ~ScopedEffectAlpha() { g_nEffectAlpha = m_saved; }
  ScopedEffectAlpha(const ScopedEffectAlpha&) = delete;
  ScopedEffectAlpha& operator=(const ScopedEffectAlpha&) = delete;

 private:
  float m_saved;
};

}  // namespace

// The header chains to the base node's table; the destructor walks the entries after it and
// releases every pt_node field, so a node property added here is released without further code.
const PRD CSavedGameGrid::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "SavedGameGrid"),
    PRD_ENTRY(CSavedGameGrid, m_pod, pt_node, "pod"),
    PRD_ENTRY(CSavedGameGrid, m_podRing, pt_node, "podRing"),
    PRD_ENTRY(CSavedGameGrid, m_podXboxLiveAccountsPanel, pt_node, "podXboxLiveAccountsPanel"),
    PRD_ENTRY(CSavedGameGrid, m_XboxLiveAccountsIconPanel, pt_node, "XboxLiveAccountsIconPanel"),
    PRD_ENTRY(CSavedGameGrid, m_iconBumpRing, pt_node, "iconBumpRing"),
    PRD_ENTRY(CSavedGameGrid, m_iconArrow, pt_node, "iconArrow"),
    PRD_ENTRY(CSavedGameGrid, m_iconCheck, pt_node, "iconCheck"),
    PRD_ENTRY(CSavedGameGrid, m_curGridItem, pt_integer, "curGridItem"),
    PRD_ENTRY(CSavedGameGrid, m_podSavePanel, pt_node, "podSavePanel"),
    PRD_ENTRY(CSavedGameGrid, m_podSoundtrackPanel, pt_node, "podSoundtrackPanel"),
    PRD_ENTRY(CSavedGameGrid, m_podHilite, pt_node, "podHilite"),
    PRD_ENTRY(CSavedGameGrid, m_MUheader, pt_node, "MUheader"),
    PRD_ENTRY(CSavedGameGrid, m_MUhiliteHeader, pt_node, "MUhiliteHeader"),
    PRD_ENTRY(CSavedGameGrid, m_firstMURow, pt_node, "firstMURow"),
    PRD_ENTRY(CSavedGameGrid, m_header, pt_node, "header"),
    PRD_ENTRY(CSavedGameGrid, m_hiliteHeader, pt_node, "hiliteHeader"),
    PRD_ENTRY(CSavedGameGrid, m_firstRow, pt_node, "firstRow"),
    PRD_ENTRY(CSavedGameGrid, m_secondRow, pt_node, "secondRow"),
    PRD_ENTRY(CSavedGameGrid, m_otherRow, pt_node, "otherRow"),
    PRD_ENTRY(CSavedGameGrid, m_renderIcons, pt_integer, "renderIcons"),
    PRD_ENTRY(CSavedGameGrid, m_iconsPerRow, pt_integer, "iconsPerRow"),
    PRD_ENTRY(CSavedGameGrid, m_scroll, pt_number, "scroll"),
    PRD_ENTRY(CSavedGameGrid, m_curTitle, pt_integer, "curTitle"),
    PRD_ENTRY(CSavedGameGrid, m_curSavedGame, pt_integer, "curSavedGame"),
    PRD_ENTRY(CSavedGameGrid, m_smallIcon, pt_node, "smallIcon"),
    PRD_ENTRY(CSavedGameGrid, m_SavedIconPanel, pt_node, "SavedIconPanel"),
    PRD_ENTRY(CSavedGameGrid, m_SoundtrackIconPanel, pt_node, "SoundtrackIconPanel"),
    PRD_ENTRY(CSavedGameGrid, m_iconRing, pt_node, "iconRing"),
    PRD_ENTRY(CSavedGameGrid, m_smallIconHilite, pt_node, "smallIconHilite"),
    PRD_ENTRY(CSavedGameGrid, m_smallIconSpacing, pt_number, "smallIconSpacing"),
    PRD_ENTRY(CSavedGameGrid, m_iconRowScroll, pt_integer, "iconRowScroll"),
    PRD_ENTRY(CSavedGameGrid, m_moreUp, pt_node, "moreUp"),
    PRD_ENTRY(CSavedGameGrid, m_moreDown, pt_node, "moreDown"),
    PRD_ENTRY(CSavedGameGrid, m_detachIcon, pt_boolean, "detachIcon"),
    PRD_ENTRY(CSavedGameGrid, m_isActive, pt_boolean, "isActive"),
    PRD_ENTRY(CSavedGameGrid, m_curDevUnit, pt_integer, "curDevUnit"),
    PRD_ENTRY(CSavedGameGrid, m_deleteUserContent, pt_boolean, "deleteUserContent"),
    PRD_ENTRY(CSavedGameGrid, m_copyProgress, pt_number, "copyProgress"),
    PRD_ENTRY(CSavedGameGrid, m_freeBlocks, pt_integer, "freeBlocks"),
    PRD_ENTRY(CSavedGameGrid, m_gameBlocks, pt_integer, "gameBlocks"),
    PRD_ENTRY(CSavedGameGrid, m_nPrefColumn, pt_integer, "nPrefColumn"),
    PRD_END,
};

// Each script function takes the name of its method.
#define GRID_METHOD(method, sig) FND_ENTRY(CSavedGameGrid, method, sig, #method)

const FND CSavedGameGrid::c_rgfnd[] = {
    GRID_METHOD(selectUp, sig_void),
    GRID_METHOD(selectDown, sig_void),
    GRID_METHOD(selectLeft, sig_void),
    GRID_METHOD(selectRight, sig_void),
    GRID_METHOD(setSelImage, sig_void),
    GRID_METHOD(FormatGridItemName, sig_str),
    GRID_METHOD(FormatGridItemTime, sig_str),
    GRID_METHOD(FormatGridItemSize, sig_str),
    GRID_METHOD(FormatTitleSize, sig_str),
    GRID_METHOD(FormatTotalBlocks, sig_str),
    GRID_METHOD(GetTotalBlocks, sig_int),
    GRID_METHOD(FormatFreeBlocks, sig_str),
    GRID_METHOD(CanDetachIcon, sig_int),
    GRID_METHOD(GetSavedGameCount, sig_int_int),
    GRID_METHOD(GetTitleName, sig_str_int),
    GRID_METHOD(GetTitleID, sig_str_int),
    GRID_METHOD(StartCopy, sig_void_int),
    GRID_METHOD(StartDelete, sig_void),
    GRID_METHOD(StartSavedGameCopy, sig_void_int),
    GRID_METHOD(StartXboxLiveAccountCopy, sig_void_int),
    GRID_METHOD(DoesSavedGameExists, sig_int_int),
    GRID_METHOD(DoesXboxLiveAccountExists, sig_int_int),
    GRID_METHOD(GetSavedGamePath, sig_str_int_int),
    GRID_METHOD(CanCopy, sig_int),
    GRID_METHOD(IsSoundtrackSelected, sig_int),
    GRID_METHOD(IsDevUnitReady, sig_int_int),
    GRID_METHOD(IsXboxLiveAccountSelected, sig_int),
    GRID_METHOD(IsSavedGameSelected, sig_int),
    GRID_METHOD(IsDLContentSelected, sig_int),
    GRID_METHOD(IsGameTitleSelected, sig_int),
    GRID_METHOD(DoesUserContentExist, sig_int),
    GRID_METHOD(GetDLContentCount, sig_int_int),
    GRID_METHOD(GetXboxLiveAccountsCount, sig_int_int),
    GRID_METHOD(GetGridItemCount, sig_int_int),
    GRID_METHOD(GetTitleCount, sig_int),
    GRID_METHOD(GetUpdateString, sig_str),
    FND_END,
};

#undef GRID_METHOD

CObject* CSavedGameGrid::CreateNode() { return new CSavedGameGrid; }

CSavedGameGrid::~CSavedGameGrid() {
  // Entry 0 is the header and is skipped; the walk ends at the entry with no name, and it covers
  // only this class's entries, not the base table's.
  for (const PRD* pprd = m_rgprd + 1; pprd->szName; ++pprd) {
    if (pprd->nType != pt_node) continue;
    // The field is located by its recorded offset and referenced, so clearing pNode clears the
    // member itself.
    CObject*& pNode = *reinterpret_cast<CObject**>(reinterpret_cast<unsigned char*>(this) + pprd->Offset());
    if (pNode) pNode->Release();
    pNode = nullptr;
  }
}

bool CSavedGameGrid::OnSetProperty(const PRD* pprd, const void* pvValue) {
  // Both handled properties store the value themselves and return false; every other property
  // returns true.
  if (pprd->Offset() == offsetof(CSavedGameGrid, m_curDevUnit)) {
    m_curDevUnit = *static_cast<const int*>(pvValue);
    EnumerateTitles();
    // On the hard disk the first index is chosen, otherwise none; with no titles and no icon
    // entries SelectTitle clamps 0 down to -1.
    SelectTitle(m_curDevUnit == kHardDiskUnit ? 0 : -1);
    return false;
  }
  if (pprd->Offset() == offsetof(CSavedGameGrid, m_curTitle)) {
    SelectTitle(*static_cast<const int*>(pvValue));
    return false;
  }
  return true;
}

bool CSavedGameGrid::CurrentIsTitle() const { return IsTitle(m_curTitle); }

bool CSavedGameGrid::HasSelectedSave() const {
  // A save is selected only when the current index is a title and curGridItem lies within that
  // title's saves; -1 means the pod.
  return CurrentIsTitle() && m_curGridItem >= 0 && m_curGridItem < s_titles[m_curTitle].saveCount;
}

void CSavedGameGrid::SelectTitle(int nIndex) {
  // Icons are loaded first so that s_iconCount is counted in the clamp below.
  LoadDesktopIcons();
  const int last = s_titleCount + s_iconCount - 1;
  // With 3 titles and 2 icon entries last is 4: an index of 9 becomes 4 and -5 becomes -1.
  nIndex = std::max(-1, std::min(nIndex, last));
  m_curTitle = nIndex;
  m_curGridItem = -1;
  m_iconRowScroll = 0;
  EnumerateTitles();
  if (CurrentIsTitle()) {
    // Only titles scroll; setting m_timeScroll to the current time starts the easing in Advance,
    // where 0 means that no scroll is running.
    m_nScrollTo = MeasureCurrentTitle();
    m_timeScroll = static_cast<float>(CorvaneGetNow());
  }
  // The object is held across the script call so that it stays alive while "OnSelChange" runs.
  ObjectHold keep(this);
  CallFunction(this, "OnSelChange");
}

void CSavedGameGrid::selectUp() {
  EnumerateTitles();
  // Up stops at index 0 and never reaches -1; from an icon-entry index it moves one index back.
  if (s_titleCount > 0 && m_curTitle > 0) SelectTitle(m_curTitle - 1);
}

void CSavedGameGrid::selectDown() {
  EnumerateTitles();
  // Down moves only while the next index is a title, so it never enters the icon entries; from -1
  // it reaches 0 when there is a title.
  if (m_curTitle + 1 < s_titleCount) SelectTitle(m_curTitle + 1);
}

void CSavedGameGrid::selectLeft() {
  EnumerateTitles();
  // Left stops at the first save: from 0 it does not return to the pod.
  if (!CurrentIsTitle() || m_curGridItem <= 0) return;
  --m_curGridItem;
  ObjectHold keep(this);
  CallFunction(this, "OnSelChange");
}

void CSavedGameGrid::selectRight() {
  EnumerateTitles();
  if (!CurrentIsTitle() || m_curGridItem + 1 >= s_titles[m_curTitle].saveCount) return;
  // From the pod (-1) right selects save 0; with 3 saves it goes -1, 0, 1, 2 and stops there
  // because 3 >= saveCount; a title with no saves returns at once.
  m_curGridItem = std::max(m_curGridItem, -1) + 1;
  ObjectHold keep(this);
  CallFunction(this, "OnSelChange");
}

void CSavedGameGrid::setSelImage() {
  EnumerateTitles();
  LoadDesktopIcons();
  if (CurrentIsTitle()) {
    // A title without an image, like index -1, leaves g_szSelTitleImage as it was.
    if (!s_titles[m_curTitle].hasImage) return;
    SavedGameTitleImageURL(s_selImage, sizeof(s_selImage), s_titles[m_curTitle]);
    g_szSelTitleImage = s_selImage;
  } else if (m_curTitle >= s_titleCount && m_curTitle < s_titleCount + s_iconCount) {
    // The global is pointed at the icon entry's stored path, not at a copy.
    g_szSelTitleImage = s_iconEntries[m_curTitle - s_titleCount].iconPath;
  }
}

CStrObject* CSavedGameGrid::FormatGridItemName() {
  EnumerateTitles();
  // This gives the save's name when a save is selected, else the title's name, else an empty
  // string.
  if (HasSelectedSave()) return NewString(s_titles[m_curTitle].saves[m_curGridItem].saveName);
  return NewString(CurrentIsTitle() ? s_titles[m_curTitle].titleName : "");
}

CStrObject* CSavedGameGrid::FormatGridItemTime() {
  EnumerateTitles();
  char buf[64] = "";
  // The result stays empty unless a save is selected, and FormatSaveTime also leaves it empty for
  // a time of 0.
  if (HasSelectedSave()) FormatSaveTime(buf, sizeof(buf), s_titles[m_curTitle].saves[m_curGridItem].modTime);
  return NewString(buf);
}

CStrObject* CSavedGameGrid::FormatGridItemSize() {
  EnumerateTitles();
  // BlocksOfBytes rounds up to whole blocks, so a single byte counts as one block.
  return Blocks(HasSelectedSave() ? BlocksOfBytes(s_titles[m_curTitle].saves[m_curGridItem].sizeBytes) : 0);
}

CStrObject* CSavedGameGrid::FormatTitleSize() {
  EnumerateTitles();
  return Blocks(CurrentIsTitle() ? BlocksOfBytes(s_titles[m_curTitle].totalSizeBytes) : 0);
}

CStrObject* CSavedGameGrid::FormatTotalBlocks() {
  EnumerateTitles();
  return Blocks(s_totalBlocks);
}

int CSavedGameGrid::GetTotalBlocks() {
  EnumerateTitles();
  return s_totalBlocks;
}

CStrObject* CSavedGameGrid::FormatFreeBlocks() {
  EnumerateTitles();
  return Blocks(s_freeBlocks);
}

int CSavedGameGrid::GetSavedGameCount(int nTitle) {
  EnumerateTitles();
  return IsTitle(nTitle) ? s_titles[nTitle].saveCount : 0;
}

CStrObject* CSavedGameGrid::GetTitleName(int nTitle) {
  EnumerateTitles();
  return NewString(IsTitle(nTitle) ? s_titles[nTitle].titleName : "");
}

CStrObject* CSavedGameGrid::GetTitleID(int nTitle) {
  EnumerateTitles();
  LoadDesktopIcons();
  // Unlike GetTitleName, this also answers for icon-entry indexes, with the entry's id.
  if (IsTitle(nTitle)) return NewString(s_titles[nTitle].titleID);
  if (nTitle >= s_titleCount && nTitle < s_titleCount + s_iconCount)
    return NewString(s_iconEntries[nTitle - s_titleCount].id);
  return NewString("");
}

int CSavedGameGrid::DoesSavedGameExists(int nTitle) { return GetSavedGameCount(nTitle) > 0 ? 1 : 0; }

CStrObject* CSavedGameGrid::GetSavedGamePath(int nTitle, int nSave) {
  EnumerateTitles();
  // The save index is checked against the title's count before any of its names are read.
  if (!IsTitle(nTitle) || nSave < 0 || nSave >= s_titles[nTitle].saveCount) return NewString("");
  char path[256];
  // The path is always on E:, whether the catalogue came from the disk image or from the host
  // folder.
  std::snprintf(path, sizeof(path), "E:\\UDATA\\%s\\%s", s_titles[nTitle].titleID, s_titles[nTitle].saves[nSave].folderName);
  return NewString(path);
}

// Only the hard-disk unit reports ready.
int CSavedGameGrid::IsDevUnitReady(int nUnit) { return nUnit == kHardDiskUnit ? 1 : 0; }

int CSavedGameGrid::IsSavedGameSelected() {
  EnumerateTitles();
  return HasSelectedSave() ? 1 : 0;
}

// No enumeration happens here: the answer uses the title count of the last enumeration.
int CSavedGameGrid::IsGameTitleSelected() { return CurrentIsTitle() ? 1 : 0; }

int CSavedGameGrid::DoesUserContentExist() {
  EnumerateTitles();
  return s_titleCount > 0 ? 1 : 0;
}

int CSavedGameGrid::GetGridItemCount(int nTitle) { return GetSavedGameCount(nTitle); }

int CSavedGameGrid::GetTitleCount() {
  EnumerateTitles();
  LoadDesktopIcons();
  return s_titleCount + s_iconCount;
}

CStrObject* CSavedGameGrid::GetUpdateString() { return NewString(""); }

void CSavedGameGrid::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  // Nothing beyond the base node's advance happens until a device unit is set and the grid is
  // active.
  if (m_curDevUnit == -1 || !m_isActive) return;
  ObjectHold keep(this);
  // The first active advance enumerates once between the two events; later catalogue changes come
  // through the queries' own EnumerateTitles calls.
  if (!m_enumDone) {
    m_enumDone = true;
    CallFunction(this, "OnUpdatingTitlesBegin");
    EnumerateTitles();
    m_freeBlocks = s_freeBlocks;
    // The sum is kept in long long because each title alone can add up to INT32_MAX blocks, and it
    // is then clamped to int.
    long long blocks = 0;
    for (int i = 0; i < s_titleCount; ++i) blocks += BlocksOfBytes(s_titles[i].totalSizeBytes);
    m_gameBlocks = static_cast<int>(std::min<long long>(blocks, INT32_MAX));
    CallFunction(this, "OnUpdatingTitlesEnd");
  }
  if (m_timeScroll != 0) {
    float t = static_cast<float>(CorvaneGetNow() - m_timeScroll) / kScrollSeconds;
    if (t >= 1) {
      m_timeScroll = 0;
      t = 1;
    }
    // Each frame blends from the value already moved, so the motion is not linear but ends exactly
    // on the target: with a scroll of 0, a target of 2 and frames at 0.1, 0.2 and 0.25 s, t is
    // 0.4, 0.8 and 1 and the scroll goes 0.8, 1.76, 2.
    m_scroll = m_nScrollTo * t + (1 - t) * m_scroll;
  }
}

float CSavedGameGrid::MeasureCurrentTitle() { return Layout(false); }

void CSavedGameGrid::Render() {
  // The header and the three row nodes are required, while the pod, the panels and the rings are
  // optional; without titles nothing is drawn.
  if (!m_header || !m_firstRow || !m_secondRow || !m_otherRow || m_curDevUnit == -1 || !m_isActive ||
      s_titleCount < 1)
    return;
  Layout(true);
}

void CSavedGameGrid::DrawRowIcons(int nTitle, long long nRow, float y) {
  if (!m_smallIcon) return;
  const DesktopTitle& title = s_titles[nTitle];
  // Scripts may name any row: one that holds none of the title's saves shows no icons.
  const long long perRow = std::max(m_iconsPerRow, 1);
  // With 10 saves and 4 per row there are 3 rows, and row 2 holds saves 8 and 9.
  if (nRow < 0 || nRow >= (title.saveCount + perRow - 1) / perRow) return;
  const int first = static_cast<int>(nRow * perRow);
  const int end = static_cast<int>(std::min<long long>(first + perRow, title.saveCount));
  const D3DXMATRIX base = BaseMatrix();
  float x = 0;
  // Icons start at x = 0 relative to the base and step by m_smallIconSpacing, not from the row
  // node's x.
  for (int k = first; k < end; ++k, x += m_smallIconSpacing) {
    const D3DXMATRIX m = BaseAt(base, x, y, 0);
    SavedGameSaveImageURL(s_curImage, sizeof(s_curImage), title, title.saves[k]);
    g_szCurTitleImage = s_curImage;
    DrawNodeAt(m_SavedIconPanel, m);
    g_szCurTitleImage = nullptr;
    // The ring marks only the current title's selected save, and not while detachIcon is set.
    if (m_iconRing && !m_detachIcon && nTitle == m_curTitle && m_curGridItem == k) DrawNodeAt(m_iconRing, m);
  }
}

float CSavedGameGrid::Layout(bool bDraw) {
  const D3DXMATRIX base = BaseMatrix();
  // Counted wide: scripts may set the row size and the first shown row to anything.
  const long long perRow = std::max(m_iconsPerRow, 1);
  // y starts at the scroll and only falls, by fixed heights per part; drawing stops once y is at
  // or below kBottom, while measuring ignores it.
  float y = m_scroll;
  for (int i = 0; i < s_titleCount && (!bDraw || y > kBottom); ++i) {
    const DesktopTitle& title = s_titles[i];
    const bool current = i == m_curTitle;
    // The distance below the top of the list, positive, so that scrolling there brings the
    // current title to the top.
    if (!bDraw && current) return m_scroll - y;
    const long long saves = title.saveCount;
    const long long rows = (saves + perRow - 1) / perRow;
    // The current title starts at iconRowScroll, titles above show their last rows (5 rows give a
    // first row of 2, so rows 2 to 4), and titles below start at row 0.
    const long long r0 = current ? m_iconRowScroll : (i < m_curTitle ? std::max<long long>(rows - kShownRows, 0) : 0);
    ScopedEffectAlpha alpha(current ? 1.0f : kOtherTitleAlpha);
    // Nothing counts as shown while measuring.
    auto shown = [&](float at) { return bDraw && at - kPartHeight < kTop; };

    if (shown(y)) {
      const D3DXMATRIX m = BaseAt(base, kPodX, y, kPodZ);
      if (m_pod) {
        if (title.hasImage)
          SavedGameTitleImageURL(s_curImage, sizeof(s_curImage), title);
        else
          std::snprintf(s_curImage, sizeof(s_curImage), "%s", kPlaceholderImage);
        g_szCurTitleImage = s_curImage;
        DrawNodeAt(m_pod, m);
        if (m_podSavePanel) DrawNodeAt(m_podSavePanel, m);
        // The pod counts as selected when curGridItem is -1.
        if (current && m_curGridItem == -1 && m_podHilite) DrawNodeAt(m_podRing, m);
        g_szCurTitleImage = nullptr;
      }
      DrawNodeAt(current && m_hiliteHeader ? m_hiliteHeader : m_header, m);
      if (m_renderIcons) {
        D3DXMATRIX scaling, translation, at;
        D3DXMatrixScaling(&scaling, kNameScale, kNameScale, kNameScale);
        // The name has its own scaling without the base rotation and sits kNameRaise above the
        // pod's y.
        D3DXMatrixTranslation(&translation, kNameX, y + kNameRaise, kNameZ);
        D3DXMatrixMultiply(&at, &scaling, &translation);
        DrawNodeAt(GetTextNode(title.titleName, kNameWidth), at);
      }
    }

    // The first row is laid out for every title, even one with no saves.
    y -= kHeaderToFirstRow;
    if (shown(y)) {
      DrawNodeAt(m_firstRow, BaseAt(base, kFirstRowX, y, kRowZ));
      DrawRowIcons(i, r0, y);
    }
    y -= kFirstRowHeight;
    // The second row exists only when the saves fill more than one row; it is laid out even when
    // r0 + 1 is past the last row, and DrawRowIcons then shows no icons.
    if (saves > perRow) {
      if (shown(y)) {
        DrawNodeAt(m_secondRow, BaseAt(base, kSecondRowX, y, kRowZ));
        DrawRowIcons(i, r0 + 1, y);
      }
      y -= kRowHeight;
      if (saves > 2 * perRow) {
        // Further rows run while r0 + n is a real row and n stays below kShownRows, so a title
        // shows at most three rows: 10 saves at 4 per row with r0 0 add just row 2.
        for (long long n = 2; n < rows - r0 && n < kShownRows && (!bDraw || y > kBottom); ++n) {
          if (shown(y)) {
            DrawNodeAt(m_otherRow, BaseAt(base, kOtherRowX, y, kRowZ));
            DrawRowIcons(i, r0 + n, y);
          }
          y -= kRowHeight;
        }
      }
    }
    y -= kTitleGap;
  }
  // Drawing returns 0, as does measuring when the current index is not one of the titles.
  return 0;
}
