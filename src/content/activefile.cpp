#include "content/activefile.h"

#include "base/debug.h"
#include "base/memutil.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/win32file.h"
#include "platform/win32sys.h"

#include <cstdint>
#include <cstring>

bool (*g_pfnFindInXIPAndDetach)(const char* url, BYTE** bytes, DWORD* size) = nullptr;

namespace {

constexpr uint64_t kMemoryHeadroom = 1048576;  // what a "try" fetch leaves free

// Closes a platform handle on every way out of a scope.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE h) : m_h(h) {}
  ~HandleGuard() {
    if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE get() const { return m_h; }

 private:
  HANDLE m_h;
};

}  // namespace

CActiveFile::~CActiveFile() { Reset(); }

void CActiveFile::Reset() {
  m_url.clear();
  m_bHasUrl = false;
  CorvaneFreeMemory(m_content);
  m_content = nullptr;
  m_contentSize = 0;
  m_modifiedTime = FILETIME{};
}

BYTE* CActiveFile::DetachContent() {
  BYTE* content = m_content;
  m_content = nullptr;
  m_contentSize = 0;
  return content;
}

bool CActiveFile::TakeFromArchive(const char* url) {
  if (!g_pfnFindInXIPAndDetach) return false;
  BYTE* bytes = nullptr;
  DWORD size = 0;
  if (!g_pfnFindInXIPAndDetach(url, &bytes, &size)) return false;
  m_content = bytes;
  m_contentSize = size;
  return true;
}

bool CActiveFile::Fetch(const char* url, bool bSearchAppDir, bool bTry, uint64_t cbMaxFile) {
  Reset();
  if (!url) url = "";
  m_url = url;
  m_bHasUrl = true;
  if (*url == '\0') return true;

  if (IsStringURL(url)) {
    const char* text = url + 7;
    size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(INT32_MAX)) return false;
    m_content = static_cast<BYTE*>(CorvaneAllocMemory(static_cast<int32_t>(length + 1)));
    if (!m_content) return false;
    std::memcpy(m_content, text, length + 1);
    m_contentSize = static_cast<DWORD>(length);
    return true;
  }

  if (!IsAbsoluteFetchURL(url)) {
    std::string resolved;
    // A relative URL that climbs out of its drive names nothing.
    if (!MakeAbsoluteURL(&resolved, url)) return false;
    if (TakeFromArchive(resolved.c_str())) return true;  // m_url keeps the relative URL
    if (bSearchAppDir && !DoesFileExist(resolved.c_str())) resolved = std::string(ContentAppDir()) + url;
    m_url = resolved;
  }

  if (TakeFromArchive(m_url.c_str())) return true;
  return FetchFile(bTry, cbMaxFile);
}

bool CActiveFile::FetchFile(bool bTry, uint64_t cbMaxFile) {
  if (!m_bHasUrl) return false;
  // Opened as the graphics facade opens files: the cleaned URL through the virtual drive.
  std::string path = CleanFilePath(m_url.c_str());
  HandleGuard file(XboxFS_CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;

  DWORD sizeHigh = 0;
  DWORD size = GetFileSize(file.get(), &sizeHigh);
  // The content length is 32 bits: a file of 4 GiB or more (or one that cannot be held with
  // its NUL in one allocation) is refused rather than read in part.
  if ((size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || sizeHigh != 0 ||
      size >= static_cast<DWORD>(INT32_MAX))
    return false;
  if (size > cbMaxFile) {
    Trace("\x01[ActiveFile] Refusing %s: %u bytes, more than the %llu such a file may hold\n", path.c_str(),
          static_cast<unsigned>(size), static_cast<unsigned long long>(cbMaxFile));
    return false;
  }
  if (bTry) {
    MEMORYSTATUSEX status;
    if (!GlobalMemoryStatusEx(&status) || status.ullAvailPhys < static_cast<uint64_t>(size) + kMemoryHeadroom)
      return false;
  }
  BYTE* content = static_cast<BYTE*>(CorvaneAllocMemory(static_cast<int32_t>(size + 1)));
  if (!content) return false;
  DWORD read = 0;
  FILETIME modified{};
  if (!ReadFile(file.get(), content, size, &read, nullptr) ||
      !GetFileTime(file.get(), nullptr, nullptr, &modified)) {
    CorvaneFreeMemory(content);
    return false;
  }
  content[read] = 0;
  CorvaneFreeMemory(m_content);
  m_content = content;
  m_contentSize = read;
  m_modifiedTime = modified;
  return true;
}
