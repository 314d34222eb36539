#include "script/array_object.h"

#include "script/node.h"
#include "script/runner.h"
#include "script/string_object.h"
#include "script/values.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

CNodeClass CArrayObject::classCArrayObject("Array", sizeof(CArrayObject), &CArrayObject::CreateNode,
                                           &CObject::classCObject, nullptr);

const FND CArrayObject::c_rgfnd[] = {
    FND_ENTRY(CArrayObject, concat, sig_obj_obj, "concat"),
    FND_ENTRY(CArrayObject, join, sig_str_sz, "join"),
    FND_ENTRY(CArrayObject, reverse, sig_obj, "reverse"),
    FND_ENTRY(CArrayObject, slice, sig_params, "slice"),
    FND_ENTRY(CArrayObject, sort, sig_obj, "sort"),
    FND_END,
};

namespace {

// Arrays inside arrays are joined recursively; each level is a native call.
constexpr int kMaxJoinDepth = 32;

// One outermost join, sort or conversion to text; the nested ones it starts share it.
struct Conversion {
  int64_t nSteps = 0;
  int64_t nBytes = 0;
  bool bFailed = false;
  std::vector<const CArrayObject*> joining;  // arrays whose join is under way, outermost first
};
Conversion* s_pConversion = nullptr;

// Opens the outermost conversion, or takes part in the one under way.
class ConversionScope {
 public:
  ConversionScope() : m_bOuter(s_pConversion == nullptr) {
    if (m_bOuter) s_pConversion = &m_conversion;
  }
  ~ConversionScope() {
    if (m_bOuter) s_pConversion = nullptr;
  }
  ConversionScope(const ConversionScope&) = delete;
  ConversionScope& operator=(const ConversionScope&) = delete;
  Conversion& operator*() const { return *s_pConversion; }

 private:
  bool m_bOuter;
  Conversion m_conversion;
};

// Counts work and memory of the conversion under way; false (reported once) past the bounds.
bool Charge(int64_t nSteps, int64_t nBytes) {
  Conversion& c = *s_pConversion;
  if (c.bFailed) return false;
  c.nSteps += nSteps;
  c.nBytes += nBytes;
  if (c.nSteps > kMaxConversionSteps) {
    RuntimeError("join or sort of an array takes too long (more than %lld steps)",
                 static_cast<long long>(kMaxConversionSteps));
    c.bFailed = true;
  } else if (c.nBytes > kMaxConversionBytes) {
    RuntimeError("join or sort of an array too large (more than %lld bytes)",
                 static_cast<long long>(kMaxConversionBytes));
    c.bFailed = true;
  }
  return !c.bFailed;
}

// The text of an element for join; false past the bounds.
bool AppendText(std::string* pOut, CObject* p) {
  if (!p) {
    pOut->append("[null]");
    return Charge(0, 6);
  }
  // A cyclic entry adds nothing; known here, it costs no text object.
  const std::vector<const CArrayObject*>& joining = s_pConversion->joining;
  if (p->m_obj == objArray && std::find(joining.begin(), joining.end(), p) != joining.end()) return true;
  CObject* pText = p->ToStr();
  bool bOk = !s_pConversion->bFailed;
  if (bOk && pText && pText->m_obj == objString) {
    const CStrObject* s = static_cast<CStrObject*>(pText);
    bOk = Charge(0, s->GetLength());
    if (bOk) pOut->append(s->GetSz(), static_cast<size_t>(s->GetLength()));
  }
  if (pText) pText->Release();
  return bOk;
}

// Byte order up to the first difference or the end of the shorter text, as strcmp; each
// byte looked at is a step.
int CompareTexts(const char* a, const char* b) {
  if (a == b) return 0;
  size_t i = 0;
  while (a[i] == b[i] && a[i] != 0) ++i;
  Charge(static_cast<int64_t>(i) + 1, 0);
  return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
}

void ReportArrayTooLarge() { RuntimeError("Array too large (more than %d elements)", kMaxArrayLength); }

}  // namespace

CArrayObject::~CArrayObject() {
  UntrackForCycles(&m_cycleLink);
  ReleaseElements();
}

void CArrayObject::ReleaseElements() {
  // Detached first: an element that goes may reach this array again.
  CObject** rgObject = m_object;
  const int nLength = m_nLength;
  m_object = nullptr;
  m_nLength = 0;
  m_nAlloc = 0;
  for (int i = 0; i < nLength; ++i)
    if (rgObject[i]) rgObject[i]->Release();
  delete[] rgObject;
}

bool CArrayObject::SetLength(int n) {
  if (n < 0 || n > kMaxArrayLength) return false;
  if (n > m_nAlloc) {
    const int nAlloc = n + n / 2 + 16;
    SpendScriptBytes(static_cast<int64_t>(nAlloc) * static_cast<int64_t>(sizeof(CObject*)));
    CObject** rgNew = new CObject*[static_cast<size_t>(nAlloc)]();
    if (m_nLength > 0) std::memcpy(rgNew, m_object, sizeof(CObject*) * static_cast<size_t>(m_nLength));
    delete[] m_object;
    m_object = rgNew;
    m_nAlloc = nAlloc;
  }
  for (int i = m_nLength; i < n; ++i) m_object[i] = nullptr;
  for (int i = n; i < m_nLength; ++i) {
    if (m_object[i]) m_object[i]->Release();
    m_object[i] = nullptr;
  }
  m_nLength = n;
  return true;
}

void CArrayObject::Add(CObject* pObject) {
  if (!SetLength(m_nLength + 1)) {
    if (pObject) pObject->Release();
    return;
  }
  m_object[m_nLength - 1] = pObject;
}

void CArrayObject::SetAt(int i, CObject* pValue) {
  if (i < 0 || i >= kMaxArrayLength) {
    RuntimeError("Array reference out of bounds");
    return;
  }
  if (i >= m_nLength && !SetLength(i + 1)) return;
  if (pValue) pValue->AddRef();
  CObject* pOld = m_object[i];
  m_object[i] = pValue;
  if (pOld) pOld->Release();
}

CObject* CArrayObject::CreateNode() {
  CArrayObject* pArray = new CArrayObject;
  if (g_nParam == 1 && g_rgParam) {
    CObject* pArg = g_rgParam[0];
    if (pArg) pArg->AddRef();
    pArg = Dereference(pArg);
    float f = 0;
    const bool bNumber = GetNumber(pArg, &f);
    if (pArg) pArg->Release();
    if (bNumber && f >= 1 && (f > static_cast<float>(kMaxArrayLength) || !pArray->SetLength(TruncToInt32(f))))
      ReportArrayTooLarge();
  } else if (g_nParam >= 2 && g_rgParam) {
    // The elements are the arguments' values (a name given as an argument is resolved here).
    for (int i = 0; i < g_nParam; ++i) {
      CObject* pArg = g_rgParam[i];
      if (pArg) pArg->AddRef();
      pArray->Add(Dereference(pArg));
    }
  }
  return pArray;
}

CObject* CArrayObject::ToStr() { return join(","); }

CObject* CArrayObject::Dot(CObject* pName) {
  if (pName->m_obj == objVariable) {
    const CVarObject* pVar = static_cast<CVarObject*>(pName);
    if (pVar->m_length == 6 && std::memcmp(pVar->m_text, "length", 6) == 0)
      return NewNumber(static_cast<float>(m_nLength));
    return CObject::Dot(pName);
  }
  if (pName->m_obj == objNumber)
    return new CArrayElementReference(this, TruncToInt32(static_cast<CNumObject*>(pName)->m_value));
  return nullptr;
}

CObject* CArrayObject::concat(CObject* pOther) {
  if (!pOther || pOther->m_obj != objArray) {
    RuntimeError("object is not an array");
    return nullptr;
  }
  const CArrayObject* pSecond = static_cast<CArrayObject*>(pOther);
  if (int64_t{m_nLength} + pSecond->m_nLength > kMaxArrayLength) {
    ReportArrayTooLarge();
    return nullptr;
  }
  CArrayObject* pResult = new CArrayObject;
  if (!pResult->SetLength(m_nLength + pSecond->m_nLength)) {
    pResult->Release();
    return nullptr;
  }
  for (int i = 0; i < m_nLength; ++i) {
    pResult->m_object[i] = m_object[i];
    if (m_object[i]) m_object[i]->AddRef();
  }
  for (int i = 0; i < pSecond->m_nLength; ++i) {
    CObject* p = pSecond->m_object[i];
    pResult->m_object[m_nLength + i] = p;
    if (p) p->AddRef();
  }
  return pResult;
}

CStrObject* CArrayObject::join(const char* szSeparator) {
  ConversionScope scope;
  Conversion& c = *scope;
  // An array whose join is under way (it holds itself, directly or through others) joins as
  // the empty text, as in JavaScript.
  if (c.bFailed || std::find(c.joining.begin(), c.joining.end(), this) != c.joining.end())
    return new CStrObject("");
  if (c.joining.size() >= static_cast<size_t>(kMaxJoinDepth)) {
    RuntimeError("Arrays nested too deeply to join");
    c.bFailed = true;
    return new CStrObject("");
  }
  c.joining.push_back(this);
  const char* szSep = szSeparator ? szSeparator : "";
  const size_t cchSep = std::strlen(szSep);
  std::string text;
  bool bOk = true;
  for (int i = 0; i < m_nLength && bOk; ++i) {
    bOk = Charge(1, 0) && AppendText(&text, m_object[i]);
    if (bOk && i + 1 < m_nLength) {
      bOk = Charge(0, static_cast<int64_t>(cchSep));
      if (bOk) text.append(szSep, cchSep);
    }
    if (bOk && text.size() > static_cast<size_t>(kMaxStringLength)) {
      RuntimeError("String too long (more than %d characters)", kMaxStringLength);
      c.bFailed = true;
      bOk = false;
    }
  }
  c.joining.pop_back();
  if (!bOk) text.clear();
  return new CStrObject(text.data(), static_cast<int>(text.size()));
}

CObject* CArrayObject::reverse() {
  CArrayObject* pResult = new CArrayObject;
  if (!pResult->SetLength(m_nLength)) {
    pResult->Release();
    return nullptr;
  }
  for (int i = 0; i < m_nLength; ++i) {
    CObject* p = m_object[m_nLength - 1 - i];
    pResult->m_object[i] = p;
    if (p) p->AddRef();
  }
  return pResult;
}

CObject* CArrayObject::slice(CObject** rgparam, int nParam) {
  if (nParam < 1 || nParam > 2) {
    RuntimeError("invalid number of parameters");
    return nullptr;
  }
  float f = 0;
  if (!GetNumber(rgparam[0], &f)) {
    RuntimeError("illegal null parameter");
    return nullptr;
  }
  int nStart = TruncToInt32(f);
  int nEnd = -1;
  if (nParam == 2) {
    if (!GetNumber(rgparam[1], &f)) {
      RuntimeError("illegal null parameter");
      return nullptr;
    }
    nEnd = TruncToInt32(f);
  }
  // A negative end counts from behind: -1 is the length, so the last element is included.
  if (nEnd < 0) nEnd = m_nLength + 1 + nEnd;
  nStart = std::clamp(nStart, 0, m_nLength);
  nEnd = std::clamp(nEnd, 0, m_nLength);
  CArrayObject* pResult = new CArrayObject;
  if (nEnd > nStart) {
    if (!pResult->SetLength(nEnd - nStart)) {
      pResult->Release();
      return nullptr;
    }
    for (int i = nStart; i < nEnd; ++i) {
      CObject* p = m_object[i];
      pResult->m_object[i - nStart] = p;
      if (p) p->AddRef();
    }
  }
  return pResult;
}

CObject* CArrayObject::sort() {
  ConversionScope scope;
  // Sort keys: each element's text, a counted reference (a string is its own text, so many
  // references to one long string share it).
  struct Key {
    CObject* pText;  // null for an empty slot
    const char* sz;
  };
  const size_t n = static_cast<size_t>(m_nLength);
  if (!Charge(static_cast<int64_t>(n), static_cast<int64_t>(n * (sizeof(Key) + 2 * sizeof(uint32_t))))) return nullptr;
  std::vector<Key> keys(n, Key{nullptr, ""});
  auto releaseKeys = [&]() {
    for (Key& k : keys)
      if (k.pText) k.pText->Release();
  };
  for (size_t i = 0; i < n && !(*scope).bFailed; ++i) {
    CObject* p = m_object[i];
    if (!p) continue;
    CObject* pText = p->ToStr();
    if (pText && pText->m_obj != objString) {
      pText->Release();
      pText = new CStrObject("");
    }
    if (!pText) pText = new CStrObject("");
    if (pText != p) Charge(1, static_cast<CStrObject*>(pText)->GetLength());
    keys[i] = Key{pText, static_cast<CStrObject*>(pText)->GetSz()};
  }
  // Empty slots first, then the texts byte by byte; equal keys keep their order. A merge sort
  // of positions, pass by pass, so that it can stop between passes once the bounds are passed.
  auto compare = [&](uint32_t a, uint32_t b) {
    const Key& ka = keys[a];
    const Key& kb = keys[b];
    if (!ka.pText || !kb.pText) return (ka.pText ? 1 : 0) - (kb.pText ? 1 : 0);
    return CompareTexts(ka.sz, kb.sz);
  };
  std::vector<uint32_t> order(n);
  std::vector<uint32_t> merged(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  for (size_t width = 1; width < n && !(*scope).bFailed; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n);
      const size_t hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) merged[k++] = compare(order[j], order[i]) < 0 ? order[j++] : order[i++];
      while (i < mid) merged[k++] = order[i++];
      while (j < hi) merged[k++] = order[j++];
    }
    order.swap(merged);
  }
  CArrayObject* pResult = nullptr;
  if (!(*scope).bFailed) {
    pResult = new CArrayObject;
    if (!pResult->SetLength(m_nLength)) {
      pResult->Release();
      pResult = nullptr;
    }
  }
  if (pResult) {
    for (size_t i = 0; i < n; ++i) {
      CObject* p = m_object[order[i]];
      pResult->m_object[i] = p;
      if (p) p->AddRef();
    }
  }
  releaseKeys();
  return pResult;
}

// ---------------------------------------------------------------------------------------------
// Element references

CArrayElementReference::CArrayElementReference(CArrayObject* pArray, int nIndex) : m_pArray(pArray), m_nIndex(nIndex) {
  m_obj = objArrayElement;
  m_pArray->AddRef();
}

CArrayElementReference::~CArrayElementReference() { m_pArray->Release(); }

CObject* CArrayObject::ReadAt(int i) {
  if (i < 0 || i >= m_nLength) {
    RuntimeError("Array reference out of bounds");
    return nullptr;
  }
  CObject* pValue = m_object[i];
  if (pValue) pValue->AddRef();
  return pValue;
}

CObject* CArrayElementReference::Deref() {
  CObject* pValue = m_pArray->ReadAt(m_nIndex);
  Release();
  return pValue;
}

void CArrayElementReference::Assign(CObject* pValue) { m_pArray->SetAt(m_nIndex, pValue); }
