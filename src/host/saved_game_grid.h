// Script class "SavedGameGrid": the node behind the dashboard's memory screen. It shows the
// saved-game catalogue (host/saved_games.h) as one "pod" per title with the title's saved games
// as small icons in rows below it, lets the controller move through titles and saves, and
// answers the scripts' questions about names, sizes, dates and free space.
//
// It draws the nodes the content gives in its properties (pod, headers, rows, icon panels) at
// fixed matrices, and names the image of the pod or save icon being drawn in g_szCurTitleImage
// (and the selected title's in g_szSelTitleImage) for the icon materials.
//
// Grid indexes: 0 .. titles - 1 are the catalogue's titles, titles .. titles + icons - 1 the
// icon entries (games of the library with icons). Only titles are drawn and have saves.
// Events sent to the grid: "OnSelChange", "OnUpdatingTitlesBegin", "OnUpdatingTitlesEnd".
#pragma once

#include "script/native.h"
#include "script/node_base.h"

class CStrObject;

class CSavedGameGrid : public CCorvaneNode {
 public:
  CSavedGameGrid() = default;
  ~CSavedGameGrid() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCSavedGameGrid; }
  void Advance(float nSeconds) override;
  void Render() override;

  void selectUp();
  void selectDown();
  void selectLeft();
  void selectRight();
  void setSelImage();
  CStrObject* FormatGridItemName();
  CStrObject* FormatGridItemTime();
  CStrObject* FormatGridItemSize();
  CStrObject* FormatTitleSize();
  CStrObject* FormatTotalBlocks();
  int GetTotalBlocks();
  CStrObject* FormatFreeBlocks();
  int CanDetachIcon() { return 0; }
  int GetSavedGameCount(int nTitle);
  CStrObject* GetTitleName(int nTitle);
  CStrObject* GetTitleID(int nTitle);
  void StartCopy(int) {}
  void StartDelete() {}
  void StartSavedGameCopy(int) {}
  void StartXboxLiveAccountCopy(int) {}
  int DoesSavedGameExists(int nTitle);
  int DoesXboxLiveAccountExists(int) { return 0; }
  CStrObject* GetSavedGamePath(int nTitle, int nSave);
  int CanCopy() { return 0; }
  int IsSoundtrackSelected() { return 0; }
  int IsDevUnitReady(int nUnit);
  int IsXboxLiveAccountSelected() { return 0; }
  int IsSavedGameSelected();
  int IsDLContentSelected() { return 0; }
  int IsGameTitleSelected();
  int DoesUserContentExist();
  int GetDLContentCount(int) { return 0; }
  int GetXboxLiveAccountsCount(int) { return 0; }
  int GetGridItemCount(int nTitle);
  int GetTitleCount();
  CStrObject* GetUpdateString();

  // Selects a grid index (clamped), scrolls to it when it is a title and sends "OnSelChange".
  void SelectTitle(int nIndex);
  // How far below the top of the list the current title lies (the scroll target).
  float MeasureCurrentTitle();

  static CObject* CreateNode();
  static CNodeClass classCSavedGameGrid;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  CObject* m_pod = nullptr;
  CObject* m_podRing = nullptr;
  CObject* m_podXboxLiveAccountsPanel = nullptr;  // stored only, as are the next four
  CObject* m_XboxLiveAccountsIconPanel = nullptr;
  CObject* m_iconBumpRing = nullptr;
  CObject* m_iconArrow = nullptr;
  CObject* m_iconCheck = nullptr;
  int m_curGridItem = -1;  // selected save of the current title; -1 selects the pod
  CObject* m_podSavePanel = nullptr;
  CObject* m_podSoundtrackPanel = nullptr;  // stored only
  CObject* m_podHilite = nullptr;
  CObject* m_MUheader = nullptr;  // stored only, as are the next two
  CObject* m_MUhiliteHeader = nullptr;
  CObject* m_firstMURow = nullptr;
  CObject* m_header = nullptr;
  CObject* m_hiliteHeader = nullptr;
  CObject* m_firstRow = nullptr;
  CObject* m_secondRow = nullptr;
  CObject* m_otherRow = nullptr;
  int m_renderIcons = 0;
  int m_iconsPerRow = 4;
  float m_scroll = 0;
  int m_curTitle = -1;
  int m_curSavedGame = -1;  // stored only
  CObject* m_smallIcon = nullptr;
  CObject* m_SavedIconPanel = nullptr;
  CObject* m_SoundtrackIconPanel = nullptr;  // stored only
  CObject* m_iconRing = nullptr;
  CObject* m_smallIconHilite = nullptr;  // stored only
  float m_smallIconSpacing = 0;
  int m_iconRowScroll = 0;
  CObject* m_moreUp = nullptr;  // stored only, as is moreDown
  CObject* m_moreDown = nullptr;
  bool m_detachIcon = false;
  bool m_isActive = false;
  int m_curDevUnit = -1;
  bool m_deleteUserContent = false;  // stored only, as is copyProgress
  float m_copyProgress = 0;
  int m_freeBlocks = 0;
  int m_gameBlocks = 0;
  int m_nPrefColumn = 0;  // stored only

  bool m_enumDone = false;
  float m_nScrollTo = 0;
  float m_timeScroll = 0;

 private:
  // The walk over the titles that draws them, or that only measures up to the current title.
  float Layout(bool bDraw);
  void DrawRowIcons(int nTitle, long long nRow, float y);
  // The current index is a title whose save curGridItem names.
  bool HasSelectedSave() const;
  bool CurrentIsTitle() const;
};
