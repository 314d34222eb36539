// Plain allocation, copied texts and the out-of-memory ladder behind the program's operator new.
#include "base/memutil.h"

#include "base/debug.h"
#include "platform/diag_sink.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

int32_t g_nNewFailedState = 0;
CacheCleanupHooks g_cacheCleanupHooks = {};

void Memory_Init() { g_nNewFailedState = 0; }

void* CorvaneAllocMemory(int32_t size) {
  if (size < 0) return nullptr;
  return std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
}

void CorvaneFreeMemory(void* p) { std::free(p); }

char* CopyText(const char* pch, size_t cch) {
  char* copy = new char[cch + 1];
  std::memcpy(copy, pch, cch);
  copy[cch] = 0;
  return copy;
}

char* CopyText(const char* sz) { return sz ? CopyText(sz, std::strlen(sz)) : nullptr; }

void ReplaceText(char*& field, const char* sz) {
  char* copy = CopyText(sz);  // before the old text goes: `sz` may point into it
  delete[] field;
  field = copy;
}

bool NewFailed(uint64_t bytes) {
  // The byte count is printed as a decimal of its full size: cut to 32 bits, as the console's
  // own sizes were, a huge request would read as "0 bytes" or a negative count.
  const unsigned long long shown = bytes;
  Trace("\x01[Memory] new failed to allocate %llu bytes!\n", shown);
  if (g_nNewFailedState == 0) {
    Trace("\x02" "[Memory] Cleaning the texture cache!\n");
    bool freed = g_cacheCleanupHooks.textures && g_cacheCleanupHooks.textures();
    if (!freed) g_nNewFailedState = 1;
    return true;
  }
  if (g_nNewFailedState == 1) {
    Trace("\x02" "[Memory] Cleaning the mesh cache!\n");
    bool freed = g_cacheCleanupHooks.meshes && g_cacheCleanupHooks.meshes();
    if (!freed) g_nNewFailedState = 2;
    return true;
  }
  char line[96];
  int n = std::snprintf(line, sizeof(line), "[Memory] zarad: out of memory (failed to allocate %llu bytes)\n", shown);
  if (n > 0) diag::WriteError(line, static_cast<size_t>(n));
  diag::FlushError();
  std::exit(1);
}

// ---------------------------------------------------------------------------------------------
// The program's allocation operators. Every allocation that cannot get its memory climbs the
// out-of-memory ladder (freeing cached textures, then archive meshes) and tries again; on the
// last rung NewFailed ends the program with status 1. So no std::bad_alloc ever escapes from a
// container or a "new" deep inside the engine. The nothrow forms try once and give null: their
// callers (the device) answer E_OUTOFMEMORY, and the graphics facade climbs the ladder itself.

namespace {

// One rung. An allocation that fails while a rung is being taken (the cleaners and the report
// allocate too) goes straight to the last rung, so the ladder cannot recurse.
void Climb(std::size_t cb) {
  static int s_nClimbing = 0;
  if (s_nClimbing > 0) g_nNewFailedState = 2;
  ++s_nClimbing;
  NewFailed(cb);
  --s_nClimbing;
}

void* AllocateOrClimb(std::size_t cb) {
  if (cb == 0) cb = 1;
  for (;;) {
    if (void* p = std::malloc(cb)) return p;
    Climb(cb);
  }
}

void* AllocateAlignedOrClimb(std::size_t cb, std::align_val_t align) {
  if (cb == 0) cb = 1;
  const std::size_t cbAlign = std::max(static_cast<std::size_t>(align), sizeof(void*));
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, cbAlign, cb) == 0) return p;
    Climb(cb);
  }
}

void* AllocateAlignedOnce(std::size_t cb, std::align_val_t align) {
  void* p = nullptr;
  const std::size_t cbAlign = std::max(static_cast<std::size_t>(align), sizeof(void*));
  return posix_memalign(&p, cbAlign, cb ? cb : 1) == 0 ? p : nullptr;
}

}  // namespace

void* operator new(std::size_t cb) { return AllocateOrClimb(cb); }
void* operator new[](std::size_t cb) { return AllocateOrClimb(cb); }
void* operator new(std::size_t cb, std::align_val_t align) { return AllocateAlignedOrClimb(cb, align); }
void* operator new[](std::size_t cb, std::align_val_t align) { return AllocateAlignedOrClimb(cb, align); }
void* operator new(std::size_t cb, const std::nothrow_t&) noexcept { return std::malloc(cb ? cb : 1); }
void* operator new[](std::size_t cb, const std::nothrow_t&) noexcept { return std::malloc(cb ? cb : 1); }
void* operator new(std::size_t cb, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAlignedOnce(cb, align);
}
void* operator new[](std::size_t cb, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAlignedOnce(cb, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

// Under AddressSanitizer an allocation it cannot serve gives null as it does without it, so the
// ladder above runs in sanitizer builds too (its default is to end the process).
// intercept_tls_get_addr=0: the leak check at exit otherwise scans the dynamic thread-local
// blocks it saw handed out, and with this glibc one of them can be stale (a bogus range), so the
// check itself crashed ("Tracer caught signal 11") after a run that had passed, depending on how
// the heap happened to be laid out. Those blocks are heap blocks reached from the thread's own
// records, so the check still sees what they hold. Set here, every program and tool run by hand
// has it as the tests do; ASAN_OPTIONS still come after.
#if defined(__SANITIZE_ADDRESS__)
#define QOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef QOR_ADDRESS_SANITIZER
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:intercept_tls_get_addr=0"; }
#endif
