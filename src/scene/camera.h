// The camera of the main scene ("Camera"; the one global `theCamera`, which scripts reach as
// "camera") and the camera path ("CameraPath") that moves it along a pair of interpolators.
//
// Scene files are right-handed and the device is left-handed. Wherever a position or an
// orientation goes from a node to the camera, the position's z and the orientation's angle
// are negated (SceneToCameraPose); the view is the inverse of the camera matrix with its third
// row negated (ViewFromCameraPose), which mirrors the scene's z on its way into the view.
#pragma once

#include "render/corvane.h"
#include "script/node_base.h"

// Where the camera stands and which way it faces, in the device's left-handed frame, for a
// position and an axis-angle orientation (x, y, z, angle) as a scene file gives them.
void SceneToCameraPose(const D3DXVECTOR3& scenePosition, const D3DXVECTOR4& sceneOrientation, D3DXVECTOR3* position,
                       D3DXQUATERNION* orientation);
// The camera-to-world matrix of a pose and the view matrix that goes with it.
void ViewFromCameraPose(const D3DXVECTOR3& position, const D3DXQUATERNION& orientation, D3DXMATRIX* cameraToWorld,
                        D3DXMATRIX* view);

class CCamera : public CCorvaneNode {
 public:
  CCamera();
  ~CCamera() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCCamera; }

  // The node's own behaviour (a Camera node of a scene file has one like any node; the global
  // camera never loads one), then the running move, then the view.
  void Advance(float nSeconds) override;

  // Starts a move from where the camera is to the given pose over the given seconds; 0 or
  // less takes the pose at once.
  void Set(const D3DXVECTOR3& position, const D3DXQUATERNION& orientation, float seconds);
  // Writes g_matPosition and g_matView from the pose (with the Screen node's sway while
  // g_bMovingScreen is set) and gives the view to the device.
  void UpdateViewMatrix();
  // Position (0, 0, 20), no turn, no move.
  void Reset();

  static CObject* CreateNode();
  static CNodeClass classCCamera;
  static const PRD m_rgprd[];

  // Navigator-follow mode and the node it watches: kept for scripts, without effect here since
  // no navigator exists on this system.
  char* m_mode = nullptr;
  CObject* m_lookat = nullptr;
  bool m_bNoisy = false;  // the sway was on at the last view update
  D3DXVECTOR3 m_position;
  D3DXQUATERNION m_orientation;
  D3DXVECTOR3 m_oldPosition;
  D3DXQUATERNION m_oldOrientation;
  D3DXVECTOR3 m_newPosition;
  D3DXQUATERNION m_newOrientation;
  XTIME m_nStartTime = 0;
  float m_nDeltaTime = 0;  // length of the running move in seconds; 0: no move
  D3DXVECTOR3 m_actualPosition;
};

// The camera of the main scene; scripts see it as "camera". It is never freed.
extern CCamera theCamera;

class CCameraPath : public CCorvaneNode {
 public:
  CCameraPath() = default;
  ~CCameraPath() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCCameraPath; }
  // Any write of isActive starts the path's clock again.
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // While active, puts the camera where the interpolators say for the time since the start.
  void Advance(float nSeconds) override;

  // Starts the path from now, forwards or backwards.
  void Activate(bool backward);

  static CObject* CreateNode();
  static CNodeClass classCCameraPath;
  static const PRD m_rgprd[];

  bool m_isActive = false;
  bool m_backward = false;
  float m_interval = 1;
  CObject* m_position = nullptr;     // a PositionInterpolator
  CObject* m_orientation = nullptr;  // an OrientationInterpolator
  XTIME m_startTime = 0;
};
