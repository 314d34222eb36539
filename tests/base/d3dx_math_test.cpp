// Expected values are worked out by hand from the formulas the engine's scene code relies on.
#include "base/d3dx_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Unit tests for the D3DX-style math layer. They cover default values, left-handed projection and
// look-at matrices, the pivoting inverse, outputs that alias inputs, rotation and quaternion
// conventions, slerp, vector interpolation and the matrix stack. The helpers compare every matrix
// or quaternion element within kEps and apply matrices to row vectors, so each expected value
// reads in the row-vector convention, where the fourth row holds the translation. Tests share no
// state; each builds its own inputs and checks hand-worked results.
constexpr float kEps = 1e-5f;
// sqrt(0.5) is both sin and cos of pi/4, so (kHalfSqrt2, 0, 0, kHalfSqrt2) is a quarter turn about
// x.
const float kHalfSqrt2 = std::sqrt(0.5f);

// Returns by value so it can sit inside aggregate initialisers, as the singular inverse case does.
D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// Checks all sixteen entries and tags each failure with its row and column, so a single wrong
// element is easy to spot.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, const char* why) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(actual.m[i][j], expected.m[i][j], kEps) << why << " at [" << i << "][" << j << "]";
}

void ExpectQuatNear(const D3DXQUATERNION& q, float x, float y, float z, float w, const char* why) {
  EXPECT_NEAR(q.x, x, kEps) << why;
  EXPECT_NEAR(q.y, y, kEps) << why;
  EXPECT_NEAR(q.z, z, kEps) << why;
  EXPECT_NEAR(q.w, w, kEps) << why;
}

// Multiplies the row vector (x, y, z, 1) by m and drops the w column with no perspective divide,
// so the fourth row adds the translation: a translation row (1, 2, 3) maps the origin to (1, 2,
// 3).
D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
  return D3DXVECTOR3(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
                     p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
}

TEST(D3DXValueTypes, DefaultsAreZeroMatrixAndIdentityQuaternion) {
  D3DXMATRIX m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m(i, j), 0.0f) << "a default matrix is all zeros, not the identity";
  D3DXQUATERNION q;
  ExpectQuatNear(q, 0, 0, 0, 1, "a default quaternion is the identity");
  D3DXVECTOR3 v;
  EXPECT_EQ(v, D3DXVECTOR3(0, 0, 0));

  // The colour is unpacked as ARGB bytes: 0x80 gives alpha 128/255, 0xFF gives red 1, 0x40 gives
  // green 64/255 and 0x00 gives blue 0.
  const D3DXCOLOR c(static_cast<D3DCOLOR>(0x80FF4000));
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
  EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);

  D3DXMATRIX byElements(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_EQ(byElements._12, 2.0f);
  // operator() takes a zero-based (row, column), so (3, 0) is _41, the thirteenth constructor
  // argument.
  EXPECT_EQ(byElements(3, 0), 13.0f) << "the fourth row holds _41..";
}

TEST(D3DXMatrix, ProjectionsAndLookAtGiveTheLeftHandedTables) {
  const float pi = 3.14159265f;
  D3DXMATRIX persp;
  // A 90-degree fov gives y scale cot(pi/4) = 1 and x scale 1 / aspect = 0.5. The z column is far
  // / (far - near) = 11/10 = 1.1 and -near * far / (far - near) = -1.1, and _34 = 1 copies view z
  // into w.
  D3DXMatrixPerspectiveFovLH(&persp, pi / 2, 2.0f, 1.0f, 11.0f);
  ExpectMatrixNear(persp, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0),
                   "perspective fov 90, aspect 2, near 1, far 11");

  D3DXMATRIX ortho;
  // The x scale is 2 / 4 = 0.5 and the y scale is 2 / 2 = 1. Z maps through 1 / (5 - 1) = 0.25
  // with offset -1 / (5 - 1) = -0.25, so z = 1 goes to 0 and z = 5 goes to 1.
  D3DXMatrixOrthoLH(&ortho, 4, 2, 1, 5);
  ExpectMatrixNear(ortho, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.25f, 0, 0, 0, -0.25f, 1), "ortho 4 x 2, 1..5");

  // Each case pairs eye, target and up with the expected view matrix; each matrix column holds one
  // of the camera's axes.
  struct Case {
    D3DXVECTOR3 eye, at, up;
    D3DXMATRIX expected;
    const char* why;
  } cases[] = {
      {{0, 0, -5}, {0, 0, 0}, {0, 1, 0}, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1),
       "looking down +z from z = -5"},
      {{3, 0, 0}, {0, 0, 0}, {0, 1, 0}, D3DXMATRIX(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 3, 1),
       "looking down -x from x = 3: x axis = up x z = +z"},
      {{1, 2, 3}, {1, 2, 3}, {0, 1, 0}, D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1),
       "eye = at: three zero axes, no division by zero"},
  };
  // The degenerate case expects zero-length axes to stay zero when normalised, which leaves only
  // _44 = 1 set.
  for (const auto& c : cases) {
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &c.eye, &c.at, &c.up);
    ExpectMatrixNear(view, c.expected, c.why);
  }
  // The eye lands on the origin and the target in front of it.
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(3, 0, 0), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // From eye (3, 0, 0) the target lies 3 units ahead, so it must land at view z = +3, in front of
  // the camera.
  const D3DXVECTOR3 target = TransformPoint(at, view);
  EXPECT_NEAR(target.z, 3.0f, kEps);
}

TEST(D3DXMatrix, InverseUsesPivotingAndGivesIdentityWhenSingular) {
  struct Case {
    D3DXMATRIX m;
    D3DXMATRIX expected;
    bool singular;
    const char* why;
  } cases[] = {
      {D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1),
       D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1), false, "translation"},
      {D3DXMATRIX(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
       D3DXMATRIX(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), false, "zero pivot needs a row swap"},
      {D3DXMATRIX(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 2, 4, 8, 1),
       D3DXMATRIX(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -1, -1, -1, 1), false, "scale then translate"},
      {D3DXMATRIX(1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 1, 0, 4, 0, 0, 1), Identity(), true, "zero column"},
  };
  for (const auto& c : cases) {
    D3DXMATRIX out;
    // det is seeded with 42 so the test can tell whether the inverse wrote to it.
    float det = 42.0f;
    D3DXMatrixInverse(&out, &det, &c.m);
    ExpectMatrixNear(out, c.expected, c.why);
    // The scale case has determinant 2 * 4 * 8 = 64, so expecting 1.0 there shows the written
    // value is not the determinant. A singular input leaves det unchanged and outputs the
    // identity.
    EXPECT_EQ(det, c.singular ? 42.0f : 1.0f) << c.why << ": 1.0 is written, not the determinant";
  }
  // The inverse of scale (2, 4, 8) then translate (2, 4, 8) has translation -2/2 = -1 in x.
  // Reading _41 after the call checks that the input was not overwritten mid-computation.
  D3DXMATRIX inPlace(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 2, 4, 8, 1);
  D3DXMatrixInverse(&inPlace, nullptr, &inPlace);
  EXPECT_NEAR(inPlace._41, -1.0f, kEps) << "output aliased with the input";
}

TEST(D3DXMatrix, OutputsAliasedWithInputsGiveTheSameResult) {
  const D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const D3DXMATRIX b(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1);
  D3DXMATRIX expected;
  D3DXMatrixMultiply(&expected, &a, &b);
  // The row-vector product takes row i of a times column j of b.
  EXPECT_FLOAT_EQ(expected._11, 10.0f);  // 1*0 + 2*-1 + 3*0 + 4*3
  EXPECT_FLOAT_EQ(expected._41, 34.0f);  // 13*0 + 14*-1 + 15*0 + 16*3

  D3DXMATRIX left = a;
  // The output is the left operand; it must equal the separately computed product.
  D3DXMatrixMultiply(&left, &left, &b);
  ExpectMatrixNear(left, expected, "out = a");
  D3DXMATRIX right = b;
  D3DXMatrixMultiply(&right, &a, &right);
  ExpectMatrixNear(right, expected, "out = b");
  ExpectMatrixNear(a * b, expected, "operator* is this x other");

  D3DXMATRIX t = a;
  // In-place transpose must swap pairs without losing either half: a._12 = 2 and a._21 = 5 trade
  // places.
  D3DXMatrixTranspose(&t, &t);
  EXPECT_EQ(t._12, 5.0f);
  EXPECT_EQ(t._21, 2.0f);

  D3DXVECTOR3 v(1, 0, 0), w(0, 1, 0);
  // x cross y must be z even when the output overwrites the first input.
  D3DXVec3Cross(&v, &v, &w);
  EXPECT_EQ(v, D3DXVECTOR3(0, 0, 1));

  D3DXVECTOR3 n(1, 2, 3);
  D3DXMATRIX rt(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1);
  // With row vectors, x' = 1*0 + 2*-1 + 3*0 = -2 and y' = 1*1 = 1, while z stays 3 and the 7, 8, 9
  // row is ignored.
  D3DXVec3TransformNormal(&n, &n, &rt);
  EXPECT_EQ(n, D3DXVECTOR3(-2, 1, 3)) << "the upper 3 x 3 only, no translation";

  D3DXQUATERNION q(kHalfSqrt2, 0, 0, kHalfSqrt2), r(0, kHalfSqrt2, 0, kHalfSqrt2);
  D3DXQuaternionMultiply(&q, &q, &r);
  ExpectQuatNear(q, 0.5f, 0.5f, 0.5f, 0.5f, "quaternion product into its left input");
}

TEST(D3DXMatrix, RotationsFollowTheRowVectorConvention) {
  const float pi = 3.14159265f;
  D3DXMATRIX rz;
  const D3DXVECTOR3 zAxis(0, 0, 2);  // not unit: normalised first
  // A quarter turn about the axis (0, 0, 2), normalised to z, must take (1, 0, 0) to (0, 1, 0)
  // when the point is a row vector times the matrix.
  D3DXMatrixRotationAxis(&rz, &zAxis, pi / 2);
  D3DXVECTOR3 p = TransformPoint(D3DXVECTOR3(1, 0, 0), rz);
  EXPECT_NEAR(p.x, 0, kEps);
  EXPECT_NEAR(p.y, 1, kEps);

  // (0.5, 0.5, 0.5, 0.5) cycles the axes: x -> y -> z -> x.
  D3DXMATRIX rq;
  const D3DXQUATERNION q(0.5f, 0.5f, 0.5f, 0.5f);
  D3DXMatrixRotationQuaternion(&rq, &q);
  // Row i is the image of axis i: x goes to (0, 1, 0), y to (0, 0, 1) and z to (1, 0, 0).
  ExpectMatrixNear(rq, D3DXMATRIX(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1), "axis cycle");

  D3DXMATRIX s;
  D3DXMatrixScaling(&s, 2, 3, 4);
  ExpectMatrixNear(s, D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1), "scaling");
}

TEST(D3DXMatrix, AffineTransformationScalesAndRotatesAboutTheCentre) {
  const float pi = 3.14159265f;
  D3DXMATRIX plain, translation;
  const D3DXVECTOR3 t(1, 2, 3);
  // Null centre and rotation pointers are accepted and simply skipped.
  D3DXMatrixAffineTransformation(&plain, 1.0f, nullptr, nullptr, &t);
  D3DXMatrixTranslation(&translation, 1, 2, 3);
  ExpectMatrixNear(plain, translation, "scale 1, no centre, no rotation = the translation");

  D3DXQUATERNION quarterTurn;
  const D3DXVECTOR3 zAxis(0, 0, 1), centre(1, 0, 0);
  D3DXQuaternionRotationAxis(&quarterTurn, &zAxis, pi / 2);
  D3DXMATRIX m;
  // Both the scale and the rotation act about the centre. The point (2, 0, 0) is offset (1, 0)
  // from it, scales to (2, 0), turns to (0, 2) and adds the centre back to give (1, 2).
  D3DXMatrixAffineTransformation(&m, 2.0f, &centre, &quarterTurn, nullptr);
  D3DXVECTOR3 c = TransformPoint(centre, m);
  EXPECT_NEAR(c.x, 1, kEps) << "the centre stays put";
  EXPECT_NEAR(c.y, 0, kEps);
  D3DXVECTOR3 p = TransformPoint(D3DXVECTOR3(2, 0, 0), m);
  EXPECT_NEAR(p.x, 1, kEps) << "(1, 0) from the centre turns to (0, 1) and doubles";
  EXPECT_NEAR(p.y, 2, kEps);
}

TEST(D3DXQuaternion, ConventionsArePinnedWithNonCommutingInputs) {
  const D3DXQUATERNION xTurn(kHalfSqrt2, 0, 0, kHalfSqrt2), yTurn(0, kHalfSqrt2, 0, kHalfSqrt2);
  D3DXQUATERNION q;
  D3DXQuaternionMultiply(&q, &xTurn, &yTurn);
  ExpectQuatNear(q, 0.5f, 0.5f, 0.5f, 0.5f, "x-turn times y-turn (Hamilton product, a on the left)");
  // Swapping the operands flips only the sign of z, which pins the operand order of the product.
  D3DXQuaternionMultiply(&q, &yTurn, &xTurn);
  ExpectQuatNear(q, 0.5f, 0.5f, -0.5f, 0.5f, "y-turn times x-turn");

  const float pi = 3.14159265f;
  struct Case {
    float yaw, pitch, roll;
    float x, y, z, w;
    const char* why;
  } ypr[] = {
      {1, 0, 0, 0, std::sin(0.5f), 0, std::cos(0.5f), "yaw turns about y"},
      {0, 1, 0, std::sin(0.5f), 0, 0, std::cos(0.5f), "pitch turns about x"},
      {0, 0, 1, 0, 0, std::sin(0.5f), std::cos(0.5f), "roll turns about z"},
      {pi / 2, pi / 2, 0, 0.5f, 0.5f, -0.5f, 0.5f, "yaw and pitch together do not commute"},
  };
  // An angle of 1 has half-angle 0.5, so a single turn has sin(0.5) on its axis and w = cos(0.5).
  // The last case pins the order in which yaw and pitch are combined.
  for (const auto& c : ypr) {
    D3DXQuaternionRotationYawPitchRoll(&q, c.yaw, c.pitch, c.roll);
    ExpectQuatNear(q, c.x, c.y, c.z, c.w, c.why);
  }

  const D3DXVECTOR3 axis(0, 0, 3), none(0, 0, 0);
  // The axis (0, 0, 3) is normalised, so its length does not scale the vector part.
  D3DXQuaternionRotationAxis(&q, &axis, 1.0f);
  ExpectQuatNear(q, 0, 0, std::sin(0.5f), std::cos(0.5f), "axis normalised");
  // A zero axis gives a zero vector part but keeps w = cos(0.5), so the result is not unit length.
  D3DXQuaternionRotationAxis(&q, &none, 1.0f);
  ExpectQuatNear(q, 0, 0, 0, std::cos(0.5f), "zero axis: no vector part");

  // Matrix round trip gives the conjugate.
  const D3DXQUATERNION original(0, 0, std::sin(0.5f), std::cos(0.5f));
  // The test expects the round trip to flip the sign of the vector part.
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &original);
  D3DXQuaternionRotationMatrix(&q, &m);
  ExpectQuatNear(q, 0, 0, -std::sin(0.5f), std::cos(0.5f), "through a matrix and back: the conjugate");

  // The three non-trace branches, each with a half turn (trace -1).
  struct Branch {
    // Each input is a half turn, with w = 0.
    D3DXQUATERNION in;
    const char* why;
  } branches[] = {{{1, 0, 0, 0}, "x largest"}, {{0, 1, 0, 0}, "y largest"}, {{0, 0, 1, 0}, "z largest"}};
  // A half turn about a single axis gives a matrix with trace -1, so the conversion must pick the
  // largest diagonal entry; the expected w stays 0.
  for (const auto& b : branches) {
    D3DXMatrixRotationQuaternion(&m, &b.in);
    D3DXQuaternionRotationMatrix(&q, &m);
    ExpectQuatNear(q, b.in.x, b.in.y, b.in.z, 0, b.why);
  }
}

TEST(D3DXQuaternion, SlerpTakesTheShortWayAndLerpsWhenClose) {
  struct Case {
    D3DXQUATERNION a, b;
    float t;
    D3DXQUATERNION expected;
    const char* why;
  } cases[] = {
      {{0, 0, 0, 1}, {0, 0, 0, -1}, 0.5f, {0, 0, 0, 1}, "opposite signs: b negated, d = 1, linear"},
      {{0, 0, 0, 1}, {0, 0, 1, 0}, 0.5f, {0, 0, kHalfSqrt2, kHalfSqrt2}, "half of a half turn"},
      {{0, 0, 0, 1}, {0, 0, 1, 0}, 0.0f, {0, 0, 0, 1}, "t = 0 gives a"},
      {{0, 0, 0, 1}, {0, 0, 0.01f, 0.99995f}, 0.5f, {0, 0, 0.005f, 0.999975f}, "close: linear, not renormalised"},
  };
  // Each case runs twice, once into a separate output and once into a, to check that aliasing
  // gives the same result.
  for (const auto& c : cases) {
    D3DXQUATERNION out;
    D3DXQuaternionSlerp(&out, &c.a, &c.b, c.t);
    ExpectQuatNear(out, c.expected.x, c.expected.y, c.expected.z, c.expected.w, c.why);
    // For the first case, dot((0,0,0,1), (0,0,0,-1)) = -1, so b is negated, the dot becomes 1 and
    // the linear path returns a. In the last case the dot is 0.99995, so the result is the plain
    // average (0.005, 0.999975), left slightly shorter than unit length.
    D3DXQUATERNION aliased = c.a;
    D3DXQuaternionSlerp(&aliased, &aliased, &c.b, c.t);
    ExpectQuatNear(aliased, c.expected.x, c.expected.y, c.expected.z, c.expected.w, "output aliased with a");
  }
}

TEST(D3DXVector, NormalizeLerpAndCatmullRom) {
  D3DXVECTOR3 v(3, 0, 4);
  D3DXVec3Normalize(&v, &v);
  EXPECT_NEAR(v.x, 0.6f, kEps);
  EXPECT_NEAR(v.z, 0.8f, kEps);
  D3DXVECTOR3 zero(0, 0, 0);
  // The zero vector must come back as zero, with no division by its zero length.
  D3DXVec3Normalize(&zero, &zero);
  EXPECT_EQ(zero, D3DXVECTOR3(0, 0, 0)) << "a zero vector stays zero";
  D3DXVECTOR4 v4(0, 0, 0, 0);
  D3DXVec4Normalize(&v4, &v4);
  EXPECT_EQ(v4.w, 0.0f);
  D3DXVECTOR4 d(1, 1, -1, 1);
  // (1, 1, -1, 1) has length 2, so each component becomes plus or minus 0.5.
  D3DXVec4Normalize(&d, &d);
  EXPECT_NEAR(d.x, 0.5f, kEps);
  // v now holds (0.6, 0, 0.8), whose length is 1.
  EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 1.0f);

  D3DXVECTOR3 a(0, 0, 0), b(2, 4, 6), out;
  // a + t * (b - a) with t = 0.25 gives a quarter of (2, 4, 6).
  D3DXVec3Lerp(&out, &a, &b, 0.25f);
  EXPECT_EQ(out, D3DXVECTOR3(0.5f, 1, 1.5f));
  D3DXVec3Scale(&out, &b, 0.5f);
  EXPECT_EQ(out, D3DXVECTOR3(1, 2, 3));

  const D3DXVECTOR3 p0(0, 5, 0), p1(1, -1, 2), p2(2, 7, 4), p3(3, 0, 6);
  // A Catmull-Rom spline passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the
  // tangents.
  D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, 0.0f);
  EXPECT_EQ(out, p1);
  D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, 1.0f);
  EXPECT_NEAR(out.x, 2, kEps);
  EXPECT_NEAR(out.y, 7, kEps);
  EXPECT_NEAR(out.z, 4, kEps);
  D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, 0.5f);
  // The x values 0, 1, 2, 3 are evenly spaced, so the cubic terms cancel and the midpoint is 1.5.
  EXPECT_NEAR(out.x, 1.5f, kEps) << "evenly spaced points interpolate linearly";
  // y: 0.5 * (2*-1 + (7 - 5)*0.5 + (10 + 5 + 28 - 0)*0.25 + (-3 - 5 - 21 + 0)*0.125) = 3.0625
  EXPECT_NEAR(out.y, 3.0625f, kEps);
}

TEST(MatrixStack, KeepsThirtyTwoLevelsAndAppliesNewTransformsFirst) {
  ID3DXMatrixStack* stack = nullptr;
  ASSERT_EQ(D3DXCreateMatrixStack(0, &stack), S_OK);
  // m_top is the index of the current entry in m_stack.
  EXPECT_EQ(stack->m_top, 0);
  ExpectMatrixNear(*stack->GetTop(), Identity(), "entry 0 starts as the identity");
  EXPECT_EQ(stack->m_stack[1](0, 0), 0.0f) << "the other entries start as zeros";

  // A pop at the bottom level still reports S_OK.
  EXPECT_EQ(stack->Pop(), S_OK);
  EXPECT_EQ(stack->m_top, 0) << "a pop at the bottom does nothing";

  const float pi = 3.14159265f;
  const D3DXVECTOR3 zAxis(0, 0, 1);
  // Local operations premultiply: (1, 0, 0) first rotates to (0, 1, 0), then shifts by 1 in x to
  // (1, 1, 0).
  stack->TranslateLocal(1, 0, 0);
  stack->RotateAxisLocal(&zAxis, pi / 2);
  // current = R x T: the rotation happens first, in the translated frame.
  D3DXVECTOR3 p = TransformPoint(D3DXVECTOR3(1, 0, 0), *stack->GetTop());
  EXPECT_NEAR(p.x, 1, kEps);
  EXPECT_NEAR(p.y, 1, kEps);

  const D3DXMATRIX before = *stack->GetTop();
  // Thirty-one pushes fill indices 1 to 31, and each copies the current top.
  for (int i = 0; i < 31; ++i) EXPECT_EQ(stack->Push(), S_OK);
  EXPECT_EQ(stack->m_top, 31);
  ExpectMatrixNear(*stack->GetTop(), before, "a push duplicates the top");
  stack->LoadIdentity();
  // At the last index a push returns S_OK without moving m_top, so the identity just loaded at
  // entry 31 is kept.
  EXPECT_EQ(stack->Push(), S_OK) << "the 32nd push still succeeds";
  EXPECT_EQ(stack->m_top, 31) << "but changes nothing";
  ExpectMatrixNear(*stack->GetTop(), Identity(), "the full stack's top is untouched");
  // Entry 30 still holds the copy of before made by an earlier push.
  stack->Pop();
  ExpectMatrixNear(*stack->GetTop(), before, "the pop removes a level the caller did not push");

  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 2, 2, 2);
  stack->LoadIdentity();
  stack->TranslateLocal(0, 1, 0);
  // MultMatrixLocal premultiplies, so (1, 0, 0) first scales to (2, 0, 0) and is then translated
  // to (2, 1, 0).
  stack->MultMatrixLocal(&scale);  // scale first, then the translation
  p = TransformPoint(D3DXVECTOR3(1, 0, 0), *stack->GetTop());
  EXPECT_NEAR(p.x, 2, kEps);
  EXPECT_NEAR(p.y, 1, kEps);
  // Release is expected to return 0 once the single reference handed out by D3DXCreateMatrixStack
  // is dropped.
  EXPECT_EQ(stack->Release(), 0u);
}

}  // namespace
