// The D3DX-shaped vector, matrix, quaternion and colour maths and the world matrix stack.
#include "base/d3dx_math.h"

#include <cmath>
#include <cstring>
#include <new>

// All sixteen entries start at zero, not the identity, so D3DXMatrixScaling,
// D3DXMatrixPerspectiveFovLH and D3DXMatrixOrthoLH set only the entries they need on top of this.
D3DXMATRIX::D3DXMATRIX() { std::memset(m, 0, sizeof(m)); }

D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23,
                       float f24, float f31, float f32, float f33, float f34, float f41, float f42,
                       float f43, float f44) {
  _11 = f11; _12 = f12; _13 = f13; _14 = f14;
  _21 = f21; _22 = f22; _23 = f23; _24 = f24;
  _31 = f31; _32 = f32; _33 = f33; _34 = f34;
  _41 = f41; _42 = f42; _43 = f43; _44 = f44;
}

// Delegates to D3DXMatrixMultiply with this on the left, so under the row-vector convention the
// product applies this first and other second.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const {
  D3DXMATRIX result;
  D3DXMatrixMultiply(&result, this, &other);
  return result;
}

// Compares entry by entry with exact float equality and no tolerance: 0.0f and -0.0f compare
// equal, and a matrix holding a NaN equals nothing, not even itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != other.m[i][j]) return false;
  return true;
}

// Each channel is shifted out of 0xAARRGGBB; for 0x80FF0000 this gives r 1.0, g 0, b 0 and a
// 128/255, about 0.502.
D3DXCOLOR::D3DXCOLOR(D3DCOLOR c)
    : r(static_cast<float>((c >> 16) & 0xFF) / 255.0f),
      g(static_cast<float>((c >> 8) & 0xFF) / 255.0f),
      b(static_cast<float>(c & 0xFF) / 255.0f),
      a(static_cast<float>(c >> 24) / 255.0f) {}

// ---- Vectors ----

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  // The result is built in a local first, so out may be the same object as a or b without an input
  // being overwritten halfway through the formula.
  const D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  *out = r;
  return out;
}

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  const float len = D3DXVec3Length(v);
  // A zero-length vector yields the zero vector instead of a division by zero; any positive
  // length, however tiny, is divided through.
  if (len > 0.0f) {
    *out = D3DXVECTOR3(v->x / len, v->y / len, v->z / len);
  } else {
    *out = D3DXVECTOR3(0, 0, 0);
  }
  return out;
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w);
  // Applies the same zero-length guard as the three-component form, over all four components
  // including w.
  if (len > 0.0f) {
    *out = D3DXVECTOR4(v->x / len, v->y / len, v->z / len, v->w / len);
  } else {
    *out = D3DXVECTOR4(0, 0, 0, 0);
  }
  return out;
}

void D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
  *out = D3DXVECTOR3(v->x * s, v->y * s, v->z * s);
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
  *out = D3DXVECTOR3(a->x + (b->x - a->x) * s, a->y + (b->y - a->y) * s, a->z + (b->z - a->z) * s);
  return out;
}

// Multiplies v as a row vector by the upper 3x3 block only. The fourth row, which holds
// translation, and the fourth column are ignored, so directions are rotated and scaled but never
// moved.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31,
                      v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                      v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
  *out = r;
  return out;
}

// Evaluates a uniform Catmull-Rom curve on one coordinate. At s = 0 it returns p1; at s = 1 the
// p0, p1 and p3 terms cancel, leaving 0.5 * 2 * p2 = p2. p0 and p3 only shape the tangents.
static float CatmullRom1(float p0, float p1, float p2, float p3, float s) {
  const float s2 = s * s;
  const float s3 = s2 * s;
  return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                 (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
}

// Runs each coordinate through CatmullRom1 separately and writes through a local, so out may alias
// any of the four control points.
D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                                const D3DXVECTOR3* p2, const D3DXVECTOR3* p3, float s) {
  const D3DXVECTOR3 r(CatmullRom1(p0->x, p1->x, p2->x, p3->x, s), CatmullRom1(p0->y, p1->y, p2->y, p3->y, s),
                      CatmullRom1(p0->z, p1->z, p2->z, p3->z, s));
  *out = r;
  return out;
}

// ---- Matrices ----

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// Computes the row-by-column product r[i][j] = sum of a[i][k] * b[k][j]. The sum is built in r and
// copied at the end, so out may be a or b; MultMatrixLocal relies on this when it passes the stack
// top as both out and right operand.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a->m[i][k] * b->m[k][j];
      r.m[i][j] = sum;
    }
  }
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  // Sets up the augmented matrix [M | I]: the row operations that turn the left half into the
  // identity turn the right half into the inverse.
  float a[4][8];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m->m[i][j];
      a[i][j + 4] = (i == j) ? 1.0f : 0.0f;
    }
  }
  for (int c = 0; c < 4; ++c) {
    // Partial pivoting: from row c downward, the row with the largest magnitude in column c is
    // swapped up, which keeps the divisor as large as possible.
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    if (pivot != c) {
      for (int j = 0; j < 8; ++j) {
        const float t = a[c][j];
        a[c][j] = a[pivot][j];
        a[pivot][j] = t;
      }
    }
    const float p = a[c][c];
    // A pivot below 1e-10 in magnitude counts as singular. out becomes the identity and the
    // function returns before *determinant is touched. Because m was copied into a at the start,
    // out may alias m.
    if (std::fabs(p) < 1e-10f) {
      D3DXMatrixIdentity(out);
      return out;
    }
    // Scales the pivot row so the pivot becomes 1, then clears column c from every other row,
    // above as well as below.
    for (int j = 0; j < 8; ++j) a[c][j] /= p;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const float f = a[r][c];
      for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
    }
  }
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a[i][j + 4];
  *out = r;
  if (determinant) *determinant = 1.0f;
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  // Translation goes in the fourth row because points are row vectors: (x, y, z, 1) times this
  // matrix adds x, y and z to the point.
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  *out = D3DXMATRIX();
  out->_11 = sx;
  out->_22 = sy;
  out->_33 = sz;
  out->_44 = 1.0f;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  float x = axis->x, y = axis->y, z = axis->z;
  const float len = D3DXVec3Length(axis);
  // The axis is normalized when it has length. A zero axis leaves x, y and z at zero, so the 3x3
  // block becomes cos(angle) times the identity.
  if (len > 0.0f) {
    x /= len;
    y /= len;
    z /= len;
  }
  const float t = 1.0f - c;
  D3DXMatrixIdentity(out);
  out->_11 = t * x * x + c;
  out->_12 = t * x * y + s * z;
  out->_13 = t * x * z - s * y;
  out->_21 = t * x * y - s * z;
  out->_22 = t * y * y + c;
  out->_23 = t * y * z + s * x;
  out->_31 = t * x * z + s * y;
  out->_32 = t * y * z - s * x;
  out->_33 = t * z * z + c;
  return out;
}

// Reads the components directly with no normalization, so the result is a pure rotation only when
// q has unit length.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  D3DXMatrixIdentity(out);
  out->_11 = 1.0f - 2.0f * (y * y + z * z);
  out->_12 = 2.0f * (x * y + z * w);
  out->_13 = 2.0f * (x * z - y * w);
  out->_21 = 2.0f * (x * y - z * w);
  out->_22 = 1.0f - 2.0f * (x * x + z * z);
  out->_23 = 2.0f * (y * z + x * w);
  out->_31 = 2.0f * (x * z + y * w);
  out->_32 = 2.0f * (y * z - x * w);
  out->_33 = 1.0f - 2.0f * (x * x + y * y);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
  // a is tan(fovy/2). Both scale factors use its reciprocal, and the x factor is further divided
  // by aspect.
  const float a = std::tan(fovy / 2.0f);
  *out = D3DXMATRIX();
  out->_11 = (1.0f / a) / aspect;
  out->_22 = 1.0f / a;
  // _34 = 1 copies view-space z into w, and _33 with _43 map zn to depth 0 and zf to depth 1 after
  // the divide. With zn 1 and zf 101, _33 = 1.01 and _43 = -1.01, so z = 1 gives 0/1 = 0 and z =
  // 101 gives 101/101 = 1.
  out->_33 = zf / (zf - zn);
  out->_34 = 1.0f;
  out->_43 = -zn * zf / (zf - zn);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  *out = D3DXMATRIX();
  out->_11 = 2.0f / w;
  out->_22 = 2.0f / h;
  // Depth is linear, z' = (z - zn) / (zf - zn), sending zn to 0 and zf to 1. x and y map the w by
  // h box centred on the origin onto -1..1.
  out->_33 = 1.0f / (zf - zn);
  out->_43 = -zn / (zf - zn);
  out->_44 = 1.0f;
  return out;
}

static float Dot3(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Returns a zero vector unchanged instead of dividing by zero.
static D3DXVECTOR3 NormalizedIfLong(const D3DXVECTOR3& v) {
  const float len = D3DXVec3Length(&v);
  return len > 0.0f ? D3DXVECTOR3(v.x / len, v.y / len, v.z / len) : v;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  const D3DXVECTOR3 e = *eye;
  // z is the unit forward direction from eye toward at.
  const D3DXVECTOR3 z = NormalizedIfLong(*at - e);
  D3DXVECTOR3 x;
  // x = up cross z is the right axis. If up is parallel to the view direction, x comes out zero,
  // and so does y.
  D3DXVec3Cross(&x, up, &z);
  x = NormalizedIfLong(x);
  D3DXVECTOR3 y;
  // y = z cross x is the true up, already unit length because z and x are perpendicular unit
  // vectors. The three axes become the columns of the rotation part, and the fourth row holds
  // minus the eye's coordinate along each axis, so the eye maps to the origin.
  D3DXVec3Cross(&y, &z, &x);
  *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot3(x, e), -Dot3(y, e),
                    -Dot3(z, e), 1);
  return out;
}

D3DXMATRIX* D3DXMatrixAffineTransformation(D3DXMATRIX* out, float scaling, const D3DXVECTOR3* center,
                                           const D3DXQUATERNION* rotation,
                                           const D3DXVECTOR3* translation) {
  // Forms S x R first, so under row vectors the scaling applies before the rotation.
  D3DXMATRIX s, r, mat;
  D3DXMatrixScaling(&s, scaling, scaling, scaling);
  if (rotation) {
    D3DXMatrixRotationQuaternion(&r, rotation);
  } else {
    D3DXMatrixIdentity(&r);
  }
  D3DXMatrixMultiply(&mat, &s, &r);
  if (center) {
    const float c[3] = {center->x, center->y, center->z};
    for (int i = 0; i < 3; ++i) {
      // Adds c - c x (S R) to the translation row, which makes the combined map p -> (p - c) S R +
      // c and keeps the center fixed. With scaling 2, no rotation and center (1,0,0), x gains 1 -
      // 2 = -1, so (1,0,0) maps to 2 - 1 = 1.
      mat.m[3][i] += c[i] - (c[0] * mat.m[0][i] + c[1] * mat.m[1][i] + c[2] * mat.m[2][i]);
    }
  }
  if (translation) {
    // Translation is added last, after the centred scale and rotation.
    mat.m[3][0] += translation->x;
    mat.m[3][1] += translation->y;
    mat.m[3][2] += translation->z;
  }
  *out = mat;
  return out;
}

// ---- Quaternions ----

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = D3DXQUATERNION(0, 0, 0, 1);
  return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                       const D3DXQUATERNION* b) {
  // Built in a local so that out may alias either input.
  D3DXQUATERNION r;
  r.w = a->w * b->w - a->x * b->x - a->y * b->y - a->z * b->z;
  r.x = a->w * b->x + a->x * b->w + a->y * b->z - a->z * b->y;
  r.y = a->w * b->y - a->x * b->z + a->y * b->w + a->z * b->x;
  r.z = a->w * b->z + a->x * b->y - a->y * b->x + a->z * b->w;
  *out = r;
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
  const float len = D3DXVec3Length(axis);
  const float s = std::sin(angle / 2.0f);
  // A zero axis leaves x, y and z at zero, giving (0, 0, 0, cos(angle/2)).
  D3DXQUATERNION r(0, 0, 0, std::cos(angle / 2.0f));
  if (len > 0.0f) {
    r.x = axis->x / len * s;
    r.y = axis->y / len * s;
    r.z = axis->z / len * s;
  }
  *out = r;
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                   float roll) {
  const float cy = std::cos(yaw / 2.0f), sy = std::sin(yaw / 2.0f);
  const float cp = std::cos(pitch / 2.0f), sp = std::sin(pitch / 2.0f);
  const float cr = std::cos(roll / 2.0f), sr = std::sin(roll / 2.0f);
  D3DXQUATERNION r;
  // Combines the half-angle terms of three single-axis turns. With only yaw non-zero the result is
  // (0, sin(yaw/2), 0, cos(yaw/2)), a turn about y; pitch alone turns about x and roll alone about
  // z.
  r.w = cy * cp * cr + sy * sp * sr;
  r.x = cy * sp * cr + sy * cp * sr;
  r.y = sy * cp * cr - cy * sp * sr;
  r.z = cy * cp * sr - sy * sp * cr;
  *out = r;
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  const float t = m->_11 + m->_22 + m->_33;
  D3DXQUATERNION r;
  // A positive trace means w is well away from zero. Otherwise the largest diagonal entry picks
  // which of x, y or z comes from the square root, so for a rotation matrix the divisor never gets
  // small. For the identity, t = 3, k = 0.5 / 2 = 0.25, w = 0.25 / 0.25 = 1, and x, y, z are 0.
  if (t > 0.0f) {
    const float k = 0.5f / std::sqrt(t + 1.0f);
    r.w = 0.25f / k;
    r.x = (m->_32 - m->_23) * k;
    r.y = (m->_13 - m->_31) * k;
    r.z = (m->_21 - m->_12) * k;
  } else if (m->_11 > m->_22 && m->_11 > m->_33) {
    const float e = 2.0f * std::sqrt(1.0f + m->_11 - m->_22 - m->_33);
    r.w = (m->_32 - m->_23) / e;
    r.x = 0.25f * e;
    r.y = (m->_21 + m->_12) / e;
    r.z = (m->_31 + m->_13) / e;
  } else if (m->_22 > m->_33) {
    const float e = 2.0f * std::sqrt(1.0f + m->_22 - m->_11 - m->_33);
    r.w = (m->_13 - m->_31) / e;
    r.x = (m->_21 + m->_12) / e;
    r.y = 0.25f * e;
    r.z = (m->_32 + m->_23) / e;
  } else {
    const float e = 2.0f * std::sqrt(1.0f + m->_33 - m->_11 - m->_22);
    r.w = (m->_21 - m->_12) / e;
    r.x = (m->_31 + m->_13) / e;
    r.y = (m->_32 + m->_23) / e;
    r.z = 0.25f * e;
  }
  *out = r;
  return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, float t) {
  const D3DXQUATERNION qa = *a;
  D3DXQUATERNION qb = *b;
  float d = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
  // A negative dot product means b lies on the far hemisphere. Negating it gives the same rotation
  // and makes the blend take the shorter arc.
  if (d < 0.0f) {
    qb = D3DXQUATERNION(-qb.x, -qb.y, -qb.z, -qb.w);
    d = -d;
  }
  D3DXQUATERNION r;
  // When the two are nearly parallel, theta and sin(theta) approach zero, so a componentwise
  // linear blend replaces the division.
  if (d > 0.9995f) {
    r.x = qa.x + (qb.x - qa.x) * t;
    r.y = qa.y + (qb.y - qa.y) * t;
    r.z = qa.z + (qb.z - qa.z) * t;
    r.w = qa.w + (qb.w - qa.w) * t;
  } else {
    const float theta = std::acos(d);
    const float sinTheta = std::sin(theta);
    // At t = 0, wa is 1 and wb is 0, giving qa; at t = 1 they swap, giving the sign-adjusted qb.
    const float wa = std::sin((1.0f - t) * theta) / sinTheta;
    const float wb = std::sin(t * theta) / sinTheta;
    r.x = qa.x * wa + qb.x * wb;
    r.y = qa.y * wa + qb.y * wb;
    r.z = qa.z * wa + qb.z * wb;
    r.w = qa.w * wa + qb.w * wb;
  }
  *out = r;
  return out;
}

// ---- Matrix stack ----

ID3DXMatrixStack::ID3DXMatrixStack() { D3DXMatrixIdentity(&m_stack[0]); }

HRESULT ID3DXMatrixStack::Push() {
  if (m_top >= kDepth - 1) return S_OK;  // full: ignored, the caller's pop will unbalance
  // Copies the current top into the new entry, so a pushed level starts from its parent's
  // transform.
  m_stack[m_top + 1] = m_stack[m_top];
  ++m_top;
  return S_OK;
}

HRESULT ID3DXMatrixStack::Pop() {
  // Popping the bottom entry is ignored and still returns S_OK, so extra pops leave entry 0 in
  // place.
  if (m_top > 0) --m_top;
  return S_OK;
}

HRESULT ID3DXMatrixStack::LoadIdentity() {
  D3DXMatrixIdentity(&m_stack[m_top]);
  return S_OK;
}

HRESULT ID3DXMatrixStack::MultMatrixLocal(const D3DXMATRIX* m) {
  // After TranslateLocal(1,0,0) and then RotateAxisLocal about z by 90 degrees, the top is R x T.
  // The point (1,0,0) is therefore rotated first to (0,1,0) and then moved to (1,1,0).
  D3DXMatrixMultiply(&m_stack[m_top], m, &m_stack[m_top]);
  return S_OK;
}

HRESULT ID3DXMatrixStack::TranslateLocal(float x, float y, float z) {
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, x, y, z);
  return MultMatrixLocal(&t);
}

HRESULT ID3DXMatrixStack::RotateAxisLocal(const D3DXVECTOR3* axis, float angle) {
  D3DXMATRIX r;
  D3DXMatrixRotationAxis(&r, axis, angle);
  return MultMatrixLocal(&r);
}

ULONG ID3DXMatrixStack::Release() {
  // The count starts at 1 on creation. The release that brings it to zero or below deletes the
  // object, and the caller's pointer must not be used afterwards.
  if (--m_ref <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(m_ref);
}

// Uses nothrow new: an allocation failure leaves *out null and reports E_OUTOFMEMORY instead of
// throwing. flags is never read.
HRESULT D3DXCreateMatrixStack(DWORD /*flags*/, ID3DXMatrixStack** out) {
  *out = new (std::nothrow) ID3DXMatrixStack();
  return *out ? S_OK : E_OUTOFMEMORY;
}
