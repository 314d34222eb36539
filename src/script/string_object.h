// Script strings: byte strings with JavaScript-like methods and the program's own rules for
// bounds. Methods never change the string they are called on; they return new objects.
#pragma once

#include "base/object_pool.h"
#include "script/native.h"
#include "script/object.h"

#include <cstdint>
#include <string>

class CStrObject : public CObject {
  QOR_POOLED(CStrObject)
 public:
  CStrObject() { m_obj = objString; }
  explicit CStrObject(const char* sz);  // null is the empty text
  CStrObject(const char* pch, int cch);
  ~CStrObject() override;

  const FND* GetFunctionMap() override { return c_rgfnd; }
  CObject* ToNum() override;
  CObject* ToStr() override;

  // The text (the empty text when there is no buffer), always followed by a NUL.
  const char* GetSz() const { return m_text ? m_text : ""; }
  int GetLength() const { return m_length; }
  void Append(const char* sz);
  void Append(const char* pch, int cch);
  // Replaces the text by n zero bytes.
  void SetLength(int n);

  // Script methods.
  int length();
  int charCodeAt(int nIndex);
  CStrObject* charAt(int nIndex);
  CStrObject* concat(const char* sz);
  CObject* indexOf(CObject** rgparam, int nParam);
  CObject* lastIndexOf(CObject** rgparam, int nParam);
  CObject* substr(CObject** rgparam, int nParam);
  CObject* substring(CObject** rgparam, int nParam);
  CStrObject* toLowerCase();
  CStrObject* toUpperCase();

  // Makes room for cch characters (and the NUL) without changing the text.
  void Reserve(int cch);

  static const FND c_rgfnd[];

  char* m_text = nullptr;
  int32_t m_length = 0;
  int32_t m_capacity = 0;
};

// Strings longer than this are refused (concatenation, "concat", "join"): a runaway script must
// not use up the memory. The fuzzing build keeps every input small.
#ifdef QOR_FUZZ_LIMITS
constexpr int kMaxStringLength = 1 << 16;
#else
constexpr int kMaxStringLength = 1 << 24;
#endif

// A new string holding the text of a number (as CNumObject::ToStr writes it).
CStrObject* NewNumberString(float f);

// The text of a script argument, converted as "+" would convert it; false (reported as
// "illegal null parameter") for null.
bool ArgText(CObject* p, std::string* pText);
