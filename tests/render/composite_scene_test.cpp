// Draws one scene with most of what the device can do and writes it to
// <build>/render_composite.png for people to look at. The assertions check a few pixels whose
// colours follow directly from the falloff formula and the stage operations.
#include "support/device_harness.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using qortest::Rgba;

constexpr int kWidth = 256, kHeight = 160;

void Stage0(IDirect3DDevice8* dev, DWORD colorOp, DWORD colorArg1, DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1,
            DWORD alphaArg2) {
  dev->SetTextureStageState(0, D3DTSS_COLOROP, colorOp);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, colorArg1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, colorArg2);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, alphaArg2);
}

// Owns the device buffers of one mesh.
struct MeshBuffers {
  MeshBuffers(IDirect3DDevice8* dev, const qortest::IndexedMesh& mesh) : m(mesh) {
    BYTE* data = nullptr;
    if (dev->CreateVertexBuffer(static_cast<UINT>(m.vertices.size()), 0, m.fvf, D3DPOOL_DEFAULT, &vb) == S_OK) {
      vb->Lock(0, 0, &data, 0);
      std::memcpy(data, m.vertices.data(), m.vertices.size());
    }
    if (dev->CreateIndexBuffer(static_cast<UINT>(m.indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib) == S_OK) {
      ib->Lock(0, 0, &data, 0);
      std::memcpy(data, m.indices.data(), m.indices.size() * 2);
    }
  }
  ~MeshBuffers() {
    if (vb) vb->Release();
    if (ib) ib->Release();
  }
  void Draw(IDirect3DDevice8* dev) const {
    dev->SetStreamSource(0, vb, m.stride);
    dev->SetIndices(ib, 0);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, m.vertexCount, 0, m.faceCount);
  }
  qortest::IndexedMesh m;
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
};

// Loads the per-world constants as the engine does after a world change: the rows of the
// inverse of world x view.
void SetWorld(IDirect3DDevice8* dev, const D3DXMATRIX& world, const D3DXMATRIX& view) {
  dev->SetTransform(D3DTS_WORLD, &world);
  D3DXMATRIX wv = world * view, inverse;
  D3DXMatrixInverse(&inverse, nullptr, &wv);
  dev->SetVertexShaderConstant(5, &inverse.m[0][0], 4);
}

void SetFalloff(IDirect3DDevice8* dev, const D3DXCOLOR& side, const D3DXCOLOR& front) {
  const float c15[4] = {side.r, side.g, side.b, side.a};
  const float c16[4] = {front.r - side.r, front.g - side.g, front.b - side.b, front.a - side.a};
  dev->SetVertexShaderConstant(15, c15, 1);
  dev->SetVertexShaderConstant(16, c16, 1);
}

bool Near(const Rgba& a, const Rgba& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(CompositeScene, DrawsEveryFeatureAndWritesAPicture) {
  qortest::DeviceHarness h;
  ASSERT_TRUE(h.Open(kWidth, kHeight)) << h.error();
  IDirect3DDevice8* dev = h.dev();

  // One texel per pixel of the quad it is drawn on, in 8-pixel squares.
  IDirect3DTexture8* checker = qortest::MakeTexture(
      dev, 64, 40, [](UINT x, UINT y) { return (((x / 8) ^ (y / 8)) & 1) ? 0xFFFFFFFFu : 0xFF404040u; });
  IDirect3DTexture8* sky = qortest::MakeTexture(dev, 64, 64, [](UINT x, UINT y) {
    return 0xFF000000u | ((x * 4) << 16) | ((y * 4) << 8) | 0xC0u;
  });
  IDirect3DTexture8* radialMask = qortest::MakeTexture(dev, 64, 64, [](UINT x, UINT y) {
    const float dx = (static_cast<float>(x) - 31.5f) / 32, dy = (static_cast<float>(y) - 31.5f) / 32;
    const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
    return static_cast<DWORD>(a * 255.0f) << 24;
  });
  ASSERT_TRUE(checker && sky && radialMask);
  MeshBuffers sphere(dev, qortest::BuildSphere(0.9f, 24, 16));
  MeshBuffers packedSphere(dev, qortest::BuildSphere(0.9f, 24, 16, true));
  qortest::IndexedMesh envSphere = qortest::BuildSphere(0.9f, 24, 16);
  qortest::IndexedMesh text = qortest::BuildGlyphRow(12, 9, -96, 0, 16);

  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF10203C, 1.0f, 0);

  // Backdrop: a screen-space quad list with a colour per corner.
  Stage0(dev, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  const qortest::ScreenVertex backdrop[4] = {{0, 0, 0, 1, 0xFF102050},
                                             {kWidth, 0, 0, 1, 0xFF301050},
                                             {kWidth, kHeight, 0, 1, 0xFF000010},
                                             {0, kHeight, 0, 1, 0xFF001020}};
  dev->SetVertexShader(qortest::kScreenVertexFVF);
  dev->DrawPrimitiveUP(D3DPT_QUADLIST, 1, backdrop, sizeof(backdrop[0]));

  // Three spheres under a perspective camera: falloff with float normals, falloff with packed
  // normals, and a reflection through the environment map.
  D3DXMATRIX view, proj, world;
  D3DXMatrixIdentity(&view);
  D3DXMatrixPerspectiveFovLH(&proj, 3.14159265f / 2, static_cast<float>(kWidth) / kHeight, 0.5f, 50.0f);
  dev->SetTransform(D3DTS_VIEW, &view);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  Stage0(dev, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
  const D3DXCOLOR blueSide(0.1f, 0.2f, 0.5f, 1.0f), whiteFront(0.9f, 0.95f, 1.0f, 1.0f);
  D3DXMatrixTranslation(&world, -2.2f, 0.6f, 5.0f);
  SetWorld(dev, world, view);
  SetFalloff(dev, blueSide, whiteFront);
  dev->SetVertexShader(kFalloffShaderBit | sphere.m.fvf);
  sphere.Draw(dev);

  D3DXMatrixTranslation(&world, 0.0f, 0.6f, 5.0f);
  SetWorld(dev, world, view);
  SetFalloff(dev, D3DXCOLOR(0.6f, 0.15f, 0.0f, 1.0f), D3DXCOLOR(1.0f, 0.9f, 0.3f, 1.0f));
  dev->SetVertexShader(kFalloffShaderBit | packedSphere.m.fvf);
  packedSphere.Draw(dev);

  D3DXMatrixTranslation(&world, 2.2f, 0.6f, 5.0f);
  SetWorld(dev, world, view);
  dev->SetVertexShader(envSphere.fvf);
  const float reflect[4] = {0, 0, 1, 0.5f};
  dev->SetVertexShaderConstant(48, reflect, 1);
  dev->SetTexture(0, sky);
  Stage0(dev, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, envSphere.vertexCount, envSphere.faceCount,
                              envSphere.indices.data(), D3DFMT_INDEX16, envSphere.vertices.data(), envSphere.stride);

  // A text-like row of glyph shapes in an orthographic pass, in the material colour.
  D3DXMATRIX ortho;
  D3DXMatrixOrthoLH(&ortho, kWidth, kHeight, -10, 10);
  D3DXMatrixTranslation(&world, 0, -20, 0);
  dev->SetTransform(D3DTS_PROJECTION, &ortho);
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetTexture(0, nullptr);
  D3DMATERIAL8 material = {};
  material.Diffuse = {1.0f, 0.85f, 0.2f, 1.0f};
  dev->SetMaterial(&material);
  Stage0(dev, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
  dev->SetVertexShader(text.fvf);
  dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, text.vertexCount, text.faceCount, text.indices.data(),
                              D3DFMT_INDEX16, text.vertices.data(), text.stride);

  // Bottom row in screen space: checker x texture factor, a radial stage-1 mask, a wireframe.
  qortest::ScreenTexVertex quad[6];
  dev->SetTexture(0, checker);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF60C0FF);
  Stage0(dev, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
  qortest::ScreenTexRect(quad, 16, 112, 80, 152, 0xFFFFFFFF);
  dev->SetVertexShader(qortest::kScreenTexVertexFVF);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(quad[0]));

  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, radialMask);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  Stage0(dev, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  qortest::ScreenTexRect(quad, 96, 104, 160, 160, 0xFF40FF80);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(quad[0]));
  dev->SetTexture(1, nullptr);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

  dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  qortest::ScreenTexRect(quad, 176, 112, 240, 152, 0xFFFFFFFF);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(quad[0]));
  dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  dev->EndScene();

  const std::string path = std::string(QOR_BINARY_DIR) + "/render_composite.png";
  EXPECT_TRUE(h.gl().WritePNG(path)) << path;

  // The falloff sphere faces the camera at the centre of its image: the front colour there.
  // Its centre projects to x = (1 + 0.625 x -2.2 / 5) / 2 x 256, y = (1 - 0.6 / 5) / 2 x 160.
  const Rgba front = {230, 242, 255, 255};
  EXPECT_TRUE(Near(h.gl().Pixel(92, 70), front, 6)) << qortest::ToString(h.gl().Pixel(92, 70));
  // Packed normals: front colour (1, 0.9, 0.3) at the centre of the middle sphere.
  EXPECT_TRUE(Near(h.gl().Pixel(128, 70), Rgba{255, 230, 77, 255}, 6)) << qortest::ToString(h.gl().Pixel(128, 70));
  // A dark checker square (0x40) times the factor (0x60, 0xC0, 0xFF), and a bright one.
  EXPECT_TRUE(Near(h.gl().Pixel(20, 116), Rgba{24, 48, 64, 255}, 1)) << qortest::ToString(h.gl().Pixel(20, 116));
  EXPECT_TRUE(Near(h.gl().Pixel(28, 116), Rgba{0x60, 0xC0, 0xFF, 255}, 1)) << qortest::ToString(h.gl().Pixel(28, 116));
  // Text in the material colour (255, 216, 51) at the first glyph's centre (-88, -20).
  EXPECT_EQ(h.gl().Pixel(40, 100), (Rgba{255, 216, 51, 255}));

  checker->Release();
  sky->Release();
  radialMask->Release();
}

}  // namespace
