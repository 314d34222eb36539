// Interpolator nodes: evenly spaced key values over the fraction 0 to 1 (the "key" arrays are
// kept but not consulted), and the value at a fraction. Positions follow a Catmull-Rom spline on
// the middle segments of a path with more than 3 values and straight lines elsewhere;
// orientations are given as axis and angle, turned into quaternions when the node has loaded,
// and blended spherically.
#pragma once

#include "base/d3dx_math.h"
#include "script/node_base.h"

// What the index computation of both interpolators gives for a fraction of n values: the
// segment i (from value i to i + 1) and the position t in it, or the first or last value.
struct InterpolatorSegment {
  enum Kind { kFirst, kLast, kBetween } kind;
  int i;
  float t;
};
InterpolatorSegment FindInterpolatorSegment(int n, float key);

class CPositionInterpolator : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCPositionInterpolator; }

  // The position at the fraction; (0, 0, 0) with an assertion line when there are no values.
  D3DXVECTOR3 Interpolate(float key);

  static CObject* CreateNode();
  static CNodeClass classCPositionInterpolator;
  static const PRD m_rgprd[];

  CNumArray m_key;
  CVec3Array m_keyValue;
};

class COrientationInterpolator : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCOrientationInterpolator; }
  // Turns every key value (x, y, z, angle) into the quaternion of a rotation by -angle about
  // the axis (x, y, z).
  void OnLoad() override;

  // The orientation at the fraction; the identity with an assertion line when there are no
  // values.
  D3DXQUATERNION Interpolate(float key);

  static CObject* CreateNode();
  static CNodeClass classCOrientationInterpolator;
  static const PRD m_rgprd[];

  CNumArray m_key;
  CVec4Array m_keyValue;
};
