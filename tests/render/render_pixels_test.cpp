// Pixel tests under the GL software rasteriser. Every expected colour is worked out by hand
// from the device's fixed-function rules: stage operations, blend factors, falloff formula.
#include "platform/diag_sink.h"
#include "platform/gl.h"
#include "support/device_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using qortest::Rgba;
using qortest::ScreenTexVertex;
using qortest::ScreenVertex;

// Side of the square target the harness opens; the ReadAll loops use it to turn a byte offset back
// into x and y, so every pixel coordinate in these tests lies in 0..63.
constexpr int kSize = 64;

// Each test gets a new harness and device from SetUp, so state set in one test never reaches
// another; the helpers below wrap the calls most tests repeat.
class RenderPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp stops the test before any body runs if the target cannot be opened, and
    // streams the harness's reason into the failure.
    ASSERT_TRUE(h.Open(kSize, kSize)) << h.error();
    dev = h.dev();
    // Opaque black colour and depth 1, so a fragment that is refused, culled or clipped reads back
    // as kBlack in the checks below.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  }

  // All four channels, alpha included; compared with RGB, it also requires the target alpha to be
  // 255.
  Rgba Px(int x, int y) { return h.gl().Pixel(x, y); }
  // The colour channels only (blending leaves other alphas in the target).
  Rgba Colour(int x, int y) {
    // Reads the same pixel as Px, then forces alpha to 255 so a comparison with RGB looks only at
    // r, g and b.
    Rgba p = h.gl().Pixel(x, y);
    p.a = 255;
    return p;
  }

  // Sets the operation and both arguments for colour and for alpha of one stage, so no earlier
  // setting of these six states survives a call.
  void Stage(DWORD stage, DWORD colorOp, DWORD colorArg1, DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1,
             DWORD alphaArg2) {
    dev->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
    dev->SetTextureStageState(stage, D3DTSS_COLORARG1, colorArg1);
    dev->SetTextureStageState(stage, D3DTSS_COLORARG2, colorArg2);
    dev->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    dev->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    dev->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
  }
  // Stage 0 passes the vertex diffuse colour and alpha through unchanged; untextured draws call it
  // so the vertex colour alone reaches the blend.
  void SelectDiffuse() { Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT); }

  // Fills six pre-transformed vertices (two triangles) through ScreenRect and draws them from
  // memory. It sets the vertex format on every call, so a format left by an earlier draw never
  // applies.
  void DrawRect(float x0, float y0, float x1, float y1, D3DCOLOR color) {
    ScreenVertex v[6];
    qortest::ScreenRect(v, x0, y0, x1, y1, color);
    dev->SetVertexShader(qortest::kScreenVertexFVF);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex));
  }
  // Same as DrawRect with texture coordinates in each vertex, for draws that sample stage
  // textures.
  void DrawTexRect(float x0, float y0, float x1, float y1, D3DCOLOR color) {
    ScreenTexVertex v[6];
    qortest::ScreenTexRect(v, x0, y0, x1, y1, color);
    dev->SetVertexShader(qortest::kScreenTexVertexFVF);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenTexVertex));
  }

  // Owns the device and the GL context; dev is a non-owning pointer copied from it in SetUp.
  qortest::DeviceHarness h;
  IDirect3DDevice8* dev = nullptr;
};

// Within `tolerance` per channel (the rasteriser rounds products of 8-bit values).
::testing::AssertionResult Near(const Rgba& actual, const Rgba& expected, int tolerance = 1) {
  // Differences are signed ints, so values below zero need no care; alpha is compared too, which
  // is why callers whose target alpha varies pass Colour instead of Px.
  const int d[4] = {actual.r - expected.r, actual.g - expected.g, actual.b - expected.b, actual.a - expected.a};
  for (int x : d) {
    // The bound is inclusive: with the default tolerance, 12 against an expected 13 passes and 11
    // fails.
    if (std::abs(x) > tolerance) {
      return ::testing::AssertionFailure() << qortest::ToString(actual) << " is not " << qortest::ToString(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

// Channels are cast to uint8_t, so callers keep them in 0..255; alpha is always opaque.
Rgba RGB(int r, int g, int b) { return {uint8_t(r), uint8_t(g), uint8_t(b), 255}; }
// Matches the SetUp clear once alpha is forced or left opaque.
const Rgba kBlack = RGB(0, 0, 0);

// Checks colour and depth clears, the GL depth-write mask afterwards, and that a clear stays
// inside the viewport.
TEST_F(RenderPixels, ClearSetsColourAndDepthAndRestoresTheDepthMask) {
  // D3DCOLOR is ARGB while Px reads r, g, b, a: 0x80402010 becomes r 0x40, g 0x20, b 0x10, a 0x80.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0);
  EXPECT_EQ(Px(5, 5), (Rgba{0x40, 0x20, 0x10, 0x80}));

  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 0.5f, 0);
  float depth = 0;
  // Read straight from GL, past the device, so the check sees what was actually written to the
  // depth buffer.
  glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_NEAR(depth, 0.5f, 1e-3f);
  // Starts at GL_TRUE so the expectation of GL_FALSE holds only if the query wrote the mask.
  GLboolean mask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  // GL depth clears obey the depth-write mask, so Clear has to enable writes itself; this checks
  // the device's own setting is put back.
  EXPECT_EQ(mask, GL_FALSE) << "back to the device's depth-write state (off)";
  EXPECT_EQ(Px(60, 60), RGB(0, 255, 0));

  // A clear reaches the viewport alone (rows 16 to 47 from the bottom), and leaves the scissor
  // test as it was.
  glViewport(0, 16, kSize, 32);
  // The viewport is set in GL directly, behind the device, to rows 16 to 47.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  // Restored before reading; glReadPixels does not depend on the viewport, but later clears would.
  glViewport(0, 0, kSize, kSize);
  // Row 5 and row 48 lie outside the 16..47 band and keep the green of the earlier full clear;
  // rows 20 and 47 are inside and turn red.
  EXPECT_EQ(Px(5, 5), RGB(0, 255, 0));
  EXPECT_EQ(Px(5, 20), RGB(255, 0, 0));
  EXPECT_EQ(Px(5, 47), RGB(255, 0, 0));
  EXPECT_EQ(Px(5, 48), RGB(0, 255, 0));
  EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
}

// A vertex colour of 0xFF102030 must arrive as r 0x10, g 0x20, b 0x30.
TEST_F(RenderPixels, VertexColourArrivesInItsChannels) {
  SelectDiffuse();
  DrawRect(0, 0, 64, 64, 0xFF102030);
  EXPECT_EQ(Px(32, 32), RGB(0x10, 0x20, 0x30));
}

// Runs one rectangle per case through stage 0 with different operations, all with the same vertex
// colour, so any change in the pixel comes from the operation and argument.
TEST_F(RenderPixels, StageOperationChoosesMaterialVertexOrFactorColour) {
  D3DMATERIAL8 material = {};
  material.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};  // 63, 127, 191 after truncation
  dev->SetMaterial(&material);
  // The factor 0xFFC08040 reads as r 0xC0, g 0x80, b 0x40 in the third case.
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFC08040);
  struct Case {
    DWORD op, arg1;
    Rgba expected;
    const char* why;
  } cases[] = {
      {D3DTOP_DISABLE, D3DTA_TEXTURE, RGB(63, 127, 191), "disabled: the material, not the vertex colour"},
      {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, RGB(0x10, 0x20, 0x30), "select diffuse: the vertex colour"},
      {D3DTOP_SELECTARG1, D3DTA_TFACTOR, RGB(0xC0, 0x80, 0x40), "select texture factor"},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, RGB(255, 255, 255), "select a missing texture: white"},
  };
  for (const auto& c : cases) {
    // Alpha is disabled in every case so only the colour path is under test.
    Stage(0, c.op, c.arg1, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
    DrawRect(0, 0, 64, 64, 0xFF102030);
    // The rectangle covers the whole target, so each case overwrites the one before and needs no
    // clear.
    EXPECT_EQ(Px(20, 40), c.expected) << c.why;
  }
}

TEST_F(RenderPixels, TextureModulatedByTheTextureFactor) {
  // Every texel is 0xFFC86432, that is (200, 100, 50) at full alpha.
  IDirect3DTexture8* tex = qortest::MakeTexture(dev, 4, 4, [](UINT, UINT) { return 0xFFC86432u; });
  ASSERT_NE(tex, nullptr);
  dev->SetTexture(0, tex);
  // Factor (128, 255, 64); the modulate below multiplies it channel by channel with the texel.
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF80FF40);
  Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
  // White vertex colour; neither argument of the stage reads it.
  DrawTexRect(0, 0, 64, 64, 0xFFFFFFFF);
  // (128 x 200, 255 x 100, 64 x 50) / 255
  EXPECT_TRUE(Near(Px(32, 32), RGB(100, 100, 13)));
  tex->Release();
}

TEST_F(RenderPixels, AddOperationsSaturate) {
  // Texels of 160 in each colour channel at full alpha, added to the colour in both halves of the
  // test.
  IDirect3DTexture8* tex = qortest::MakeTexture(dev, 4, 4, [](UINT, UINT) { return 0xFFA0A0A0u; });
  ASSERT_NE(tex, nullptr);

  // Stage 0 add: the white colour source plus the texture stays white.
  dev->SetTexture(0, tex);
  // White factor feeding only stage 0's alpha.
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  Stage(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
  // Left half only, so the second draw on the right half leaves this result in place.
  DrawTexRect(0, 0, 32, 64, 0xFF000000);
  EXPECT_EQ(Px(16, 32), RGB(255, 255, 255));

  // Stage 1 add on top of the vertex colour: (0x80, 0x40, 0x20) + 0xA0 each, clamped.
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, tex);
  SelectDiffuse();
  // 0x80 + 0xA0 = 288 clamps to 255, 0x40 + 0xA0 = 224 = 0xE0, 0x20 + 0xA0 = 192 = 0xC0; alpha is
  // 255 x 255 / 255, so the result is opaque.
  Stage(1, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE);
  DrawTexRect(32, 0, 64, 64, 0xFF804020);
  EXPECT_EQ(Px(48, 32), RGB(255, 0xE0, 0xC0));
  tex->Release();
}

// Stage 1 leaves the colour alone and only multiplies stage 0's alpha, first by a texture's alpha
// and then by the texture factor.
TEST_F(RenderPixels, StageOneMasksTheAlpha) {
  // Opaque on the left half, alpha 64 on the right; colour taken from stage 0.
  IDirect3DTexture8* mask =
      qortest::MakeTexture(dev, 64, 64, [](UINT x, UINT) { return x < 32 ? 0xFF000000u : 0x40000000u; });
  ASSERT_NE(mask, nullptr);
  // The mask goes on stage 1 while stage 0 selects the white vertex colour.
  dev->SetTexture(1, mask);
  SelectDiffuse();
  Stage(1, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE);
  // Top half only, rows 0 to 31, so the second part can draw the bottom half on its own.
  DrawTexRect(0, 0, 64, 32, 0xFFFFFFFF);
  // Opaque left half: the white is written unchanged, target alpha included, so Px can check all
  // four channels.
  EXPECT_EQ(Px(10, 16), RGB(255, 255, 255));
  // Relies on blending being on with source alpha and one minus source alpha, since the test never
  // sets it: 255 x 64 / 255 = 64 over black.
  EXPECT_TRUE(Near(Colour(50, 16), RGB(64, 64, 64))) << "white at alpha 64/255 over black";

  // Without a stage-1 texture, modulating by the texture factor scales the vertex alpha.
  dev->SetTexture(1, nullptr);
  // Factor alpha 0x40 = 64 with white colour; with no texture bound on stage 1, the stage reads
  // only this.
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40FFFFFF);
  Stage(1, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR);
  DrawTexRect(0, 32, 64, 64, 0xFFFFFFFF);
  // 255 x 64 / 255 = 64 again, now from the factor instead of the texture.
  EXPECT_TRUE(Near(Colour(10, 48), RGB(64, 64, 64)));
  mask->Release();
}

// Each case clears, sets the test, and draws green with the given alpha; the pixel is green where
// the fragment passes and black where it is discarded.
TEST_F(RenderPixels, AlphaTestDiscardsBelowTheReference) {
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);  // kept fragments show at full colour
  SelectDiffuse();
  struct Case {
    bool enabled;
    DWORD ref;
    DWORD alpha;
    bool drawn;
    const char* why;
  } cases[] = {
      {true, 0x80, 0x7F, false, "below the reference"},
      {true, 0x80, 0x81, true, "above the reference"},
      {true, 0x00, 0x00, true, "reference 0 discards nothing"},
      {false, 0xFF, 0x00, true, "disabled: the reference does not matter"},
      {true, 0x180, 0x7F, false, "only the low byte of the reference counts"},
  };
  for (const auto& c : cases) {
    // Cleared per case, since a green left by a passing case would hide a discard in the next one.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The bool converts to 0 or 1 for the DWORD state.
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.enabled);
    dev->SetRenderState(D3DRS_ALPHAREF, c.ref);
    // The case's alpha in the top byte over pure green, 0x00FF00.
    DrawRect(0, 0, 64, 64, (c.alpha << 24) | 0x00FF00);
    // 0x7F against 0x80 is dropped and 0x81 kept; alpha 0 against reference 0 is kept, so equality
    // passes; 0x180 acts as 0x80.
    EXPECT_EQ(Colour(32, 32), c.drawn ? RGB(0, 255, 0) : kBlack) << c.why;
  }
}

// Draws one half-transparent colour over a fixed background for each pair of factors, including
// pairs the device does not map.
TEST_F(RenderPixels, BlendFactorsIncludingTheFallBack) {
  SelectDiffuse();
  const D3DCOLOR background = 0xFF285078;  // (40, 80, 120)
  const D3DCOLOR source = 0x80C86400;      // (200, 100, 0), alpha 128
  struct Case {
    DWORD src, dst;
    Rgba expected;
    const char* why;
  } cases[] = {
      {D3DBLEND_ONE, D3DBLEND_ZERO, RGB(200, 100, 0), "source only"},
      {D3DBLEND_ONE, D3DBLEND_ONE, RGB(240, 180, 120), "sum"},
      {D3DBLEND_ZERO, D3DBLEND_ONE, RGB(40, 80, 120), "destination only"},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, RGB(120, 90, 60), "over: s a + d (1 - a), a = 128/255"},
      {3, 4, RGB(120, 90, 60), "factors outside the table fall back to source alpha, one minus source alpha"},
      {D3DBLEND_DESTALPHA, D3DBLEND_ZERO, RGB(200, 100, 0), "destination alpha 1"},
      {D3DBLEND_INVDESTALPHA, D3DBLEND_ONE, RGB(40, 80, 120), "one minus destination alpha 0"},
      {D3DBLEND_ZERO, D3DBLEND_SRCALPHA, RGB(20, 40, 60), "destination by source alpha"},
  };
  // Blending stays on from device creation, as nothing here enables it; each case clears to the
  // background first so results do not stack.
  for (const auto& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
    dev->SetRenderState(D3DRS_SRCBLEND, c.src);
    dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
    DrawRect(0, 0, 64, 64, source);
    // Colour ignores alpha, which the factors change. Over: 200 x 128/255 + 40 x 127/255 = 100.4 +
    // 19.9, about 120; blue is 0 + 120 x 0.498, about 60.
    EXPECT_TRUE(Near(Colour(32, 32), c.expected)) << c.why;
  }
}

// Draws a quad as a two-triangle strip in both windings, from memory and from an index buffer,
// under each cull mode, then checks how the mode maps to GL.
TEST_F(RenderPixels, CullModesKeepStripWindingForOddTriangles) {
  SelectDiffuse();
  // A quad as a strip of two triangles: top-left, top-right, bottom-left, bottom-right is
  // clockwise on screen for both (the second one reversed by the strip rule).
  const ScreenVertex clockwise[4] = {{8, 8, 0, 1, 0xFFFF0000}, {56, 8, 0, 1, 0xFFFF0000},
                                     {8, 56, 0, 1, 0xFFFF0000}, {56, 56, 0, 1, 0xFFFF0000}};
  // Swapping the second and third vertices reverses the winding of both strip triangles.
  const ScreenVertex counter[4] = {clockwise[0], clockwise[2], clockwise[1], clockwise[3]};
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  // Room for both quads: the clockwise one at vertex 0 and the counter-clockwise one at vertex 4.
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(clockwise) * 2, 0, qortest::kScreenVertexFVF, D3DPOOL_DEFAULT, &vb), S_OK);
  // 8 bytes hold the four 16-bit strip indices.
  ASSERT_EQ(dev->CreateIndexBuffer(8, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), S_OK);
  BYTE* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, clockwise, sizeof(clockwise));
  // The counter-clockwise quad starts right after the first four vertices, at byte
  // sizeof(clockwise).
  std::memcpy(data + sizeof(clockwise), counter, sizeof(counter));
  vb->Unlock();
  // One index list serves both quads; the base vertex given to SetIndices picks which one.
  const WORD strip[4] = {0, 1, 2, 3};
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, strip, sizeof(strip));
  ib->Unlock();

  struct Case {
    DWORD cull;
    bool clockwiseDrawn, counterDrawn;
    const char* why;
  } cases[] = {
      {D3DCULL_NONE, true, true, "no culling"},
      {D3DCULL_CW, false, true, "clockwise (front) faces removed"},
      {D3DCULL_CCW, true, false, "counter-clockwise faces removed; the odd triangle survives"},
  };
  dev->SetVertexShader(qortest::kScreenVertexFVF);
  for (const auto& c : cases) {
    dev->SetRenderState(D3DRS_CULLMODE, c.cull);
    // Path 0 draws from memory, path 1 through the buffers; both must cull alike.
    for (int path = 0; path < 2; ++path) {
      for (int winding = 0; winding < 2; ++winding) {
        // Cleared before each draw so a culled triangle leaves black.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        if (path == 0) {
          dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, winding == 0 ? clockwise : counter, sizeof(ScreenVertex));
        } else {
          dev->SetStreamSource(0, vb, sizeof(ScreenVertex));
          // Base vertex 4 shifts indices 0..3 onto the counter-clockwise quad.
          dev->SetIndices(ib, winding == 0 ? 0 : 4);
          // Minimum index 0, four vertices, start index 0, two triangles.
          dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 0, 2);
        }
        const bool drawn = winding == 0 ? c.clockwiseDrawn : c.counterDrawn;
        const Rgba expected = drawn ? RGB(255, 0, 0) : kBlack;
        const char* how = path == 0 ? "from memory" : "indexed";
        // (16, 16) lies in the first triangle and (48, 48) in the second, so each triangle of the
        // strip, including the one the strip rule reverses, is checked apart.
        EXPECT_EQ(Px(16, 16), expected) << c.why << ", first triangle, " << how << ", winding " << winding;
        EXPECT_EQ(Px(48, 48), expected) << c.why << ", second triangle, " << how << ", winding " << winding;
      }
    }
  }
  GLint face = 0;
  // Clockwise culling must become GL front-face culling.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  glGetIntegerv(GL_CULL_FACE_MODE, &face);
  EXPECT_EQ(face, GL_FRONT);
  DWORD value = 0;
  // The device reports the value it was given, not the GL face.
  dev->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, D3DCULL_CW);
  vb->Release();
  ib->Release();
}

// Untransformed position and diffuse colour, in the order the D3DFVF_XYZ | D3DFVF_DIFFUSE layout
// below uses.
struct ColorVertex {
  float x, y, z;
  D3DCOLOR color;
};

TEST_F(RenderPixels, GeometryBeforeTheNearPlaneIsClipped) {
  // With near 1 and far 10, a depth of 0.75 is outside the 0..1 range but would be inside
  // GL's -1..1 without the remap of z.
  D3DXMATRIX proj;
  // Quarter-turn field of view, aspect 1, near 1, far 10.
  D3DXMatrixPerspectiveFovLH(&proj, 3.14159265f / 2, 1.0f, 1.0f, 10.0f);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  SelectDiffuse();
  dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  struct Case {
    float z;
    bool drawn;
    const char* why;
  } cases[] = {{0.75f, false, "in front of the near plane"}, {2.0f, true, "between the planes"},
               {9.5f, true, "just before the far plane"}, {10.5f, false, "beyond the far plane"}};
  // Depth after projection is 10/9 x (z - 1) / z: 0.75 gives -0.37, 9.5 gives 0.994 and 10.5 gives
  // 1.005, so only the middle two lie in 0..1.
  for (const auto& c : cases) {
    // Cleared per case so a triangle drawn in one case cannot be seen in the next.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const float z = c.z;
    // Corners at plus or minus z scale with depth, so with this field of view the triangle lands
    // at the same screen place for every z and only the depth decides whether it is drawn.
    const ColorVertex tri[3] = {{-z, -z, z, 0xFF00FF00}, {0, z, z, 0xFF00FF00}, {z, -z, z, 0xFF00FF00}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ColorVertex));
    // (32, 36) lies inside the triangle whichever way rows are counted.
    EXPECT_EQ(Px(32, 36), c.drawn ? RGB(0, 255, 0) : kBlack) << c.why;
  }
}

// Position and a float normal, for D3DFVF_XYZ | D3DFVF_NORMAL.
struct NormalVertex {
  float x, y, z;
  float nx, ny, nz;
};
// Position and a 32-bit packed normal, for D3DFVF_NORMPACKED.
struct PackedVertex {
  float x, y, z;
  DWORD normal;
};

// Draws one triangle with a float normal, with two packed normals and with no normal, and requires
// the same pixel each time.
TEST_F(RenderPixels, FalloffColourIsTheSameWithFloatAndPackedNormals) {
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, 3.14159265f / 2, 1.0f, 1.0f, 10.0f);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  Stage(0, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
  // Side colour (0.2, 0.4, 0, 1), front minus side (0.5, -0.25, 1, 0).
  const float side[4] = {0.2f, 0.4f, 0.0f, 1.0f}, delta[4] = {0.5f, -0.25f, 1.0f, 0.0f};
  // Registers 15 and 16 take the side colour and the difference, one vector each.
  dev->SetVertexShaderConstant(15, side, 1);
  dev->SetVertexShaderConstant(16, delta, 1);

  // Every vertex sits on a circle of radius 3 at depth 4, so |n . p| = 4 / 5 everywhere for a
  // normal along z: colour = side + delta x 0.8 = (0.6, 0.2, 0.8).
  const float px[3] = {0.0f, -2.598076f, 2.598076f}, py[3] = {3.0f, -1.5f, -1.5f};
  // 0.6, 0.2 and 0.8 of 255.
  const Rgba expected = RGB(153, 51, 204);

  NormalVertex floats[3];
  // Normal (0, 0, 1) at every vertex.
  for (int i = 0; i < 3; ++i) floats[i] = {px[i], py[i], 4.0f, 0.0f, 0.0f, 1.0f};
  dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, floats, sizeof(NormalVertex));
  // Kept as the reference: the packed and normal-less draws must match it exactly, not just within
  // the tolerance.
  const Rgba withFloats = Px(32, 32);
  EXPECT_TRUE(Near(withFloats, expected));

  // z = +511 in bits 22-31 and z = -511 (two's complement 0x201): both unpack to a unit z.
  for (DWORD packed : {0x7FC00000u, 0x80400000u}) {
    // Cleared so a draw that produced nothing cannot pass on the float draw's pixel.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    PackedVertex vertices[3];
    for (int i = 0; i < 3; ++i) vertices[i] = {px[i], py[i], 4.0f, packed};
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMPACKED);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(PackedVertex));
    // On failure the packed value is printed in hex.
    EXPECT_EQ(Px(32, 32), withFloats) << std::hex << packed;
  }

  // No normal at all under the falloff effect: the default normal (0, 0, 1).
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  float positions[3][3];
  for (int i = 0; i < 3; ++i) {
    positions[i][0] = px[i];
    positions[i][1] = py[i];
    positions[i][2] = 4.0f;
  }
  dev->SetVertexShader(kFalloffShaderBit | D3DFVF_XYZ);
  // Stride of three floats, 12 bytes, matching the position-only layout.
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, positions, sizeof(positions[0]));
  EXPECT_EQ(Px(32, 32), withFloats);
}

// Position, normal and one pair of texture coordinates, for D3DFVF_XYZ | D3DFVF_NORMAL |
// D3DFVF_TEX1.
struct EnvVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

// With register 48 written, texture coordinates come from the normal; without it, from the vertex;
// pre-transformed vertices always keep their own.
TEST_F(RenderPixels, EnvironmentMapLooksUpTheViewSpaceNormal) {
  // Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
  IDirect3DTexture8* tex = qortest::MakeTexture(dev, 4, 4, [](UINT x, UINT y) {
    // Rows y < 2 are the top quadrants, so texels are red or green above and blue or white below.
    return y < 2 ? (x < 2 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 2 ? 0xFF0000FFu : 0xFFFFFFFFu);
  });
  ASSERT_NE(tex, nullptr);
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, 3.14159265f / 2, 1.0f, 1.0f, 10.0f);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  // Stage 0 shows the texture alone, so the pixel names the quadrant sampled.
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
  const float one[4] = {0, 0, 1, 0.5f};
  struct Case {
    float nx, ny;
    bool envMap;
    Rgba expected;
    const char* why;
  } cases[] = {
      {-0.5f, -0.5f, true, RGB(255, 0, 0), "normal (-0.5, -0.5): (0.25, 0.25)"},
      {0.5f, -0.5f, true, RGB(0, 255, 0), "normal (0.5, -0.5): (0.75, 0.25)"},
      {-0.5f, 0.5f, true, RGB(0, 0, 255), "normal (-0.5, 0.5): (0.25, 0.75)"},
      {-0.5f, -0.5f, false, RGB(255, 255, 255), "without register 48 the vertex coordinates (0.75, 0.75) apply"},
  };
  for (const auto& c : cases) {
    dev->SetTexture(0, tex);  // after the shader selection, as materials do
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    // The last case writes nothing here yet expects vertex coordinates, so the writes of earlier
    // cases must not carry past this iteration's shader and texture selection.
    if (c.envMap) dev->SetVertexShaderConstant(48, one, 1);
    // Makes the normal unit length: 1 - 0.25 - 0.25 = 0.5, so nz is about 0.707.
    const float nz = std::sqrt(1.0f - c.nx * c.nx - c.ny * c.ny);
    // The vertex coordinates (0.75, 0.75) point at the white quadrant, which no environment case
    // expects, so a case that ignores the normal shows up.
    const EnvVertex tri[3] = {{-2, -2, 2, c.nx, c.ny, nz, 0.75f, 0.75f},
                              {0, 2, 2, c.nx, c.ny, nz, 0.75f, 0.75f},
                              {2, -2, 2, c.nx, c.ny, nz, 0.75f, 0.75f}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(EnvVertex));
    EXPECT_EQ(Px(32, 36), c.expected) << c.why;
  }

  // Pre-transformed vertices keep their own coordinates even with register 48 written.
  dev->SetVertexShader(qortest::kScreenTexVertexFVF);
  dev->SetVertexShaderConstant(48, one, 1);
  ScreenTexVertex quad[6];
  qortest::ScreenTexRect(quad, 0, 0, 64, 64, 0xFFFFFFFF);
  // (0.25, 0.25) is in the red top-left quadrant; the normal-based lookup does not apply to this
  // format.
  for (auto& v : quad) v.u = v.v = 0.25f;
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(ScreenTexVertex));
  EXPECT_EQ(Px(40, 10), RGB(255, 0, 0));
  tex->Release();
}

// Counts lit pixels in wireframe, then checks that solid fill covers the inside again.
TEST_F(RenderPixels, WireframeFillDrawsOnlyEdges) {
  SelectDiffuse();
  dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  DrawRect(8, 8, 56, 56, 0xFFFFFFFF);
  // Four bytes per pixel; the loop below tests the first byte of each, the red channel.
  const std::vector<uint8_t> pixels = h.gl().ReadAll();
  int lit = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] != 0;
  // A 48-pixel square's outline is about 4 x 48 pixels and its diagonal about 48 more, near 240; a
  // filled square would light 48 x 48 = 2304, far above either bound.
  EXPECT_GT(lit, 48 * 3) << "the outline and the diagonal are drawn";
  EXPECT_LT(lit, 48 * 7) << "the inside is not";
  // (40, 20) is off all four edges and off both possible diagonals, x = y and x + y = 64.
  EXPECT_EQ(Px(40, 20), kBlack);

  // Solid fill over the same target: the inside point must now be lit.
  dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  DrawRect(8, 8, 56, 56, 0xFFFFFFFF);
  EXPECT_EQ(Px(40, 20), RGB(255, 255, 255));
}

// Rewrites a vertex buffer, an index buffer and a texture after drawing from each, and requires
// the next draw to use the new contents.
TEST_F(RenderPixels, LockAndUnlockChangeWhatIsDrawn) {
  SelectDiffuse();
  IDirect3DVertexBuffer8* vb = nullptr;
  // Six pre-transformed vertices, one quad as two triangles.
  ASSERT_EQ(dev->CreateVertexBuffer(6 * sizeof(ScreenVertex), 0, qortest::kScreenVertexFVF, D3DPOOL_DEFAULT, &vb), S_OK);
  ScreenVertex quad[6];
  BYTE* data = nullptr;
  qortest::ScreenRect(quad, 0, 0, 64, 64, 0xFFFF0000);
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, quad, sizeof(quad));
  vb->Unlock();
  dev->SetVertexShader(qortest::kScreenVertexFVF);
  dev->SetStreamSource(0, vb, sizeof(ScreenVertex));
  // Start vertex 0, two triangles from the stream.
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
  EXPECT_EQ(Px(32, 32), RGB(255, 0, 0));

  qortest::ScreenRect(quad, 0, 0, 64, 64, 0xFF0000FF);
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, quad, sizeof(quad));
  vb->Unlock();
  // Same stream binding, no SetStreamSource again: the device must read the relocked contents.
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
  EXPECT_EQ(Px(32, 32), RGB(0, 0, 255)) << "vertex buffer changed";

  // Index buffer: first the left half, then the right half of a 2 x 1 grid of quads.
  const ScreenVertex grid[6] = {{0, 0, 0, 1, 0xFF00FF00},  {32, 0, 0, 1, 0xFF00FF00},  {64, 0, 0, 1, 0xFF00FF00},
                                {0, 64, 0, 1, 0xFF00FF00}, {32, 64, 0, 1, 0xFF00FF00}, {64, 64, 0, 1, 0xFF00FF00}};
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, grid, sizeof(grid));
  vb->Unlock();
  IDirect3DIndexBuffer8* ib = nullptr;
  // 12 bytes hold six 16-bit indices.
  ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), S_OK);
  // left covers columns 0 to 32 through vertices 0, 1, 4 and 3; right covers 32 to 64 through 1,
  // 2, 5 and 4.
  const WORD left[6] = {0, 1, 4, 0, 4, 3}, right[6] = {1, 2, 5, 1, 5, 4};
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, left, sizeof(left));
  ib->Unlock();
  dev->SetIndices(ib, 0);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2);
  EXPECT_EQ(Px(16, 32), RGB(0, 255, 0));
  EXPECT_EQ(Px(48, 32), kBlack);
  // Relocked with no new SetIndices, so the device must pick up the changed indices itself.
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, right, sizeof(right));
  ib->Unlock();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2);
  EXPECT_EQ(Px(16, 32), kBlack) << "index buffer changed";
  EXPECT_EQ(Px(48, 32), RGB(0, 255, 0));

  // Texture: the same GL texture gets the new pixels.
  IDirect3DTexture8* tex = qortest::MakeTexture(dev, 2, 2, [](UINT, UINT) { return 0xFFFF0000u; });
  ASSERT_NE(tex, nullptr);
  // The GL name is kept to check that unlocking reuses the same texture object.
  const GLuint name = tex->m_glTexture;
  dev->SetTexture(0, tex);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
  DrawTexRect(0, 0, 64, 64, 0xFFFFFFFF);
  EXPECT_EQ(Px(32, 32), RGB(255, 0, 0));
  D3DLOCKED_RECT locked;
  ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), S_OK);
  // 2 texels x 4 bytes per row.
  EXPECT_EQ(locked.Pitch, 8);
  for (int i = 0; i < 4; ++i) {
    // The pitch equals the row width, so four consecutive texels cover both rows of the 2 x 2
    // image; these bytes draw as opaque blue below.
    BYTE* p = static_cast<BYTE*>(locked.pBits) + 4 * i;
    p[0] = 0; p[1] = 0; p[2] = 255; p[3] = 255;
  }
  tex->UnlockRect(0);
  EXPECT_EQ(tex->m_glTexture, name) << "the image is replaced, not the texture";
  DrawTexRect(0, 0, 64, 64, 0xFFFFFFFF);
  EXPECT_EQ(Px(32, 32), RGB(0, 0, 255));
  tex->Release();
  ib->Release();
  vb->Release();
}

// Draws the right quad through lists, a strip and a fan with minimum index 10 and base vertex 4,
// then through quad lists.
TEST_F(RenderPixels, IndexedDrawsHonourMinimumIndexAndBaseVertex) {
  SelectDiffuse();
  // Vertices 0-3: a red quad on the left; 4-7: a green quad on the right (corners clockwise).
  const ScreenVertex vertices[8] = {
      {0, 0, 0, 1, 0xFFFF0000},  {32, 0, 0, 1, 0xFFFF0000},  {32, 64, 0, 1, 0xFFFF0000}, {0, 64, 0, 1, 0xFFFF0000},
      {32, 0, 0, 1, 0xFF00FF00}, {64, 0, 0, 1, 0xFF00FF00}, {64, 64, 0, 1, 0xFF00FF00}, {32, 64, 0, 1, 0xFF00FF00}};
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(vertices), 0, qortest::kScreenVertexFVF, D3DPOOL_DEFAULT, &vb), S_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), S_OK);
  BYTE* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, vertices, sizeof(vertices));
  // Lists, a strip and a fan over the right quad's corners (10..13 = vertices 4..7 with
  // minimum 10 and base vertex 4), and a list from index 0 with base vertex 4.
  const WORD indices[] = {9, 9, 10, 11, 12, 10, 12, 13, 10, 11, 13, 12, 10, 11, 12, 13, 0, 1, 2, 0, 2, 3};
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  dev->SetVertexShader(qortest::kScreenVertexFVF);
  dev->SetStreamSource(0, vb, sizeof(ScreenVertex));
  // Base vertex 4 for every indexed case below.
  dev->SetIndices(ib, 4);
  struct Case {
    D3DPRIMITIVETYPE type;
    UINT minIndex, startIndex;
    const char* why;
  } cases[] = {{D3DPT_TRIANGLELIST, 10, 2, "list"},
               {D3DPT_TRIANGLESTRIP, 10, 8, "strip"},
               {D3DPT_TRIANGLEFAN, 10, 12, "fan"},
               {D3DPT_TRIANGLELIST, 0, 16, "list needing no rewrite"}};
  for (const auto& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Each case expects exactly one counted draw, so BeginScene must restart m_frameDrawCalls.
    dev->BeginScene();
    // Minimum index, four vertices, the case's start index, two triangles.
    dev->DrawIndexedPrimitive(c.type, c.minIndex, 4, c.startIndex, 2);
    EXPECT_EQ(dev->m_frameDrawCalls, 1) << c.why;
    // Both triangles are checked: (48, 20) and (48, 50) lie on opposite sides of the quad's
    // diagonal.
    EXPECT_EQ(Px(48, 20), RGB(0, 255, 0)) << c.why;
    EXPECT_EQ(Px(48, 50), RGB(0, 255, 0)) << c.why;
    // The red quad, vertices 0 to 3, must not be reached.
    EXPECT_EQ(Px(16, 32), kBlack) << c.why;
  }

  // Quad lists from memory and from the stream.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // Start vertex 4, one quad: only the green vertices 4 to 7.
  dev->DrawPrimitive(D3DPT_QUADLIST, 4, 1);
  EXPECT_EQ(Px(48, 10), RGB(0, 255, 0));
  EXPECT_EQ(Px(40, 60), RGB(0, 255, 0)) << "both triangles of the quad";
  EXPECT_EQ(Px(16, 32), kBlack);
  // Two quads from memory over the previous result, no clear: both halves now filled.
  dev->DrawPrimitiveUP(D3DPT_QUADLIST, 2, vertices, sizeof(ScreenVertex));
  EXPECT_EQ(Px(16, 32), RGB(255, 0, 0));
  EXPECT_EQ(Px(48, 32), RGB(0, 255, 0));
  vb->Release();
  ib->Release();
}

// Refused draws draw nothing and say why, once per cause and buffer (once per cause for
// vertices from memory), so content drawn every frame names its fault once.
TEST_F(RenderPixels, DrawsReachingOutsideTheirBuffersAreRefusedAndSaid) {
  SelectDiffuse();
  ScreenVertex quad[6];
  qortest::ScreenRect(quad, 0, 0, 64, 64, 0xFFFF0000);
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  // 6 vertices of 20 bytes, the 120 bytes named in the messages.
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(quad), 0, qortest::kScreenVertexFVF, D3DPOOL_DEFAULT, &vb), S_OK);
  // 12 bytes, six 16-bit indices.
  ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), S_OK);
  BYTE* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, quad, sizeof(quad));
  const WORD indices[6] = {0, 1, 2, 3, 4, 5};
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  dev->SetVertexShader(qortest::kScreenVertexFVF);
  dev->SetStreamSource(0, vb, sizeof(ScreenVertex));

  struct Case {
    std::function<void()> draw;
    bool drawn;
    const char* said;  // the whole line, or "" when nothing is said
    const char* why;
  } cases[] = {
      {[&] { dev->SetIndices(ib, 0); dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2); }, true, "", "in range"},
      {[&] { dev->SetIndices(ib, 1); dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2); }, false,
       "[Draw] DrawIndexedPrimitive refused: index 5 (base vertex 1, minimum index 0) names vertex 6 of a vertex "
       "buffer of 6; nothing drawn\n",
       "base vertex pushes index 5 past the sixth vertex"},
      {[&] { dev->SetIndices(ib, 0); dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 3, 2); }, false,
       "[Draw] DrawIndexedPrimitive refused: indices 3 to 8 reach past the end of an index buffer of 6 indices; "
       "nothing drawn\n",
       "start index + 6 indices past the index buffer"},
      {[&] { dev->SetIndices(ib, 0); dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 6, 0, 2); }, false,
       "[Draw] DrawIndexedPrimitive refused: index 0 lies below the minimum index 1; nothing drawn\n",
       "an index below the minimum"},
      {[&] { dev->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2); }, false,
       "[Draw] DrawPrimitive refused: vertices 1 to 6 reach past the end of a vertex buffer of 120 bytes (6 vertices "
       "of 20 bytes); nothing drawn\n",
       "start vertex + 6 vertices past the buffer"},
      {[&] { dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2); }, true, "", "in range from the stream"},
      {[&] { dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 5, 2, indices, D3DFMT_INDEX16, quad, sizeof(ScreenVertex)); },
       false,
       "[Draw] DrawIndexedPrimitiveUP refused: index 5 (minimum index 0) names vertex 5 of the 5 given; nothing "
       "drawn\n",
       "index 5 with 5 vertices from memory"},
      {[&] { dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 2, indices, D3DFMT_INDEX16, quad, sizeof(ScreenVertex)); },
       true, "", "in range from memory"},
      {[&] { dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, 12); }, false,
       "[Draw] DrawPrimitiveUP refused: a stride of 12 bytes is shorter than the 20 bytes of vertex format 0x44; "
       "nothing drawn\n",
       "a stride shorter than the format"},
      {[&] { dev->SetStreamSource(0, vb, 16); dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
             // The stride is put back so the cases after this one read 20-byte vertices.
             dev->SetStreamSource(0, vb, sizeof(ScreenVertex)); }, false,
       "[Draw] DrawPrimitive refused: a stride of 16 bytes is shorter than the 20 bytes of vertex format 0x44; "
       "nothing drawn\n",
       "a stream stride shorter than the format"},
      {[&] { dev->DrawPrimitiveUP(D3DPT_LINELIST, 3, quad, sizeof(ScreenVertex)); }, false, "", "lines are not drawn"},
  };
  // Round 1 repeats every case on the same buffers and expects nothing said, since each cause was
  // said in round 0.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      dev->BeginScene();
      // Collects only what is said during this case's draw.
      diag::Capture capture;
      c.draw();
      EXPECT_EQ(dev->m_frameDrawCalls, c.drawn ? 1 : 0) << c.why;
      EXPECT_EQ(Px(40, 40), c.drawn ? RGB(255, 0, 0) : kBlack) << c.why;
      // Empty when nothing is said, even in round 0, as for the in-range and line-list cases.
      EXPECT_EQ(capture.error(), round == 0 ? c.said : "") << c.why << (round ? ", said once" : "");
    }
  }

  // A cause is said again for another buffer, and names the material being drawn.
  IDirect3DVertexBuffer8* other = nullptr;
  // A second buffer, never filled: the draw is refused before its contents matter, and the cause
  // is new for this buffer.
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(quad), 0, qortest::kScreenVertexFVF, D3DPOOL_DEFAULT, &other), S_OK);
  dev->SetStreamSource(0, other, sizeof(ScreenVertex));
  // The material name is spliced into the message after "DrawPrimitive".
  dev->m_dbgMatName = "NavType";
  diag::Capture capture;
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2);
  EXPECT_EQ(capture.error(),
            "[Draw] DrawPrimitive with material NavType refused: vertices 1 to 6 reach past the end of a vertex buffer "
            "of 120 bytes (6 vertices of 20 bytes); nothing drawn\n");
  dev->m_dbgMatName = "(none)";
  // The stream is unbound before its buffer is released.
  dev->SetStreamSource(0, nullptr, 0);
  other->Release();
  vb->Release();
  ib->Release();
}

// Sets one render state per case and reads the GL state straight back, then reads states back
// through the device.
TEST_F(RenderPixels, RenderStatesReachGL) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
    GLenum query;
    GLint expected;
    const char* why;
  } cases[] = {
      {D3DRS_ZFUNC, 4, GL_DEPTH_FUNC, GL_LEQUAL, "4 gives LEQUAL"},
      {D3DRS_ZFUNC, 2, GL_DEPTH_FUNC, GL_LESS, "2 gives LESS"},
      {D3DRS_ZFUNC, 8, GL_DEPTH_FUNC, GL_ALWAYS, "8 gives ALWAYS"},
      {D3DRS_SRCBLEND, 3, GL_BLEND_SRC_RGB, GL_SRC_ALPHA, "source factor outside the table"},
      {D3DRS_DESTBLEND, 9, GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA, "destination factor outside the table"},
      {D3DRS_CULLMODE, 3, GL_CULL_FACE_MODE, GL_BACK, "3 culls back faces"},
      {D3DRS_CULLMODE, 1, GL_CULL_FACE, GL_FALSE, "1 disables culling"},
      {D3DRS_ZENABLE, 1, GL_DEPTH_TEST, GL_TRUE, "depth test on"},
      {D3DRS_ZWRITEENABLE, 1, GL_DEPTH_WRITEMASK, GL_TRUE, "depth write on"},
      {D3DRS_ALPHABLENDENABLE, 0, GL_BLEND, GL_FALSE, "blending off"},
      {D3DRS_FILLMODE, 2, GL_POLYGON_MODE, GL_LINE, "wireframe"},
      {D3DRS_FILLMODE, 1, GL_POLYGON_MODE, GL_FILL, "any other fill mode is solid"},
  };
  for (const auto& c : cases) {
    dev->SetRenderState(c.state, c.value);
    // Two slots because GL_POLYGON_MODE returns two values; both start at -1 so a query that
    // writes nothing fails.
    GLint value[2] = {-1, -1};
    glGetIntegerv(c.query, value);
    // Only the first value is compared.
    EXPECT_EQ(value[0], c.expected) << c.why;
  }

  struct Readback {
    D3DRENDERSTATETYPE state;
    DWORD set, expected;
  } readbacks[] = {{D3DRS_CULLMODE, 2, 2}, {D3DRS_SRCBLEND, 7, 7}, {D3DRS_TEXTUREFACTOR, 0x12345678, 0x12345678},
                   {D3DRS_ZENABLE, 5, 1}, {D3DRS_LIGHTING, 1, 1}, {D3DRS_ALPHAREF, 0x80, 0},
                   {D3DRS_ALPHATESTENABLE, 1, 0}, {D3DRS_FOGENABLE, 1, 0}};
  for (const auto& r : readbacks) {
    dev->SetRenderState(r.state, r.set);
    // 99 sentinel: a read that writes nothing fails every expectation.
    DWORD value = 99;
    dev->GetRenderState(r.state, &value);
    EXPECT_EQ(value, r.expected) << "state " << r.state;
  }
}

// Filter and address states belong to the stage: a draw gives them to the texture it samples,
// whichever texture was bound or drawn when they were set. A 2 x 2 texture, red left and green
// right, is drawn over 32 pixels with u running from 0 to 2, so pixel column x samples
// u = (x + 0.5) / 16: point sampling shows texel 0 for x < 8 and texel 1 for 8 <= x < 16, and
// then texel 0 again when wrapping or texel 1 when clamped; linear filtering blends the two
// around x = 8 (u = 0.53: 56 % green) and, wrapping, shows mostly red at x = 20 (u = 1.28).
TEST_F(RenderPixels, StageFilterAndAddressStatesApplyToTheTextureTheStageDraws) {
  // Texel column 0 red, column 1 green, in both rows.
  auto columns = [](UINT x, UINT) { return x == 0 ? 0xFFFF0000u : 0xFF00FF00u; };
  IDirect3DTexture8* first = qortest::MakeTexture(dev, 2, 2, columns);
  // Same image as first, so only sampler state can make their draws differ.
  IDirect3DTexture8* second = qortest::MakeTexture(dev, 2, 2, columns);
  ASSERT_TRUE(first && second);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  auto draw = [&](IDirect3DTexture8* texture, float y) {
    ScreenTexVertex v[6];
    qortest::ScreenTexRect(v, 0, y, 32, y + 8, 0xFFFFFFFF);
    // u runs 0 to 2 across the 32 columns, crossing the texture twice.
    for (ScreenTexVertex& corner : v) corner.u *= 2;
    dev->SetTexture(0, texture);
    dev->SetVertexShader(qortest::kScreenTexVertexFVF);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenTexVertex));
  };
  auto linearAndWrapped = [&](int y) {
    const Rgba blend = Colour(8, y), wrapped = Colour(20, y);
    // At x = 8 both red and green lie mid-range; at x = 20 red dominates and green stays low.
    return blend.r > 60 && blend.r < 200 && blend.g > 60 && blend.g < 200 && wrapped.r > 200 && wrapped.g < 40;
  };

  draw(first, 0);
  EXPECT_TRUE(linearAndWrapped(4)) << "the defaults: linear, wrap; " << qortest::ToString(Colour(8, 4));

  // Set while `first` is bound on unit 0 (its draw left it there), then `second` is drawn.
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  GLint filter = 0;
  // Bound directly in GL only to read first's filter; the next draw binds its texture again
  // through SetTexture.
  glBindTexture(GL_TEXTURE_2D, first->m_glTexture);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR) << "setting the states does not reach the texture drawn before";
  draw(second, 8);
  // Columns 16 and up have u above 1, clamped to the green texel; below 8 is red.
  for (int x : {1, 6, 9, 14, 17, 22, 25, 30}) {
    EXPECT_EQ(Colour(x, 12), x < 8 ? RGB(255, 0, 0) : RGB(0, 255, 0)) << "point-sampled and clamped at x = " << x;
  }
  // The states hold for the next draw as well, whichever texture it samples.
  draw(first, 16);
  // u = 1.28 at x = 20 is clamped to green for first too, though the states were set while it was
  // bound before this draw.
  EXPECT_EQ(Colour(20, 20), RGB(0, 255, 0)) << "clamped";
  EXPECT_EQ(Colour(9, 20), RGB(0, 255, 0)) << "point-sampled";

  // Linear and wrap set again apply to the texture drawn next.
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  draw(second, 24);
  draw(first, 32);
  for (int y : {28, 36}) {
    EXPECT_TRUE(linearAndWrapped(y)) << "row " << y << ": " << qortest::ToString(Colour(8, y));
    // Exact equality with the first row shows the restored states match the defaults.
    EXPECT_EQ(Colour(8, y), Colour(8, 4)) << "row " << y;
    EXPECT_EQ(Colour(20, y), Colour(20, 4)) << "row " << y;
  }
  first->Release();
  second->Release();
}

// After the GL context is re-created (a change of multisampling), the device's render states
// reach the new context without content setting them again: the scene draws the same pixels.
TEST_F(RenderPixels, ARebuiltContextDrawsWithTheStatesTheDeviceHolds) {
  SelectDiffuse();
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  dev->SetRenderState(D3DRS_ZENABLE, 1);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  // Pre-transformed vertices all lie at depth 0: with "less", a second layer at the same depth
  // fails the test wherever the first one wrote.
  // Culling clockwise triangles keeps the counter-clockwise rectangles alone.
  auto counterRect = [&](float x0, float y0, float x1, float y1, D3DCOLOR color) {
    ScreenVertex v[6];
    qortest::ScreenRect(v, x0, y0, x1, y1, color);
    // Swapping the second and third vertex of each triangle reverses their winding, so the
    // clockwise cull keeps them.
    std::swap(v[1], v[2]);
    std::swap(v[4], v[5]);
    dev->SetVertexShader(qortest::kScreenVertexFVF);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex));
  };
  auto scene = [&] {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
    counterRect(0, 0, 40, 40, 0xFF004000);   // written first: depth 0 over the left part
    counterRect(24, 0, 64, 40, 0x80300000);  // added where the depth test lets it through
    DrawRect(0, 48, 64, 64, 0xFF000060);     // clockwise: culled
    counterRect(0, 48, 64, 64, 0xFF000060);
  };
  // With factors one and one, each colour is added: clear 32 plus green 0x40 = 96, red 0x30 = 48
  // gives 80, blue 0x60 = 96 gives 128.
  scene();
  // Sums by hand: the clear (32, 32, 32) plus each colour added with factors one and one.
  EXPECT_EQ(Colour(10, 10), RGB(32, 96, 32)) << "the first layer";
  EXPECT_EQ(Colour(30, 10), RGB(32, 96, 32)) << "the second layer fails the depth test there";
  EXPECT_EQ(Colour(50, 10), RGB(80, 32, 32)) << "the second layer alone";
  EXPECT_EQ(Colour(10, 56), RGB(32, 32, 128)) << "the clockwise rectangle culled, the other one added";
  // Snapshot before the rebuild, compared pixel by pixel afterwards.
  const std::vector<uint8_t> before = h.gl().ReadAll();

  // Re-creates the GL context; the device states set at the top are not set again.
  ASSERT_TRUE(h.RebuildContext()) << h.error();
  // Clears to black first; scene() clears again to the same grey, so only the scene decides the
  // pixels.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  scene();
  const std::vector<uint8_t> after = h.gl().ReadAll();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); i += 4) {
    // Byte offset to pixel index, then to column and row, for the failure message.
    const int x = static_cast<int>(i / 4) % kSize, y = static_cast<int>(i / 4) / kSize;
    // Three bytes per pixel: r, g and b only, alpha not compared.
    ASSERT_TRUE(std::equal(&after[i], &after[i] + 3, &before[i])) << "pixel (" << x << ", " << y << ")";
  }
}

}  // namespace
