// Script arrays ("new Array(...)"): elements are counted references or empty slots. Methods
// leave the array unchanged and return new arrays that hold their own references.
#pragma once

#include "base/object_pool.h"
#include "script/cycles.h"
#include "script/native.h"
#include "script/object.h"

#include <cstdint>

class CStrObject;

class CArrayObject : public CObject {
 public:
  CArrayObject() {
    m_obj = objArray;
    TrackForCycles(&m_cycleLink, this, CycleLink::Kind::Array);
  }
  ~CArrayObject() override;

  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCArrayObject; }
  CObject* ToStr() override;
  CObject* Dot(CObject* pName) override;

  // Grows to n elements (new slots empty); false when n is beyond the largest array.
  [[nodiscard]] bool SetLength(int n);
  // Appends an element, taking over the caller's reference (null makes an empty slot).
  void Add(CObject* pObject);
  CObject* GetAt(int i) const { return (i >= 0 && i < m_nLength) ? m_object[i] : nullptr; }
  // "array[i] = value": the element takes its own reference to the value (or becomes empty),
  // the array growing to i + 1 elements when i lies past its end; the old element is released.
  // A negative index or one past the largest array is reported ("Array reference out of
  // bounds") and stores nothing.
  void SetAt(int i, CObject* pValue);
  // "array[i]" read: the element (counted; null for an empty slot), or for an index outside the
  // array the report "Array reference out of bounds" and null.
  CObject* ReadAt(int i);

  // Lets go of every element: the array is empty afterwards (its destructor, and the breaking
  // of a ring of references).
  void ReleaseElements();

  // Script methods.
  CObject* concat(CObject* pOther);
  CStrObject* join(const char* szSeparator);
  CObject* reverse();
  CObject* slice(CObject** rgparam, int nParam);
  CObject* sort();

  static CObject* CreateNode();  // reads the constructor arguments (g_rgParam, g_nParam)
  static CNodeClass classCArrayObject;
  static const FND c_rgfnd[];

  int32_t m_nLength = 0;
  int32_t m_nAlloc = 0;
  CObject** m_object = nullptr;
  CycleLink m_cycleLink;
};

// Arrays longer than this are refused ("new Array(n)", assignment past the end, "concat"): a
// script mistake must not ask for gigabytes. The fuzzing build keeps every input small.
#ifdef QOR_FUZZ_LIMITS
constexpr int kMaxArrayLength = 1 << 12;
#else
constexpr int kMaxArrayLength = 1 << 24;
#endif

// One "join", "sort" or conversion of an array to text, nested arrays included, may visit this
// many elements and make this many bytes of text and sort keys beyond what the array's own
// elements need (each is visited once and may make a short text); past either it ends with a
// runtime error. A plain array of any length the largest array allows is never refused, while
// arrays that hold each other many times over, which would keep a join busy for hours or make
// gigabytes of text, are. The comparisons of a sort are not counted: a merge sort makes at most
// n log2 n of them, and each reads no further than the shorter text.
#ifdef QOR_FUZZ_LIMITS
constexpr int64_t kMaxConversionSteps = int64_t{1} << 20;
constexpr int64_t kMaxConversionBytes = int64_t{1} << 20;
#else
constexpr int64_t kMaxConversionSteps = int64_t{1} << 24;
constexpr int64_t kMaxConversionBytes = int64_t{1} << 26;
#endif
// The text bytes allowed per element of the outermost array on top: the text of any number.
constexpr int64_t kConversionBytesPerElement = 32;

// An element of an array, reached with "[ ]". It holds its array.
class CArrayElementReference : public CObject {
  QOR_POOLED(CArrayElementReference)
 public:
  CArrayElementReference(CArrayObject* pArray, int nIndex);
  ~CArrayElementReference() override;
  CObject* Deref() override;
  void Assign(CObject* pValue) override;

  // The element's object (not counted) when the index lies within the array, else null.
  CObject* Peek() const {
    return (m_nIndex >= 0 && m_nIndex < m_pArray->m_nLength) ? m_pArray->m_object[m_nIndex] : nullptr;
  }

  CArrayObject* m_pArray;  // counted
  int32_t m_nIndex;
};
