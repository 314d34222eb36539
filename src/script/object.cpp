/*
 * Supports the object model: names for type codes in dumps, property-type sizes and names, and
 * lookups and writes of properties and members. The property type tables are generated from the
 * same QOR_PROP_TYPES list as PROP_TYPE, so an index is a type. FindPropInTable walks a chain of
 * PRD tables linked through their header entries. SetProperty writes a value into the field at the
 * descriptor's offset, handling each type in its own way. Member names live in a name space that
 * is created on first use, and class records are searched from the derived class to its bases.
 */
#include "script/object.h"

#include "base/debug.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/node.h"

#include <cinttypes>
#include <cstring>

// Null until the lerper list installs it; the CObject destructor calls it only when it is set.
void (*g_pfnRemoveObjectLerpers)(CObject* pObject) = nullptr;

namespace {

// Indexed by type code 0 to 15 in OBJ_TYPE order; codes 17 and 18 fall through to "Unknown" in
// ObjTypeName.
constexpr const char* kTypeNames[16] = {
    "Unknown", "Null",   "Number",   "String",   "Variable",       "Node",     "Class",
    "NodeArray", "FunctionRef", "Member", "MemberVar", "Instance", "Use", "Function",
    "MemberFunction", "Array",
};

struct PropTypeInfo {
  const char* szName;
  int cbSize;
};

// Entry n describes property type n, because the X-macro expands in declaration order:
// kPropTypes[pt_vec3] is {"pt_vec3", 12}.
constexpr PropTypeInfo kPropTypes[kPropTypeCount] = {
#define QOR_PROP_INFO(name, value, size) {#name, size},
    QOR_PROP_TYPES(QOR_PROP_INFO)
#undef QOR_PROP_INFO
};

// Folds ASCII capitals only, so property names match regardless of case while any other byte must
// match exactly.
char LowerAscii(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; }

}  // namespace

const char* ObjTypeName(int32_t obj) {
  if (obj >= 0 && obj < 16) return kTypeNames[obj];
  if (obj == objVector3) return "Vector3";  // the console's name table stops before it
  return "Unknown";
}

int SizeOfType(PROP_TYPE nType) {
  // A type outside the table has size 0, the same as the array types.
  if (nType < 0 || nType >= kPropTypeCount) return 0;
  return kPropTypes[nType].cbSize;
}

const char* PropTypeName(PROP_TYPE nType) {
  if (nType < 0 || nType >= kPropTypeCount) return "pt_?";
  return kPropTypes[nType].szName;
}

int ArrayElementSize(PROP_TYPE nType) {
  switch (nType) {
    case pt_intarray: return CIntArray::kSize;
    case pt_numarray: return CNumArray::kSize;
    case pt_vec2array: return CVec2Array::kSize;
    case pt_vec3array: return CVec3Array::kSize;
    case pt_vec4array: return CVec4Array::kSize;
    default: return 0;
  }
}

// Each table starts with a header whose pbOffset links to the base table, so names are read from
// table + 1 and a derived entry shadows a base entry of the same name. A match needs all cchName
// characters equal and the entry's name to end there: the query "col" (3) against "Color" reaches
// i == 3 with sz[3] == 'o', so it does not match.
const PRD* FindPropInTable(const PRD* rgprd, const char* pchName, int cchName) {
  for (const PRD* table = rgprd; table; table = table->BaseTable()) {
    for (const PRD* pprd = table + 1; pprd->szName; ++pprd) {
      const char* sz = pprd->szName;
      int i = 0;
      while (i < cchName && sz[i] && LowerAscii(sz[i]) == LowerAscii(pchName[i])) ++i;
      if (i == cchName && sz[i] == 0) return pprd;
    }
  }
  return nullptr;
}

const PRD CObject::m_rgprd[] = {
    PRD_HEADER(nullptr, "Object"),
    PRD_END,
};

CNodeClass CObject::classCObject("Object", sizeof(CObject), &CObject::CreateNode, nullptr, nullptr);

void CObject::DestroyMembers() {
  // m_members is null before the name space is deleted, so GetMember on this object during that
  // deletion finds nothing.
  CNameSpace* pMembers = m_members;
  m_members = nullptr;
  delete pMembers;
}

CObject* CObject::CreateNode() { return new CObject; }

const PRD* CObject::GetPropMap() { return m_rgprd; }
bool CObject::OnSetProperty(const PRD*, const void*) { return true; }

bool CObject::SeesUnchangedText(const PRD*) { return false; }
const FND* CObject::GetFunctionMap() { return nullptr; }
CNodeClass* CObject::GetNodeClass() { return &classCObject; }

// ToNum, ToStr and Assign are defined with the value classes (script/values.cpp), Call and Dot
// with the native methods (script/native.cpp).

CObject* CObject::Deref() { return this; }

CObject* CObject::GetMember(const char* pchName, int cchName) {
  return m_members ? m_members->Lookup(pchName, cchName) : nullptr;
}

void CObject::Dump() {
  DebugTrace("{\nObject: 0x%08" PRIxPTR "\n", reinterpret_cast<uintptr_t>(this));
  DebugTrace("Type: %s\n", ObjTypeName(m_obj));
  DebugTrace("Parent: 0x%08" PRIxPTR "\n", reinterpret_cast<uintptr_t>(m_pParent));
  DebugTrace("RefCount: %d\n", m_nRefCount);
  CNodeClass* pClass = GetNodeClass();
  if (pClass)
    DebugTrace("Class: %s\n", pClass->m_szClassName ? pClass->m_szClassName : "");
  else
    DebugTrace("Class: null\n");
  if (m_members && m_members->m_firstDefine) {
    DebugTrace("members:\n");
    m_members->Dump();
  }
  DebugTrace("}\n");
}

const PRD* CObject::FindProp(const char* pchName, int cchName) {
  return FindPropInTable(GetPropMap(), pchName, cchName);
}

// The order matters: an identical text is skipped before OnSetProperty, the hook then may take
// over or refuse, and only after that are the bytes stored.
void CObject::SetProperty(const PRD* pprd, const void* pvValue, int cbValue) {
  if (!pprd) return;
  unsigned char* pbField = reinterpret_cast<unsigned char*>(this) + pprd->Offset();
  // A negative count is treated as an empty value.
  if (cbValue < 0) cbValue = 0;

  if (pprd->nType == pt_string) {
    char* szOld = *reinterpret_cast<char**>(pbField);
    const char* szNew = *static_cast<char* const*>(pvValue);
    // Needs both texts non-null; writing null over null, or text over null, always goes through.
    if (szOld && szNew && std::strcmp(szOld, szNew) == 0 && !SeesUnchangedText(pprd)) return;
  }
  if (!OnSetProperty(pprd, pvValue)) return;

  switch (pprd->nType) {
    case pt_string: {
      char*& szField = *reinterpret_cast<char**>(pbField);
      const char* szNew = *static_cast<char* const*>(pvValue);
      // The old text is freed first, so a null new value leaves the field null.
      delete[] szField;
      szField = nullptr;
      if (!szNew) return;
      // Never read past the new text, whatever the count says.
      const size_t cch = strnlen(szNew, static_cast<size_t>(cbValue));
      // A count that differs from the text only raises an assert; the copy takes the shorter one.
      // For "abc" with cbValue 2, cch is 2 and szNew[2] is 'c', so the assert fires and "ab" is
      // stored.
      if (cch != static_cast<size_t>(cbValue) || szNew[cch] != 0)
        ReportAssertFailure(__FILE__, __LINE__, "(int)strlen(sz) == cbValueIn");
      szField = new char[cch + 1];
      std::memcpy(szField, szNew, cch);
      szField[cch] = 0;
      return;
    }
    case pt_intarray:
    case pt_numarray:
    case pt_vec2array:
    case pt_vec3array:
    case pt_vec4array: {
      const int cbElement = ArrayElementSize(pprd->nType);
      // Only whole elements count: 30 bytes for an array with 12-byte elements gives 2 elements,
      // and the 6 trailing bytes are dropped.
      const int nCount = cbValue / cbElement;
      unsigned char* pbDest = nullptr;
      switch (pprd->nType) {
        case pt_intarray: {
          auto* p = reinterpret_cast<CIntArray*>(pbField);
          p->SetSize(nCount);
          pbDest = p->Bytes();
          break;
        }
        case pt_numarray: {
          auto* p = reinterpret_cast<CNumArray*>(pbField);
          p->SetSize(nCount);
          pbDest = p->Bytes();
          break;
        }
        case pt_vec2array: {
          auto* p = reinterpret_cast<CVec2Array*>(pbField);
          p->SetSize(nCount);
          pbDest = p->Bytes();
          break;
        }
        case pt_vec3array: {
          auto* p = reinterpret_cast<CVec3Array*>(pbField);
          p->SetSize(nCount);
          pbDest = p->Bytes();
          break;
        }
        // Only pt_vec4array reaches this branch, because the outer cases admit just the five array
        // types.
        default: {
          auto* p = reinterpret_cast<CVec4Array*>(pbField);
          p->SetSize(nCount);
          pbDest = p->Bytes();
          break;
        }
      }
      // Whole elements only: a trailing partial element would not fit the storage.
      if (nCount > 0) std::memcpy(pbDest, pvValue, static_cast<size_t>(nCount) * cbElement);
      return;
    }
    case pt_children:
    case pt_nodearray:
      // Node lists are filled node by node by the construction replay.
      ReportAssertFailure(__FILE__, __LINE__, "pprd->nType != pt_children && pprd->nType != pt_nodearray");
      return;
    default:
      break;
  }

  // Scalars: a wrong size asserts, and then at most the field's size is copied, so a short value
  // leaves the field's remaining bytes as they were.
  const int cbSize = SizeOfType(pprd->nType);
  if (cbValue != cbSize) ReportAssertFailure(__FILE__, __LINE__, "SizeOfType(pprd->nType) == cbValueIn");
  const int cbCopy = cbValue < cbSize ? cbValue : cbSize;  // never write past the field
  if (pprd->nType == pt_node) {
    CObject*& pField = *reinterpret_cast<CObject**>(pbField);
    // A value shorter than a pointer stores null rather than a partial pointer.
    CObject* pNew = cbCopy == cbSize ? *static_cast<CObject* const*>(pvValue) : nullptr;
    // Take the new reference before dropping the old one: they may be the same node, held
    // by nothing else.
    if (pNew) pNew->AddRef();
    CObject* pOld = pField;
    pField = pNew;
    if (pOld) pOld->Release();
    return;
  }
  if (pprd->nType == pt_boolean) {
    // A bool field holds 0 or 1 only.
    *reinterpret_cast<bool*>(pbField) = cbCopy > 0 && *static_cast<const unsigned char*>(pvValue) != 0;
    return;
  }
  if (cbCopy > 0) std::memcpy(pbField, pvValue, static_cast<size_t>(cbCopy));
}

// Walks from the object's own class through m_pBaseClass, so a class counts as a kind of itself.
bool CObject::IsKindOf(const CNodeClass* pClass) {
  for (CNodeClass* p = GetNodeClass(); p; p = p->m_pBaseClass)
    if (p == pClass) return true;
  return false;
}

CDefine* CObject::AddMember(const char* pchName, int cchName, CObject* pObject) {
  // AddMember does not look for an existing name, so an older entry of the same name stays and is
  // only shadowed.
  if (!m_members) m_members = new CNameSpace;
  CDefine* pDefine = m_members->Add(pchName, cchName);
  pDefine->m_node = pObject;
  return pDefine;
}

CDefine* CObject::SetMember(const char* pchName, int cchName, CObject* pObject) {
  if (!m_members) m_members = new CNameSpace;
  CDefine* pDefine = m_members->Get(pchName, cchName);
  // Raised on every SetMember, even when the same object is stored again.
  ++g_nNameSpaceGeneration;
  CObject* pOld = pDefine->m_node;
  pDefine->m_node = pObject;
  // The entry held one reference to the object it replaces.
  if (pOld) pOld->Release();
  return pDefine;
}

// The instance's own members come first; a member of that name on the instance that is not a
// function does not hide a function found in the class chain.
CFunction* CObject::FindMemberFunction(const char* pchName, int cchName) {
  CObject* pMember = GetMember(pchName, cchName);
  if (pMember && pMember->m_obj == objFunction) return static_cast<CFunction*>(pMember);
  pMember = FindMember(GetNodeClass(), pchName, cchName);
  if (pMember && pMember->m_obj == objFunction) return static_cast<CFunction*>(pMember);
  return nullptr;
}

CObject* FindMember(CNodeClass* pClass, const char* pchName, int cchName) {
  // The nearest class with a member of that name wins, even when that member is not a function.
  for (CNodeClass* p = pClass; p; p = p->m_pBaseClass) {
    if (p->m_members) {
      if (CObject* pMember = p->m_members->Lookup(pchName, cchName)) return pMember;
    }
  }
  return nullptr;
}
