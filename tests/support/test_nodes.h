// Node classes registered for tests only: one property of every type, a base table to chain to,
// and an OnSetProperty hook that counts calls and can refuse values.
#pragma once

#include "script/node_base.h"

namespace testnodes {

// Registers the classes below (a second call does nothing).
void Require();

}  // namespace testnodes

// "TestBase" (a node, base class "Node" but a table of its own): properties "visible" (the
// node's flag) and "size" (number).
class CTestBase : public CCorvaneNode {
 public:
  CTestBase();
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCTestBase; }
  static CObject* CreateNode();
  static CNodeClass classCTestBase;
  static const PRD m_rgprd[];

  float m_size = 0;
};

// "TestNode" (base "TestBase"): one property of every type; its "size" is an integer that hides
// the base's number.
class CTestNode : public CTestBase {
 public:
  CTestNode();
  ~CTestNode() override;
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCTestNode; }
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  static CObject* CreateNode();
  static CNodeClass classCTestNode;
  static const PRD m_rgprd[];

  int32_t m_count = 0;
  bool m_enabled = false;
  float m_speed = 0;
  CNodeArray m_children;
  float m_translation[3] = {0, 0, 0};
  float m_plane[4] = {0, 0, 0, 0};
  float m_rotation[4] = {0, 0, 0, 0};
  float m_color[3] = {0, 0, 0};
  CObject* m_appearance = nullptr;
  char* m_url = nullptr;
  CNodeArray m_choice;
  CIntArray m_coordIndex;
  CNumArray m_key;
  CVec2Array m_texCoord;
  CVec3Array m_point;
  CVec4Array m_keyValue;
  int32_t m_sizeInt = 0;

  // Test hooks.
  int m_nOnSetCalls = 0;
  bool m_bRefuse = false;
};
