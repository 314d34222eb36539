// The whole content of one URL in memory, fetched from a "string:" literal, an open archive or
// disk (see content/file_util.h for the URL forms).
#pragma once

#include "platform/win32types.h"

#include <cstdint>
#include <string>

// The archive lookup: true when an open archive holds a raw entry for the URL; its bytes
// (followed by a NUL, allocated with CorvaneAllocMemory) and their length pass to the caller
// and the archive forgets them. The archive table installs it; null means no archive is open.
extern bool (*g_pfnFindInXIPAndDetach)(const char* url, BYTE** bytes, DWORD* size);

class CActiveFile {
 public:
  CActiveFile() = default;
  ~CActiveFile();
  CActiveFile(const CActiveFile&) = delete;
  CActiveFile& operator=(const CActiveFile&) = delete;

  // Replaces the held content with that of `url`. `bSearchAppDir`: a relative URL that names
  // no file is looked for in the application folder instead. `bTry`: a disk file is refused
  // when free physical memory is below its size plus 1 MiB. A disk file larger than `cbMaxFile`
  // is refused unread with a trace line (a kind of file that is always small passes its limit).
  bool Fetch(const char* url, bool bSearchAppDir = false, bool bTry = false, uint64_t cbMaxFile = UINT64_MAX);
  // Reads the disk file named by the held URL.
  bool FetchFile(bool bTry, uint64_t cbMaxFile = UINT64_MAX);

  // The content followed by a NUL byte (null when there is none) and its length.
  const BYTE* GetContent() const { return m_content; }
  DWORD GetContentLength() const { return m_contentSize; }
  // Hands the content over; the caller frees it with CorvaneFreeMemory.
  BYTE* DetachContent();
  // The URL as fetched (for a relative URL read from disk, the absolute URL it resolved to);
  // null before the first fetch.
  const char* GetURL() const { return m_bHasUrl ? m_url.c_str() : nullptr; }
  // Last-write time of the disk file the content came from; zero otherwise.
  const FILETIME& GetModifiedTime() const { return m_modifiedTime; }

  void Reset();

 private:
  bool TakeFromArchive(const char* url);

  std::string m_url;
  bool m_bHasUrl = false;
  BYTE* m_content = nullptr;
  DWORD m_contentSize = 0;
  FILETIME m_modifiedTime{};
};
