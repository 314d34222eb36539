/*
 * Turns a script call on an object into a call of a native C++ method. Dot resolves a name to a
 * method, then a member, then a property. Call checks the method index and the argument count
 * against the record's signature and passes each argument through Dereference in place. It then
 * dispatches: sig_params gets the raw array, and every typed signature goes through Dispatch and
 * Invoke, which convert each argument with an Arg<T> before the call and wrap the result with
 * Result afterwards.
 */
#include "script/native.h"

#include "base/debug.h"
#include "script/runner.h"
#include "script/string_object.h"
#include "script/values.h"

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

// The switch is built from the same rows as FSIG_CODE, so each code returns the count in its row;
// code 6 and any other value fall to -2.
int SignatureArgCount(uint16_t sig) {
  switch (sig) {
#define QOR_SIG_COUNT(code, id, alias, R, P, n) \
  case code:                                    \
    return n;
    QOR_SIGNATURES(QOR_SIG_COUNT)
#undef QOR_SIG_COUNT
    default:
      // -2 rather than -1, because -1 already means any number of arguments (sig_params).
      return -2;
  }
}

namespace {

// Argument conversions. Load fails for a null argument, which no conversion is defined for.
template <class T>
struct Arg;

template <>
struct Arg<int> {
  int value = 0;
  bool Load(CObject* p) {
    float f;
    // The script value is read as a float first, so an int argument passes through single
    // precision before TruncToInt32.
    if (!GetNumber(p, &f)) return false;
    value = TruncToInt32(f);
    return true;
  }
  int Get() const { return value; }
};

template <>
struct Arg<float> {
  float value = 0;
  bool Load(CObject* p) { return GetNumber(p, &value); }
  float Get() const { return value; }
};

template <>
struct Arg<const char*> {
  // Holds the object from ToStr so the text that Get returns stays valid until the tuple in Invoke
  // is destroyed after the call. Copying is deleted so two Args never release one object.
  CObject* pText = nullptr;
  Arg() = default;
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  ~Arg() {
    if (pText) pText->Release();
  }
  bool Load(CObject* p) {
    if (!p) return false;
    pText = p->ToStr();
    // A failed load keeps pText, so the destructor still releases it.
    return pText && pText->m_obj == objString;
  }
  const char* Get() const { return static_cast<CStrObject*>(pText)->GetSz(); }
};

template <>
struct Arg<CObject*> {
  CObject* value = nullptr;
  bool Load(CObject* p) {
    // The only conversion that accepts null: the pointer reaches the method unchanged.
    value = p;
    return true;
  }
  CObject* Get() const { return value; }
};

// Int results go through float, so values above 2^24 round (16777217 becomes 16777216).
CObject* Result(int n) { return NewNumber(static_cast<float>(n)); }
CObject* Result(float n) { return NewNumber(n); }
CObject* Result(CObject* p) { return p; }
CObject* Result(CStrObject* p) { return p; }

template <class R, class... A, size_t... I>
CObject* Invoke(CObject* pThis, NODE_PFN pfn, CObject** rgparam, std::index_sequence<I...>) {
  std::tuple<Arg<A>...> args;
  // The && fold loads left to right and stops at the first failure, so later arguments are never
  // converted. Any failed conversion, such as a non-string text argument, gives this same message.
  const bool bLoaded = (true && ... && std::get<I>(args).Load(rgparam[I]));
  if (!bLoaded) {
    RuntimeError("illegal null parameter");
    return nullptr;
  }
  const auto pfnTyped = _node_fun_uncast<R (CObject::*)(A...)>(pfn);
  if constexpr (std::is_void_v<R>) {
    (pThis->*pfnTyped)(std::get<I>(args).Get()...);
    return nullptr;
  } else {
    return Result((pThis->*pfnTyped)(std::get<I>(args).Get()...));
  }
}

template <class R, class... A>
CObject* Dispatch(R (CObject::*)(A...), CObject* pThis, NODE_PFN pfn, CObject** rgparam) {
  // The null pointer only carries R and A for deduction; its value is never read.
  return Invoke<R, A...>(pThis, pfn, rgparam, std::index_sequence_for<A...>{});
}

}  // namespace

int CObject::FindFunction(const char* pchFunction, int cchFunction) {
  const FND* rgfnd = GetFunctionMap();
  if (!rgfnd || cchFunction < 0) return -1;
  // The scan ends at the FND_END record. A name must match in full: "len" matches neither "length"
  // nor anything longer.
  for (int i = 0; rgfnd[i].pfn.pfn; ++i) {
    const char* sz = rgfnd[i].szName;
    if (std::strncmp(sz, pchFunction, static_cast<size_t>(cchFunction)) == 0 && sz[cchFunction] == 0) return i;
  }
  return -1;
}

CObject* CObject::Call(int nFunction, CObject** rgparam, int nParam) {
  if (nFunction < 0) {
    ReportAssertFailure(__FILE__, __LINE__, "nFunction >= 0");
    return nullptr;
  }
  const FND* rgfnd = GetFunctionMap();
  int nCount = 0;
  while (rgfnd && rgfnd[nCount].pfn.pfn) ++nCount;
  if (nFunction >= nCount) {
    ReportAssertFailure(__FILE__, __LINE__, "nFunction < number of methods");
    return nullptr;
  }
  for (int i = 0; i < nParam; ++i) rgparam[i] = Dereference(rgparam[i]);

  const FND& fnd = rgfnd[nFunction];
  const int nArgs = SignatureArgCount(fnd.sig);
  if (nArgs == -2) {
    ReportAssertFailure(__FILE__, __LINE__, "FALSE");
    return nullptr;
  }
  // sig_num_num_num called with one argument, for example, stops here with a runtime error.
  if (nArgs >= 0 && nArgs != nParam) {
    RuntimeError("invalid number of parameters");
    return nullptr;
  }
  switch (fnd.sig) {
    case sig_params:
      return (this->*_node_fun_uncast<CObject* (CObject::*)(CObject**, int)>(fnd.pfn.pfn))(rgparam, nParam);
#define QOR_SIG_CASE(code, id, alias, R, P, n) \
  case code:                                   \
    return Dispatch(static_cast<R(CObject::*) P>(nullptr), this, fnd.pfn.pfn, rgparam);
      QOR_TYPED_SIGNATURES(QOR_SIG_CASE)
#undef QOR_SIG_CASE
    default:
      ReportAssertFailure(__FILE__, __LINE__, "FALSE");
      return nullptr;
  }
}

int FindMethod(CObject* pObject, CVarObject* pName) {
  const FND* rgfnd = pObject->GetFunctionMap();
  if (!rgfnd) return -1;
  // pName caches the last table and index it resolved to, misses (-1) included. A different
  // class's table triggers a fresh lookup.
  if (rgfnd != pName->m_pMethodTable) {
    pName->m_nMethod = pObject->FindFunction(pName->m_text, pName->m_length);
    pName->m_pMethodTable = rgfnd;
  }
  return pName->m_nMethod;
}

CObject* CObject::Dot(CObject* pName) {
  if (!pName || pName->m_obj != objVariable) return nullptr;
  CVarObject* pVar = static_cast<CVarObject*>(pName);
  const int nFunction = FindMethod(this, pVar);
  // Methods are tried first, so a method hides a member or property of the same name.
  if (nFunction >= 0) return new CFunctionObject(this, nFunction);
  if (CObject* pMember = GetMember(pVar->m_text, pVar->m_length)) {
    pMember->AddRef();
    return pMember;
  }
  if (const PRD* pprd = FindProp(pVar->m_text, pVar->m_length)) return new CProperty(this, pprd);
  return nullptr;
}
