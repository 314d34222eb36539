// Script classes: name spaces (members and the class table), member-variable slots and the
// class record that a XAP file compiles into.
#pragma once

#include "content/activefile.h"
#include "content/file_util.h"
#include "script/node.h"

#include <cstdint>
#include <string>
#include <vector>

class CFunction;

// One entry of a name space: the next entry, the object (one counted reference, or null) and
// the name, stored in the same allocation right after the entry.
class CDefine {
 public:
  static CDefine* Create(const char* pchName, int cchName);
  static void Destroy(CDefine* pDefine);

  const char* Name() const { return reinterpret_cast<const char*>(this + 1); }
  int NameLength() const { return m_cchName; }
  bool Matches(const char* pchName, int cchName) const;

  CDefine* m_next;
  CObject* m_node;
  int32_t m_cchName;

 private:
  CDefine() = default;
};

// Counts every change to any name space (an entry added, an entry's object replaced, a name
// space destroyed). Lookups remembered for speed are valid only while it stays the same.
extern uint32_t g_nNameSpaceGeneration;

// A name-to-object list, newest entry first; names match exactly (length and case). Destroying
// it releases every entry's object, newest first. Once it holds more than a few names, a hash
// index finds the newest entry of a name, so a lookup does not walk the whole list.
class CNameSpace {
 public:
  CNameSpace() = default;
  ~CNameSpace();
  CNameSpace(const CNameSpace&) = delete;
  CNameSpace& operator=(const CNameSpace&) = delete;

  // False (nothing changes) when the name is already there; otherwise a new entry in front
  // that takes over the caller's reference.
  bool Define(const char* pchName, int cchName, CObject* pObject);
  CDefine* Add(const char* pchName, int cchName);  // duplicates allowed
  CDefine* Get(const char* pchName, int cchName);  // first entry of that name, or a new one
  CDefine* Find(const char* pchName, int cchName) const;
  CObject* Lookup(const char* pchName, int cchName) const;
  void Dump() const;

  CDefine* m_firstDefine = nullptr;

 private:
  static uint32_t Hash(const char* pchName, int cchName);
  void IndexEntry(CDefine* pDefine);  // the newest entry of its name
  void Rehash(uint32_t nSlots);

  int32_t m_nEntries = 0;
  uint32_t m_nIndexed = 0;        // distinct names in the index
  uint32_t m_nSlots = 0;          // a power of two, or 0 while there is no index
  CDefine** m_rgpIndex = nullptr;  // open addressing, linear probing
};

// A member-variable slot of a script class (a DEF name or a "var" name).
// Reading and writing it reach that slot of the instance the name was just found on
// (g_pThis), so a member-variable name used in a function means the right instance.
class CMember : public CObject {
 public:
  CMember() { m_obj = objMember; }
  CObject* Deref() override;
  void Assign(CObject* pValue) override;
  int32_t m_nMember = -1;
};

// A script class loaded from a XAP file or defined inside one. Registered in the class registry
// under "[class]", which no scene text can name.
class CClass : public CNodeClass {
 public:
  CClass();
  ~CClass() override;

  // Loads and compiles the class file at a URL, which may be relative to the file being loaded;
  // while it compiles, relative URLs inside it resolve against its own location. False when it
  // cannot be fetched (nothing reported) or had syntax errors.
  bool Load(const char* szURL);
  // The same for an absolute console URL; the current folder is not switched.
  bool LoadAbsURL(const char* szURL);
  // Compiles the text as the class body, naming szFileName in syntax errors; true unless a
  // syntax error was reported.
  bool ParseFile(const char* szFileName, const char* szFile);
  // Compiles a body with a class compiler and keeps its construction bytecode (also after an
  // error); returns where the compiler stopped.
  const char* ParseClassBody(const char* pch);
  int GetVariableCount() const { return m_nVarCount; }
  // A new instance of the class (count 1): its node tree built, its behaviour started.
  CObject* CreateNode();

  char* m_szURL = nullptr;
  CActiveFile m_file;

 private:
  bool FetchAndParse(const char* szURL, const char* szFetchURL);

 public:
  CNodeArray m_instanceFunctions;
  CFunction* m_pConstructor = nullptr;
  int32_t m_nVarCount = 0;
  // The absolute URL of every file this class's compile imported, directly or through the
  // files (and nested classes) it imported, in the order they were read.
  std::vector<std::string> m_importedURLs;
};

// Switches the current file URL (g_szCurDir) to a file being loaded and puts the old one back
// when it goes out of scope. Pushes nest.
class CDirPush {
 public:
  explicit CDirPush(const char* szURL);
  ~CDirPush();
  CDirPush(const CDirPush&) = delete;
  CDirPush& operator=(const CDirPush&) = delete;

 private:
  char m_savedCurDir[CURDIR_CAPACITY];
};

// Every script class defined by "class" or "import", by name.
extern CNameSpace* g_classes;
void Class_Init();
void Class_Exit();

// The script class of that name in g_classes, or null. While a CClassTableScope over the
// running table lives, a name it has not defined is looked up in the running table too.
CClass* LookupClass(const char* pchName, int cchName);

// A compile that reads a scene's files afresh (a rebuild of the running scene). While the scope
// lives, "class" and "import" define into a table of its own, where the first class of a name
// stays; class names are looked up there first and, in a scope over the running table, then in
// the running table. Commit makes the new classes those of the running scene: the new table
// takes the running table's place (Start::Empty: a whole scene built again), or each new class
// takes the place of the running class of its name (Start::OverRunning: one sub-scene built
// again). Without Commit the new classes go and the running table stays as it was. Instances
// made from classes that leave the table keep them alive by their counted references.
class CClassTableScope {
 public:
  enum class Start { Empty, OverRunning };
  explicit CClassTableScope(Start start);
  ~CClassTableScope();
  CClassTableScope(const CClassTableScope&) = delete;
  CClassTableScope& operator=(const CClassTableScope&) = delete;

  void Commit();

 private:
  friend CClass* LookupClass(const char* pchName, int cchName);

  Start m_start;
  CNameSpace* m_pRunning;  // g_classes when the scope began (owned while the scope lives)
  CNameSpace* m_pNew;      // the scope's own table, g_classes while the scope lives
  CClassTableScope* m_pOuter;
  bool m_bDone = false;
};
