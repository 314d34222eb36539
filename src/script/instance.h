// Instances of script classes: a group whose children are built by replaying the class's
// construction bytecode, holding the class's member variables (DEF nodes and "var" slots).
#pragma once

#include "script/group.h"

class CClass;
class CFunction;
class CVarObject;

class CInstance : public CGroup {
 public:
  // Builds the node tree and starts the behaviour. Returned by the class with count 1.
  explicit CInstance(CClass* pClass);
  ~CInstance() override;

  // The script class, so members and IsKindOf go through it.
  CNodeClass* GetNodeClass() override;
  // Member variables and functions of the class, then the node's own member access.
  CObject* Dot(CObject* pName) override;
  // What "." with that name reaches among the class's members: a member-variable slot of this
  // instance (*pnMember) or a function (*ppFunction, not counted). False when the class has no
  // such member, or when the slot lies beyond this instance's (an instance made before a
  // re-parse of its class added the name); then the node's own member access answers.
  bool FindClassMember(CVarObject* pName, int* pnMember, CFunction** ppFunction);

  // Replays the construction bytecode; false when it stopped at a fault (reported).
  bool Construct();
  // Lets go of every member variable's value (the destructor, and the breaking of a ring of
  // references); nodes held there forget this instance as their parent first.
  void ReleaseVariables();

  CClass* m_pClass;  // counted
  CNodeArray m_vars;
};
