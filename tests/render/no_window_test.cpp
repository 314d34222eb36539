// The device without a GL context (a tool that runs scripts, a test that draws nothing): it
// records the state it is given, keeps the pixels of its textures, and draws and records
// nothing, by its own decision rather than by GL calls that happen to do nothing.
#include "render/device.h"
#include "render/gl_state.h"
#include "render/texture.h"
#include "support/device_harness.h"

#include <gtest/gtest.h>

namespace {

using qortest::Rgba;
using qortest::ScreenTexVertex;
using qortest::ScreenVertex;

struct NoWindowDevice {
  NoWindowDevice() {
    d3d = Direct3DCreate8(0);
    if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, nullptr, &dev);
  }
  ~NoWindowDevice() {
    if (dev) dev->Release();
    if (d3d) d3d->Release();
  }
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* dev = nullptr;
};

// A red texture of 4 x 4 made on a device without a context.
IDirect3DTexture8* RedTexture(IDirect3DDevice8* dev) {
  return qortest::MakeTexture(dev, 4, 4, [](UINT, UINT) { return 0xFFFF0000u; });
}

TEST(DeviceWithoutGLContext, RecordsStateKeepsPixelsAndDrawsNothing) {
  ASSERT_FALSE(Render_HasGLContext()) << "a test before this one left a context flagged";
  NoWindowDevice nw;
  IDirect3DDevice8* dev = nw.dev;
  ASSERT_NE(dev, nullptr);

  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  EXPECT_TRUE(dev->m_zEnable);
  EXPECT_EQ(dev->m_cullMode, static_cast<DWORD>(D3DCULL_CW));
  EXPECT_EQ(dev->m_srcBlend, static_cast<DWORD>(D3DBLEND_ONE));

  IDirect3DTexture8* tex = RedTexture(dev);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->m_glTexture, 0u) << "no GL object without a context";
  ASSERT_NE(tex->m_pixels, nullptr);
  EXPECT_EQ(tex->m_pixels[0], 0xFF);  // R of the first pixel, in the CPU copy

  dev->m_inspectorEnabled = true;
  dev->BeginScene();
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), S_OK);
  dev->SetTexture(0, tex);
  ScreenTexVertex v[6];
  qortest::ScreenTexRect(v, 0, 0, 32, 32, 0xFFFFFFFF);
  dev->SetVertexShader(qortest::kScreenTexVertexFVF);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(v[0])), S_OK);
  const WORD indices[6] = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 2, indices, D3DFMT_INDEX16, v, sizeof(v[0])), S_OK);
  dev->EndScene();
  EXPECT_EQ(dev->m_frameDrawCalls, 0);
  EXPECT_EQ(dev->m_drawRecordCount, 0);
  dev->SetTexture(0, nullptr);
  tex->Release();
}

TEST(DeviceWithoutGLContext, ATextureMadeBeforeTheContextShowsAtItsFirstDraw) {
  IDirect3DTexture8* tex = nullptr;
  {
    NoWindowDevice nw;
    ASSERT_NE(nw.dev, nullptr);
    tex = RedTexture(nw.dev);
  }
  ASSERT_NE(tex, nullptr);
  ASSERT_EQ(tex->m_glTexture, 0u);

  qortest::DeviceHarness h;
  if (!h.Open(64, 64)) {
    tex->Release();
    GTEST_SKIP() << "no GL context: " << h.error();
  }
  IDirect3DDevice8* dev = h.dev();
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  ScreenTexVertex v[6];
  qortest::ScreenTexRect(v, 0, 0, 64, 64, 0xFFFFFFFF);
  dev->SetVertexShader(qortest::kScreenTexVertexFVF);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(v[0]));
  EXPECT_NE(tex->m_glTexture, 0u);
  const Rgba p = h.gl().Pixel(32, 32);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.g, 0);
  EXPECT_EQ(p.b, 0);
  dev->SetTexture(0, nullptr);
  tex->Release();
}

#if defined(QOR_CHECK_GL_CONTEXT)
TEST(DeviceWithoutGLContextDeathTest, AGLCallWithoutAContextEndsACheckingBuild) {
  NoWindowDevice nw;
  ASSERT_NE(nw.dev, nullptr);
  IDirect3DTexture8* tex = RedTexture(nw.dev);
  ASSERT_NE(tex, nullptr);
  // The device never does this without a context; code that did would be at fault.
  EXPECT_DEATH(tex->CreateGLTexture(), "a GL call without a GL context");
  tex->Release();
}
#endif

}  // namespace
