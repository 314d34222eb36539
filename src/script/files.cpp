/*
 * Implements the script File and Folder nodes over the virtual drive. Setting a Folder's path runs
 * List, which enumerates the folder's entries into new File nodes and unlisted sub-Folder nodes,
 * each linked back to the folder. The sort methods reorder only the file list. readText checks a
 * file's size before and after fetching it.
 */
#include "script/files.h"

#include "base/debug.h"
#include "base/memutil.h"
#include "content/activefile.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/win32file.h"
#include "script/date_node.h"
#include "script/runner.h"
#include "script/string_object.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kSkippedAttributes = FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;
constexpr DWORD kPathTooLong = 206;  // the platform's "file name too long"

// Null sorts as empty text, and letter case is ignored: "Readme" and "README" compare equal.
int CompareText(const char* a, const char* b) { return strcasecmp(a ? a : "", b ? b : ""); }

// Each comparator argument points at an array slot holding a CObject*, which must be a File.
const CFile* FileOf(const void* p) { return static_cast<const CFile*>(*static_cast<CObject* const*>(p)); }

// A File without a date counts as time 0, so it sorts before every dated file.
uint64_t TimeOf(const CFile* f) {
  if (!f->m_date) return 0;
  const FILETIME& t = static_cast<const CDateObject*>(f->m_date)->m_time;
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

int ByName(const void* a, const void* b) { return CompareText(FileOf(a)->m_name, FileOf(b)->m_name); }
int ByType(const void* a, const void* b) { return CompareText(FileOf(a)->m_type, FileOf(b)->m_type); }
// Values are compared, not subtracted, here and in ByDate, so no difference ever has to fit an
// int.
int ByLength(const void* a, const void* b) {
  const int x = FileOf(a)->m_length, y = FileOf(b)->m_length;
  return x < y ? -1 : x > y ? 1 : 0;
}
int ByDate(const void* a, const void* b) {
  const uint64_t x = TimeOf(FileOf(a)), y = TimeOf(FileOf(b));
  return x < y ? -1 : x > y ? 1 : 0;
}

// The file's size from the virtual drive, or -1 when it is not a file there.
int64_t DiskFileSize(const char* url) {
  // A string literal URL is never on the drive, so its size is left to the fetch.
  if (IsStringURL(url)) return -1;
  std::string absolute;
  if (!MakeAbsoluteURL(&absolute, url)) return -1;
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A failed lookup or a directory gives -1, the same as not being a file.
  if (!XboxFS_GetFileAttributesExA(CleanFilePath(absolute.c_str()).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

void RefuseTooLarge(const char* path, int64_t size) {
  RuntimeError("File too large to read as text: %s (%lld bytes; at most %d)", path, static_cast<long long>(size),
               kMaxStringLength);
}

}  // namespace

// ---- File ----

const PRD CFile::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "File"),
    PRD_ENTRY(CFile, m_name, pt_string, "name"),
    PRD_ENTRY(CFile, m_type, pt_string, "type"),
    PRD_ENTRY(CFile, m_path, pt_string, "path"),
    PRD_ENTRY(CFile, m_length, pt_integer, "length"),
    PRD_ENTRY(CFile, m_date, pt_node, "date"),
    PRD_END,
};

const FND CFile::c_rgfnd[] = {
    FND_ENTRY(CFile, readText, sig_str, "readText"),
    FND_END,
};

CNodeClass CFile::classCFile("File", sizeof(CFile), &CFile::CreateNode, &CCorvaneNode::classCCorvaneNode, CFile::m_rgprd);

CObject* CFile::CreateNode() { return new CFile; }

// The strings are freed with delete[], so they must come from new[]; the date's one reference is
// dropped.
CFile::~CFile() {
  delete[] m_name;
  delete[] m_type;
  delete[] m_path;
  if (m_date) m_date->Release();
}

CStrObject* CFile::readText() {
  // A File with no path reads as an empty string, without an error.
  if (!m_path) return new CStrObject("");
  // Refused before it is read when the drive can say how large it is; an archive entry or a
  // literal is measured once fetched.
  const int64_t size = DiskFileSize(m_path);
  // An unknown size (-1) never passes this test, which leaves the check on the fetched length to
  // catch it.
  if (size > kMaxStringLength) {
    RefuseTooLarge(m_path, size);
    return new CStrObject("");
  }
  CActiveFile file;
  if (!file.Fetch(m_path) || !file.GetContent()) return new CStrObject("");
  if (file.GetContentLength() > static_cast<DWORD>(kMaxStringLength)) {
    RefuseTooLarge(m_path, file.GetContentLength());
    return new CStrObject("");
  }
  return new CStrObject(reinterpret_cast<const char*>(file.GetContent()));
}

// ---- Folder ----

const PRD CFolder::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Folder"),
    PRD_ENTRY(CFolder, m_path, pt_string, "path"),
    PRD_ENTRY(CFolder, m_name, pt_string, "name"),
    PRD_ENTRY(CFolder, m_files, pt_nodearray, "files"),
    PRD_ENTRY(CFolder, m_subFolders, pt_nodearray, "subFolders"),
    PRD_END,
};

const FND CFolder::c_rgfnd[] = {
    FND_ENTRY(CFolder, sortByName, sig_void, "sortByName"),
    FND_ENTRY(CFolder, sortByType, sig_void, "sortByType"),
    FND_ENTRY(CFolder, sortByDate, sig_void, "sortByDate"),
    FND_ENTRY(CFolder, sortByLength, sig_void, "sortByLength"),
    FND_END,
};

CNodeClass CFolder::classCFolder("Folder", sizeof(CFolder), &CFolder::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                 CFolder::m_rgprd);

CObject* CFolder::CreateNode() { return new CFolder; }

CFolder::~CFolder() {
  // List sets each listed node's m_pParent to this folder, so those links go first.
  ForgetAsParent(this);
  delete[] m_path;
  delete[] m_name;
}

void CFolder::sortByName() { m_files.Sort(&ByName); }
void CFolder::sortByType() { m_files.Sort(&ByType); }
void CFolder::sortByDate() { m_files.Sort(&ByDate); }
void CFolder::sortByLength() { m_files.Sort(&ByLength); }

bool CFolder::OnSetProperty(const PRD* pprd, const void* pvValue) {
  // Only "path" starts a listing; true is returned whether or not List succeeds.
  if (pprd->Offset() == offsetof(CFolder, m_path)) {
    const char* szPath = *static_cast<const char* const*>(pvValue);
    List(szPath ? szPath : "");
  }
  return true;
}

bool CFolder::List(const char* szPath) {
  // szPath must not be null; OnSetProperty maps null to empty.
  const std::string folder = szPath;
  // A longer path is refused rather than cut: the cut path would name another folder.
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data;
  // At the 254-character limit the pattern adds four characters, giving 258.
  if (folder.size() > static_cast<size_t>(kMaxFolderPath))
    SetLastError(kPathTooLong);
  else
    find = XboxFS_FindFirstFileA((folder + "\\*.*").c_str(), &data);
  // On failure the previous name and lists are kept, since they are cleared only after a handle is
  // open.
  if (find == INVALID_HANDLE_VALUE) {
    Trace("\x01" "[Folder] Cannot read directory: \"%s\" (%d)\n", szPath, static_cast<int>(GetLastError()));
    return false;
  }

  const size_t slash = folder.find_last_of('\\');
  // For "a:\games\save" the name is "save"; without a backslash the whole path is the name.
  ReplaceText(m_name, folder.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  ForgetAsParent(this);
  m_files.ReleaseAll();
  m_subFolders.ReleaseAll();
  do {
    if (data.dwFileAttributes & kSkippedAttributes) continue;
    const std::string entry = data.cFileName;
    const std::string path = folder + "\\" + entry;
    // m_path is set directly, bypassing OnSetProperty, which is why a sub-folder is not listed
    // until a script sets its path.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CFolder* pFolder = new CFolder;
      pFolder->m_path = CopyText(path.c_str());
      pFolder->m_name = CopyText(entry.c_str());
      pFolder->m_pParent = this;
      m_subFolders.AddNode(pFolder);
      continue;
    }
    CFile* pFile = new CFile;
    const size_t dot = entry.find_last_of('.');
    // "notes.TXT" gives name "notes" and type "txt"; "Makefile" gives an empty type.
    pFile->m_name = CopyText(entry.c_str(), dot == std::string::npos ? entry.size() : dot);
    std::string type = dot == std::string::npos ? "" : entry.substr(dot + 1);
    for (char& c : type)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    pFile->m_type = CopyText(type.c_str());
    pFile->m_path = CopyText(path.c_str());
    pFile->m_length = static_cast<int>(data.nFileSizeLow);
    // The Date starts with the one creation reference, which the File holds and releases in its
    // destructor.
    CDateObject* pDate = new CDateObject;
    pDate->m_time = data.ftLastWriteTime;
    pFile->m_date = pDate;
    pFile->m_pParent = this;
    // The list keeps the creation reference of the File.
    m_files.AddNode(pFile);
  } while (XboxFS_FindNextFileA(find, &data));
  XboxFS_FindClose(find);
  return true;
}
