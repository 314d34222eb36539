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

// Arrays inside arrays are joined recursively; an array that holds itself would never end.
constexpr int kMaxJoinDepth = 32;
int s_nJoinDepth = 0;

// The text of an element for join and sort.
void AppendText(std::string* pOut, CObject* p) {
  if (!p) {
    pOut->append("[null]");
    return;
  }
  CObject* pText = p->ToStr();
  if (pText && pText->m_obj == objString) {
    const CStrObject* s = static_cast<CStrObject*>(pText);
    pOut->append(s->GetSz(), static_cast<size_t>(s->GetLength()));
  }
  if (pText) pText->Release();
}

}  // namespace

CArrayObject::~CArrayObject() {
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
    if (bNumber && f >= 1) {
      if (f > static_cast<float>(kMaxArrayLength))
        RuntimeError("Array too large (more than %d elements)", kMaxArrayLength);
      else
        pArray->SetLength(TruncToInt32(f));
    }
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
  CArrayObject* pResult = new CArrayObject;
  pResult->SetLength(m_nLength + pSecond->m_nLength);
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
  if (s_nJoinDepth >= kMaxJoinDepth) {
    RuntimeError("Arrays nested too deeply to join");
    return new CStrObject("");
  }
  ++s_nJoinDepth;
  std::string text;
  for (int i = 0; i < m_nLength; ++i) {
    AppendText(&text, m_object[i]);
    if (i + 1 < m_nLength) text.append(szSeparator ? szSeparator : "");
    if (text.size() > static_cast<size_t>(kMaxStringLength)) {
      RuntimeError("String too long (more than %d characters)", kMaxStringLength);
      text.clear();
      break;
    }
  }
  --s_nJoinDepth;
  return new CStrObject(text.data(), static_cast<int>(text.size()));
}

CObject* CArrayObject::reverse() {
  CArrayObject* pResult = new CArrayObject;
  pResult->SetLength(m_nLength);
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
    pResult->SetLength(nEnd - nStart);
    for (int i = nStart; i < nEnd; ++i) {
      CObject* p = m_object[i];
      pResult->m_object[i - nStart] = p;
      if (p) p->AddRef();
    }
  }
  return pResult;
}

CObject* CArrayObject::sort() {
  // Empty slots first, then the elements' texts byte by byte.
  struct Key {
    CObject* pObject;
    std::string text;
  };
  std::vector<Key> keys(static_cast<size_t>(m_nLength));
  for (int i = 0; i < m_nLength; ++i) {
    keys[i].pObject = m_object[i];
    if (m_object[i]) AppendText(&keys[i].text, m_object[i]);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (!a.pObject || !b.pObject) return !a.pObject && b.pObject;
    return std::strcmp(a.text.c_str(), b.text.c_str()) < 0;
  });
  CArrayObject* pResult = new CArrayObject;
  pResult->SetLength(m_nLength);
  for (int i = 0; i < m_nLength; ++i) {
    pResult->m_object[i] = keys[i].pObject;
    if (keys[i].pObject) keys[i].pObject->AddRef();
  }
  return pResult;
}

// ---------------------------------------------------------------------------------------------
// Element references

CArrayElementReference::CArrayElementReference(CArrayObject* pArray, int nIndex) : m_pArray(pArray), m_nIndex(nIndex) {
  m_obj = objArrayElement;
  m_pArray->AddRef();
}

CArrayElementReference::~CArrayElementReference() { m_pArray->Release(); }

CObject* CArrayElementReference::Deref() {
  CObject* pValue = nullptr;
  if (m_nIndex < 0 || m_nIndex >= m_pArray->m_nLength) {
    RuntimeError("Array reference out of bounds");
  } else {
    pValue = m_pArray->m_object[m_nIndex];
    if (pValue) pValue->AddRef();
  }
  Release();
  return pValue;
}

void CArrayElementReference::Assign(CObject* pValue) { m_pArray->SetAt(m_nIndex, pValue); }
