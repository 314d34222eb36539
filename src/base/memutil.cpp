#include "base/memutil.h"

#include "base/debug.h"
#include "platform/diag_sink.h"

#include <cstdio>
#include <cstdlib>

int32_t g_nNewFailedState = 0;
bool (*g_pfnCleanupTextureCache)() = nullptr;
bool (*g_pfnCleanupMeshCache)() = nullptr;

void Memory_Init() { g_nNewFailedState = 0; }

void* CorvaneAllocMemory(int32_t size) {
  if (size < 0) return nullptr;
  return std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
}

void CorvaneFreeMemory(void* p) { std::free(p); }

bool NewFailed(uint64_t bytes) {
  // The byte count is reported as the console printed it: a signed 32-bit decimal.
  const int shown = static_cast<int>(static_cast<uint32_t>(bytes));
  Trace("\x01new failed to allocate %d bytes!\n", shown);
  if (g_nNewFailedState == 0) {
    Trace("\x02" "Cleaning the texture cache!\n");
    bool freed = g_pfnCleanupTextureCache && g_pfnCleanupTextureCache();
    if (!freed) g_nNewFailedState = 1;
    return true;
  }
  if (g_nNewFailedState == 1) {
    Trace("\x02" "Cleaning the mesh cache!\n");
    bool freed = g_pfnCleanupMeshCache && g_pfnCleanupMeshCache();
    if (!freed) g_nNewFailedState = 2;
    return true;
  }
  char line[96];
  int n = std::snprintf(line, sizeof(line), "zarad: out of memory (failed to allocate %d bytes)\n", shown);
  if (n > 0) diag::WriteError(line, static_cast<size_t>(n));
  diag::FlushError();
  std::exit(1);
}
