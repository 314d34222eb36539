// Script classes "File" and "Folder": a script's view of a folder. Setting a Folder's "path"
// lists that folder through the virtual drive (console paths and the game library's folders
// work) into new File and Folder nodes in its "files" and "subFolders"; a File reads its whole
// content as a string with "readText".
//
// A listing replaces the lists of the previous one. Entries the host marks system, hidden or
// temporary are left out. Sub-folders are not listed until their own path is set again.
// readText refuses a file larger than the script string limit with a runtime error.
#pragma once

#include "script/native.h"
#include "script/node.h"
#include "script/node_base.h"

class CStrObject;

class CFile : public CCorvaneNode {
 public:
  CFile() = default;
  ~CFile() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCFile; }

  CStrObject* readText();

  static CObject* CreateNode();
  static CNodeClass classCFile;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  char* m_name = nullptr;    // the file name before its last "."
  char* m_type = nullptr;    // the extension after the last ".", lower case; empty when none
  char* m_path = nullptr;    // the folder's path, "\" and the whole file name
  int m_length = -1;         // size in bytes (the low 32 bits)
  CObject* m_date = nullptr;  // a Date of the last write, held with one reference
};

class CFolder : public CCorvaneNode {
 public:
  CFolder() = default;
  ~CFolder() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCFolder; }

  // Sort "files" only, ascending; names and types ignore letter case.
  void sortByName();
  void sortByType();
  void sortByDate();
  void sortByLength();

  // Lists the folder into the two lists; false (traced) when it cannot be read.
  bool List(const char* szPath);

  static CObject* CreateNode();
  static CNodeClass classCFolder;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  char* m_path = nullptr;
  char* m_name = nullptr;  // the text after the path's last "\"
  CNodeArray m_files;
  CNodeArray m_subFolders;
};

// The longest folder path a listing takes (the search pattern "\*.*" is added to it).
constexpr int kMaxFolderPath = 254;
