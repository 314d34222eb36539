/*
 * Registers the two interpolator node types with their "key" and "keyValue" properties, and
 * computes values along their key values. Both Interpolate methods pass the value count and
 * fraction to FindInterpolatorSegment, then return the chosen end value or blend the values around
 * the segment. The orientation node rewrites its axis-angle values as quaternions in OnLoad, and
 * its Interpolate reads them in that form.
 */
#include "script/interpolator.h"

#include "base/debug.h"

#include <cmath>

// Property table: the header entry chains the base node's properties, and each entry ties a script
// name to a field and its value type.
const PRD CPositionInterpolator::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "PositionInterpolator"),
    PRD_ENTRY(CPositionInterpolator, m_key, pt_numarray, "key"),
    PRD_ENTRY(CPositionInterpolator, m_keyValue, pt_vec3array, "keyValue"),
    PRD_END,
};

CNodeClass CPositionInterpolator::classCPositionInterpolator("PositionInterpolator", sizeof(CPositionInterpolator),
                                                             &CPositionInterpolator::CreateNode,
                                                             &CCorvaneNode::classCCorvaneNode,
                                                             CPositionInterpolator::m_rgprd);

const PRD COrientationInterpolator::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "OrientationInterpolator"),
    PRD_ENTRY(COrientationInterpolator, m_key, pt_numarray, "key"),
    PRD_ENTRY(COrientationInterpolator, m_keyValue, pt_vec4array, "keyValue"),
    PRD_END,
};

CNodeClass COrientationInterpolator::classCOrientationInterpolator(
    "OrientationInterpolator", sizeof(COrientationInterpolator), &COrientationInterpolator::CreateNode,
    &CCorvaneNode::classCCorvaneNode, COrientationInterpolator::m_rgprd);

// Spreads the n values evenly over 0 to 1. For n = 5 and key 0.6, k = 2.4 gives segment 2 with t =
// 0.4; key 1 gives k = 4, the last value; key -0.1 gives the first. With n = 1, k is 0 and the
// last (only) value is chosen.
InterpolatorSegment FindInterpolatorSegment(int n, float key) {
  const float k = static_cast<float>(n - 1) * key;
  const float i = std::floor(k);
  // Compared as floats so that a NaN or huge fraction never becomes an index: NaN gives the
  // first value.
  if (!(i >= 0)) return {InterpolatorSegment::kFirst, 0, 0};
  if (i >= static_cast<float>(n - 1)) return {InterpolatorSegment::kLast, n - 1, 0};
  return {InterpolatorSegment::kBetween, static_cast<int>(i), k - i};
}

CObject* CPositionInterpolator::CreateNode() { return new CPositionInterpolator; }

D3DXVECTOR3 CPositionInterpolator::Interpolate(float key) {
  const int n = m_keyValue.m_nSize;
  if (n <= 0) {
    ReportAssertFailure(__FILE__, __LINE__, "m_keyValue.m_nSize > 0");
    return D3DXVECTOR3(0, 0, 0);
  }
  const D3DXVECTOR3* v = m_keyValue.m_value;
  const InterpolatorSegment seg = FindInterpolatorSegment(n, key);
  if (seg.kind == InterpolatorSegment::kFirst) return v[0];
  if (seg.kind == InterpolatorSegment::kLast) return v[n - 1];
  // With n = 5 the segments are 0 to 3: segments 1 and 2 use the spline through their outer
  // neighbours, segments 0 and 3 blend straight; with 3 values or fewer every segment is straight.
  const int i = seg.i;
  D3DXVECTOR3 r;
  // The first and last segments have no neighbour beyond their ends, so they stay straight.
  if (i > 0 && i < n - 2 && n > 3)
    D3DXVec3CatmullRom(&r, &v[i - 1], &v[i], &v[i + 1], &v[i + 2], seg.t);
  else
    D3DXVec3Lerp(&r, &v[i], &v[i + 1], seg.t);
  return r;
}

CObject* COrientationInterpolator::CreateNode() { return new COrientationInterpolator; }

void COrientationInterpolator::OnLoad() {
  CCorvaneNode::OnLoad();
  for (int i = 0; i < m_keyValue.m_nSize; ++i) {
    D3DXVECTOR4& v = m_keyValue.m_value[i];
    const D3DXVECTOR3 axis(v.x, v.y, v.z);
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, -v.w);
    v = D3DXVECTOR4(q.x, q.y, q.z, q.w);
  }
}

D3DXQUATERNION COrientationInterpolator::Interpolate(float key) {
  const int n = m_keyValue.m_nSize;
  if (n <= 0) {
    ReportAssertFailure(__FILE__, __LINE__, "m_keyValue.m_nSize > 0");
    return D3DXQUATERNION();
  }
  const D3DXVECTOR4* v = m_keyValue.m_value;
  auto quat = [&](int i) { return D3DXQUATERNION(v[i].x, v[i].y, v[i].z, v[i].w); };
  const InterpolatorSegment seg = FindInterpolatorSegment(n, key);
  if (seg.kind == InterpolatorSegment::kFirst) return quat(0);
  if (seg.kind == InterpolatorSegment::kLast) return quat(n - 1);
  // Orientations blend only between the two values around the segment, with no neighbours, unlike
  // positions.
  const D3DXQUATERNION a = quat(seg.i), b = quat(seg.i + 1);
  D3DXQUATERNION r;
  D3DXQuaternionSlerp(&r, &a, &b, seg.t);
  return r;
}
