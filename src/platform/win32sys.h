// Win32-shaped system queries the console code makes: the memory status and the calling thread.
#pragma once

#include "platform/win32types.h"

#include <cstdint>

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent of physical memory in use
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
};

// Fills the record from the kernel's memory counters (available physical memory is what the
// kernel could hand out without swapping). Returns FALSE when they cannot be read.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

// The calling thread's identifier (the kernel's thread id), as Windows numbers threads.
DWORD GetCurrentThreadId();

namespace platform {

// Tests pin the available physical memory that GlobalMemoryStatusEx reports; a negative
// value goes back to the real figure.
void SetAvailablePhysicalMemoryForTest(int64_t bytes);

}  // namespace platform
