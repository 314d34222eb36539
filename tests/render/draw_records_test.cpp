/*
 * Checks the records the device keeps for triangle-list draws while its inspector is enabled, and
 * the hover lookup over them. Each record holds the material name, the texture names and sizes,
 * the scene node, the colour choice and a screen rectangle. InspectorHitTest picks the record
 * under a point and writes its text. The fixture opens a 64x64 harness device, turns the inspector
 * on, selects screen-space vertices and begins a scene, so every test starts with no records.
 * BeginScene clears the records and the frame's draw count, and later steps rely on that.
 */
#include "support/device_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class DrawRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed Open ends the test here, with the harness error in the message, before dev is ever
    // used.
    ASSERT_TRUE(h.Open(64, 64)) << h.error();
    dev = h.dev();
    dev->m_inspectorEnabled = true;
    dev->SetVertexShader(qortest::kScreenVertexFVF);
    dev->BeginScene();
  }
  void Rect(float x0, float y0, float x1, float y1) {
    // Six vertices form two triangles that cover x0..x1 by y0..y1 in window pixels, all white
    // (0xFFFFFFFF).
    qortest::ScreenVertex v[6];
    qortest::ScreenRect(v, x0, y0, x1, y1, 0xFFFFFFFF);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(v[0]));
  }

  qortest::DeviceHarness h;
  IDirect3DDevice8* dev = nullptr;
};

TEST_F(DrawRecords, RecordsCarryMaterialTexturesNodeAndScreenRectangle) {
  IDirect3DTexture8* tex = qortest::MakeTexture(dev, 4, 2, [](UINT, UINT) { return 0xFFFFFFFFu; });
  IDirect3DTexture8* mask = qortest::MakeTexture(dev, 2, 2, [](UINT, UINT) { return 0xFFFFFFFFu; });
  ASSERT_TRUE(tex && mask);
  // These source names are what the record and the hover text must reproduce.
  std::strcpy(tex->m_srcName, "Q:\\Skins\\a.png");
  std::memset(mask->m_srcName, 'm', 127);  // the longest name a texture keeps
  // The node is compared only by address: the record keeps the pointer given through
  // m_inspectorCurrentNode.
  int node = 0;
  dev->m_dbgMatName = "GameHilite";
  dev->m_inspectorCurrentNode = &node;
  dev->SetTexture(0, tex);
  dev->SetTexture(1, mask);
  Rect(10, 20, 30, 50);

  ASSERT_EQ(dev->m_drawRecordCount, 1);
  const IDirect3DDevice8::DrawRecord& r = dev->m_drawRecords[0];
  EXPECT_STREQ(r.matName, "GameHilite");
  EXPECT_STREQ(r.tex0Name, "Q:\\Skins\\a.png");
  EXPECT_EQ(r.tex0W, 4u);
  EXPECT_EQ(r.tex0H, 2u);
  // All 127 characters come through, so the record's name buffer holds the texture's longest name
  // whole.
  EXPECT_EQ(std::string(r.tex1Name), std::string(127, 'm'));
  EXPECT_EQ(r.sceneNode, &node);
  // Screen bounds are the minimum and maximum of the vertices: 10..30 by 20..50.
  EXPECT_EQ(r.screenMinX, 10.0f);
  EXPECT_EQ(r.screenMinY, 20.0f);
  EXPECT_EQ(r.screenMaxX, 30.0f);
  EXPECT_EQ(r.screenMaxY, 50.0f);

  // The point (10, 50) lies on the left and bottom edges, so edges count as inside. The text joins
  // the material, Tex0 with its 4x2 size, and Tex1, which is printed without a size.
  EXPECT_EQ(dev->InspectorHitTest(10, 50), 0) << "bounds included";
  EXPECT_EQ(std::string(dev->m_inspectorText),
            "Material: GameHilite | Tex0: Q:\\Skins\\a.png (4x2) | Tex1: " + std::string(127, 'm'));
  // x = 31 is one past maxX 30. A miss returns -1 and empties the text.
  EXPECT_EQ(dev->InspectorHitTest(31, 30), -1);
  EXPECT_STREQ(dev->m_inspectorText, "");

  // The colour it was drawn with: a recipe's texture factor on its own, or the texture times
  // the vertex colours, with the factor and material colour as they stood.
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xC0FFF0B0);
  // These draws become records 1 and 2 in the same scene. The texture bound above stays on stage 0
  // for both.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  Rect(0, 0, 8, 8);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  Rect(0, 0, 8, 8);
  ASSERT_EQ(dev->m_drawRecordCount, 3);
  EXPECT_EQ(dev->m_drawRecords[1].colorSource, 2) << "the texture factor";
  EXPECT_EQ(dev->m_drawRecords[1].fragColorOp, 0) << "no texture";
  EXPECT_EQ(dev->m_drawRecords[1].texFactor, 0xC0FFF0B0u);
  EXPECT_EQ(dev->m_drawRecords[2].colorSource, 1) << "the vertex colours";
  EXPECT_EQ(dev->m_drawRecords[2].fragColorOp, 2) << "times the texture";
  tex->Release();
  mask->Release();
}

TEST_F(DrawRecords, HoverPicksTheLatestRecordAndSkipsSliversUnderFourPixels) {
  // Record 0 gets the device's default material name. m_dbgMatName is cleared only after this
  // draw.
  Rect(0, 0, 40, 40);
  dev->m_dbgMatName = nullptr;
  // Record 1 (20..60) overlaps record 0 (0..40) over 20..40.
  Rect(20, 20, 60, 60);
  Rect(10, 10, 12, 40);  // narrower than 4 pixels: never hit
  ASSERT_EQ(dev->m_drawRecordCount, 3);
  // (30,30) lies in records 0 and 1, and the later one, 1, wins. (5,5) lies only in 0. (11,30)
  // lies in 0 and in the 2-pixel sliver 2, which is skipped, so 0 wins. (62,2) lies in none. A
  // null m_dbgMatName also prints as (none). With no stage-1 texture, the text ends after Tex0.
  struct Case {
    int x, y, expected;
    const char* text;
  } cases[] = {
      {30, 30, 1, "Material: (none) | Tex0: (none) (0x0)"},
      {5, 5, 0, "Material: (none) | Tex0: (none) (0x0)"},
      {11, 30, 0, "Material: (none) | Tex0: (none) (0x0)"},
      {62, 2, -1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dev->InspectorHitTest(c.x, c.y), c.expected) << c.x << "," << c.y;
    EXPECT_STREQ(dev->m_inspectorText, c.text);
  }
  EXPECT_STREQ(dev->m_drawRecords[0].matName, "(none)") << "the device's default material name";
  // RecordContains applies the width rule itself: (11, 20) is inside record 2's rectangle yet does
  // not count as contained.
  EXPECT_FALSE(IDirect3DDevice8::RecordContains(dev->m_drawRecords[2], 11, 20));

  // Present uses m_mouseX and m_mouseY as the hover point and stores the hit index in
  // m_inspectorHitID.
  dev->m_mouseX = 30;
  dev->m_mouseY = 30;
  dev->Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(dev->m_inspectorHitID, 1) << "Present runs the hover test at the mouse";
  // EndScene advances the frame number. The next BeginScene resets the frame's records and draw
  // count to zero.
  dev->EndScene();
  EXPECT_EQ(dev->m_frameNumber, 1);
  dev->BeginScene();
  EXPECT_EQ(dev->m_drawRecordCount, 0);
  EXPECT_EQ(dev->m_frameDrawCalls, 0);
}

TEST_F(DrawRecords, ProjectedVerticesGiveWindowPixelsAndBehindTheEyeIsSkipped) {
  D3DXMATRIX ortho;
  D3DXMatrixOrthoLH(&ortho, 64, 64, 0, 10);  // x = 32 + world x, y = 32 - world y
  dev->SetTransform(D3DTS_PROJECTION, &ortho);
  dev->SetVertexShader(D3DFVF_XYZ);
  // Corners (-10,15) and (10,-5) map x to 32-10 = 22 and 32+10 = 42, and y to 32-15 = 17 and 32+5
  // = 37. The positions are untransformed, so the device projects them itself to find the
  // rectangle.
  const float quad[6][3] = {{-10, 15, 1}, {10, 15, 1}, {10, -5, 1}, {-10, 15, 1}, {10, -5, 1}, {-10, -5, 1}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(quad[0]));
  ASSERT_EQ(dev->m_drawRecordCount, 1);
  const IDirect3DDevice8::DrawRecord& r = dev->m_drawRecords[0];
  EXPECT_FLOAT_EQ(r.screenMinX, 22.0f);
  EXPECT_FLOAT_EQ(r.screenMaxX, 42.0f);
  EXPECT_FLOAT_EQ(r.screenMinY, 17.0f);
  EXPECT_FLOAT_EQ(r.screenMaxY, 37.0f);

  // Perspective: w = view z, so vertices at z <= 0 are skipped; all skipped leaves the empty
  // rectangle, which nothing hits.
  D3DXMATRIX persp;
  // A 90-degree field of view with aspect 1 maps view x/z and y/z onto -1..1, so window x = 32 +
  // 32*x/z and y = 32 - 32*y/z.
  D3DXMatrixPerspectiveFovLH(&persp, 3.14159265f / 2, 1, 1, 10);
  dev->SetTransform(D3DTS_PROJECTION, &persp);
  // Every vertex has z = -2, so none is projected, and the record keeps its starting bounds of 1e9
  // and -1e9.
  const float behind[3][3] = {{-1, -1, -2}, {0, 1, -2}, {1, -1, -2}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, behind, sizeof(behind[0]));
  ASSERT_EQ(dev->m_drawRecordCount, 2);
  EXPECT_EQ(dev->m_drawRecords[1].screenMinX, 1e9f);
  EXPECT_EQ(dev->m_drawRecords[1].screenMaxX, -1e9f);
  // (-2,-2,2) gives x/z = -1 and y/z = -1, so window (0, 64). (0,2,2) gives (32, 0). (0,0,-1) is
  // behind the eye and skipped, so the bounds span 0..32 by 0..64.
  const float mixed[3][3] = {{-2, -2, 2}, {0, 2, 2}, {0, 0, -1}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, mixed, sizeof(mixed[0]));
  const IDirect3DDevice8::DrawRecord& m = dev->m_drawRecords[2];
  EXPECT_FLOAT_EQ(m.screenMinX, 0.0f) << "x = -1 in view is the left edge";
  EXPECT_FLOAT_EQ(m.screenMaxX, 32.0f);
  EXPECT_FLOAT_EQ(m.screenMinY, 0.0f);
  EXPECT_FLOAT_EQ(m.screenMaxY, 64.0f);
}

TEST_F(DrawRecords, OnlyRecordedDrawsAndAtMost2048PerFrame) {
  // m_inspectorEnabled controls recording only; the draw itself still happens and is counted
  // below.
  dev->m_inspectorEnabled = false;
  Rect(0, 0, 8, 8);
  EXPECT_EQ(dev->m_drawRecordCount, 0) << "recording is off outside debug mode";
  dev->m_inspectorEnabled = true;

  qortest::ScreenVertex v[6];
  qortest::ScreenRect(v, 0, 0, 8, 8, 0xFFFFFFFF);
  const WORD indices[6] = {0, 1, 2, 3, 4, 5};
  // This indexed draw from memory is a triangle list, so it counts as a frame draw call without
  // making a record. The line and point draws that follow do neither.
  dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 2, indices, D3DFMT_INDEX16, v, sizeof(v[0]));
  dev->DrawPrimitiveUP(D3DPT_LINELIST, 3, v, sizeof(v[0]));
  dev->DrawPrimitiveUP(D3DPT_POINTLIST, 6, v, sizeof(v[0]));
  EXPECT_EQ(dev->m_drawRecordCount, 0) << "indexed draws from memory and points or lines make no record";
  EXPECT_EQ(dev->m_frameDrawCalls, 2) << "the two earlier triangle draws";

  // BeginScene without a matching EndScene still resets the records and the draw count.
  dev->BeginScene();
  // Each rectangle is 4 pixels wide, so none is a sliver. Its left edge cycles through 0..59.
  for (int i = 0; i < 2049; ++i) Rect(static_cast<float>(i % 60), 0, static_cast<float>(i % 60 + 4), 4);
  EXPECT_EQ(dev->m_drawRecordCount, 2048) << "the 2049th draw is not recorded";
  EXPECT_EQ(dev->m_frameDrawCalls, 2049) << "but it is drawn";
  // Pixel (2,2) lies inside the first rectangles, which shows the draws reached the window.
  EXPECT_EQ(h.gl().Pixel(2, 2), (qortest::Rgba{255, 255, 255, 255}));

  // The indexed draw records the first numVertices vertices of the buffer, whatever the
  // base vertex.
  dev->BeginScene();
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(12 * sizeof(v[0]), 0, 0x44, D3DPOOL_DEFAULT, &vb), S_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(sizeof(indices), 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), S_OK);
  BYTE* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  // The buffer holds 12 vertices: the 0..8 rectangle at 0-5, then the 40..60 rectangle at 6-11. v
  // is copied before ScreenRect overwrites it with the second rectangle.
  std::memcpy(data, v, sizeof(v));
  qortest::ScreenRect(v, 40, 40, 60, 60, 0xFFFFFFFF);
  std::memcpy(data + sizeof(v), v, sizeof(v));
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  dev->SetStreamSource(0, vb, sizeof(v[0]));
  // Base vertex 6 shifts indices 0-5 onto vertices 6-11 for the draw.
  dev->SetIndices(ib, 6);
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 6, 0, 2);
  ASSERT_EQ(dev->m_drawRecordCount, 1);
  // The record reads vertices 0-5 (maxX 8), not the vertices that were drawn.
  EXPECT_EQ(dev->m_drawRecords[0].screenMaxX, 8.0f);
  EXPECT_EQ(h.gl().Pixel(50, 50), (qortest::Rgba{255, 255, 255, 255})) << "while the draw used vertices 6 to 11";
  vb->Release();
  ib->Release();
}

}  // namespace
