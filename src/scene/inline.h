// Inline sub-scenes ("Inline"): a group that shows a scene kept in a XAP class file of its own.
// The first time it is drawn (or advanced, with preload) it opens the archive that belongs to
// the file's folder ("Q:/Xips/Menu/menu.xap" has "Q:/Xips/Menu.xip"), then loads the class
// file, creates an instance of the class as its only child, sends the instance "initialize"
// and itself "onLoad", and fades the sub-scene in over two seconds. While the sub-scene draws,
// relative URLs resolve against the class file's folder. When the archive's mesh buffers were
// freed meanwhile (a level left the area), the next draw has them read again and the sub-scene
// fades in again. Everything loads synchronously on the main thread.
//
// Content is outside input: a url that does not resolve or load leaves the node empty (with a
// trace line), and sub-scenes that include themselves, directly or through others and under
// whatever spelling of their file, that nest deeper than kMaxInlineNesting or that would make
// more than kMaxLoadedInlines loaded at once stop there.
#pragma once

#include "archive/xip.h"
#include "script/group.h"

#include <string>

class CClass;

// How many inline sub-scenes may enclose one another.
constexpr int kMaxInlineNesting = 16;
// How many sub-scenes may be loaded at once, in every scene together.
constexpr int kMaxLoadedInlines = 256;

class CInline : public CGroup {
 public:
  CInline() = default;
  ~CInline() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCInline; }
  void Advance(float nSeconds) override;
  void Render() override;

  // Replaces the sub-scene by the class compiled from the text (the XAP editor's reload), with
  // the files the text imports read afresh; false, leaving the node empty, when the text does
  // not compile or makes no node.
  bool ReloadFromText(const char* szText);
  // Replaces the sub-scene by an instance of a class compiled from this node's class file
  // (taking over the caller's reference); false, leaving the node empty, when it makes no node.
  bool ShowClass(CClass* pClass);
  // The class file's absolute URL: the one the node loaded from (a url relative to an
  // enclosing sub-scene was resolved against that sub-scene's folder), else the url made
  // absolute against the current folder, else the url itself.
  std::string ClassURL() const;

  static CObject* CreateNode();
  static CNodeClass classCInline;
  static const PRD m_rgprd[];

  char* m_url = nullptr;
  bool m_preload = false;
  bool m_fadeInDelayLoad = true;

  bool m_bDirty = true;        // not loaded yet: only the url at the first load counts
  bool m_bLoading = false;     // waiting for the archive
  bool m_bFirstLoad = false;   // the class is still to be loaded once the archive is ready
  bool m_bClassLoaded = false; // the class load was done, successfully or not
  CXipFile* m_pXipFile = nullptr;  // the folder's archive (the archive table owns it)
  XTIME m_timeOfLoad = 0;      // when the last load completed; the fade-in runs from there
  CClass* m_pClass = nullptr;  // the loaded class (counted)
  std::string m_szAbsURL;      // the class file's absolute URL
  std::string m_szFileKey;     // the class file as the self-inclusion check names it
  bool m_bCounted = false;     // holds a loaded sub-scene, counted against kMaxLoadedInlines

 private:
  // The first load: the archive, or the class at once when the folder has none.
  void Init();
  // Loads the class and makes the sub-scene.
  void FinishLoad();
  // Makes the class's root node the only child; false (traced) when there is none or it would
  // hold this node.
  bool AttachRoot();
  // Releases the sub-scene, if any.
  void DropSubScene();
};

// What the XAP editor lists of a scene's inline nodes.
struct InlineInfo {
  CCorvaneNode* node;   // the inline node
  const char* defName;  // its DEF name in the root instance's class, or null
  const char* url;      // its url
};

// Walks the scene from `pRoot` (depth 0, down to depth 16) and records each "Inline" node with
// a url, at most `capacity` of them; returns how many were recorded. A node reached more than
// one way (a child that is also a DEF'd member) is recorded once.
int CollectInlineNodes(CCorvaneNode* pRoot, CObject* pRootInstance, InlineInfo* pOut, int capacity);
// ReloadFromText for a node whose class is exactly "Inline"; false for any other node.
bool ReloadInlineNode(CCorvaneNode* pNode, const char* szText);
