/*
 * Binds names to objects in name spaces, swaps whole class tables while classes compile, and loads
 * a class from a file into bytecode. A name space is a singly linked list, newest entry first,
 * that gains an open-addressed hash index past eight entries; every change raises a global
 * generation count. g_classes is the table lookups see; a CClassTableScope installs a fresh one
 * and on Commit or destruction merges, keeps or discards it.
 */
#include "script/class.h"

#include "base/debug.h"
#include "base/engine_globals.h"
#include "base/memutil.h"
#include "platform/win32sys.h"
#include "script/compiler.h"
#include "script/cycles.h"
#include "script/lexer.h"
#include "script/parser.h"

#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Name spaces

CDefine* CDefine::Create(const char* pchName, int cchName) {
  if (cchName < 0) cchName = 0;
  // The name lives right after the object in the same block, with a terminating zero, so entries
  // must be freed with Destroy, not delete.
  void* pv = ::operator new(sizeof(CDefine) + static_cast<size_t>(cchName) + 1);
  CDefine* pDefine = new (pv) CDefine;
  pDefine->m_next = nullptr;
  pDefine->m_node = nullptr;
  pDefine->m_cchName = cchName;
  char* szName = reinterpret_cast<char*>(pDefine + 1);
  if (cchName > 0) std::memcpy(szName, pchName, static_cast<size_t>(cchName));
  szName[cchName] = 0;
  return pDefine;
}

void CDefine::Destroy(CDefine* pDefine) {
  pDefine->~CDefine();
  ::operator delete(pDefine);
}

// Lengths compare first; the bytes then compare exactly, case included.
bool CDefine::Matches(const char* pchName, int cchName) const {
  if (m_cchName != cchName) return false;
  const char* sz = Name();
  for (int i = 0; i < cchName; ++i)
    if (sz[i] != pchName[i]) return false;
  return true;
}

// Raised on every change to a name space and each swap of the class table, so a lookup remembered
// with the count is stale once the count differs.
uint32_t g_nNameSpaceGeneration = 0;

namespace {

// Name spaces up to this many entries are searched along their list.
constexpr int32_t kIndexAbove = 8;

}  // namespace

// Each non-null entry holds one reference to its object, released here.
CNameSpace::~CNameSpace() {
  ++g_nNameSpaceGeneration;
  delete[] m_rgpIndex;
  m_rgpIndex = nullptr;
  m_nSlots = 0;
  CDefine* pDefine = m_firstDefine;
  m_firstDefine = nullptr;
  while (pDefine) {
    CDefine* pNext = pDefine->m_next;
    if (pDefine->m_node) pDefine->m_node->Release();
    CDefine::Destroy(pDefine);
    pDefine = pNext;
  }
}

uint32_t CNameSpace::Hash(const char* pchName, int cchName) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (int i = 0; i < cchName; ++i) h = (h ^ static_cast<uint8_t>(pchName[i])) * 16777619u;
  return h;
}

// The index stays at most half full: with 64 slots and 32 names a 33rd gives 66 > 64 and doubles
// to 128. A name already indexed has its slot taken by the newer entry; m_nIndexed counts distinct
// names, not entries.
void CNameSpace::IndexEntry(CDefine* pDefine) {
  if ((m_nIndexed + 1) * 2 > m_nSlots) Rehash(m_nSlots * 2);
  uint32_t i = Hash(pDefine->Name(), pDefine->NameLength()) & (m_nSlots - 1);
  while (m_rgpIndex[i] && !m_rgpIndex[i]->Matches(pDefine->Name(), pDefine->NameLength())) i = (i + 1) & (m_nSlots - 1);
  if (!m_rgpIndex[i]) ++m_nIndexed;
  m_rgpIndex[i] = pDefine;
}

void CNameSpace::Rehash(uint32_t nSlots) {
  delete[] m_rgpIndex;
  m_rgpIndex = new CDefine*[nSlots]();
  m_nSlots = nSlots;
  m_nIndexed = 0;
  // Oldest first, so the newest entry of each name ends in its slot.
  std::vector<CDefine*> entries;
  entries.reserve(static_cast<size_t>(m_nEntries));
  for (CDefine* p = m_firstDefine; p; p = p->m_next) entries.push_back(p);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    uint32_t i = Hash((*it)->Name(), (*it)->NameLength()) & (nSlots - 1);
    while (m_rgpIndex[i] && !m_rgpIndex[i]->Matches((*it)->Name(), (*it)->NameLength())) i = (i + 1) & (nSlots - 1);
    if (!m_rgpIndex[i]) ++m_nIndexed;
    m_rgpIndex[i] = *it;
  }
}

// The probe always meets an empty slot, the index never being more than half full; both paths give
// the newest entry of a name.
CDefine* CNameSpace::Find(const char* pchName, int cchName) const {
  if (m_rgpIndex) {
    if (cchName < 0) return nullptr;  // no entry has such a name
    for (uint32_t i = Hash(pchName, cchName) & (m_nSlots - 1); m_rgpIndex[i]; i = (i + 1) & (m_nSlots - 1))
      if (m_rgpIndex[i]->Matches(pchName, cchName)) return m_rgpIndex[i];
    return nullptr;
  }
  for (CDefine* p = m_firstDefine; p; p = p->m_next)
    if (p->Matches(pchName, cchName)) return p;
  return nullptr;
}

// Refused only when the name is bound to a non-null object; a name bound to null gets a second,
// shadowing entry. The entry takes over the caller's reference, released when the space is
// destroyed.
bool CNameSpace::Define(const char* pchName, int cchName, CObject* pObject) {
  if (Lookup(pchName, cchName)) return false;
  Add(pchName, cchName)->m_node = pObject;
  return true;
}

// Always adds, even for a name already present; the ninth entry builds the first index, of 64
// slots.
CDefine* CNameSpace::Add(const char* pchName, int cchName) {
  ++g_nNameSpaceGeneration;
  CDefine* pDefine = CDefine::Create(pchName, cchName);
  pDefine->m_next = m_firstDefine;
  m_firstDefine = pDefine;
  ++m_nEntries;
  if (m_rgpIndex)
    IndexEntry(pDefine);
  else if (m_nEntries > kIndexAbove)
    Rehash(64);
  return pDefine;
}

CDefine* CNameSpace::Get(const char* pchName, int cchName) {
  CDefine* pDefine = Find(pchName, cchName);
  return pDefine ? pDefine : Add(pchName, cchName);
}

CObject* CNameSpace::Lookup(const char* pchName, int cchName) const {
  CDefine* pDefine = Find(pchName, cchName);
  return pDefine ? pDefine->m_node : nullptr;
}

void CNameSpace::Dump() const {
  for (CDefine* p = m_firstDefine; p; p = p->m_next)
    DebugTrace("%s -> 0x%08" PRIxPTR "\n", p->Name(), reinterpret_cast<uintptr_t>(p->m_node));
}

// ---------------------------------------------------------------------------------------------
// Script classes

CNameSpace* g_classes = nullptr;

void Class_Init() {
  if (!g_classes) g_classes = new CNameSpace;
}

void Class_Exit() {
  // The scene has gone: rings of references among what it left (arrays holding each other, an
  // instance holding itself) go now, and release their classes before the table closes.
  CollectReferenceCycles();
  delete g_classes;
  g_classes = nullptr;
}

namespace {

CClassTableScope* s_pClassTableScope = nullptr;  // the innermost one alive

// A name bound to anything but a class gives null here.
CClass* ClassIn(const CNameSpace* pTable, const char* pchName, int cchName) {
  CObject* pObject = pTable ? pTable->Lookup(pchName, cchName) : nullptr;
  return (pObject && pObject->m_obj == objClass) ? static_cast<CClass*>(pObject) : nullptr;
}

}  // namespace

// The table being filled is searched first, then outward the running table of each scope opened
// over it, stopping at the first scope of the other kind.
CClass* LookupClass(const char* pchName, int cchName) {
  if (CClass* pClass = ClassIn(g_classes, pchName, cchName)) return pClass;
  for (CClassTableScope* p = s_pClassTableScope; p && p->m_start == CClassTableScope::Start::OverRunning;
       p = p->m_pOuter) {
    if (CClass* pClass = ClassIn(p->m_pRunning, pchName, cchName)) return pClass;
  }
  return nullptr;
}

// Until Commit or destruction new classes go into a fresh table while the running one is kept
// aside.
CClassTableScope::CClassTableScope(Start start)
    : m_start(start), m_pRunning(g_classes), m_pNew(new CNameSpace), m_pOuter(s_pClassTableScope) {
  g_classes = m_pNew;
  s_pClassTableScope = this;
  ++g_nNameSpaceGeneration;  // lookups remembered for speed name classes of the running table
}

// Only the first of Commit and the destructor acts. Over a running table each new class is copied
// in under its name with its own reference and the new table is deleted; otherwise the new table
// becomes the running one and the old is deleted, releasing its classes.
void CClassTableScope::Commit() {
  if (m_bDone) return;
  m_bDone = true;
  CNameSpace* pGone = m_pRunning;
  if (m_start == Start::OverRunning && m_pRunning) {
    // Oldest first, so the running table ends up as if the new classes had been defined there.
    std::vector<CDefine*> entries;
    for (CDefine* p = m_pNew->m_firstDefine; p; p = p->m_next) entries.push_back(p);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      CDefine* pRunning = m_pRunning->Get((*it)->Name(), (*it)->NameLength());
      CObject* pOld = pRunning->m_node;
      pRunning->m_node = (*it)->m_node;
      // The new reference is taken before the old is released, so a class bound to the name in
      // both tables stays alive.
      if (pRunning->m_node) pRunning->m_node->AddRef();
      if (pOld) pOld->Release();
    }
    pGone = m_pNew;
    g_classes = m_pRunning;
  } else {
    g_classes = m_pNew;
  }
  m_pRunning = m_pNew = nullptr;
  s_pClassTableScope = m_pOuter;
  ++g_nNameSpaceGeneration;
  delete pGone;
}

// Without Commit the new table and its classes are thrown away and the running one comes back.
CClassTableScope::~CClassTableScope() {
  if (m_bDone) return;
  m_bDone = true;
  g_classes = m_pRunning;
  s_pClassTableScope = m_pOuter;
  ++g_nNameSpaceGeneration;
  delete m_pNew;
}

CClass::CClass() : CNodeClass("[class]", 0, nullptr, nullptr, nullptr) {
  m_obj = objClass;
  Register();
}

CClass::~CClass() {
  delete[] m_szURL;
  if (m_pConstructor) m_pConstructor->Release();
}

// The current folder is one global of the main thread.
CDirPush::CDirPush(const char* szURL) {
  CORVANE_ASSERT(g_dwMainThreadId == GetCurrentThreadId());
  // The whole folder buffer is saved and copied back by the destructor, so nested pushes must end
  // in reverse order.
  std::memcpy(m_savedCurDir, g_szCurDir, sizeof(m_savedCurDir));
  if (szURL) UpdateCurDirFromFile(szURL);
}

CDirPush::~CDirPush() {
  CORVANE_ASSERT(g_dwMainThreadId == GetCurrentThreadId());
  std::memcpy(g_szCurDir, m_savedCurDir, sizeof(g_szCurDir));
}

bool CClass::Load(const char* szURL) {
  if (!szURL) return false;
  // Resolve against the importing file before switching to the new one: resolving a relative
  // URL against itself would look for "parts/x.xap" in "parts/parts/".
  std::string absolute;
  const bool bResolved = MakeAbsoluteURL(&absolute, szURL);
  CDirPush push(szURL);
  return FetchAndParse(szURL, bResolved ? absolute.c_str() : szURL);
}

bool CClass::LoadAbsURL(const char* szURL) {
  if (!szURL) return false;
  // Only a path whose second character is ':' is taken; it is fetched as given, without resolving
  // or changing folder.
  CORVANE_ASSERT(szURL[0] && szURL[1] == ':');
  return FetchAndParse(szURL, szURL);
}

bool CClass::FetchAndParse(const char* szURL, const char* szFetchURL) {
  // The URL is recorded before fetching, so after a failed fetch it names the file that failed.
  delete[] m_szURL;
  const size_t cchURL = std::strlen(szURL);
  m_szURL = new char[cchURL + 1];
  std::memcpy(m_szURL, szURL, cchURL + 1);
  if (!m_file.Fetch(szFetchURL, false, false)) return false;
  BYTE* pbContent = m_file.DetachContent();
  // Null content is parsed as an empty file; the content is freed once parsing is done.
  const bool bOk = ParseFile(szURL, pbContent ? reinterpret_cast<const char*>(pbContent) : "");
  CorvaneFreeMemory(pbContent);
  return bOk;
}

bool CClass::ParseFile(const char* szFileName, const char* szFile) {
  StartParse(szFile, szFileName, 1);
  const char* p = ParseClassBody(szFile);
  // A compiler stopped by an error has reported it; anything else left is a stray "}".
  if (!IsParseStopped(p) && *p != 0) ::SyntaxError("Stuff past expected end of file!");
  EndParse();
  // The result is the global parse error flag as it stands after EndParse.
  return !g_bParseError;
}

const char* CClass::ParseClassBody(const char* pch) {
  m_importedURLs.clear();
  CClassCompiler compiler(this);
  const char* p = compiler.Compile(pch);
  // The old bytecode must not be used once a body was compiled again.
  if (m_pConstructor) m_pConstructor->Release();
  // The function is made even when the compiler stopped on an error; the class owns the reference
  // and releases it on destruction or recompiling.
  m_pConstructor = compiler.CreateFunction();
  return p;
}
