// The node base every scene and service node derives from (script class "Node"): the node
// interface that groups, the application core and the tools call on any node, and the node's
// behaviour, a script function "behavior" that runs a little every frame, time-sliced with
// "sleep". CTimeDepNode ("TimeDepNode") is the base of nodes active between a start and a stop
// time.
#pragma once

#include "script/node.h"

#include <cstdint>

class CRunner;
class CSurfx;

class CCorvaneNode : public CObject {
 public:
  CCorvaneNode();
  ~CCorvaneNode() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCCorvaneNode; }
  // The name of the node's class record ("Group"; "[class]" for an instance of a script class).
  CObject* ToStr() override;
  void Dump() override;

  // Starts the behaviour: the member function "behavior" of the node itself, else of its class.
  // A second call starts it afresh.
  virtual void OnLoad();
  // Runs the behaviour until it sleeps. Derived nodes call this first.
  virtual void Advance(float nSeconds);
  // A node with nothing to draw hides itself, so later draws skip it.
  virtual void Render();
  virtual BBox* GetBBox(BBox* pBBox);
  virtual float GetRadius();
  virtual void SetLight(int& nLight, D3DCOLORVALUE& ambient);
  virtual const uint32_t* GetPalette();
  virtual void RenderDynamicTexture(CSurfx* pSurface);
  virtual float GetGroundHeight(float x, float z);
  virtual IDirect3DTexture8* GetTextureSurface();

  static CObject* CreateNode();
  static CNodeClass classCCorvaneNode;
  static const PRD m_rgprd[];

  CRunner* m_pBehavior = nullptr;
  bool m_visible = true;
  // At least one more than the depth of every node that holds this one (AdmitNode keeps it so),
  // 0 for a node nothing has held. It never goes down: a node taken out keeps its depth.
  int m_nTreeDepth = 0;
};

// What nodes tell the device; the graphics facade installs both at start-up.
struct NodeDeviceHooks {
  // Which node draws from here on (a group before each child): every draw record names it, so
  // the scene inspector can map drawn pixels back to nodes.
  void (*drawing)(CCorvaneNode* pNode);
  // A node being destroyed, so that what keeps plain pointers to nodes outside the reference
  // counts (the device's inspector selection and draw records) can forget it.
  void (*destroyed)(CCorvaneNode* pNode);
};
extern NodeDeviceHooks g_nodeDeviceHooks;

// True for every node: objects of the node base's classes and instances of script classes.
bool IsNode(CObject* pObject);

// How deep node trees may nest, counted in nodes held one inside another (children, node lists
// and node properties). No shell comes near it; drawing, advancing and destroying a tree
// recurse once a level on the main thread's stack, which holds this many levels with room to
// spare, sanitizer builds included.
constexpr int kMaxNodeTreeDepth = 1000;

// Asked before pParent holds pChild (as a child, a node-list entry or a node property value):
// Cycle when pChild is pParent or holds it (WouldCreateNodeCycle), TooDeep when some node would
// then lie more than kMaxNodeTreeDepth levels down; otherwise the depths of pChild and the nodes
// below it are raised to fit their new place and the answer is Admitted. A refused node leaves
// every depth as it was. The cost is that of the cycle walk over pChild's tree; since no tree
// may be deeper than the limit, a chain built one node at a time costs at most that many steps
// a node.
enum class NodeAdmission { Admitted, Cycle, TooDeep };
NodeAdmission AdmitNode(CObject* pParent, CObject* pChild);
// The same without the cycle walk, for a node made just now for pParent, which cannot hold it.
NodeAdmission AdmitNewNode(CObject* pParent, CObject* pChild);

// Advances a node held for the length of the call: a behaviour may drop the last other
// reference to it meanwhile. Null and objects that are no nodes are passed over.
void AdvanceHeld(CObject* pObject, float nSeconds);

class CTimeDepNode : public CCorvaneNode {
 public:
  CTimeDepNode() = default;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCTimeDepNode; }
  void Advance(float nSeconds) override;

  virtual void OnIsActiveChanged() {}
  virtual void OnCycleEnded() {}

  static CObject* CreateNode();
  static CNodeClass classCTimeDepNode;
  static const PRD m_rgprd[];

  bool m_loop = false;
  float m_startTime = 0;
  float m_stopTime = 0;
  bool m_isActive = false;
  float m_lastStartTime = 0;
};
