/*
 * Script strings are a counted byte buffer with a trailing NUL, grown through Reserve, which
 * charges each allocation to SpendScriptBytes before making it. The constructors and Append fill
 * the buffer. The script methods in c_rgfnd read their arguments through ArgText and ArgInt, clamp
 * positions to the text and return new objects. Bad arguments are reported with RuntimeError, and
 * the method then returns null. Indexes count bytes, and case mapping touches only ASCII letters.
 */
#include "script/string_object.h"

#include "script/runner.h"
#include "script/values.h"

#include <algorithm>
#include <cstring>
#include <string>

// The method map that GetFunctionMap hands out, closed by FND_END; methods with sig_params get
// their raw arguments and check the count themselves.
const FND CStrObject::c_rgfnd[] = {
    FND_ENTRY(CStrObject, length, sig_int, "length"),
    FND_ENTRY(CStrObject, charCodeAt, sig_int_int, "charCodeAt"),
    FND_ENTRY(CStrObject, charAt, sig_str_int, "charAt"),
    FND_ENTRY(CStrObject, concat, sig_str_sz, "concat"),
    FND_ENTRY(CStrObject, indexOf, sig_params, "indexOf"),
    FND_ENTRY(CStrObject, lastIndexOf, sig_params, "lastIndexOf"),
    FND_ENTRY(CStrObject, substr, sig_params, "substr"),
    FND_ENTRY(CStrObject, substring, sig_params, "substring"),
    FND_ENTRY(CStrObject, toLowerCase, sig_str, "toLowerCase"),
    FND_ENTRY(CStrObject, toUpperCase, sig_str, "toUpperCase"),
    FND_END,
};

// A null sz leaves m_text null, which GetSz reads as the empty text.
CStrObject::CStrObject(const char* sz) {
  m_obj = objString;
  if (sz) Append(sz, static_cast<int>(std::strlen(sz)));
}

CStrObject::CStrObject(const char* pch, int cch) {
  m_obj = objString;
  if (pch && cch > 0) Append(pch, cch);
}

CStrObject::~CStrObject() { delete[] m_text; }

CObject* CStrObject::ToNum() { return new CNumObject(GetSz()); }

// Returns the same object with one more reference, so the caller releases it like any converted
// object.
CObject* CStrObject::ToStr() {
  AddRef();
  return this;
}

// m_capacity counts the NUL, so any cch below it already fits. For example, a new string given
// Reserve(0) allocates one byte holding the NUL and ends with capacity 1.
void CStrObject::Reserve(int cch) {
  if (cch < m_length) cch = m_length;
  if (cch < m_capacity) return;
  SpendScriptBytes(cch + 1);
  char* pNew = new char[static_cast<size_t>(cch) + 1];
  if (m_length > 0) std::memcpy(pNew, m_text, static_cast<size_t>(m_length));
  pNew[m_length] = 0;
  delete[] m_text;
  m_text = pNew;
  m_capacity = cch + 1;
}

void CStrObject::Append(const char* sz) {
  if (sz) Append(sz, static_cast<int>(std::strlen(sz)));
}

void CStrObject::Append(const char* pch, int cch) {
  // An empty append still gives the string a buffer, so m_text is non-null after any call of this
  // overload.
  if (cch <= 0) {
    if (!m_text) Reserve(0);
    return;
  }
  // Grows to exactly the size needed: most strings are built once and never appended to.
  Reserve(m_length + cch);
  std::memmove(m_text + m_length, pch, static_cast<size_t>(cch));
  m_length += cch;
  m_text[m_length] = 0;
}

// The old text is dropped rather than copied, and a negative n gives the empty text.
void CStrObject::SetLength(int n) {
  if (n < 0) n = 0;
  SpendScriptBytes(n + 1);
  delete[] m_text;
  m_text = new char[static_cast<size_t>(n) + 1]();
  m_capacity = n + 1;
  m_length = n;
}

CStrObject* NewNumberString(float f) {
  char sz[64];
  const int cch = FormatNumber(f, sz, sizeof(sz));
  return new CStrObject(sz, cch);
}

// When the conversion yields no string object, pText keeps what it held and the call still
// succeeds; the converted object is released either way.
bool ArgText(CObject* p, std::string* pText) {
  if (!p) {
    RuntimeError("illegal null parameter");
    return false;
  }
  CObject* pStr = p->ToStr();
  if (pStr && pStr->m_obj == objString) {
    const CStrObject* s = static_cast<CStrObject*>(pStr);
    pText->assign(s->GetSz(), static_cast<size_t>(s->GetLength()));
  }
  if (pStr) pStr->Release();
  return true;
}

namespace {

// Arguments of the methods that take them as they come.

bool ArgInt(CObject* p, int* pn) {
  float f;
  // Any value GetNumber cannot turn into a number fails with the same message as a null.
  if (!GetNumber(p, &f)) {
    RuntimeError("illegal null parameter");
    return false;
  }
  *pn = TruncToInt32(f);
  return true;
}

int Clamp(int n, int nMin, int nMax) { return n < nMin ? nMin : (n > nMax ? nMax : n); }

CObject* Number(int n) { return NewNumber(static_cast<float>(n)); }

}  // namespace

int CStrObject::length() { return m_length; }

int CStrObject::charCodeAt(int nIndex) {
  if (nIndex < 0 || nIndex >= m_length) return -1;
  // Bytes are read as signed, so 0xE9 gives -23, and a 0xFF byte gives -1 just as an out-of-range
  // index does.
  return static_cast<signed char>(m_text[nIndex]);
}

CStrObject* CStrObject::charAt(int nIndex) {
  if (nIndex < 0 || nIndex >= m_length) return new CStrObject("");
  return new CStrObject(m_text + nIndex, 1);
}

CStrObject* CStrObject::concat(const char* sz) {
  const size_t cchText = std::strlen(sz);
  // The sum is compared in size_t so it cannot overflow int; on refusal the caller gets null after
  // the runtime error.
  if (cchText + static_cast<size_t>(m_length) > static_cast<size_t>(kMaxStringLength)) {
    RuntimeError("String too long (more than %d characters)", kMaxStringLength);
    return nullptr;
  }
  CStrObject* pResult = new CStrObject;
  const int cch = static_cast<int>(cchText);
  // Reserving the total first puts both appends in one allocation.
  pResult->Reserve(m_length + cch);
  pResult->Append(GetSz(), m_length);
  pResult->Append(sz, cch);
  return pResult;
}

CObject* CStrObject::indexOf(CObject** rgparam, int nParam) {
  if (nParam < 1 || nParam > 2) {
    RuntimeError("invalid number of parameters");
    return nullptr;
  }
  std::string text;
  int nStart = 0;
  if (!ArgText(rgparam[0], &text) || (nParam == 2 && !ArgInt(rgparam[1], &nStart))) return nullptr;
  // For example, "abc".indexOf("c", 9) clamps the start to 3 and returns -1 without searching.
  nStart = Clamp(nStart, 0, m_length);
  if (nStart == m_length) return Number(-1);
  // memmem takes linear time; a naive search of a long text for a long, nearly matching one
  // would take hours.
  const void* pFound = memmem(m_text + nStart, static_cast<size_t>(m_length - nStart), text.data(), text.size());
  return Number(pFound ? static_cast<int>(static_cast<const char*>(pFound) - m_text) : -1);
}

CObject* CStrObject::lastIndexOf(CObject** rgparam, int nParam) {
  if (nParam < 1 || nParam > 2) {
    RuntimeError("invalid number of parameters");
    return nullptr;
  }
  std::string text;
  int nStart = m_length;
  if (!ArgText(rgparam[0], &text) || (nParam == 2 && !ArgInt(rgparam[1], &nStart))) return nullptr;
  nStart = Clamp(nStart, 0, m_length);
  const int cchText = static_cast<int>(text.size());
  // The match must end at or before the start position: the last one there is the first one in
  // the reversed texts, found in linear time.
  if (cchText > nStart) return Number(-1);
  std::string window(GetSz(), static_cast<size_t>(nStart));
  std::reverse(window.begin(), window.end());
  std::reverse(text.begin(), text.end());
  const void* pFound = memmem(window.data(), window.size(), text.data(), text.size());
  if (!pFound) return Number(-1);
  const int nFromEnd = static_cast<int>(static_cast<const char*>(pFound) - window.data());
  // For example, "abcabc".lastIndexOf("bc", 4) searches "acba" for "cb", finds it at 1 and returns
  // 4 - 1 - 2 = 1.
  return Number(nStart - nFromEnd - cchText);
}

CObject* CStrObject::substr(CObject** rgparam, int nParam) {
  if (nParam < 1 || nParam > 2) {
    RuntimeError("invalid number of parameters");
    return nullptr;
  }
  int nStart = 0;
  if (!ArgInt(rgparam[0], &nStart)) return nullptr;
  // A negative start becomes 0 rather than counting from the end, so "hello".substr(-2, 3) gives
  // "hel".
  nStart = Clamp(nStart, 0, m_length);
  int nCount = m_length - nStart;
  if (nParam == 2 && !ArgInt(rgparam[1], &nCount)) return nullptr;
  if (nCount < 1) return new CStrObject("");
  if (nCount > m_length - nStart) nCount = m_length - nStart;
  return new CStrObject(m_text + nStart, nCount);
}

CObject* CStrObject::substring(CObject** rgparam, int nParam) {
  if (nParam != 2) {
    RuntimeError("invalid number of parameters");
    return nullptr;
  }
  int nStart = 0;
  int nEnd = 0;
  if (!ArgInt(rgparam[0], &nStart) || !ArgInt(rgparam[1], &nEnd)) return nullptr;
  if (nStart < 0) nStart = 0;
  // A negative end collapses the range to empty. Otherwise reversed bounds swap, so
  // "hello".substring(4, 1) gives "ell".
  if (nEnd < 0) nEnd = nStart;
  if (nEnd < nStart) std::swap(nStart, nEnd);
  nStart = Clamp(nStart, 0, m_length);
  nEnd = Clamp(nEnd, 0, m_length);
  return new CStrObject(GetSz() + nStart, nEnd - nStart);
}

// Only ASCII A to Z change; every other byte, including those above 0x7F, is copied as it is.
CStrObject* CStrObject::toLowerCase() {
  CStrObject* pResult = new CStrObject(GetSz(), m_length);
  for (int i = 0; i < pResult->m_length; ++i) {
    char& ch = pResult->m_text[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
  }
  return pResult;
}

CStrObject* CStrObject::toUpperCase() {
  CStrObject* pResult = new CStrObject(GetSz(), m_length);
  for (int i = 0; i < pResult->m_length; ++i) {
    char& ch = pResult->m_text[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - ('a' - 'A'));
  }
  return pResult;
}
