// The small memory layer: plain allocation and the out-of-memory ladder that frees caches
// one step at a time before giving up.
#pragma once

#include <cstddef>
#include <cstdint>

// Rung the next NewFailed call takes: 0 texture cache, 1 mesh cache, 2 or more give up.
extern int32_t g_nNewFailedState;

// Cache cleaners the ladder calls. Each frees at most one unit (one texture-cache slot, one
// archive's buffers) and tells whether it freed anything. The texture cache and the archive
// table install theirs; a missing cleaner counts as "nothing to free".
struct CacheCleanupHooks {
  bool (*textures)();
  bool (*meshes)();
};
extern CacheCleanupHooks g_cacheCleanupHooks;

void Memory_Init();
void* CorvaneAllocMemory(int32_t size);
void CorvaneFreeMemory(void* p);

// A copy of a text in its own new[] block, as node string fields hold them (freed with
// delete[]); null for a null text. The counted form copies `cch` characters and ends them.
char* CopyText(const char* sz);
char* CopyText(const char* pch, size_t cch);

// Puts a copy of `sz` (which may be the field's own text) in the field and frees the old text.
void ReplaceText(char*& field, const char* sz);

// One rung of the ladder; returns true so the caller tries its allocation again. On the last
// rung prints "zarad: out of memory (failed to allocate %d bytes)" and exits with status 1.
bool NewFailed(uint64_t bytes);
