// Free lists for the small script objects the stack machine makes on nearly every instruction
// (numbers, names, local boxes, call frames). Each pooled class keeps freed blocks of its own
// size on a list and hands them out again, so a running script does not go to the general
// allocator for them. Everything runs on the main thread, so the lists are not locked.
//
// Under AddressSanitizer the pools step aside and every block goes to the allocator, so freed
// objects that are used again are still caught.
#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QOR_POOLS_DISABLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_POOLS_DISABLED 1
#endif
#endif

namespace pool {

// Freed blocks are kept up to this many per size, so a burst of temporaries does not hold on to
// memory for ever.
constexpr int kMaxFreeBlocks = 4096;

template <size_t kSize>
class FreeList {
 public:
  static void* Allocate() {
#ifndef QOR_POOLS_DISABLED
    if (s_pHead) {
      Block* p = s_pHead;
      s_pHead = p->pNext;
      --s_nFree;
      return p;
    }
#endif
    return ::operator new(kBlockSize);
  }
  static void Free(void* pv) {
    if (!pv) return;
#ifndef QOR_POOLS_DISABLED
    if (s_nFree < kMaxFreeBlocks) {
      Block* p = static_cast<Block*>(pv);
      p->pNext = s_pHead;
      s_pHead = p;
      ++s_nFree;
      return;
    }
#endif
    ::operator delete(pv);
  }
 private:
  struct Block {
    Block* pNext;
  };
  static constexpr size_t kBlockSize = kSize < sizeof(Block) ? sizeof(Block) : kSize;
  static inline Block* s_pHead = nullptr;
  static inline int s_nFree = 0;
};

}  // namespace pool

// Gives a class pooled allocation. Derived classes of another size must not inherit it: each
// pooled class names itself, and the operators check the size they are asked for.
#define QOR_POOLED(Class)                                                      \
 public:                                                                      \
  static void* operator new(size_t cb) {                                      \
    return cb == sizeof(Class) ? pool::FreeList<sizeof(Class)>::Allocate()     \
                               : ::operator new(cb);                           \
  }                                                                           \
  static void operator delete(void* pv, size_t cb) {                          \
    if (cb == sizeof(Class))                                                  \
      pool::FreeList<sizeof(Class)>::Free(pv);                                \
    else                                                                      \
      ::operator delete(pv);                                                  \
  }
