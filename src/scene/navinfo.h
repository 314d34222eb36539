// Navigation settings of the main scene ("NavigationInfo"): the projection's near plane (half
// the avatar width) and far plane (the visibility limit), and the headlight switch. The first
// navigation info loaded is the one in use for the whole run; binding another only sets its
// own flag.
#pragma once

#include "base/d3dx_math.h"
#include "script/node_base.h"

// A navigation mode of the camera. No navigation type name maps to one on this system, so
// g_pNavigator stays null; the application core still calls it when it is set.
class CNavigator {
 public:
  // The navigator for a navigation type name: null for every name here.
  static CNavigator* Lookup(const char* typeName);
  void Render() {}
  void Advance(float) {}

  D3DXVECTOR3 m_position;
  D3DXQUATERNION m_orientation;
  float m_yaw = 0.0f;
  float m_pitch = 0.0f;
};

class CNavigationInfo : public CCorvaneNode {
 public:
  CNavigationInfo() = default;
  ~CNavigationInfo() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCNavigationInfo; }
  // avatarSize and visibilityLimit mark the projection dirty; isBound written true binds.
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // The first navigation info loaded becomes the one in use and binds.
  void OnLoad() override;

  // Sets isBound, looks up the navigator its type names and marks the projection dirty.
  void Bind();

  static CObject* CreateNode();
  static CNodeClass classCNavigationInfo;
  static const PRD m_rgprd[];

  bool m_isBound = false;
  D3DXVECTOR3 m_avatarSize{0.25f, 1.6f, 0.75f};  // x / 2 is the near plane
  bool m_headlight = true;
  float m_speed = 1;
  char* m_type = nullptr;  // a navigator kind
  float m_visibilityLimit = 0;  // the far plane when not 0
  CObject* m_shape = nullptr;
};

// The navigation info in use (the first one loaded), or null (not counted).
extern CNavigationInfo* g_pNavigationInfo;
// The bound navigator; stays null on this system.
extern CNavigator* g_pNavigator;
