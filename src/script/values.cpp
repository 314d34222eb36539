// Script values and references: numbers, strings, vectors and arrays, name lookup and the
// fixed global objects.
#include "script/values.h"

#include "base/debug.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/instance.h"
#include "script/node_base.h"
#include "script/runner.h"
#include "script/string_object.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Hooks that give the fixed objects behind the names "Math", "camera" and "navigator";
// zero-initialised, so until a hook is set, reading that name yields null.
FixedObjectHooks g_fixedObjectHooks = {};

namespace {

// Scene parents are followed at most this far (a parent chain that loops would never end).
constexpr int kMaxParentDepth = 1024;

// Compares a length-counted text with a NUL-terminated one; the length must match exactly, so
// "Mat" with 3 does not match "Math" and neither does a longer text that starts with it.
bool NameIs(const char* pch, int cch, const char* sz) {
  return std::strlen(sz) == static_cast<size_t>(cch) && std::memcmp(pch, sz, static_cast<size_t>(cch)) == 0;
}

// The field lives inside the node object itself, at the property's byte offset from the node's
// start.
unsigned char* FieldOf(CObject* pNode, const PRD* pprd) {
  return reinterpret_cast<unsigned char*>(pNode) + pprd->Offset();
}

// A script putting pChild into pParent: true, after a runtime error, when it may not go there.
bool RefusesNodeAdmission(CObject* pParent, CObject* pChild) {
  // Turns the admission check's verdict into a runtime error; the script operation is then
  // abandoned by the caller.
  switch (AdmitNode(pParent, pChild)) {
    case NodeAdmission::Admitted:
      return false;
    case NodeAdmission::Cycle:
      RuntimeError("A node cannot contain itself");
      return true;
    case NodeAdmission::TooDeep:
      RuntimeError("Nodes nested too deeply (more than %d)", kMaxNodeTreeDepth);
      return true;
  }
  // Reached only for a verdict outside the three named ones, which is refused like the others.
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Numbers

int FormatNumber(float f, char* szOut, int cchOut) {
  // A zero-sized buffer gets nothing written, not even a NUL; every other case writes a terminated
  // text and returns its length.
  if (cchOut <= 0) return 0;
  if (std::isnan(f)) {
    std::snprintf(szOut, static_cast<size_t>(cchOut), "nan");
    return static_cast<int>(std::strlen(szOut));
  }
  // "%f" of the largest float needs 46 characters.
  char sz[64];
  // Example: 2.5 prints as "2.500000" and is trimmed to "2.5"; 3 prints as "3.000000", loses its
  // zeros to "3." and then the point, giving "3".
  int cch = std::snprintf(sz, sizeof(sz), "%f", static_cast<double>(f));
  if (cch < 0) cch = 0;
  // snprintf returns the length it wanted, not what it wrote, so the count is clamped to what the
  // buffer holds.
  if (cch >= static_cast<int>(sizeof(sz))) cch = static_cast<int>(sizeof(sz)) - 1;
  // Trimming only happens when there is a point, so the zeros of the integer part of "100.000000"
  // stop at the point and "100" remains; "inf" has no point and is left untouched.
  if (std::memchr(sz, '.', static_cast<size_t>(cch))) {
    while (cch > 0 && sz[cch - 1] == '0') --cch;
    if (cch > 0 && sz[cch - 1] == '.') --cch;
  }
  // The output is cut to leave room for the NUL, so a short buffer receives the leading characters
  // only.
  if (cch >= cchOut) cch = cchOut - 1;
  std::memcpy(szOut, sz, static_cast<size_t>(cch));
  szOut[cch] = 0;
  return cch;
}

// True for every non-null value: a value that converts to something other than a number gives 0.
// ToNum hands back a new reference, which is released here.
bool GetNumber(CObject* p, float* pn) {
  if (!p) return false;
  if (p->m_obj == objNumber) {
    *pn = static_cast<CNumObject*>(p)->m_value;
    return true;
  }
  CObject* pNumber = p->ToNum();
  *pn = (pNumber && pNumber->m_obj == objNumber) ? static_cast<CNumObject*>(pNumber)->m_value : 0.0f;
  if (pNumber) pNumber->Release();
  return true;
}

namespace {

// Fills the shared table with the integers kSharedNumberMin to kSharedNumberMax, slot i -
// kSharedNumberMin holding i, each with the immortal reference count.
struct SharedNumbers {
  SharedNumbers() {
    for (int i = kSharedNumberMin; i <= kSharedNumberMax; ++i) {
      CNumObject& number = g_rgSharedNumbers[i - kSharedNumberMin];
      number.m_value = static_cast<float>(i);
      number.m_nRefCount = CObject::kImmortalRefCount;
    }
  }
};

}  // namespace

CNumObject g_rgSharedNumbers[kSharedNumberMax - kSharedNumberMin + 1];
// Defined after the table in the same file, so the table's own construction runs first and does
// not overwrite the values set here.
static SharedNumbers s_sharedNumbers;

// A null text reads as empty; text that strtod cannot convert gives 0, and the double is narrowed
// to float.
CNumObject::CNumObject(const char* sz) : m_value(static_cast<float>(std::strtod(sz ? sz : "", nullptr))) {
  m_obj = objNumber;
}

// Returns itself with an extra reference, because callers of ToNum release what they get back.
CObject* CNumObject::ToNum() {
  AddRef();
  return this;
}

CObject* CNumObject::ToStr() { return NewNumberString(m_value); }

// ---------------------------------------------------------------------------------------------
// Object defaults that need the value classes

CObject* CObject::ToNum() { return NewNumber(0.0f); }
// The default string form of any object is the text "[object]"; assignment to a plain object is a
// runtime error.
CObject* CObject::ToStr() { return new CStrObject("[object]"); }
void CObject::Assign(CObject*) { RuntimeError("Cannot assign to objects"); }

// Takes over the caller's reference to p and returns one to the result. A local box yields its
// value at once; numbers, strings, nodes and instances are already values; anything else is asked
// to Deref, and one that returns itself ends the walk.
CObject* DereferenceSlow(CObject* p) {
  while (p) {
    if (p->m_obj == objLocalVariable) {
      // A box holds a value, never another reference.
      CObject* pValue = static_cast<CLocalVariable*>(p)->m_pValue;
      if (pValue) pValue->AddRef();
      p->Release();
      return pValue;
    }
    const int nType = p->m_obj;
    if (nType == objNumber || nType == objString || nType == objNode || nType == objInstance) return p;
    CObject* pNext = p->Deref();
    if (pNext == p) return p;
    p = pNext;
  }
  return nullptr;
}

namespace {

// The instance a member slot of the class belongs to: the object the name was just found on.
CInstance* MemberInstance(int nMember) {
  // Relies on g_pThis having been set by the name lookup that produced this member; every broken
  // precondition is reported and gives null instead of an instance.
  CObject* pThis = g_pThis;
  if (!pThis) {
    ReportAssertFailure(__FILE__, __LINE__, "g_pThis != NULL");
    return nullptr;
  }
  if (pThis->m_obj != objInstance) {
    ReportAssertFailure(__FILE__, __LINE__, "g_pThis->m_obj == objInstance");
    return nullptr;
  }
  CInstance* pInstance = static_cast<CInstance*>(pThis);
  if (nMember < 0 || nMember >= pInstance->m_vars.GetLength()) {
    ReportAssertFailure(__FILE__, __LINE__, "m_nMember >= 0 && m_nMember < pThis->m_vars.GetLength()");
    return nullptr;
  }
  return pInstance;
}

// The new value gains its reference before the old one loses its own, so storing the value a slot
// already holds never drops it to zero in between.
void StoreSlot(CInstance* pInstance, int nMember, CObject* pValue) {
  if (pValue) pValue->AddRef();
  CObject* pOld = pInstance->m_vars.GetNode(nMember);
  pInstance->m_vars.SetNode(nMember, pValue);
  if (pOld) pOld->Release();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names

CVarObject::CVarObject(const char* pch, int cch) {
  // A negative length counts as empty. The inline buffer is used when the name plus its NUL fits;
  // a longer name gets a heap copy of length plus one.
  m_obj = objVariable;
  if (cch < 0) cch = 0;
  m_length = cch;
  if (cch < static_cast<int>(sizeof(m_inline))) {
    m_text = m_inline;
    m_capacity = static_cast<int32_t>(sizeof(m_inline));
  } else {
    m_text = new char[static_cast<size_t>(cch) + 1];
    m_capacity = cch + 1;
  }
  if (cch > 0) std::memcpy(m_text, pch, static_cast<size_t>(cch));
  m_text[cch] = 0;
  // The three fixed names are recognised once here, so reading them later needs no text
  // comparison.
  if (NameIs(m_text, m_length, "Math"))
    m_fixed = kFixedMath;
  else if (NameIs(m_text, m_length, "camera"))
    m_fixed = kFixedCamera;
  else if (NameIs(m_text, m_length, "navigator"))
    m_fixed = kFixedNavigator;
}

// Only a heap copy is freed; the inline buffer belongs to the object.
CVarObject::~CVarObject() {
  if (m_text != m_inline) delete[] m_text;
}

CObject* CVarObject::ToStr() { return new CStrObject(m_text, m_length); }

// Walks from pThis up the scene parents, at most kMaxParentDepth steps. Each visited object
// becomes g_pThis, so on success it is the object the name was found on. On a node, its properties
// win over members, then the object's own members, then its class's; the result carries a
// reference.
CObject* LookupMember(CObject* pThis, const char* pchName, int cchName, CObject** ppFoundOn) {
  if (!pThis) {
    ReportAssertFailure(__FILE__, __LINE__, "pThis != NULL");
    return nullptr;
  }
  int nDepth = 0;
  for (CObject* p = pThis; p && nDepth < kMaxParentDepth; p = p->m_pParent, ++nDepth) {
    g_pThis = p;
    if (p->m_obj == objNode) {
      if (const PRD* pprd = p->FindProp(pchName, cchName)) {
        if (ppFoundOn) *ppFoundOn = p;
        return new CProperty(p, pprd);
      }
    }
    CObject* pMember = p->GetMember(pchName, cchName);
    if (!pMember) pMember = FindMember(p->GetNodeClass(), pchName, cchName);
    if (pMember) {
      pMember->AddRef();
      if (ppFoundOn) *ppFoundOn = p;
      return pMember;
    }
  }
  return nullptr;
}

// The remembered slot stands only while the name space generation is unchanged, the running self
// is the same instance with the same class, and the slot index is still within its variables.
CInstance* CVarObject::RememberedMemberOwner(const CObject* pSelf) const {
  if (m_nVarMember < 0 || m_nVarGeneration != g_nNameSpaceGeneration || pSelf != m_pVarSelf ||
      pSelf->m_obj != objInstance)
    return nullptr;
  CInstance* pInstance = static_cast<CInstance*>(m_pVarSelf);
  if (pInstance->m_pClass != m_pVarClass || m_nVarMember >= pInstance->m_vars.GetLength()) return nullptr;
  return pInstance;
}

CInstance* CVarObject::CachedMemberOwner() const {
  return g_pRunner ? RememberedMemberOwner(g_pRunner->Self()) : nullptr;
}

// Only member variables found on the running instance itself are remembered: what is found on
// scene parents depends on the parent chain, which nothing tracks. A fixed name is never
// remembered: assigning to it reaches a member of that name, but reading it (here and in the
// instruction loop, which takes a remembered member without asking the name) gives the fixed
// object.
void CVarObject::RememberMember(CObject* pFound, CObject* pFoundOn) {
  // Remembers only when the found object is a member slot found directly on the running instance,
  // and the name is not fixed.
  CObject* pSelf = g_pRunner ? g_pRunner->Self() : nullptr;
  if (m_fixed != kNotFixed || !pFound || pFound->m_obj != objMember || pFoundOn != pSelf || !pSelf || pSelf->m_obj != objInstance) return;
  m_pVarSelf = pSelf;
  m_pVarClass = static_cast<CInstance*>(pSelf)->m_pClass;
  m_nVarMember = static_cast<CMember*>(pFound)->m_nMember;
  m_nVarGeneration = g_nNameSpaceGeneration;
}

// Consumes the caller's reference to this name. Three routes: a fixed name calls its hook, a
// remembered slot is read directly, anything else is looked up and remembered for next time. An
// unknown name is a runtime error and yields null.
CObject* CVarObject::Deref() {
  CObject* pValue = nullptr;
  if (m_fixed != kNotFixed) {
    CObject* (*pfnFixed)() = m_fixed == kFixedMath     ? g_fixedObjectHooks.math
                             : m_fixed == kFixedCamera ? g_fixedObjectHooks.camera
                                                       : g_fixedObjectHooks.navigator;
    pValue = pfnFixed ? pfnFixed() : nullptr;
    if (pValue) pValue->AddRef();
  } else if (CInstance* pInstance = CachedMemberOwner()) {
    g_pThis = pInstance;
    pValue = pInstance->m_vars.GetNode(m_nVarMember);
    if (pValue) pValue->AddRef();
  } else {
    CObject* pFoundOn = nullptr;
    CObject* pFound = g_pRunner ? g_pRunner->LookupVariable(m_text, m_length, &pFoundOn) : nullptr;
    if (!pFound) {
      RuntimeError("Unknown object: %s", m_text);
    } else {
      RememberMember(pFound, pFoundOn);
      // Deref takes over the lookup's reference to the found object.
      pValue = pFound->Deref();
    }
  }
  Release();
  return pValue;
}

// Unlike Deref this keeps the caller's reference to the name; the found object's reference from
// the lookup is dropped after the assignment.
void CVarObject::Assign(CObject* pValue) {
  if (CInstance* pInstance = CachedMemberOwner()) {
    g_pThis = pInstance;
    StoreSlot(pInstance, m_nVarMember, pValue);
    return;
  }
  CObject* pFoundOn = nullptr;
  CObject* pFound = g_pRunner ? g_pRunner->LookupVariable(m_text, m_length, &pFoundOn) : nullptr;
  if (!pFound) {
    RuntimeError("Unknown variable: %s", m_text);
    return;
  }
  RememberMember(pFound, pFoundOn);
  pFound->Assign(pValue);
  pFound->Release();
}

// ---------------------------------------------------------------------------------------------
// Local boxes and member variables

CLocalVariable::~CLocalVariable() {
  // The box owns one reference to its value.
  if (m_pValue) m_pValue->Release();
}

// Hands the caller a reference to the value and gives up the caller's reference to the box.
CObject* CLocalVariable::Deref() {
  CObject* pValue = m_pValue;
  if (pValue) pValue->AddRef();
  Release();
  return pValue;
}

// Same order as StoreSlot: the new value is held before the old one is let go, so assigning a box
// its own value keeps it alive.
void CLocalVariable::Assign(CObject* pValue) {
  if (pValue) pValue->AddRef();
  CObject* pOld = m_pValue;
  m_pValue = pValue;
  if (pOld) pOld->Release();
}


// Reads the slot of the instance the preceding lookup left in g_pThis; a bad instance or index
// gives null after the report.
CObject* CMember::Deref() {
  CObject* pValue = nullptr;
  if (CInstance* pInstance = MemberInstance(m_nMember)) {
    pValue = pInstance->m_vars.GetNode(m_nMember);
    if (pValue) pValue->AddRef();
  }
  Release();
  return pValue;
}

void CMember::Assign(CObject* pValue) {
  if (CInstance* pInstance = MemberInstance(m_nMember)) StoreSlot(pInstance, m_nMember, pValue);
}

// Keeps the instance alive while the reference exists; an index out of range is reported but the
// object is still built, and later reads go through ReadMemberVar's own check.
CMemberVarObject::CMemberVarObject(CInstance* pObject, int nMember) : m_pObject(pObject), m_nMember(nMember) {
  m_obj = objMemberVar;
  m_pObject->AddRef();
  if (nMember < 0 || nMember >= pObject->m_vars.GetLength())
    ReportAssertFailure(__FILE__, __LINE__, "nMember >= 0 && nMember < pObject->m_vars.GetLength()");
}

CMemberVarObject::~CMemberVarObject() { m_pObject->Release(); }

// Returns the slot's value without adding a reference.
CObject* CMemberVarObject::Peek() const { return m_pObject->m_vars.GetNode(m_nMember); }

// Checked read: null after a report when the index is outside the instance's variables, otherwise
// the value with a new reference.
CObject* ReadMemberVar(CInstance* pObject, int nMember) {
  if (nMember < 0 || nMember >= pObject->m_vars.GetLength()) {
    ReportAssertFailure(__FILE__, __LINE__, "m_nMember >= 0 && m_nMember < m_pObject->m_vars.GetLength()");
    return nullptr;
  }
  CObject* pValue = pObject->m_vars.GetNode(nMember);
  if (pValue) pValue->AddRef();
  return pValue;
}

// Checked write through StoreSlot; an index out of range is reported and nothing is stored.
void WriteMemberVar(CInstance* pObject, int nMember, CObject* pValue) {
  if (nMember >= 0 && nMember < pObject->m_vars.GetLength())
    StoreSlot(pObject, nMember, pValue);
  else
    ReportAssertFailure(__FILE__, __LINE__, "m_nMember >= 0 && m_nMember < m_pObject->m_vars.GetLength()");
}

CObject* CMemberVarObject::Deref() {
  CObject* pValue = ReadMemberVar(m_pObject, m_nMember);
  Release();
  return pValue;
}

void CMemberVarObject::Assign(CObject* pValue) { WriteMemberVar(m_pObject, m_nMember, pValue); }

// ---------------------------------------------------------------------------------------------
// Bound functions

CMemberFunctionObject::CMemberFunctionObject(CInstance* pObject, CFunction* pFunction)
    : m_pObject(pObject), m_pFunction(pFunction) {
  m_obj = objMemberFunction;
  m_pObject->AddRef();
  m_pFunction->AddRef();
}

CMemberFunctionObject::~CMemberFunctionObject() {
  m_pFunction->Release();
  m_pObject->Release();
}

// Reading a bound function calls it with no arguments on its instance, in a fresh runner, when
// NestedRunScope allows a nested run. A function that expects parameters reports an argument error
// and yields null. The runner is deleted afterwards.
CObject* CMemberFunctionObject::Deref() {
  CObject* pResult = nullptr;
  NestedRunScope scope;
  if (scope.Allowed()) {
    CRunner* pRunner = new CRunner(m_pObject);
    pRunner->SetFunc(m_pFunction);
    g_pRunner = pRunner;
    if (m_pFunction->m_nParams != 0) {
      pRunner->Error("wrong number of arguments to %.31s (expected %d, got 0)",
                     m_pFunction->m_szName ? m_pFunction->m_szName : "", m_pFunction->m_nParams);
    } else {
      pResult = pRunner->Run();
    }
    delete pRunner;
  }
  Release();
  return pResult;
}

// Pairs an object with one of its function numbers; Call ignores the number it is given and passes
// its own to the object.
CFunctionObject::CFunctionObject(CObject* pObject, int nFunction) : m_pObject(pObject), m_nFunction(nFunction) {
  m_obj = objFunctionRef;
  m_pObject->AddRef();
}

CFunctionObject::~CFunctionObject() { m_pObject->Release(); }

CObject* CFunctionObject::Call(int, CObject** rgparam, int nParam) {
  return m_pObject->Call(m_nFunction, rgparam, nParam);
}

// ---------------------------------------------------------------------------------------------
// Properties

CProperty::CProperty(CObject* pNode, const PRD* pprd) : m_pNode(pNode), m_pprd(pprd) { m_pNode->AddRef(); }

// The property keeps its node alive, since FieldOf reads inside that node.
CProperty::~CProperty() { m_pNode->Release(); }

// Builds a fresh value from the field's current contents by the property's type, then gives up the
// reference to the property. A node list becomes a view that holds the node, whose list lives
// inside it; a node field returns the node with a reference; a missing string reads as "".
CObject* CProperty::Deref() {
  unsigned char* pbField = FieldOf(m_pNode, m_pprd);
  CObject* pValue = nullptr;
  switch (m_pprd->nType) {
    case pt_integer: {
      int32_t n;
      std::memcpy(&n, pbField, sizeof(n));
      pValue = NewNumber(static_cast<float>(n));
      break;
    }
    case pt_boolean:
      pValue = NewNumber(*reinterpret_cast<bool*>(pbField) ? 1.0f : 0.0f);
      break;
    case pt_number: {
      float f;
      std::memcpy(&f, pbField, sizeof(f));
      pValue = NewNumber(f);
      break;
    }
    case pt_children:
    case pt_nodearray:
      pValue = new CNodeArrayObject(m_pNode, reinterpret_cast<CNodeArray*>(pbField));
      break;
    case pt_vec3: {
      float rg[3];
      std::memcpy(rg, pbField, sizeof(rg));
      pValue = new CVec3Object(rg[0], rg[1], rg[2]);
      break;
    }
    case pt_node:
      pValue = *reinterpret_cast<CObject**>(pbField);
      if (pValue) pValue->AddRef();
      break;
    case pt_string: {
      const char* sz = *reinterpret_cast<char**>(pbField);
      pValue = new CStrObject(sz ? sz : "");
      break;
    }
    default:
      RuntimeError("Unknown property type");
      break;
  }
  Release();
  return pValue;
}

// Writes go through the node's SetProperty with the field's bytes and size. Null is accepted only
// for a node field, which it clears.
void CProperty::Assign(CObject* pValue) {
  const PROP_TYPE nType = m_pprd->nType;
  if (!pValue) {
    if (nType == pt_node) {
      CObject* pNull = nullptr;
      m_pNode->SetProperty(m_pprd, &pNull, SizeOfType(pt_node));
    } else {
      RuntimeError("Illegal null assignement");
    }
    return;
  }
  switch (nType) {
    case pt_integer: {
      float f = 0;
      GetNumber(pValue, &f);
      const int32_t n = TruncToInt32(f);
      m_pNode->SetProperty(m_pprd, &n, 4);
      break;
    }
    case pt_boolean: {
      float f = 0;
      GetNumber(pValue, &f);
      // Any non-zero number stores 1; only exactly 0 stores 0.
      const unsigned char b = f != 0 ? 1 : 0;
      m_pNode->SetProperty(m_pprd, &b, 1);
      break;
    }
    case pt_number: {
      float f = 0;
      GetNumber(pValue, &f);
      m_pNode->SetProperty(m_pprd, &f, 4);
      break;
    }
    case pt_vec3: {
      if (pValue->m_obj != objVector3) {
        // A value that is not a Vector3 only writes a trace line; the field keeps its old value.
        Trace("\x01" "[Script] Expected a Vector3 object!\n");
        break;
      }
      const CVec3Object* pVec = static_cast<CVec3Object*>(pValue);
      const float rg[3] = {pVec->m_x, pVec->m_y, pVec->m_z};
      m_pNode->SetProperty(m_pprd, rg, 12);
      break;
    }
    case pt_node:
      // The field is a node pointer that drawing code calls into: anything else would be
      // taken for a node.
      if (!IsNode(pValue)) {
        RuntimeError("Expected a node");
        break;
      }
      if (RefusesNodeAdmission(m_pNode, pValue)) break;
      m_pNode->SetProperty(m_pprd, &pValue, SizeOfType(pt_node));
      break;
    case pt_string: {
      // The value's string form is passed as a pointer to its text, with the text's length as the
      // size; the temporary string is released afterwards.
      CObject* pText = pValue->ToStr();
      if (pText && pText->m_obj == objString) {
        const char* sz = static_cast<CStrObject*>(pText)->GetSz();
        m_pNode->SetProperty(m_pprd, &sz, static_cast<int>(std::strlen(sz)));
      }
      if (pText) pText->Release();
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Node lists

CNodeArrayObject::CNodeArrayObject(CObject* pNode, CNodeArray* pNodeArray) : m_pNode(pNode), m_pNodeArray(pNodeArray) {
  m_obj = objNodeArray;
  m_pNode->AddRef();
}

CNodeArrayObject::~CNodeArrayObject() { m_pNode->Release(); }

// "length", "add" and "remove" become function objects numbered 0, 1 and 2 for Call; other names
// go to the base object.
CObject* CNodeArrayObject::Dot(CObject* pName) {
  if (pName->m_obj == objVariable) {
    const CVarObject* pVar = static_cast<CVarObject*>(pName);
    int nFunction = -1;
    if (NameIs(pVar->m_text, pVar->m_length, "length"))
      nFunction = 0;
    else if (NameIs(pVar->m_text, pVar->m_length, "add"))
      nFunction = 1;
    else if (NameIs(pVar->m_text, pVar->m_length, "remove"))
      nFunction = 2;
    if (nFunction >= 0) return new CFunctionObject(this, nFunction);
    return CObject::Dot(pName);
  }
  if (pName->m_obj == objNumber) {
    // Example: in a list of three nodes, index 2 gives the last node and index 3 is out of bounds,
    // a runtime error yielding null.
    const int32_t i = TruncToInt32(static_cast<CNumObject*>(pName)->m_value);
    if (i < 0 || i >= m_pNodeArray->GetLength()) {
      RuntimeError("Array reference out of bounds");
      return nullptr;
    }
    CObject* pNode = m_pNodeArray->GetNode(i);
    if (pNode) pNode->AddRef();
    return pNode;
  }
  RuntimeError("a node list is indexed by a number");
  return nullptr;
}

CObject* CNodeArrayObject::Call(int nFunction, CObject** rgparam, int nParam) {
  // The arguments are replaced in place by their values before use.
  for (int i = 0; i < nParam; ++i) rgparam[i] = Dereference(rgparam[i]);
  switch (nFunction) {
    case 0:
      return NewNumber(static_cast<float>(m_pNodeArray->GetLength()));
    case 1:
    case 2: {
      if (nParam < 1) {
        RuntimeError("invalid number of parameters");
        return nullptr;
      }
      CObject* pNode = rgparam[0];
      if (!pNode || !IsNode(pNode)) {
        RuntimeError(nFunction == 1 ? "add expects a node" : "remove expects a node");
        return nullptr;
      }
      if (nFunction == 1) {
        // The list takes its own reference to a node it admits.
        if (RefusesNodeAdmission(m_pNode, pNode)) return nullptr;
        pNode->AddRef();
        m_pNodeArray->AddNode(pNode);
        return nullptr;
      }
      // One reference per entry removed: the list held one for each.
      int nRemoved = 0;
      // Entries are counted before RemoveNode so the references to release are known.
      for (int i = 0; i < m_pNodeArray->GetLength(); ++i)
        if (m_pNodeArray->GetNode(i) == pNode) ++nRemoved;
      m_pNodeArray->RemoveNode(pNode);
      while (nRemoved-- > 0) pNode->Release();  // the argument's own reference keeps it alive here
      return nullptr;
    }
    default:
      // Reached only for a function number outside 0 to 2, which Dot never hands out.
      ReportAssertFailure(__FILE__, __LINE__, "FALSE");
      return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Vector3

const PRD CVec3Object::m_rgprd[] = {
    PRD_HEADER(CObject::m_rgprd, "CVec3Object"),
    PRD_ENTRY(CVec3Object, m_x, pt_number, "x"),
    PRD_ENTRY(CVec3Object, m_y, pt_number, "y"),
    PRD_ENTRY(CVec3Object, m_z, pt_number, "z"),
    PRD_END,
};

// Registers "Vector3" under the base object class, with x, y and z as number properties.
CNodeClass CVec3Object::classCVec3Object("Vector3", sizeof(CVec3Object), &CVec3Object::CreateNode,
                                         &CObject::classCObject, CVec3Object::m_rgprd);

CNodeClass* CVec3Object::GetNodeClass() { return &classCVec3Object; }

CObject* CVec3Object::CreateNode() { return new CVec3Object; }

// Unlike FormatNumber nothing is trimmed: (1, 2, 3) gives "1.000000 2.000000 3.000000". Three of
// the longest "%f" forms, 46 characters each, plus two spaces, come to 140, so 160 bytes are
// enough.
CObject* CVec3Object::ToStr() {
  char sz[160];
  std::snprintf(sz, sizeof(sz), "%f %f %f", static_cast<double>(m_x), static_cast<double>(m_y),
                static_cast<double>(m_z));
  return new CStrObject(sz);
}
