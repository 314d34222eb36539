// Script values and the references the stack machine passes around. Values (numbers, strings,
// vectors, arrays, nodes, null) dereference to themselves; references stand for a place (an
// unresolved name, a local slot, an instance's member variable, a node property, a node list, a
// bound function) and either yield what the place holds (Deref) or store into it (Assign).
//
// Deref consumes the reference it is called on and returns a counted reference to the value (or
// null). Assign stores the value, taking its own reference; the caller keeps its reference.
#pragma once

#include "base/object_pool.h"
#include "script/object.h"

#include <cmath>
#include <cstdint>

class CFunction;
class CInstance;
class CNodeArray;

// A number: a 32-bit float.
class CNumObject : public CObject {
  QOR_POOLED(CNumObject)
 public:
  CNumObject() : m_value(0) { m_obj = objNumber; }
  explicit CNumObject(float n) : m_value(n) { m_obj = objNumber; }
  explicit CNumObject(const char* sz);  // converted with strtod
  CObject* ToNum() override;
  CObject* ToStr() override;

  float m_value;
};

// A name that is resolved when it is used (pushed by opName).
class CVarObject : public CObject {
  QOR_POOLED(CVarObject)
 public:
  CVarObject(const char* pch, int cch);
  ~CVarObject() override;
  CObject* ToStr() override;
  CObject* Deref() override;
  void Assign(CObject* pValue) override;

  int32_t m_length;
  int32_t m_capacity;
  char* m_text;
  // The fixed object this name always reads (FixedObjectHooks), or none.
  enum FixedName : uint8_t { kNotFixed, kFixedMath, kFixedCamera, kFixedNavigator };
  FixedName m_fixed = kNotFixed;

  // The function this name last called on an instance (names pushed by code are shared by
  // every run of their instruction): valid while the instance, its class and every name space
  // are as they were (g_nNameSpaceGeneration). Nothing here is counted.
  CObject* m_pCallSelf = nullptr;
  CNodeClass* m_pCallClass = nullptr;
  CFunction* m_pCallFunction = nullptr;
  uint32_t m_nCallGeneration = 0;
  // The same for the member variable this name last read or wrote on the running instance.
  CObject* m_pVarSelf = nullptr;
  CNodeClass* m_pVarClass = nullptr;
  int32_t m_nVarMember = -1;
  uint32_t m_nVarGeneration = 0;
  // What this name last reached with "." among the members of an instance's class: a
  // member-variable slot, a function, or neither (-1 and null), valid while the class and
  // every name space are as they were.
  CNodeClass* m_pDotClass = nullptr;
  int32_t m_nDotMember = -1;
  CFunction* m_pDotFunction = nullptr;
  uint32_t m_nDotGeneration = 0;
  // The native method this name last found in a method table (-1: none); tables never change.
  const FND* m_pMethodTable = nullptr;
  int32_t m_nMethod = -1;

  // The instance whose member-variable slot this name stands for when the running machine's
  // self is pSelf and the last lookup is still valid for it; null otherwise.
  CInstance* RememberedMemberOwner(const CObject* pSelf) const;

 private:
  CInstance* CachedMemberOwner() const;
  void RememberMember(CObject* pFound, CObject* pFoundOn);

  char m_inline[24];
};

// The box a local slot of the stack holds.
class CLocalVariable : public CObject {
  QOR_POOLED(CLocalVariable)
 public:
  CLocalVariable() { m_obj = objLocalVariable; }
  explicit CLocalVariable(CObject* pValue) : m_pValue(pValue) { m_obj = objLocalVariable; }  // takes the reference
  ~CLocalVariable() override;
  CObject* Deref() override;
  void Assign(CObject* pValue) override;

  CObject* m_pValue = nullptr;
};

// A member variable of one instance (from "instance.name").
class CMemberVarObject : public CObject {
  QOR_POOLED(CMemberVarObject)
 public:
  CMemberVarObject(CInstance* pObject, int nMember);
  ~CMemberVarObject() override;
  CObject* Deref() override;
  void Assign(CObject* pValue) override;

  // The slot's object (not counted); null for an empty slot or a bad index.
  CObject* Peek() const;

  CInstance* m_pObject;  // counted
  int32_t m_nMember;
};

// What a CMemberVarObject's Deref and Assign do to the slot, for callers that have the instance
// and the slot without such an object: the slot's object (counted) or null, and storing a value.
CObject* ReadMemberVar(CInstance* pObject, int nMember);
void WriteMemberVar(CInstance* pObject, int nMember, CObject* pValue);

// A script function bound to an instance. Using it as a value calls it; opCall calls it with
// arguments. It holds its instance and its function, so "new C().f()" keeps the new instance
// alive through the call.
class CMemberFunctionObject : public CObject {
 public:
  CMemberFunctionObject(CInstance* pObject, CFunction* pFunction);
  ~CMemberFunctionObject() override;
  CObject* Deref() override;

  CInstance* m_pObject;    // counted
  CFunction* m_pFunction;  // counted
};

// A native method bound to an object (index into the object's method table).
class CFunctionObject : public CObject {
 public:
  CFunctionObject(CObject* pObject, int nFunction);
  ~CFunctionObject() override;
  CObject* Call(int nFunction, CObject** rgparam, int nParam) override;

  CObject* m_pObject;  // counted
  int32_t m_nFunction;
};

// A property of an object, read and written by its type.
class CProperty : public CObject {
 public:
  CProperty(CObject* pNode, const PRD* pprd);
  ~CProperty() override;
  CObject* Deref() override;
  void Assign(CObject* pValue) override;

  CObject* m_pNode;  // counted
  const PRD* m_pprd;
};

// A node-list field of a node ("children", node-list properties): "length", "add", "remove"
// and indexing. It holds the node the list belongs to.
class CNodeArrayObject : public CObject {
 public:
  CNodeArrayObject(CObject* pNode, CNodeArray* pNodeArray);
  ~CNodeArrayObject() override;
  CObject* Call(int nFunction, CObject** rgparam, int nParam) override;
  CObject* Dot(CObject* pName) override;

  CObject* m_pNode;  // counted
  CNodeArray* m_pNodeArray;
};

// Script class "Vector3".
class CVec3Object : public CObject {
 public:
  CVec3Object() { m_obj = objVector3; }
  CVec3Object(float x, float y, float z) : m_x(x), m_y(y), m_z(z) { m_obj = objVector3; }
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override;
  CObject* ToStr() override;
  static CObject* CreateNode();
  static CNodeClass classCVec3Object;
  static const PRD m_rgprd[];

  float m_x = 0;
  float m_y = 0;
  float m_z = 0;
};

// Calls Deref until an object returns itself; consumes p, returns a counted reference or null.
CObject* DereferenceSlow(CObject* p);
inline CObject* Dereference(CObject* p) {
  if (!p) return nullptr;
  const int nType = p->m_obj;
  // Values answer themselves.
  if (nType == objNumber || nType == objString || nType == objNode || nType == objInstance) return p;
  return DereferenceSlow(p);
}

// Numbers never change once made, so the small whole ones are shared: a new reference to
// -256 ... 1023 costs no allocation. Every other number is a new object.
constexpr int kSharedNumberMin = -256;
constexpr int kSharedNumberMax = 1023;
extern CNumObject g_rgSharedNumbers[kSharedNumberMax - kSharedNumberMin + 1];
inline CNumObject* NewNumber(float f) {
  if (f >= kSharedNumberMin && f <= kSharedNumberMax) {
    const int n = static_cast<int>(f);
    // -0 stays a number of its own: it prints as "-0".
    if (static_cast<float>(n) == f && (n != 0 || !std::signbit(f))) {
      CNumObject* p = &g_rgSharedNumbers[n - kSharedNumberMin];
      p->AddRef();
      return p;
    }
  }
  return new CNumObject(f);
}

// The index of the native method of that name in the object's method table, or -1: FindFunction,
// remembered in the name for the table it last searched.
int FindMethod(CObject* pObject, CVarObject* pName);

// Resolves a name on an object and then its scene parents: a plain node's property, the
// object's own member, its class's members. Returns a counted reference or null; *ppFoundOn is
// the object the name was found on, and g_pThis is left pointing at it.
CObject* LookupMember(CObject* pThis, const char* pchName, int cchName, CObject** ppFoundOn = nullptr);

// The objects behind the fixed global names "Math", "camera" and "navigator", which no member
// can hide. Their owners install them (the Math node here, the camera in the scene layer); until
// then the name yields null.
struct FixedObjectHooks {
  CObject* (*math)();
  CObject* (*camera)();
  CObject* (*navigator)();
};
extern FixedObjectHooks g_fixedObjectHooks;

// The number a value stands for (a number, a string's text, 0 for other objects); false for null.
bool GetNumber(CObject* p, float* pn);
// A float truncated toward zero to a 32-bit integer the way the console's processor does it:
// NaN and values outside the range give INT32_MIN (C++ leaves them undefined).
inline int32_t TruncToInt32(float f) {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(f);
}
// "%f" with trailing zeros and then a trailing point cut (3, 0.5, 0.333333, -0); NaN is "nan".
// Writes at most cchOut - 1 characters; returns the length written.
int FormatNumber(float f, char* szOut, int cchOut);
