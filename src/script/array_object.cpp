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
  int64_t nMaxSteps = 0;
  int64_t nMaxBytes = 0;
  bool bFailed = false;
  std::vector<const CArrayObject*> joining;  // arrays whose join is under way, outermost first
};
Conversion* s_pConversion = nullptr;

// Opens the outermost conversion, whose bounds grow with the length of its array, or takes
// part in the one under way.
class ConversionScope {
 public:
  explicit ConversionScope(const CArrayObject* pArray) : m_bOuter(s_pConversion == nullptr) {
    if (!m_bOuter) return;
    const int64_t n = pArray->m_nLength;
    m_conversion.nMaxSteps = kMaxConversionSteps + n;
    m_conversion.nMaxBytes = kMaxConversionBytes + n * kConversionBytesPerElement;
    s_pConversion = &m_conversion;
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

// Counts elements visited and text made by the conversion under way; false (reported once)
// past its bounds.
bool Charge(int64_t nSteps, int64_t nBytes) {
  Conversion& c = *s_pConversion;
  if (c.bFailed) return false;
  c.nSteps += nSteps;
  c.nBytes += nBytes;
  if (c.nSteps > c.nMaxSteps) {
    RuntimeError("join or sort of an array takes too long (more than %lld steps)", static_cast<long long>(c.nMaxSteps));
    c.bFailed = true;
  } else if (c.nBytes > c.nMaxBytes) {
    RuntimeError("join or sort of an array too large (more than %lld bytes)", static_cast<long long>(c.nMaxBytes));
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
  ConversionScope scope(this);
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
  ConversionScope scope(this);
  const size_t n = static_cast<size_t>(m_nLength);
  // The elements stay held while their keys are made (making the text of one may run a script
  // that changes the array). A string is its own key; every other element's text is copied into
  // one buffer, so that sorting many numbers holds no text object per element.
  std::vector<CObject*> held(m_object, m_object + n);
  for (CObject* p : held)
    if (p) p->AddRef();
  constexpr size_t kEmptySlot = ~size_t{0};
  constexpr size_t kOwnText = kEmptySlot - 1;
  std::vector<size_t> offsets(n, kEmptySlot);
  std::string texts;
  for (size_t i = 0; i < n && Charge(1, 0); ++i) {
    CObject* p = held[i];
    if (!p) continue;
    if (p->m_obj == objString) {
      offsets[i] = kOwnText;
      continue;
    }
    CObject* pText = p->ToStr();
    offsets[i] = texts.size();
    if (pText && pText->m_obj == objString) {
      const CStrObject* s = static_cast<CStrObject*>(pText);
      if (Charge(0, s->GetLength())) texts.append(s->GetSz(), static_cast<size_t>(s->GetLength()));
    }
    texts.push_back('\0');
    if (pText) pText->Release();
  }
  CArrayObject* pResult = nullptr;
  if (!(*scope).bFailed) {
    // Empty slots first, then the texts byte by byte as strcmp orders them; equal keys keep their
    // order. Two keys found equal share one text from then on, so equal long texts are read
    // through once, not at every comparison.
    std::vector<const char*> keys(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
      if (offsets[i] == kOwnText)
        keys[i] = static_cast<CStrObject*>(held[i])->GetSz();
      else if (offsets[i] != kEmptySlot)
        keys[i] = texts.data() + offsets[i];
    }
    auto before = [&](uint32_t a, uint32_t b) {
      const char* ka = keys[a];
      const char* kb = keys[b];
      if (ka == kb) return false;
      if (!ka || !kb) return !ka;
      const int r = std::strcmp(ka, kb);
      if (r == 0) keys[b] = ka;
      return r < 0;
    };
    // A merge sort of positions, pass by pass, bottom up.
    std::vector<uint32_t> order(n);
    std::vector<uint32_t> merged(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    for (size_t width = 1; width < n; width *= 2) {
      for (size_t lo = 0; lo < n; lo += 2 * width) {
        const size_t mid = std::min(lo + width, n);
        const size_t hi = std::min(lo + 2 * width, n);
        size_t i = lo, j = mid, k = lo;
        while (i < mid && j < hi) merged[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
        while (i < mid) merged[k++] = order[i++];
        while (j < hi) merged[k++] = order[j++];
      }
      order.swap(merged);
    }
    pResult = new CArrayObject;
    if (!pResult->SetLength(static_cast<int>(n))) {
      pResult->Release();
      pResult = nullptr;
    }
    if (pResult) {
      // The result holds the elements as they were when the sort began.
      for (size_t i = 0; i < n; ++i) {
        CObject* p = held[order[i]];
        pResult->m_object[i] = p;
        if (p) p->AddRef();
      }
    }
  }
  for (CObject* p : held)
    if (p) p->Release();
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
