// Position and orientation interpolators: evenly spaced values, straight first and last
// segments, Catmull-Rom in the middle of longer paths, slerp between orientations.
#include "platform/diag_sink.h"
#include "script/group.h"
#include "script/interpolator.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Compares each component within 1e-5 and tags any failure with the label, so a failing case
// inside a loop names itself.
void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// Components are compared one by one, so q and -q count as different here even though both
// describe the same rotation; the expected signs below must match what the interpolator returns.
void ExpectNear(const D3DXQUATERNION& got, const D3DXQUATERNION& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
  EXPECT_NEAR(got.w, want.w, 1e-5f) << what;
}

// The uniform Catmull-Rom spline through p1 and p2, written out here.
D3DXVECTOR3 CatmullRom(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3,
                       float t) {
  // One component of the cubic. At t = 0 it gives b, and at t = 1 the terms reduce to 0.5 * 2c =
  // c, so the curve runs from p1 to p2, with p0 and p3 only bending it.
  auto one = [t](float a, float b, float c, float d) {
    return 0.5f * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (3 * b - a - 3 * c + d) * t * t * t);
  };
  return D3DXVECTOR3(one(p0.x, p1.x, p2.x, p3.x), one(p0.y, p1.y, p2.y, p3.y), one(p0.z, p1.z, p2.z, p3.z));
}

// At t = 0 it gives a, and at t = 1 it gives b.
D3DXVECTOR3 Lerp(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t) { return a + (b - a) * t; }

// The interpolator node the class builds as its one child.
template <class T>
T* ChildOf(const ScriptRun& run) {
  // The script root is taken as a CGroup and its first child is cast to T without a check, so T
  // must be the node type the script text declares.
  return static_cast<T*>(static_cast<CGroup*>(run.root())->m_children.GetNode(0));
}

TEST(PositionInterpolator, TwoValuesBlendStraightAndTheEndsHold) {
  // Two values with keys 0 and 1 make one straight segment. At 0.25 the result is (0,0,0) +
  // (2,4,-6) * 0.25 = (0.5, 1, -1.5).
  ScriptRun run("PositionInterpolator { key [0 1] keyValue [0 0 0, 2 4 -6] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  CPositionInterpolator* p = ChildOf<CPositionInterpolator>(run);
  ExpectNear(p->Interpolate(0.5f), D3DXVECTOR3(1, 2, -3), "middle");
  ExpectNear(p->Interpolate(0.25f), D3DXVECTOR3(0.5f, 1, -1.5f), "quarter");
  ExpectNear(p->Interpolate(-0.5f), D3DXVECTOR3(0, 0, 0), "below 0");
  ExpectNear(p->Interpolate(1), D3DXVECTOR3(2, 4, -6), "1");
  ExpectNear(p->Interpolate(7), D3DXVECTOR3(2, 4, -6), "above 1");
  // NaN falls to the first value and infinity to the last, the same as any other key outside [0,
  // 1].
  ExpectNear(p->Interpolate(NAN), D3DXVECTOR3(0, 0, 0), "NaN");
  ExpectNear(p->Interpolate(INFINITY), D3DXVECTOR3(2, 4, -6), "infinity");
}

// No m_key is set, so n values are evenly spaced with n - 1 segments. Five values give four
// segments of width 0.25. Key 0.375 scales to 1.5, which is segment 1 at t = 0.5, blended from
// v[0]..v[3]. Key 0.5625 scales to 2.25, which is segment 2 at t = 0.25, blended from v[1]..v[4].
TEST(PositionInterpolator, MiddleSegmentsOfLongerPathsFollowTheSpline) {
  // Values bent enough that the spline and the straight line differ everywhere inside.
  const D3DXVECTOR3 v[5] = {{0, 0, 0}, {1, 3, 0}, {2, -1, 1}, {4, 2, -2}, {5, 0, 0}};
  // Built directly rather than from script, so only the values array is filled in.
  CPositionInterpolator node;
  node.m_keyValue.SetSize(5);
  for (int i = 0; i < 5; ++i) node.m_keyValue.m_value[i] = v[i];
  struct Case {
    float key;
    D3DXVECTOR3 want;
    const char* why;
  } cases[] = {
      {0.125f, Lerp(v[0], v[1], 0.5f), "first segment: straight"},
      {0.375f, CatmullRom(v[0], v[1], v[2], v[3], 0.5f), "second segment: spline"},
      {0.5f, v[2], "k = 2 lies on a value"},
      {0.5625f, CatmullRom(v[1], v[2], v[3], v[4], 0.25f), "third segment: spline"},
      {0.875f, Lerp(v[3], v[4], 0.5f), "last segment: straight"},
  };
  for (const Case& c : cases) ExpectNear(node.Interpolate(c.key), c.want, c.why);

  // Three values: every segment straight; four: the one middle segment is a spline.
  node.m_keyValue.SetSize(3);
  ExpectNear(node.Interpolate(0.25f), Lerp(v[0], v[1], 0.5f), "3 values, first");
  ExpectNear(node.Interpolate(0.75f), Lerp(v[1], v[2], 0.5f), "3 values, second");
  // Four values give three segments of one third each. Key 0.5 scales to 1.5, the middle of the
  // only inner segment.
  node.m_keyValue.SetSize(4);
  ExpectNear(node.Interpolate(0.5f), CatmullRom(v[0], v[1], v[2], v[3], 0.5f), "4 values, middle");
}

TEST(PositionInterpolator, NoValuesReportAndGiveTheOrigin) {
  CPositionInterpolator node;
  // The capture collects diagnostic text written while it is alive. The report quotes the failed
  // condition, which is why the test searches for it.
  diag::Capture capture;
  ExpectNear(node.Interpolate(0.5f), D3DXVECTOR3(0, 0, 0), "empty");
  EXPECT_NE(capture.error().find(": m_keyValue.m_nSize > 0\n"), std::string::npos) << capture.error();
}

TEST(OrientationInterpolator, LoadingTurnsAxisAnglesIntoQuaternionsOfTheNegatedAngle) {
  // Each value is an axis followed by an angle. The pi/2 turn about y becomes (0, -sin(pi/4), 0,
  // cos(pi/4)). The axis (0,0,2) is normalised before use, giving (0,0,-1,0) for pi. A zero angle
  // gives the identity. With three values the keys are 0, 0.5 and 1.
  ScriptRun run("OrientationInterpolator { keyValue [0 1 0 1.5707964, 0 0 2 3.1415927, 1 0 0 0] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  COrientationInterpolator* p = ChildOf<COrientationInterpolator>(run);
  ASSERT_EQ(p->m_keyValue.m_nSize, 3);
  const float h = std::sqrt(0.5f);
  ExpectNear(p->Interpolate(0), D3DXQUATERNION(0, -h, 0, h), "-pi/2 about y");
  ExpectNear(p->Interpolate(0.5f), D3DXQUATERNION(0, 0, -1, 0), "-pi about z, axis not unit length");
  ExpectNear(p->Interpolate(1), D3DXQUATERNION(0, 0, 0, 1), "no turn");
}

TEST(OrientationInterpolator, BlendsSphericallyBetweenNeighbours) {
  // The three values are 0, pi/2 and 0 about y, making two segments of 0.5 each.
  ScriptRun run("OrientationInterpolator { keyValue [0 1 0 0, 0 1 0 1.5707964, 0 1 0 0] }\n");
  ASSERT_TRUE(run.ok());
  COrientationInterpolator* p = ChildOf<COrientationInterpolator>(run);
  // A turn by -a about y is (0, -sin(a/2), 0, cos(a/2)); the blend turns at an even rate.
  auto turn = [](double a) {
    return D3DXQUATERNION(0, static_cast<float>(-std::sin(a / 2)), 0, static_cast<float>(std::cos(a / 2)));
  };
  // Key 0.25 is half of the first segment, and an even-rate blend from 0 to pi/2 gives pi/4.
  ExpectNear(p->Interpolate(0.25f), turn(M_PI / 4), "half of the first segment");
  ExpectNear(p->Interpolate(0.125f), turn(M_PI / 8), "a quarter of it");
  ExpectNear(p->Interpolate(0.5f), turn(M_PI / 2), "the middle value");
  // Key 0.875 is three quarters of the way through the second segment, so pi/2 * (1 - 0.75) =
  // pi/8.
  ExpectNear(p->Interpolate(0.875f), turn(M_PI / 8), "three quarters of the way back");
  ExpectNear(p->Interpolate(-1), turn(0), "below 0");
  ExpectNear(p->Interpolate(2), turn(0), "above 1");
}

TEST(OrientationInterpolator, NoValuesReportAndGiveTheIdentity) {
  COrientationInterpolator node;
  diag::Capture capture;
  // An empty interpolator yields the identity rotation, which is no turn.
  ExpectNear(node.Interpolate(0.5f), D3DXQUATERNION(0, 0, 0, 1), "empty");
  EXPECT_NE(capture.error().find(": m_keyValue.m_nSize > 0\n"), std::string::npos) << capture.error();
}

}  // namespace
