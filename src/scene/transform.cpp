// The grouping nodes that place, animate or choose among their children: Transform, Spinner,
// Waver, Layout and the rest.
#include "scene/transform.h"

#include "render/corvane.h"
#include "render/falloff.h"
#include "scene/camera.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Two pi in float, matching the float angles of Spinner and the ring positions of Layout. Spinner
// keeps its angle within [-kTwoPi, kTwoPi] by adding or subtracting this value.
constexpr float kTwoPi = 6.2831855f;
// Double precision pi, used by Waver so that its phase is taken from the double clock before it is
// narrowed to float.
constexpr double kPi = 3.14159265358979323846;

// Node arrays hold base objects, so an entry is cast to a scene node here. An entry may be null,
// and every caller checks for that.
CCorvaneNode* Child(const CNodeArray& children, int i) { return static_cast<CCorvaneNode*>(children.GetNode(i)); }

// This is an exact comparison. CalcMatrix uses it only to skip the rotation factor, so a
// quaternion that is identity only up to rounding still gets multiplied in.
bool IsIdentity(const D3DXQUATERNION& q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1; }

// The x, y and z of a rotation property give the axis, and w gives the angle passed to
// D3DXQuaternionRotationAxis.
D3DXQUATERNION AxisAngleQuaternion(const D3DXVECTOR4& rotation) {
  const D3DXVECTOR3 axis(rotation.x, rotation.y, rotation.z);
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, rotation.w);
  return q;
}

// Draws the group's children inside one more entry of the world stack, multiplied by m.
void RenderChildrenIn(CGroup* pGroup, const D3DXMATRIX& m) {
  CorvanePushWorld();
  CorvaneMultWorld(&m);
  CorvaneUpdateWorld();
  // The base class Render is named explicitly so that the group's own Render override, which
  // called this helper, is not entered again.
  pGroup->CGroup::Render();
  CorvanePopWorld();
}

}  // namespace

// ---- Transform ----

const PRD CTransform::m_rgprd[] = {
    PRD_HEADER(CGroup::m_rgprd, "Transform"),
    PRD_ENTRY(CTransform, m_center, pt_vec3, "center"),
    PRD_ENTRY(CTransform, m_scaleOrientation, pt_vec4, "scaleOrientation"),
    PRD_ENTRY(CTransform, m_scale, pt_vec3, "scale"),
    PRD_ENTRY(CTransform, m_rotation, pt_vec4, "rotation"),
    PRD_ENTRY(CTransform, m_translation, pt_vec3, "translation"),
    PRD_ENTRY(CTransform, m_fade, pt_number, "fade"),
    PRD_ENTRY(CTransform, m_moving, pt_boolean, "moving"),
    PRD_ENTRY(CTransform, m_alpha, pt_number, "alpha"),
    PRD_END,
};

// These are the methods scripts can call. Each Set method marks the matrix dirty, and SetAlpha and
// DisappearAfter act through Advance instead.
const FND CTransform::c_rgfnd[] = {
    FND_ENTRY(CTransform, SetScale, sig_void_num_num_num, "SetScale"),
    FND_ENTRY(CTransform, SetScaleOrientation, sig_void_num_num_num_num, "SetScaleOrientation"),
    FND_ENTRY(CTransform, SetTranslation, sig_void_num_num_num, "SetTranslation"),
    FND_ENTRY(CTransform, SetCenter, sig_void_num_num_num, "SetCenter"),
    FND_ENTRY(CTransform, SetRotation, sig_void_num_num_num_num, "SetRotation"),
    FND_ENTRY(CTransform, SetAlpha, sig_void_num, "SetAlpha"),
    FND_ENTRY(CTransform, DisappearAfter, sig_void_num, "DisappearAfter"),
    FND_END,
};

CNodeClass CTransform::classCTransform("Transform", sizeof(CTransform), &CTransform::CreateNode,
                                       &CGroup::classCGroup, CTransform::m_rgprd);

CObject* CTransform::CreateNode() { return new CTransform; }

// The matrix starts as identity so it is valid before CalcMatrix first runs.
CTransform::CTransform() { D3DXMatrixIdentity(&m_matrix); }

bool CTransform::OnSetProperty(const PRD* pprd, const void* pvValue) {
  // A script that writes the scale, rotation or translation sees the children move at the next
  // draw, as after the Set methods.
  m_bDirty = true;
  const size_t offset = pprd->Offset();
  // The property is identified by its member offset. Rotation and alpha need extra work, and every
  // other property is only marked dirty.
  if (offset == offsetof(CTransform, m_rotation)) {
    D3DXVECTOR4 rotation;
    // The raw value is copied out, and the quaternion CalcMatrix uses is built from this incoming
    // value.
    std::memcpy(&rotation, pvValue, sizeof(rotation));
    m_rotationQuat = AxisAngleQuaternion(rotation);
  } else if (offset == offsetof(CTransform, m_alpha)) {
    float a;
    std::memcpy(&a, pvValue, sizeof(a));
    // Alpha goes through SetAlpha, which glides it over `fade` seconds when a fade is set. This is
    // the only property for which the call returns false.
    SetAlpha(a);
    return false;
  }
  return true;
}

void CTransform::OnLoad() {
  CGroup::OnLoad();
  // The rotation property as loaded is turned into the quaternion that CalcMatrix reads.
  m_rotationQuat = AxisAngleQuaternion(m_rotation);
}

void CTransform::SetScale(float x, float y, float z) {
  const D3DXVECTOR3 scale(x, y, z);
  // With a fade, the scale glides from its current value, which may be partway through an earlier
  // glide, to the new one over m_fade seconds. Without a fade it jumps at once. m_moving reports
  // the glide until Render clears it.
  if (m_fade > 0) {
    m_scaleMove.Start(m_scale, scale, CorvaneGetNow());
    m_moving = true;
  } else {
    m_scale = scale;
  }
  m_bDirty = true;
}

void CTransform::SetScaleOrientation(float x, float y, float z, float angle) {
  m_scaleOrientation = D3DXVECTOR4(x, y, z, angle);
  m_bDirty = true;
}

void CTransform::SetTranslation(float x, float y, float z) {
  const D3DXVECTOR3 translation(x, y, z);
  if (m_fade > 0) {
    m_translationMove.Start(m_translation, translation, CorvaneGetNow());
    m_moving = true;
  } else {
    m_translation = translation;
  }
  m_bDirty = true;
}

void CTransform::SetCenter(float x, float y, float z) {
  m_center = D3DXVECTOR3(x, y, z);
  m_bDirty = true;
}

void CTransform::SetRotation(float x, float y, float z, float angle) {
  const D3DXVECTOR4 rotation(x, y, z, angle);
  const D3DXQUATERNION q = AxisAngleQuaternion(rotation);
  if (m_fade > 0) {
    // The rotation property keeps its old value while (and after) the move runs.
    m_rotationMove.Start(m_rotationQuat, q, CorvaneGetNow());
    m_moving = true;
  } else {
    m_rotation = rotation;
    m_rotationQuat = q;
  }
  m_bDirty = true;
}

// Alpha is not part of the matrix, so the dirty mark is not set here. Its glide is stepped in
// Advance rather than in CalcMatrix.
void CTransform::SetAlpha(float a) {
  if (m_fade > 0)
    m_alphaMove.Start(m_alpha, a, CorvaneGetNow());
  else
    m_alpha = a;
}

void CTransform::DisappearAfter(float seconds) {
  // The flag is kept apart from the time. For example, DisappearAfter(2) called at clock 10 sets
  // alpha to 0 at the first Advance at or after 12, and only once.
  m_timeToDisappear = CorvaneGetNow() + seconds;
  m_bDisappearSet = true;
}

void CTransform::Advance(float nSeconds) {
  // Children are advanced first. The alpha glide is then timed by the engine clock, not by
  // nSeconds, and interpolated linearly.
  CGroup::Advance(nSeconds);
  const XTIME now = CorvaneGetNow();
  if (m_alphaMove.running) {
    const float t = m_alphaMove.Step(now, m_fade);
    m_alpha = m_alphaMove.from + (m_alphaMove.to - m_alphaMove.from) * t;
  }
  if (m_bDisappearSet && now >= m_timeToDisappear) {
    m_alpha = 0;
    m_timeToDisappear = 0;
    m_bDisappearSet = false;
  }
}

// Each running move is interpolated from its start time. With fade 2 started at 5, the value at
// clock 6 is halfway, t = 0.5. Step stops a move once t reaches 1, and m_fade is read on every
// step, so changing it changes the rate of a move already running.
void CTransform::CalcMatrix() {
  const XTIME now = CorvaneGetNow();
  if (m_scaleMove.running) {
    m_moving = true;
    const float t = m_scaleMove.Step(now, m_fade);
    D3DXVec3Lerp(&m_scale, &m_scaleMove.from, &m_scaleMove.to, t);
  }
  if (m_translationMove.running) {
    m_moving = true;
    const float t = m_translationMove.Step(now, m_fade);
    D3DXVec3Lerp(&m_translation, &m_translationMove.from, &m_translationMove.to, t);
  }
  if (m_rotationMove.running) {
    m_moving = true;
    const float t = m_rotationMove.Step(now, m_fade);
    D3DXQuaternionSlerp(&m_rotationQuat, &m_rotationMove.from, &m_rotationMove.to, t);
  }

  // Row vectors: the factors apply in the order they are multiplied.
  D3DXMatrixIdentity(&m_matrix);
  D3DXMATRIX factor;
  // Each factor is skipped when it would be identity, so an untouched transform leaves the matrix
  // as identity.
  if (m_scale != D3DXVECTOR3(1, 1, 1)) {
    D3DXMatrixScaling(&factor, m_scale.x, m_scale.y, m_scale.z);
    D3DXMatrixMultiply(&m_matrix, &m_matrix, &factor);
  }
  if (!IsIdentity(m_rotationQuat)) {
    D3DXMatrixRotationQuaternion(&factor, &m_rotationQuat);
    D3DXMatrixMultiply(&m_matrix, &m_matrix, &factor);
  }
  if (m_translation != D3DXVECTOR3(0, 0, 0)) {
    D3DXMatrixTranslation(&factor, m_translation.x, m_translation.y, m_translation.z);
    D3DXMatrixMultiply(&m_matrix, &m_matrix, &factor);
  }
  // While any glide runs the matrix stays dirty, so every Render recomputes it. Once all glides
  // have ended it is left alone until a setter marks it again.
  m_bDirty = m_scaleMove.running || m_translationMove.running || m_rotationMove.running;
}

void CTransform::Render() {
  // m_moving is cleared on every draw, and CalcMatrix sets it again only while a glide runs, so it
  // reads true only for frames in which something moved.
  m_moving = false;
  if (m_bDirty) CalcMatrix();
  CorvanePushWorld();
  CorvaneMultWorld(&m_matrix);
  CorvaneUpdateWorld();
  const float savedAlpha = g_nEffectAlpha;
  // Alphas of nested transforms multiply: 0.5 inside 0.5 gives 0.25. The value is restored after
  // the children, so siblings are not affected. At alpha 0 or below the children are not drawn at
  // all.
  g_nEffectAlpha *= m_alpha;
  if (m_alpha > 0) CGroup::Render();
  g_nEffectAlpha = savedAlpha;
  CorvanePopWorld();
}

// ---- Spinner ----

const PRD CSpinner::m_rgprd[] = {
    PRD_HEADER(CGroup::m_rgprd, "Spinner"),
    PRD_ENTRY(CSpinner, m_rpm, pt_number, "rpm"),
    PRD_ENTRY(CSpinner, m_axis, pt_vec3, "axis"),
    PRD_ENTRY(CSpinner, m_angle, pt_number, "angle"),
    PRD_END,
};

CNodeClass CSpinner::classCSpinner("Spinner", sizeof(CSpinner), &CSpinner::CreateNode, &CGroup::classCGroup,
                                   CSpinner::m_rgprd);

CObject* CSpinner::CreateNode() { return new CSpinner; }

void CSpinner::Advance(float nSeconds) {
  CGroup::Advance(nSeconds);
  // The angle gains 2 pi times revolutions per second times the step. For example, rpm 30 over 0.5
  // seconds adds pi / 2.
  float angle = m_angle + kTwoPi * (m_rpm / 60) * nSeconds;
  // An infinite or NaN angle (from an rpm or a time step out of all range) would never leave
  // the loops below; the spinner starts again from 0 instead. A huge angle is brought near the
  // range first, since subtracting 2 pi from it would not change it.
  if (!std::isfinite(angle)) angle = 0;
  if (std::fabs(angle) > 1024 * kTwoPi) angle = std::fmod(angle, kTwoPi);
  while (angle > kTwoPi) angle -= kTwoPi;
  while (angle < -kTwoPi) angle += kTwoPi;
  m_angle = angle;
}

void CSpinner::Render() {
  D3DXMATRIX rotation;
  // The children turn about m_axis by the angle that Advance keeps up to date.
  D3DXMatrixRotationAxis(&rotation, &m_axis, m_angle);
  RenderChildrenIn(this, rotation);
}

// ---- Waver ----

// Registered with "Group" as its base class, while its properties chain to the spinner's.
const PRD CWaver::m_rgprd[] = {
    PRD_HEADER(CSpinner::m_rgprd, "Waver"),
    PRD_ENTRY(CWaver, m_field, pt_number, "field"),
    PRD_END,
};

// The registration names Group as the base class.
CNodeClass CWaver::classCWaver("Waver", sizeof(CWaver), &CWaver::CreateNode, &CGroup::classCGroup, CWaver::m_rgprd);

CObject* CWaver::CreateNode() { return new CWaver; }

void CWaver::Advance(float nSeconds) {
  // Only the group's Advance runs, so the spinner's accumulation of angle is not used here. The
  // angle is set afresh from the clock on every step.
  CGroup::Advance(nSeconds);
  const float phase = static_cast<float>(m_rpm * (kPi * CorvaneGetNow()) / 60);
  // The angle swings between -field / 2 and +field / 2 with a period of 120 / rpm seconds. For
  // example, rpm 60 gives a 2 second swing.
  m_angle = std::sin(phase) * m_field / 2;
}

// ---- Layout ----

const PRD CLayout::m_rgprd[] = {
    PRD_HEADER(CGroup::m_rgprd, "Layout"),
    PRD_ENTRY(CLayout, m_direction, pt_vec3, "direction"),
    PRD_ENTRY(CLayout, m_spacing, pt_number, "spacing"),
    PRD_END,
};

CNodeClass CLayout::classCLayout("Layout", sizeof(CLayout), &CLayout::CreateNode, &CGroup::classCGroup,
                                 CLayout::m_rgprd);

CObject* CLayout::CreateNode() { return new CLayout; }

void CLayout::Render() {
  const int n = m_children.GetLength();
  if (n == 0) return;
  if (m_direction == D3DXVECTOR3(0, 0, 0)) {
    // A ring; up to three children sit at the centre (n / 4 is an integer quotient).
    const float r = m_spacing * static_cast<float>(n / 4);
    const D3DXVECTOR3 up(0, 1, 0);
    for (int i = 0; i < n; ++i) {
      CCorvaneNode* pChild = Child(m_children, i);
      // A hidden child still keeps its slot, because the slot angle comes from the child's index
      // i.
      if (!pChild || !pChild->m_visible) continue;
      CorvanePushWorld();
      // Child i sits at angle 2 pi i / n round the y axis and is then turned a quarter turn plus
      // that angle about y.
      const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
      CorvaneTranslateWorld(std::cos(-a) * r, 0, std::sin(-a) * r);
      CorvaneRotateWorld(&up, kTwoPi / 4 + a);
      CorvaneUpdateWorld();
      pChild->Render();
      CorvanePopWorld();
    }
    return;
  }
  // A row: each child one unit long along the direction, spacing between neighbours, the
  // whole row centred; hidden children take no room.
  const float s = m_spacing;
  // Every offset is a multiple of `direction`, so its length scales the whole row along with its
  // orientation.
  const D3DXVECTOR3 start = m_direction * (-(static_cast<float>(n) + s) / 2);
  const D3DXVECTOR3 half = m_direction * 0.5f;
  const D3DXVECTOR3 next = m_direction * (0.5f + s);
  CorvanePushWorld();
  // The translations build up inside one world entry. Each visible child is reached by half a
  // step, and a further step of 0.5 + spacing follows it unless it is the last entry of the list.
  CorvaneTranslateWorld(start.x, start.y, start.z);
  for (int i = 0; i < n; ++i) {
    CCorvaneNode* pChild = Child(m_children, i);
    if (!pChild || !pChild->m_visible) continue;
    CorvaneTranslateWorld(half.x, half.y, half.z);
    CorvaneUpdateWorld();
    pChild->Render();
    if (i != n - 1) CorvaneTranslateWorld(next.x, next.y, next.z);
  }
  CorvanePopWorld();
}

BBox* CLayout::GetBBox(BBox* pBBox) {
  const int n = m_children.GetLength();
  CCorvaneNode* pFirst = n > 0 ? Child(m_children, 0) : nullptr;
  // With no children, or a null first child, the box of the base node is returned.
  if (!pFirst) return CCorvaneNode::GetBBox(pBBox);
  // The first child's box is taken whole, and each later child adds only its size. Spacing is not
  // counted. Null children after the first are skipped.
  pFirst->GetBBox(pBBox);
  for (int i = 1; i < n; ++i) {
    CCorvaneNode* pChild = Child(m_children, i);
    if (!pChild) continue;
    BBox box;
    pChild->GetBBox(&box);
    pBBox->size += box.size;
  }
  return pBBox;
}

float CLayout::GetRadius() {
  const int n = m_children.GetLength();
  float radius = 0;
  for (int i = 0; i < n; ++i)
    if (CCorvaneNode* pChild = Child(m_children, i)) radius += pChild->GetRadius();
  // The spacing between neighbours is counted at half. For example, 3 children with spacing 2 add
  // 2 to the sum of their radii.
  if (n >= 2) radius += m_spacing * static_cast<float>(n - 1) / 2;
  return radius;
}

// ---- Switch ----

const PRD CSwitch::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Switch"),
    PRD_ENTRY(CSwitch, m_whichChoice, pt_integer, "whichChoice"),
    PRD_ENTRY(CSwitch, m_choice, pt_nodearray, "choice"),
    PRD_END,
};

CNodeClass CSwitch::classCSwitch("Switch", sizeof(CSwitch), &CSwitch::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                 CSwitch::m_rgprd);

CObject* CSwitch::CreateNode() { return new CSwitch; }

CCorvaneNode* CSwitch::Chosen() const {
  // Any index outside the list, such as -1, chooses nothing, and the switch then draws nothing.
  if (m_whichChoice < 0 || m_whichChoice >= m_choice.GetLength()) return nullptr;
  return Child(m_choice, m_whichChoice);
}

void CSwitch::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  const int n = m_choice.GetLength();
  // Every choice is advanced, not only the chosen one, so choices that are not shown keep
  // animating and are current when they are switched in.
  for (int i = 0; i < n; ++i) {
    if (CCorvaneNode* pChoice = Child(m_choice, i)) {
      // A behaviour may take the choice out of the list while it runs.
      pChoice->AddRef();
      pChoice->Advance(nSeconds);
      pChoice->Release();
    }
  }
}

void CSwitch::Render() {
  CCorvaneNode* pChosen = Chosen();
  if (pChosen && pChosen->m_visible) pChosen->Render();
}

BBox* CSwitch::GetBBox(BBox* pBBox) {
  // With nothing chosen, the box and radius come from the base node.
  if (CCorvaneNode* pChosen = Chosen()) return pChosen->GetBBox(pBBox);
  return CCorvaneNode::GetBBox(pBBox);
}

float CSwitch::GetRadius() {
  if (CCorvaneNode* pChosen = Chosen()) return pChosen->GetRadius();
  return CCorvaneNode::GetRadius();
}

void CSwitch::SetLight(int& nLight, D3DCOLORVALUE& ambient) {
  // Only the chosen entry can contribute lights. Lights under the other choices give nothing.
  if (CCorvaneNode* pChosen = Chosen()) pChosen->SetLight(nLight, ambient);
}

// ---- Billboard ----

const PRD CBillboard::m_rgprd[] = {
    PRD_HEADER(CGroup::m_rgprd, "Billboard"),
    PRD_ENTRY(CBillboard, m_axisOfRotation, pt_vec3, "axisOfRotation"),
    PRD_END,
};

CNodeClass CBillboard::classCBillboard("Billboard", sizeof(CBillboard), &CBillboard::CreateNode,
                                       &CGroup::classCGroup, CBillboard::m_rgprd);

CObject* CBillboard::CreateNode() { return new CBillboard; }

void CBillboard::CalcMatrix() {
  D3DXMATRIX world, inverse;
  // The matrix depends on the world transform at draw time, which is why Render rebuilds it on
  // every draw.
  CorvaneGetTransform(D3DTS_WORLD, &world);
  D3DXMatrixInverse(&inverse, nullptr, &world);
  // The camera keeps its position with z turned round for the device; the children live in
  // the scene's frame, so it is turned back before it tells them where the camera is.
  const D3DXVECTOR3 camera(theCamera.m_position.x, theCamera.m_position.y, -theCamera.m_position.z);
  D3DXVECTOR3 eye;
  // TransformNormal uses only the inverse world's rotation part, so the translation is dropped.
  // Normalized, the result is the direction the children are turned towards.
  D3DXVec3TransformNormal(&eye, &camera, &inverse);
  D3DXVec3Normalize(&eye, &eye);

  // An axis shorter than 0.001 counts as none, and the children turn fully towards the camera.
  if (D3DXVec3Length(&m_axisOfRotation) <= 0.001f) {
    // Screen-aligned: the children's z axis points at the camera, their y axis up the view.
    D3DXVECTOR3 up(inverse._21, inverse._22, inverse._23), x;
    D3DXVec3Normalize(&up, &up);
    D3DXVec3Cross(&x, &up, &eye);
    D3DXVec3Normalize(&x, &x);
    // The rows are the children's new x, y and z axes, with no translation.
    m_matrix = D3DXMATRIX(x.x, x.y, x.z, 0, up.x, up.y, up.z, 0, eye.x, eye.y, eye.z, 0, 0, 0, 0, 1);
    return;
  }
  D3DXVECTOR3 axis, x, z;
  D3DXVec3Normalize(&axis, &m_axisOfRotation);
  // z is the eye direction with its part along the axis removed. Its z component is the cosine of
  // the turn, and the sign of x.z gives the side of the turn.
  D3DXVec3Cross(&x, &axis, &eye);
  D3DXVec3Normalize(&x, &x);
  D3DXVec3Cross(&z, &x, &axis);
  // Rounding can put the cosine a hair outside [-1, 1], where acos has no answer.
  const float c = z.z < -1 ? -1 : z.z > 1 ? 1 : z.z;
  float angle = std::acos(c);
  if (x.z > 0) angle = -angle;
  D3DXMatrixRotationAxis(&m_matrix, &axis, angle);
}

void CBillboard::Render() {
  // The matrix is rebuilt on every draw because it follows the camera and the world transform
  // above the billboard.
  CalcMatrix();
  RenderChildrenIn(this, m_matrix);
}
