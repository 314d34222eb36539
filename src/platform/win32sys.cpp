/*
 * Emulates two Win32 system queries on Linux. GlobalMemoryStatusEx fills the record from sysinfo
 * and prefers MemAvailable from /proc/meminfo for available physical memory. An atomic override,
 * set by SetAvailablePhysicalMemoryForTest and read on every status call, can pin that figure.
 * GetCurrentThreadId returns the kernel thread id.
 */
#include "platform/win32sys.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

// -1 means no override; a value of 0 or more replaces ullAvailPhys after the real counters have
// been read.
std::atomic<int64_t> s_availOverride{-1};

// Reads one "Name:   1234 kB" line of /proc/meminfo; -1 when it is missing.
int64_t MemInfoBytes(const char* text, const char* key) {
  const char* p = std::strstr(text, key);
  if (!p) return -1;
  long long kb = 0;
  // sscanf skips the spaces after the key. A count that won't parse or is negative gives -1, so
  // the sysinfo figure stands; "MemAvailable:  2048 kB" yields 2097152.
  if (std::sscanf(p + std::strlen(key), " %lld", &kb) != 1 || kb < 0) return -1;
  return static_cast<int64_t>(kb) * 1024;
}

}  // namespace

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  if (!status) return FALSE;
  std::memset(status, 0, sizeof(*status));
  status->dwLength = sizeof(*status);
  struct sysinfo si;
  if (::sysinfo(&si) != 0) return FALSE;
  // mem_unit scales every sysinfo count to bytes; a zero unit is taken as 1.
  const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  status->ullTotalPhys = static_cast<uint64_t>(si.totalram) * unit;
  status->ullAvailPhys = static_cast<uint64_t>(si.freeram + si.bufferram) * unit;
  // MemAvailable counts reclaimable caches too, which is what "available" means here.
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char text[4096];
    size_t n = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    text[n] = '\0';
    int64_t avail = MemInfoBytes(text, "MemAvailable:");
    if (avail >= 0) status->ullAvailPhys = static_cast<uint64_t>(avail);
  }
  status->ullTotalPageFile = status->ullTotalPhys + static_cast<uint64_t>(si.totalswap) * unit;
  status->ullAvailPageFile = status->ullAvailPhys + static_cast<uint64_t>(si.freeswap) * unit;
  status->ullTotalVirtual = 1ULL << 47;  // the user address space of x86-64 Linux
  status->ullAvailVirtual = status->ullTotalVirtual;
  int64_t pinned = s_availOverride.load();
  if (pinned >= 0) status->ullAvailPhys = static_cast<uint64_t>(pinned);
  // The load is set only when available lies within total: 2 GiB available of 8 GiB gives 100 - 25
  // = 75.
  if (status->ullTotalPhys > 0 && status->ullAvailPhys <= status->ullTotalPhys)
    status->dwMemoryLoad =
        static_cast<DWORD>(100 - (status->ullAvailPhys * 100) / status->ullTotalPhys);
  return TRUE;
}

namespace platform {

void SetAvailablePhysicalMemoryForTest(int64_t bytes) { s_availOverride.store(bytes < 0 ? -1 : bytes); }

}  // namespace platform

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }
