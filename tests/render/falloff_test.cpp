// Falloff and reflection constants: register contents worked out by hand for simple world and
// view matrices, normal packing against the bit layout and the shader's unpack formula, the
// colour registers with the global fade, and a falloff sphere rendered through the facade
// whose centre, rim and projected size are computed from the camera geometry.
#include "render/corvane.h"

#include "support/shared_device_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const float kInvSqrt3 = 1.0f / std::sqrt(3.0f);

void ExpectRegisterNear(const float* actual, const float (&expected)[4], const char* what) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(actual[k], expected[k], 1e-6f) << what << " component " << k;
}

void ExpectRowsNear(const float (*actual)[4], const D3DXMATRIX& expected, const char* what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[r][c], expected.m[r][c], 1e-6f) << what << " row " << r << " column " << c;
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// The shader's unpacking of a packed normal, written from the bit layout.
void Unpack(DWORD packed, float out[3]) {
  int x = static_cast<int>(packed & 0x7FF), y = static_cast<int>((packed >> 11) & 0x7FF),
      z = static_cast<int>(packed >> 22);
  if (x >= 1024) x -= 2048;
  if (y >= 1024) y -= 2048;
  if (z >= 512) z -= 1024;
  out[0] = x / 1023.0f;
  out[1] = y / 1023.0f;
  out[2] = z / 511.0f;
}

TEST(FalloffShader, EffectShaderSetsBit31ForAnyEffect) {
  EXPECT_EQ(GetEffectShader(0, 0x152), 0x152u);
  EXPECT_EQ(GetEffectShader(3, 0x152), 0x80000152u);
  EXPECT_EQ(GetEffectShader(-1, 0x012), 0x80000012u);
  EXPECT_EQ(GetFixedFunctionShader(0x152), 0x152u);
}

TEST(FalloffShader, CompressNormalPacksSignedFractions) {
  struct Case {
    float n[3];
    DWORD packed;
  };
  const Case cases[] = {
      {{1, 0, 0}, 0x3FF},
      {{0, -1, 0}, 0x200800},          // -1023 in bits 11-21
      {{0, 0, 1}, 0x7FC00000},         // 511 << 22
      {{0, 0, -1}, 0x80400000},        // -511 in bits 22-31
      {{-1, 0, 0}, 0x401},             // -1023 in bits 0-10
      {{0, 1, 0}, 0x1FF800},
      {{2, 0, 0}, 0x3FF},              // normalised first
      {{0, 0, -3}, 0x80400000},
      {{0.6f, 0.8f, 0}, 613 | (818 << 11)},  // trunc(613.8), trunc(818.4)
      {{0, 0, 0}, 0},                  // no direction: nothing to pack
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompressNormal(c.n), c.packed) << c.n[0] << ", " << c.n[1] << ", " << c.n[2];
}

TEST(FalloffShader, PackedNormalsSurviveTheShadersUnpacking) {
  ID3DXMesh* sphere = nullptr;
  ASSERT_EQ(D3DXCreateSphere(nullptr, 1.0f, 24, 12, &sphere, nullptr), S_OK);
  for (DWORD v = 0; v < sphere->GetNumVertices(); ++v) {
    float n[3];
    std::memcpy(n, sphere->m_vbData + v * 24 + 12, sizeof(n));
    float back[3];
    Unpack(CompressNormal(n), back);
    // Truncation loses less than one step: 1/1023 for x and y, 1/511 for z.
    EXPECT_NEAR(back[0], n[0], 1.0f / 1023) << v;
    EXPECT_NEAR(back[1], n[1], 1.0f / 1023) << v;
    EXPECT_NEAR(back[2], n[2], 1.0f / 511) << v;
    // ... and always toward zero.
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(back[k]), std::fabs(n[k]) + 1e-7f) << v;
  }
  sphere->Release();
}

TEST(FalloffShader, FrameConstantsWithIdentityWorldAndView) {
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, 3.14159265f / 2, 2.0f, 1.0f, 3.0f);
  float r[kFalloffFrameRegisters][4];
  ComputeFalloffFrameConstants(Identity(), Identity(), projection, r);
  // 0-3: transpose(P): register c holds column c of P. P: _11 = 1/2, _22 = 1, _33 = 3/2,
  // _34 = 1, _43 = -3/2.
  ExpectRegisterNear(r[0], {0.5f, 0, 0, 0}, "register 0");
  ExpectRegisterNear(r[1], {0, 1, 0, 0}, "register 1");
  ExpectRegisterNear(r[2], {0, 0, 1.5f, -1.5f}, "register 2");
  ExpectRegisterNear(r[3], {0, 0, 1, 0}, "register 3");
  ExpectRegisterNear(r[4], {kInvSqrt3, kInvSqrt3, -kInvSqrt3, 0}, "light");
  ExpectRowsNear(&r[5], Identity(), "inverse world-view");
  ExpectRegisterNear(r[9], {0, 0.5f, 1, -1}, "register 9");
  ExpectRowsNear(&r[10], Identity(), "transposed world-view");
}

TEST(FalloffShader, FrameConstantsFollowWorldAndView) {
  // World: scale 2. View: the camera 5 units back along z. W x V = diag(2, 2, 2) with the
  // translation (0, 0, 5); its inverse is diag(1/2) with (0, 0, -5/2).
  const D3DXMATRIX world(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
  const D3DXMATRIX view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1);
  float r[kFalloffFrameRegisters][4];
  ComputeFalloffFrameConstants(world, view, Identity(), r);
  ExpectRowsNear(&r[5], D3DXMATRIX(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, -2.5f, 1), "inverse");
  // transpose(W x V): the translation lands in the fourth column.
  ExpectRowsNear(&r[10], D3DXMATRIX(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 5, 0, 0, 0, 1), "transposed world-view");
  ExpectRowsNear(&r[0], D3DXMATRIX(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 5, 0, 0, 0, 1), "transposed WVP");
  ExpectRegisterNear(r[4], {kInvSqrt3, kInvSqrt3, -kInvSqrt3, 0}, "uniform scale keeps the light");

  // View: 90 degrees about y. Its rotation block is rows (0, 0, -1), (0, 1, 0), (1, 0, 0);
  // the light (1, 1, -1) through the transposed block gives (1, 1, 1).
  D3DXMATRIX turn;
  const D3DXVECTOR3 y(0, 1, 0);
  D3DXMatrixRotationAxis(&turn, &y, 3.14159265f / 2);
  ComputeFalloffFrameConstants(Identity(), turn, Identity(), r);
  ExpectRegisterNear(r[4], {kInvSqrt3, kInvSqrt3, kInvSqrt3, 0}, "turned light");
  ExpectRowsNear(&r[5], D3DXMATRIX(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1), "inverse of the turn");

  // A singular world-view inverts to the identity.
  ComputeFalloffFrameConstants(D3DXMATRIX(), view, Identity(), r);
  ExpectRowsNear(&r[5], Identity(), "singular");
}

TEST(FalloffShader, ReflectConstants) {
  const D3DXMATRIX world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1);
  D3DXMATRIX projection;
  D3DXMatrixOrthoLH(&projection, 4, 2, 0, 10);
  float r[kReflectRegisters][4];
  ComputeReflectFrameConstants(world, Identity(), projection, r);
  ExpectRowsNear(&r[0], D3DXMATRIX(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1), "transposed world-view");
  ExpectRowsNear(&r[4], D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1), "transposed projection");
  ExpectRegisterNear(r[8], {0, 0, 1, 0.5f}, "register 48");
  ExpectRegisterNear(r[9], {kInvSqrt3, kInvSqrt3, -kInvSqrt3, 0}, "register 49");
}

TEST(FalloffShader, ColourRegistersScaleAlphaByTheEffectFade) {
  struct Case {
    float fade;
    D3DXCOLOR side, front;
    float expected[2][4];
  };
  const Case cases[] = {
      {1.0f, {0.1f, 0.2f, 0.3f, 1.0f}, {0.9f, 0.7f, 0.3f, 1.0f}, {{0.1f, 0.2f, 0.3f, 1.0f}, {0.8f, 0.5f, 0.0f, 0.0f}}},
      {0.5f, {0, 0, 0, 0.8f}, {1, 1, 1, 0.2f}, {{0, 0, 0, 0.4f}, {1, 1, 1, -0.3f}}},
      {0.0f, {1, 0, 0, 1}, {0, 1, 0, 0.5f}, {{1, 0, 0, 0}, {-1, 1, 0, 0}}},
  };
  for (const Case& c : cases) {
    g_nEffectAlpha = c.fade;
    float r[2][4];
    ComputeFalloffColorConstants(c.side, c.front, r);
    ExpectRegisterNear(r[0], c.expected[0], "register 15");
    ExpectRegisterNear(r[1], c.expected[1], "register 16");
  }
  g_nEffectAlpha = 1.0f;
}

// The device side of the three loaders (a device without GL: state only).
class FalloffDeviceTest : public qortest::StateOnlyDeviceTest {
 protected:
  void TearDown() override {
    g_nEffectAlpha = 1.0f;
    StateOnlyDeviceTest::TearDown();
  }
};

TEST_F(FalloffDeviceTest, LoadersReachTheDeviceRegisters) {
  g_nEffectAlpha = 0.5f;
  SetFalloffShaderValues(D3DXCOLOR(0.25f, 0.5f, 0.75f, 0.8f), D3DXCOLOR(1, 1, 1, 0.2f));
  ExpectRegisterNear(dev->m_falloffFront, {0.25f, 0.5f, 0.75f, 0.4f}, "side");
  ExpectRegisterNear(dev->m_falloffDelta, {0.75f, 0.5f, 0.25f, -0.3f}, "front - side");

  D3DXMatrixTranslation(CorvaneGetWorld(), 1, 2, 3);
  dev->SetTexture(0, texture);
  dev->SetRenderState(D3DRS_LIGHTING, 1);
  SetFalloffShaderFrameValues();
  ExpectRowsNear(reinterpret_cast<const float(*)[4]>(dev->m_normalInv),
                 D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1), "registers 5-8");
  EXPECT_EQ(dev->m_textures[0], nullptr);
  EXPECT_FALSE(dev->m_lighting);

  // The reflection loader turns environment mapping on and leaves the texture alone; the
  // next shader selection turns it off again.
  dev->SetTexture(0, texture);
  dev->SetRenderState(D3DRS_LIGHTING, 1);
  SetReflectShaderFrameValues();
  EXPECT_TRUE(dev->m_envMapMode);
  EXPECT_EQ(dev->m_textures[0], texture);
  EXPECT_FALSE(dev->m_lighting);
  CorvaneSetVertexShader(0x152);
  EXPECT_FALSE(dev->m_envMapMode);
}

// A falloff sphere of radius 2 seen from 5 units away through a 90-degree perspective.
class FalloffSphereRender : public ::testing::Test {
 protected:
  static constexpr int kSize = 128;
  static constexpr float kRadius = 2.0f, kDistance = 5.0f;

  void SetUp() override {
    ASSERT_TRUE(h.Open(kSize, kSize)) << h.error();
    g_pD3DDev = h.dev();
    ASSERT_EQ(D3DXCreateMatrixStack(0, &g_worldStack), S_OK);
    const D3DXVECTOR3 eye(0, 0, -kDistance), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&g_matView, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&g_matProjection, 3.14159265f / 2, 1.0f, 0.5f, 100.0f);
    CorvaneSetTransform(D3DTS_VIEW, &g_matView);
    CorvaneSetTransform(D3DTS_PROJECTION, &g_matProjection);
    ASSERT_EQ(D3DXCreateSphere(h.dev(), kRadius, 64, 32, &sphere, nullptr), S_OK);
  }
  void TearDown() override {
    if (sphere) sphere->Release();
    g_worldStack->Release();
    g_worldStack = nullptr;
    g_pD3DDev = nullptr;
    g_matView = D3DXMATRIX();
    g_matProjection = D3DXMATRIX();
  }

  // Clear, then push an identity world, update, load the colours.
  void BeginObject() {
    CorvaneClear(0xFF000000);
    CorvanePushWorld();
    CorvaneUpdateWorld();
    SetFalloffShaderValues(kSide, kFront);
  }

  // How far from the side colour towards the front colour a pixel is, by its red channel.
  float Weight(int x, int y) {
    const qortest::Rgba p = h.gl().Pixel(x, y);
    return (p.r / 255.0f - kSide.r) / (kFront.r - kSide.r);
  }

  // The falloff weight |n . v| where the view ray through the centre of pixel (x, y) meets
  // the sphere, from the camera geometry alone.
  static float ExactWeight(int x, int y) {
    const double half = kSize / 2.0;
    // tan(45 degrees) = 1 and aspect 1: the ray through the pixel centre in view space.
    const double dx = (x + 0.5 - half) / half, dy = (half - (y + 0.5)) / half, dz = 1.0;
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double ux = dx / len, uy = dy / len, uz = dz / len;
    // |t u - c|^2 = r^2 with c = (0, 0, D): t^2 - 2 t D uz + D^2 - r^2 = 0, nearer root.
    const double b = kDistance * uz, disc = b * b - (kDistance * kDistance - kRadius * kRadius);
    const double t = b - std::sqrt(disc);
    const double nx = t * ux / kRadius, ny = t * uy / kRadius, nz = (t * uz - kDistance) / kRadius;
    return static_cast<float>(std::fabs(nx * ux + ny * uy + nz * uz));
  }

  // Pixels of one row or column that are not background.
  int Covered(bool row, int index) {
    int n = 0;
    for (int i = 0; i < kSize; ++i) {
      const qortest::Rgba p = row ? h.gl().Pixel(i, index) : h.gl().Pixel(index, i);
      if (p.r || p.g || p.b) ++n;
    }
    return n;
  }

  const D3DXCOLOR kSide{0.0f, 0.2f, 1.0f, 1.0f};
  const D3DXCOLOR kFront{1.0f, 0.8f, 0.0f, 1.0f};
  qortest::DeviceHarness h;
  ID3DXMesh* sphere = nullptr;
};

TEST_F(FalloffSphereRender, FrontAtTheCentreSideAtTheRimAndTheProjectedSize) {
  BeginObject();
  sphere->DrawSubset(0);
  CorvanePopWorld();

  // The silhouette's half-angle is asin(r / D); through a 90-degree lens that is
  // tan(asin(0.4)) x 64 = 27.93 pixels.
  const double expectedRadius = std::tan(std::asin(kRadius / kDistance)) * (kSize / 2.0);
  EXPECT_NEAR(Covered(true, kSize / 2) / 2.0, expectedRadius, 1.0);
  EXPECT_NEAR(Covered(false, kSize / 2) / 2.0, expectedRadius, 1.0);

  // Head-on at the centre: the front colour.
  const qortest::Rgba centre = h.gl().Pixel(kSize / 2, kSize / 2);
  EXPECT_NEAR(centre.r, 255, 2);
  EXPECT_NEAR(centre.g, 204, 2);
  EXPECT_NEAR(centre.b, 0, 2);
  EXPECT_GT(Weight(kSize / 2, kSize / 2), 0.99f);

  // The outermost covered pixel of the centre row sees the surface nearly edge-on: close
  // to the side colour, as far from it as the geometry says (vertex colours are interpolated
  // across triangles, hence the tolerance).
  int rim = 0;
  while (rim < kSize / 2 && h.gl().Pixel(rim, kSize / 2).b == 0) ++rim;
  EXPECT_EQ(rim, 36);  // the first pixel centre inside 64 - 27.93
  const float exact = ExactWeight(rim, kSize / 2);
  EXPECT_LT(exact, 0.2f);
  EXPECT_NEAR(Weight(rim, kSize / 2), exact, 0.06f) << "pixel " << rim;
  // Half-way out, likewise.
  EXPECT_NEAR(Weight(kSize / 2 + 14, kSize / 2), ExactWeight(kSize / 2 + 14, kSize / 2), 0.03f);
}

TEST_F(FalloffSphereRender, ClonedIntoDeviceBuffersItDrawsTheSamePixels) {
  BeginObject();
  sphere->DrawSubset(0);
  CorvanePopWorld();
  const std::vector<uint8_t> fromMemory = h.gl().ReadAll();

  // The sphere node's way: clone to position, normal and diffuse, copy into device buffers
  // and draw with the falloff effect selected.
  ID3DXMesh* clone = nullptr;
  ASSERT_EQ(sphere->CloneMeshFVF(0, 0x052, h.dev(), &clone), S_OK);
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(clone->GetVertexBuffer(&vb), S_OK);
  ASSERT_EQ(clone->GetIndexBuffer(&ib), S_OK);
  BeginObject();
  CorvaneSetVertexShader(GetEffectShader(1, clone->GetFVF()));
  CorvaneSetStreamSource(0, vb, clone->m_vertStride);
  CorvaneSetIndices(ib, 0);
  CorvaneDrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, clone->GetNumVertices(), 0, clone->GetNumFaces());
  CorvanePopWorld();
  EXPECT_TRUE(h.gl().ReadAll() == fromMemory);
  vb->Release();
  ib->Release();
  clone->Release();
}

}  // namespace
