/*
 * Turns scene poses into the device's view. The conversion functions mirror the right-handed scene
 * into the left-handed device; CCamera eases between poses and rebuilds the view on every Advance;
 * CCameraPath drives the global camera from its interpolators. A path's Advance writes the
 * camera's pose with Set at zero seconds, and the camera's own Advance turns whatever pose it
 * holds into g_matPosition and g_matView and hands the view to the device. theCamera is a static
 * object marked immortal, so reference counting never frees it.
 */
#include "scene/camera.h"

#include "scene/timed_move.h"
#include "base/debug.h"
#include "script/interpolator.h"
#include "script/values.h"

#include <cmath>
#include <cstring>

// ---- Handedness ----

void SceneToCameraPose(const D3DXVECTOR3& scenePosition, const D3DXVECTOR4& sceneOrientation, D3DXVECTOR3* position,
                       D3DXQUATERNION* orientation) {
  const D3DXVECTOR3 axis(sceneOrientation.x, sceneOrientation.y, sceneOrientation.z);
  // Negating the angle about the same axis gives the mirrored rotation: a scene turn of +90° about
  // y becomes -90° about y.
  D3DXQuaternionRotationAxis(orientation, &axis, -sceneOrientation.w);
  *position = D3DXVECTOR3(scenePosition.x, scenePosition.y, -scenePosition.z);
}

void ViewFromCameraPose(const D3DXVECTOR3& position, const D3DXQUATERNION& orientation, D3DXMATRIX* cameraToWorld,
                        D3DXMATRIX* view) {
  // Scale 1 and no rotation centre: rotate by the orientation, then move to the position.
  D3DXMatrixAffineTransformation(cameraToWorld, 1.0f, nullptr, &orientation, &position);
  D3DXMatrixInverse(view, nullptr, cameraToWorld);
  // Negating row 2 after the inverse flips each point's view-space z, while g_matPosition keeps
  // the unmirrored camera placement.
  for (int column = 0; column < 4; ++column) view->m[2][column] = -view->m[2][column];
}

// ---- Camera ----

const PRD CCamera::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Camera"),
    PRD_ENTRY(CCamera, m_mode, pt_string, "mode"),
    PRD_ENTRY(CCamera, m_lookat, pt_node, "lookat"),
    PRD_END,
};

CNodeClass CCamera::classCCamera("Camera", sizeof(CCamera), &CCamera::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                 CCamera::m_rgprd);

CCamera theCamera;

namespace {

// The global camera outlives every script that holds it.
struct GlobalCameraSetup {
  // Runs during static initialisation after theCamera, which is defined earlier in this file and
  // so is constructed first.
  GlobalCameraSetup() { theCamera.m_nRefCount = CObject::kImmortalRefCount; }
} s_globalCameraSetup;

constexpr float kPi = 3.14159265358979f;
// One degree in radians.
constexpr float kOneDegree = 0.0174533f;

}  // namespace

CObject* CCamera::CreateNode() { return new CCamera; }

CCamera::CCamera() { Reset(); }

CCamera::~CCamera() {
  delete[] m_mode;
  if (m_lookat) m_lookat->Release();
}

void CCamera::Reset() {
  m_position = D3DXVECTOR3(0, 0, 20);
  D3DXQuaternionIdentity(&m_orientation);
  m_nDeltaTime = 0;
}

void CCamera::Set(const D3DXVECTOR3& position, const D3DXQUATERNION& orientation, float seconds) {
  // A move always starts from the current pose, so a Set during a running move continues from
  // wherever the camera is now.
  m_oldPosition = m_position;
  m_oldOrientation = m_orientation;
  m_newPosition = position;
  m_newOrientation = orientation;
  m_nStartTime = g_now;
  m_nDeltaTime = seconds;
  // A zero or negative length snaps at once; Advance then never interpolates, since it moves only
  // while m_nDeltaTime is positive.
  if (seconds <= 0) {
    m_position = position;
    m_orientation = orientation;
  }
}

void CCamera::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  if (m_nDeltaTime > 0) {
    bool ended = false;
    const float t = MoveFraction(g_now, m_nStartTime, m_nDeltaTime, &ended);
    // The move stops after this frame, which still applies this frame's fraction.
    if (ended) m_nDeltaTime = 0;
    D3DXVec3Lerp(&m_position, &m_oldPosition, &m_newPosition, t);
    // Position is interpolated linearly and orientation spherically, both from the saved start
    // pose.
    D3DXQuaternionSlerp(&m_orientation, &m_oldOrientation, &m_newOrientation, t);
  }
  // Rebuilt every frame, even with no move, so the sway and direct pose writes take effect.
  UpdateViewMatrix();
}

void CCamera::UpdateViewMatrix() {
  D3DXVECTOR3 position = m_position;
  D3DXQUATERNION orientation = m_orientation;
  m_bNoisy = g_bMovingScreen;
  if (m_bNoisy) {
    // At most one degree of yaw and pitch, with periods of 16 and 8 seconds.
    const float a = static_cast<float>(g_now / 4.0);
    const float yaw = kOneDegree * std::sin(kPi * a / 2);
    const float pitch = kOneDegree * std::sin(kPi * a);
    D3DXQUATERNION sway;
    D3DXQuaternionRotationYawPitchRoll(&sway, yaw, pitch, 0);
    // The sway goes into a copy, so m_orientation never accumulates it.
    D3DXQuaternionMultiply(&orientation, &sway, &orientation);
  }
  // The sway changes only the orientation, so this always equals m_position.
  m_actualPosition = position;
  ViewFromCameraPose(position, orientation, &g_matPosition, &g_matView);
  CorvaneSetTransform(D3DTS_VIEW, &g_matView);
}

// ---- Camera path ----

const PRD CCameraPath::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "CameraPath"),
    PRD_ENTRY(CCameraPath, m_isActive, pt_boolean, "isActive"),
    PRD_ENTRY(CCameraPath, m_backward, pt_boolean, "backward"),
    PRD_ENTRY(CCameraPath, m_interval, pt_number, "interval"),
    PRD_ENTRY(CCameraPath, m_position, pt_node, "position"),
    PRD_ENTRY(CCameraPath, m_orientation, pt_node, "orientation"),
    PRD_END,
};

CNodeClass CCameraPath::classCCameraPath("CameraPath", sizeof(CCameraPath), &CCameraPath::CreateNode,
                                         &CCorvaneNode::classCCorvaneNode, CCameraPath::m_rgprd);

CObject* CCameraPath::CreateNode() { return new CCameraPath; }

CCameraPath::~CCameraPath() {
  if (m_position) m_position->Release();
  if (m_orientation) m_orientation->Release();
}

bool CCameraPath::OnSetProperty(const PRD* pprd, const void*) {
  // Any write, true or false, restarts the clock.
  if (pprd->Offset() == offsetof(CCameraPath, m_isActive)) m_startTime = CorvaneGetNow();
  return true;
}

void CCameraPath::Activate(bool backward) {
  m_isActive = true;
  m_startTime = CorvaneGetNow();
  m_backward = backward;
}

void CCameraPath::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  if (!m_isActive) return;
  bool ended = false;
  // The fraction of interval seconds elapsed since the last start.
  float t = MoveFraction(CorvaneGetNow(), m_startTime, m_interval, &ended);
  if (ended) {
    // The path deactivates, but this frame still places the camera below.
    m_isActive = false;
    DebugTrace("End of camera path\n");
  }
  // Backward runs the same keys from end to start: a forward t of 0.25 reads the keys at 0.75.
  if (m_backward) t = 1 - t;

  D3DXVECTOR3 position = theCamera.m_position;
  D3DXQUATERNION orientation = theCamera.m_orientation;
  // An interpolator without keys has no place to give: the camera keeps its own, as without
  // an interpolator (instead of going to the origin).
  if (m_position && m_position->IsKindOf(&CPositionInterpolator::classCPositionInterpolator)) {
    auto* pPosition = static_cast<CPositionInterpolator*>(m_position);
    if (pPosition->m_keyValue.m_nSize > 0) {
      position = pPosition->Interpolate(t);
      // The same z mirror as SceneToCameraPose.
      position.z = -position.z;
    }
  }
  // The interpolator has already turned its angles round for the device.
  if (m_orientation && m_orientation->IsKindOf(&COrientationInterpolator::classCOrientationInterpolator)) {
    auto* pOrientation = static_cast<COrientationInterpolator*>(m_orientation);
    if (pOrientation->m_keyValue.m_nSize > 0) orientation = pOrientation->Interpolate(t);
  }
  // Zero seconds snaps the camera and cancels any move it was running, since Set writes
  // m_nDeltaTime = 0.
  theCamera.Set(position, orientation, 0);
}
