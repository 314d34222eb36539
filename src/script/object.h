// The object model every script-visible thing stands on: the reference-counted CObject with
// its type code, scene parent and member names; property descriptors (PRD) and their types.
#pragma once

#include <cstddef>
#include <cstdint>

class CNodeClass;
class CNameSpace;
class CDefine;
class CFunction;
struct FND;

// Type codes carried in CObject::m_obj.
enum OBJ_TYPE : int32_t {
  objUnknown = 0,
  objNull = 1,
  objNumber = 2,
  objString = 3,
  objVariable = 4,
  objNode = 5,
  objClass = 6,
  objNodeArray = 7,
  objFunctionRef = 8,
  objMember = 9,
  objMemberVar = 10,
  objInstance = 11,
  objUse = 12,
  objFunction = 13,
  objMemberFunction = 14,
  objArray = 15,
  objVector3 = 16,
  // The box of a local variable slot. Dumps print it as "Unknown"; the code of its own lets
  // the stack machine read and write locals without a virtual call.
  objLocalVariable = 17,
  // An element of an array reached with "[ ]" (prints as "Unknown" too).
  objArrayElement = 18,
};

// The name Dump prints for a type code ("Unknown" ... "Array", "Vector3").
const char* ObjTypeName(int32_t obj);

// Property types with the size of their value in bytes: the size SizeOfType returns and the
// byte count construction bytecode carries for scalar values. Array types carry their element
// bytes instead (size 0 here).
#define QOR_PROP_TYPES(X)     \
  X(pt_null, 0, 0)            \
  X(pt_integer, 1, 4)         \
  X(pt_boolean, 2, 1)         \
  X(pt_number, 3, 4)          \
  X(pt_children, 4, 16)       \
  X(pt_vec3, 5, 12)           \
  X(pt_vec4, 6, 16)           \
  X(pt_quaternion, 7, 16)     \
  X(pt_color, 8, 12)          \
  X(pt_node, 9, 8)            \
  X(pt_string, 10, 8)         \
  X(pt_nodearray, 11, 0)      \
  X(pt_intarray, 12, 0)       \
  X(pt_numarray, 13, 0)       \
  X(pt_vec2array, 14, 0)      \
  X(pt_vec3array, 15, 0)      \
  X(pt_vec4array, 16, 0)

enum PROP_TYPE : int32_t {
#define QOR_PROP_ENUM(name, value, size) name = value,
  QOR_PROP_TYPES(QOR_PROP_ENUM)
#undef QOR_PROP_ENUM
};

constexpr int kPropTypeCount = 17;

int SizeOfType(PROP_TYPE nType);
// "pt_integer" ... for tools and dumps; "pt_?" for a value outside the table.
const char* PropTypeName(PROP_TYPE nType);
// Element size of the typed array types (4, 4, 8, 12, 16), 0 for every other type.
int ArrayElementSize(PROP_TYPE nType);

// A property descriptor. In the header entry of a table `pbOffset` holds the base class's
// table (or null) and `szName` the table's label; in every other entry `pbOffset` is the
// field's byte position within the object. A null `szName` ends the table.
struct PRD {
  const void* pbOffset;
  PROP_TYPE nType;
  const char* szName;

  size_t Offset() const { return reinterpret_cast<uintptr_t>(pbOffset); }
  const PRD* BaseTable() const { return static_cast<const PRD*>(pbOffset); }
};

#define PRD_HEADER(baseTable, label) \
  { static_cast<const void*>(baseTable), pt_null, label }
#define PRD_ENTRY(Class, member, type, name) \
  { reinterpret_cast<const void*>(offsetof(Class, member)), type, name }
#define PRD_END \
  { nullptr, pt_null, nullptr }

// The first matching entry of a table chain: names match ignoring case and must have exactly
// `cchName` characters. Null when no table of the chain holds the name.
const PRD* FindPropInTable(const PRD* rgprd, const char* pchName, int cchName);

class CObject;

// Called by every CObject destructor so that fades aimed at the object stop; installed by the
// lerper list.
extern void (*g_pfnRemoveObjectLerpers)(CObject* pObject);

class CObject {
 public:
  CObject() : m_nRefCount(1), m_obj(objUnknown), m_pParent(nullptr), m_members(nullptr) {
#ifdef QOR_COUNT_OBJECTS
    ++s_nLiveObjects;
#endif
  }
  // Every fade aimed at the object stops; its members are released.
  virtual ~CObject() {
    if (g_pfnRemoveObjectLerpers) g_pfnRemoveObjectLerpers(this);
    if (m_members) DestroyMembers();
#ifdef QOR_COUNT_OBJECTS
    --s_nLiveObjects;
#endif
  }

  // Objects alive now, static ones included (counted in debug and sanitizer builds only).
  static int LiveObjects() { return s_nLiveObjects; }
  static constexpr bool kCountsObjects =
#ifdef QOR_COUNT_OBJECTS
      true;
#else
      false;
#endif
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // Property table and the hook that runs before a property is stored. Returning false means
  // the class stored the value itself, started a fade towards it, or refused it.
  virtual const PRD* GetPropMap();
  virtual bool OnSetProperty(const PRD* pprd, const void* pvValue);

  // Counted references. Not virtual: they run on every stack operation of the script
  // machine. Objects that must never be freed (static ones) start with kImmortalRefCount.
  void AddRef() { ++m_nRefCount; }
  void Release() {
    if (--m_nRefCount == 0) delete this;
  }
  static constexpr int32_t kImmortalRefCount = 0x40000000;

  virtual const FND* GetFunctionMap();
  virtual CNodeClass* GetNodeClass();
  virtual CObject* ToNum();
  virtual CObject* ToStr();
  virtual CObject* Deref();
  virtual void Assign(CObject* pValue);
  virtual CObject* Call(int nFunction, CObject** rgparam, int nParam);
  virtual CObject* Dot(CObject* pName);
  virtual CObject* GetMember(const char* pchName, int cchName);
  // What the object holds, to the debugger output (silent unless QOR_DEBUG_OUTPUT is set).
  virtual void Dump();
  // A write of a text property with the text it already holds is skipped (OnSetProperty does
  // not run); a class whose write does more than store the text says true for that property.
  virtual bool SeesUnchangedText(const PRD* pprd);

  const PRD* FindProp(const char* pchName, int cchName);
  void SetProperty(const PRD* pprd, const void* pvValue, int cbValue);
  bool IsKindOf(const CNodeClass* pClass);

  // Member names. Both take no reference: the caller hands over the one it holds. AddMember
  // always adds a new entry in front (lookups find the newest first); SetMember reuses an
  // entry of the same name and releases the object it held.
  CDefine* AddMember(const char* pchName, int cchName, CObject* pObject);
  CDefine* SetMember(const char* pchName, int cchName, CObject* pObject);
  CFunction* FindMemberFunction(const char* pchName, int cchName);
  // Index of the native method of that name in the method table (exact, case-sensitive), or -1.
  int FindFunction(const char* pchName, int cchName);

  static CObject* CreateNode();
  static CNodeClass classCObject;
  static const PRD m_rgprd[];

  int32_t m_nRefCount;
  int32_t m_obj;
  CObject* m_pParent;
  CNameSpace* m_members;

 private:
  void DestroyMembers();
  static inline int s_nLiveObjects = 0;
};

// Holds a counted reference for the length of a scope: an object whose events run scripts
// stays alive even when a handler drops it from the scene.
class ObjectHold {
 public:
  explicit ObjectHold(CObject* pObject) : m_pObject(pObject) { m_pObject->AddRef(); }
  ~ObjectHold() { m_pObject->Release(); }
  ObjectHold(const ObjectHold&) = delete;
  ObjectHold& operator=(const ObjectHold&) = delete;

 private:
  CObject* m_pObject;
};

// The first member of that name among the members of a class record and its bases.
CObject* FindMember(CNodeClass* pClass, const char* pchName, int cchName);


