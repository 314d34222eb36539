// Grouping nodes that place, animate or choose among their children: "Transform" (scale,
// rotate, translate and fade a subtree, with timed moves scripts start), "Spinner" (turns
// continuously), "Waver" (swings back and forth), "Layout" (a row or a ring), "Switch" (draws
// one of several choices) and "Billboard" (turns its children towards the camera). All but
// Switch are groups drawing their children inside an entry of their own on the world stack.
#pragma once

#include "script/group.h"
#include "scene/timed_move.h"
#include "script/native.h"

class CTransform : public CGroup {
 public:
  CTransform();

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCTransform; }
  // Every write marks the matrix dirty; rotation also recomputes the quaternion; alpha goes
  // through SetAlpha (and may fade).
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  void OnLoad() override;
  // The group's advance, then the alpha fade and the disappear time.
  void Advance(float nSeconds) override;
  // Rebuilds the matrix when dirty (advancing the geometric moves), then draws the children
  // inside it with the effect alpha scaled by alpha.
  void Render() override;

  // Script methods. With fade above 0 the Set methods start a move over fade seconds.
  void SetScale(float x, float y, float z);
  void SetScaleOrientation(float x, float y, float z, float angle);
  void SetTranslation(float x, float y, float z);
  void SetCenter(float x, float y, float z);
  void SetRotation(float x, float y, float z, float angle);
  void SetAlpha(float a);
  void DisappearAfter(float seconds);

  // Scale, then rotation, then translation; center and scaleOrientation play no part.
  void CalcMatrix();

  static CObject* CreateNode();
  static CNodeClass classCTransform;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  D3DXVECTOR3 m_center{0, 0, 0};
  D3DXVECTOR4 m_scaleOrientation{0, 0, 1, 0};
  D3DXVECTOR3 m_scale{1, 1, 1};
  D3DXVECTOR4 m_rotation{0, 0, 1, 0};  // axis and angle in radians
  D3DXVECTOR3 m_translation{0, 0, 0};
  float m_fade = 0;  // seconds of the moves the Set methods start; 0: immediate
  bool m_moving = false;  // a geometric move ran at the last draw
  float m_alpha = 1;

  D3DXQUATERNION m_rotationQuat;
  TimedMove<D3DXVECTOR3> m_scaleMove;
  TimedMove<D3DXVECTOR3> m_translationMove;
  TimedMove<D3DXQUATERNION> m_rotationMove;
  TimedMove<float> m_alphaMove;
  XTIME m_timeToDisappear = 0;
  bool m_bDisappearSet = false;  // kept apart from the time for the same reason as the moves'
  D3DXMATRIX m_matrix;
  bool m_bDirty = true;
};

class CSpinner : public CGroup {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCSpinner; }
  // The group's advance, then the angle moves on by rpm turns a minute.
  void Advance(float nSeconds) override;
  // The children turned by angle about axis.
  void Render() override;

  static CObject* CreateNode();
  static CNodeClass classCSpinner;
  static const PRD m_rgprd[];

  float m_rpm = 1;
  D3DXVECTOR3 m_axis{0, 1, 0};
  float m_angle = 0;  // radians, kept within [-2 pi, 2 pi]
};

class CWaver : public CSpinner {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCWaver; }
  // The group's advance, then the angle from the clock: the children swing between -field/2
  // and +field/2 with a period of 120 / rpm seconds.
  void Advance(float nSeconds) override;

  static CObject* CreateNode();
  static CNodeClass classCWaver;
  static const PRD m_rgprd[];

  float m_field = 0.78539816f;  // the full swing in radians
};

class CLayout : public CGroup {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCLayout; }
  // A ring when direction is (0, 0, 0), else a row along direction with spacing between
  // children one unit long each.
  void Render() override;
  // The first child's box grown by the sizes of the others.
  BBox* GetBBox(BBox* pBBox) override;
  float GetRadius() override;

  static CObject* CreateNode();
  static CNodeClass classCLayout;
  static const PRD m_rgprd[];

  D3DXVECTOR3 m_direction{1, 0, 0};
  float m_spacing = 1;
};

class CSwitch : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCSwitch; }
  // Its own behaviour, then every choice, chosen or not.
  void Advance(float nSeconds) override;
  // The chosen node when whichChoice is in range and it is visible.
  void Render() override;
  BBox* GetBBox(BBox* pBBox) override;
  float GetRadius() override;
  void SetLight(int& nLight, D3DCOLORVALUE& ambient) override;

  // The chosen node, or null when whichChoice is out of range.
  CCorvaneNode* Chosen() const;

  static CObject* CreateNode();
  static CNodeClass classCSwitch;
  static const PRD m_rgprd[];

  int32_t m_whichChoice = -1;
  CNodeArray m_choice;
};

class CBillboard : public CGroup {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCBillboard; }
  // The children turned towards the camera.
  void Render() override;

  // Faces the camera's position as seen from the current world transform: turned about
  // axisOfRotation, or wholly screen-aligned when that axis is (near) zero.
  void CalcMatrix();

  static CObject* CreateNode();
  static CNodeClass classCBillboard;
  static const PRD m_rgprd[];

  D3DXVECTOR3 m_axisOfRotation{0, 1, 0};
  D3DXMATRIX m_matrix;
};
