#include "scene/inline.h"

#include "archive/xip_table.h"
#include "base/debug.h"
#include "base/memutil.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/file.h"
#include "render/corvane.h"
#include "render/falloff.h"
#include "script/class.h"
#include "script/instance.h"
#include "script/lexer.h"
#include "script/runner.h"

#include <cstring>
#include <unordered_map>

namespace {

// The class files of the inline sub-scenes being drawn or advanced right now, outermost first,
// each as FileKey names it. A sub-scene whose file is one of them includes itself.
const char* s_rgszEnclosing[kMaxInlineNesting];
int s_nEnclosing = 0;
// Sub-scenes loaded and held now, in every scene together.
int s_nLoadedInlines = 0;

class EnclosingInline {
 public:
  explicit EnclosingInline(const std::string& key) : m_bPushed(s_nEnclosing < kMaxInlineNesting) {
    if (m_bPushed) s_rgszEnclosing[s_nEnclosing++] = key.c_str();
  }
  ~EnclosingInline() {
    if (m_bPushed) --s_nEnclosing;
  }
  EnclosingInline(const EnclosingInline&) = delete;
  EnclosingInline& operator=(const EnclosingInline&) = delete;

 private:
  bool m_bPushed;
};

// Which file a class URL names, however it is spelt ("./t.xap", "sub/../t.xap", a folder link
// back to its own folder): the real path of the file on disk, after the virtual drive and every
// symbolic link; else (a file held only in an archive) the drive's path with "." and ".."
// applied; a literal class (a string URL) is its own text.
std::string FileKey(const std::string& absURL) {
  if (absURL.empty() || IsStringURL(absURL.c_str())) return absURL;
  const std::string clean = CleanFilePath(absURL.c_str());
  std::string host;
  if (!XboxFS_Translate(clean.c_str(), &host) || host.empty()) return clean;
  std::string real;
  return platform::RealPath(host, &real) ? real : host;
}

// True (traced) when a sub-scene from this class file may not load here.
bool RefusesNesting(const std::string& absURL, const std::string& key) {
  for (int i = 0; i < s_nEnclosing; ++i) {
    if (platform::EqualsNoCase(s_rgszEnclosing[i], key)) {
      Trace("\x01[Inline] %s includes itself; the inner copy stays empty\n", absURL.c_str());
      return true;
    }
  }
  if (s_nEnclosing >= kMaxInlineNesting) {
    Trace("\x01[Inline] %s: more than %d sub-scenes inside one another; it stays empty\n", absURL.c_str(),
          kMaxInlineNesting);
    return true;
  }
  // Sub-scenes that each hold several others multiply level by level without including
  // themselves: the number held at once is bounded as well.
  if (s_nLoadedInlines >= kMaxLoadedInlines) {
    Trace("\x01[Inline] %s: more than %d sub-scenes are loaded; it stays empty\n", absURL.c_str(),
          kMaxLoadedInlines);
    return true;
  }
  return false;
}

// The folder a sub-scene's relative URLs resolve against: its class file (none for a literal).
const char* FolderURL(const std::string& absURL) {
  return absURL.empty() || IsStringURL(absURL.c_str()) ? nullptr : absURL.c_str();
}

}  // namespace

const PRD CInline::m_rgprd[] = {
    PRD_HEADER(CGroup::m_rgprd, "Inline"),
    PRD_ENTRY(CInline, m_url, pt_string, "url"),
    PRD_ENTRY(CInline, m_preload, pt_boolean, "preload"),
    PRD_ENTRY(CInline, m_fadeInDelayLoad, pt_boolean, "fadeInDelayLoad"),
    PRD_END,
};

CNodeClass CInline::classCInline("Inline", sizeof(CInline), &CInline::CreateNode, &CGroup::classCGroup,
                                 CInline::m_rgprd);

CObject* CInline::CreateNode() { return new CInline; }

CInline::~CInline() {
  ForgetAsParent(this);
  DropSubScene();
  delete[] m_url;
  if (m_pClass) m_pClass->Release();
}

void CInline::DropSubScene() {
  m_children.ReleaseAll();
  if (m_bCounted) --s_nLoadedInlines;
  m_bCounted = false;
}

void CInline::Init() {
  m_bDirty = false;
  DropSubScene();
  if (!m_url || !*m_url) return;

  std::string absolute;
  if (IsStringURL(m_url)) {
    absolute = m_url;
  } else if (!MakeAbsoluteURL(&absolute, m_url) || !IsAbsoluteFetchURL(absolute.c_str())) {
    Trace("\x01[Inline] Cannot resolve the url %s; the node stays empty\n", m_url);
    m_bClassLoaded = true;
    return;
  }
  const std::string key = FileKey(absolute);
  if (RefusesNesting(absolute, key)) {
    m_bClassLoaded = true;
    return;
  }
  m_szAbsURL = absolute;
  m_szFileKey = key;

  // The folder's archive, when there is one that loads; without it the class file is read at
  // once (from disk or another open archive).
  const size_t slash = IsStringURL(m_url) ? std::string::npos : absolute.find_last_of("/\\");
  if (slash != std::string::npos) {
    const std::string archive = absolute.substr(0, slash) + ".xip";
    if (DoesFileExist(archive.c_str())) m_pXipFile = LoadXIPIfLoaded(archive.c_str());
    if (m_pXipFile) {
      m_bLoading = true;
      m_bFirstLoad = true;
      return;
    }
  }
  m_bLoading = false;
  FinishLoad();
}

void CInline::FinishLoad() {
  m_bFirstLoad = false;
  m_bClassLoaded = true;
  m_timeOfLoad = CorvaneGetNow();
  if (m_pClass) m_pClass->Release();
  m_pClass = new CClass;
  // The class file's own relative URLs (imports, textures) resolve against its folder.
  CDirPush push(FolderURL(m_szAbsURL));
  const bool bLoaded = IsAbsoluteFetchURL(m_szAbsURL.c_str()) ? m_pClass->LoadAbsURL(m_szAbsURL.c_str())
                                                               : m_pClass->Load(m_szAbsURL.c_str());
  if (!bLoaded) {
    Trace("\x01[Inline] Cannot load the sub-scene %s; the node stays empty\n", m_szAbsURL.c_str());
    return;
  }
  AttachRoot();
}

bool CInline::AttachRoot() {
  CObject* pRoot = m_pClass->CreateNode();
  if (!pRoot) {
    Trace("\x01[Inline] %s made no node; the node stays empty\n", m_szAbsURL.c_str());
    return false;
  }
  CallFunction(pRoot, "initialize");
  switch (AdmitNode(this, pRoot)) {
    case NodeAdmission::Admitted:
      break;
    case NodeAdmission::Cycle:
      Trace("\x01[Inline] The sub-scene %s holds its own Inline node; the node stays empty\n", m_szAbsURL.c_str());
      pRoot->Release();
      return false;
    case NodeAdmission::TooDeep:
      Trace("\x01[Inline] The sub-scene %s: nodes nested too deeply (more than %d); the node stays empty\n",
            m_szAbsURL.c_str(), kMaxNodeTreeDepth);
      pRoot->Release();
      return false;
  }
  m_children.AddNode(pRoot);  // the list keeps the creation reference
  pRoot->m_pParent = this;
  if (!m_bCounted) ++s_nLoadedInlines;
  m_bCounted = true;
  CallFunction(this, "onLoad");
  return true;
}

void CInline::Advance(float nSeconds) {
  ObjectHold hold(this);
  if (m_bDirty && m_preload) Init();
  if (m_pXipFile && !m_pXipFile->IsReady()) {
    // An archive that is not loaded (and is not being re-read) counts as absent.
    if (m_pXipFile->m_bLoaded || m_pXipFile->IsReloading()) {
      m_bLoading = true;
      return;
    }
    m_pXipFile = nullptr;
  }
  if (m_bLoading) {
    m_bLoading = false;
    if (m_bFirstLoad) FinishLoad();
    m_timeOfLoad = CorvaneGetNow();
  }
  CDirPush push(FolderURL(m_szAbsURL));
  EnclosingInline enclosing(m_szFileKey);
  CGroup::Advance(nSeconds);
}

void CInline::Render() {
  if (!m_url || m_bLoading) return;
  if (m_pXipFile && m_pXipFile->IsUnloaded()) {
    m_bLoading = true;
    m_pXipFile->Reload();
    return;
  }
  ObjectHold hold(this);
  if (m_bDirty) Init();
  if (m_bLoading || !m_bClassLoaded) return;

  float fade = 1.0f;
  if (m_fadeInDelayLoad) {
    fade = static_cast<float>(CorvaneGetNow() - m_timeOfLoad) / 2.0f;
    if (fade > 1.0f) fade = 1.0f;
    if (fade < 0.0f) fade = 0.0f;  // a clock set back
  }
  const float savedAlpha = g_nEffectAlpha;
  g_nEffectAlpha *= fade;
  {
    CDirPush push(FolderURL(m_szAbsURL));
    EnclosingInline enclosing(m_szFileKey);
    CGroup::Render();
  }
  g_nEffectAlpha = savedAlpha;
}

std::string CInline::ClassURL() const {
  if (!m_szAbsURL.empty() || !m_url) return m_szAbsURL;
  std::string absolute;
  if (IsStringURL(m_url) || !MakeAbsoluteURL(&absolute, m_url)) absolute = m_url;
  return absolute;
}

bool CInline::ReloadFromText(const char* szText) {
  if (!m_url || !szText) return false;
  ObjectHold hold(this);
  // The class file the node loaded from: a url relative to an enclosing sub-scene was resolved
  // against that sub-scene's folder, which is not the folder current now.
  const std::string absolute = ClassURL();
  CClass* pClass = new CClass;
  g_bParseError = false;
  const std::string text = szText;
  bool bOk;
  {
    // The files the text imports are read again, not taken from what the scene compiled before.
    CClassTableScope classes(CClassTableScope::Start::OverRunning);
    CDirPush push(FolderURL(absolute));
    bOk = pClass->ParseFile(absolute.c_str(), text.c_str()) && !g_bParseError;
    if (bOk) classes.Commit();
  }
  if (!bOk) {
    pClass->Release();
    DropSubScene();
    if (m_pClass) m_pClass->Release();
    m_pClass = nullptr;
    m_szAbsURL = absolute;
    m_szFileKey = FileKey(absolute);
    // The editor's text stands for the file from now on: nothing is loaded from disk later.
    m_bDirty = false;
    m_bFirstLoad = false;
    return false;
  }
  return ShowClass(pClass);
}

bool CInline::ShowClass(CClass* pClass) {
  if (!pClass) return false;
  ObjectHold hold(this);
  const std::string absolute = ClassURL();
  DropSubScene();
  if (m_pClass) m_pClass->Release();
  m_pClass = pClass;
  m_szAbsURL = absolute;
  m_szFileKey = FileKey(absolute);
  ReplaceText(m_pClass->m_szURL, absolute.c_str());
  m_bDirty = false;
  m_bFirstLoad = false;
  bool bOk;
  {
    CDirPush push(FolderURL(m_szAbsURL));
    bOk = AttachRoot();
  }
  if (!bOk) return false;
  m_bClassLoaded = true;
  m_bLoading = false;
  m_timeOfLoad = CorvaneGetNow();
  return true;
}

// ---- For the XAP editor ----

namespace {

const char* DefNameOf(CObject* pNode, CObject* pRootInstance) {
  CInstance* pInstance = dynamic_cast<CInstance*>(pRootInstance);
  if (!pInstance || !pInstance->m_pClass || !pInstance->m_pClass->m_members) return nullptr;
  for (CDefine* d = pInstance->m_pClass->m_members->m_firstDefine; d; d = d->m_next) {
    if (!d->m_node || d->m_node->m_obj != objMember) continue;
    const int index = static_cast<CMember*>(d->m_node)->m_nMember;
    if (index >= 0 && index < pInstance->m_vars.GetLength() && pInstance->m_vars.GetNode(index) == pNode)
      return d->Name();
  }
  return nullptr;
}

struct Collection {
  CObject* pRootInstance;
  InlineInfo* pOut;
  int capacity;
  int nFound = 0;
  // Nodes walked already, with the depth they were walked at: a node reached again no deeper
  // than before has nothing new below it (members of an instance are mostly its children too).
  std::unordered_map<CObject*, int> walked;
};

void CollectFrom(CObject* pNode, int depth, Collection* c) {
  if (!pNode || depth > 16 || c->nFound >= c->capacity) return;
  auto seen = c->walked.find(pNode);
  if (seen != c->walked.end() && seen->second <= depth) return;
  const bool bFirstVisit = seen == c->walked.end();
  c->walked[pNode] = depth;
  CNodeClass* pClass = pNode->GetNodeClass();
  if (bFirstVisit && pClass && pClass->m_szClassName && std::strcmp(pClass->m_szClassName, "Inline") == 0) {
    CInline* pInline = static_cast<CInline*>(pNode);
    if (pInline->m_url && *pInline->m_url) {
      c->pOut[c->nFound] = {pInline, DefNameOf(pNode, c->pRootInstance), pInline->m_url};
      ++c->nFound;
    }
  }
  if (CGroup* pGroup = dynamic_cast<CGroup*>(pNode)) {
    for (int i = 0; i < pGroup->m_children.GetLength() && c->nFound < c->capacity; ++i)
      CollectFrom(pGroup->m_children.GetNode(i), depth + 1, c);
  }
  if (CInstance* pInstance = dynamic_cast<CInstance*>(pNode)) {
    for (int i = 0; i < pInstance->m_vars.GetLength() && c->nFound < c->capacity; ++i) {
      CObject* pVar = pInstance->m_vars.GetNode(i);
      if (pVar != pNode) CollectFrom(pVar, depth + 1, c);
    }
  }
}

}  // namespace

int CollectInlineNodes(CCorvaneNode* pRoot, CObject* pRootInstance, InlineInfo* pOut, int capacity) {
  if (!pOut || capacity <= 0) return 0;
  Collection c{pRootInstance, pOut, capacity};
  CollectFrom(pRoot, 0, &c);
  return c.nFound;
}

bool ReloadInlineNode(CCorvaneNode* pNode, const char* szText) {
  if (!pNode) return false;
  CNodeClass* pClass = pNode->GetNodeClass();
  if (!pClass || !pClass->m_szClassName || std::strcmp(pClass->m_szClassName, "Inline") != 0) return false;
  return static_cast<CInline*>(pNode)->ReloadFromText(szText);
}
