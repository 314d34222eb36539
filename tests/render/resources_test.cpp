/*
 * Exercises the GL-backed resources of the device that DeviceHarness opens: textures, vertex and
 * index buffers, and the back buffer. Each resource keeps a CPU copy that lock calls hand out. The
 * GL object is made or refilled from that copy on unlock, or for buffers at draw time through
 * EnsureUploaded and the m_glDirty flag. Created resources are chained in static newest-first
 * lists (s_firstTex, s_firstVB, s_firstIB), which the tests walk after releases, and releasing a
 * resource also clears any device slot that points at it. FailNextCpuCopyAllocationsForTest
 * injects allocation failures, and RebuildContext checks that resources with a CPU copy come back
 * on a new GL context.
 */
#include "platform/diag_sink.h"
#include "platform/gl.h"
#include "support/device_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qortest::Rgba;

// Every test gets a freshly opened 64 x 64 harness and its device. TearDown sets the
// injected-failure count back to zero, so failures a test armed but did not use cannot reach the
// next test.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here stops the test body from running, and the harness error text says why
    // the open failed.
    ASSERT_TRUE(h.Open(64, 64)) << h.error();
    dev = h.dev();
  }
  void TearDown() override { FailNextCpuCopyAllocationsForTest(0); }

  qortest::DeviceHarness h;
  IDirect3DDevice8* dev = nullptr;
};

// Walks the static texture chain from its head through m_nextTex, so the vector is in list order.
// The tests below rely on that order being newest first.
std::vector<IDirect3DTexture8*> LiveTextures() {
  std::vector<IDirect3DTexture8*> all;
  for (IDirect3DTexture8* t = IDirect3DTexture8::s_firstTex; t; t = t->m_nextTex) all.push_back(t);
  return all;
}

// "" when equal, else the first differing pixel and both values.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
  // Unequal lengths are reported before any comparison, so memcmp never reads past the end of the
  // shorter image.
  if (a.size() != b.size()) return "sizes differ";
  // Steps one 4-byte RGBA pixel at a time, so a byte difference is reported as the whole pixel
  // that holds it.
  for (size_t i = 0; i < a.size(); i += 4) {
    if (std::memcmp(&a[i], &b[i], 4) != 0) {
      // The byte offset becomes a pixel index and then x, y. For example, i = 1032 at width 64 is
      // pixel 258, which is (2, 4).
      const int pixel = static_cast<int>(i / 4);
      return "pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) + "): " +
             qortest::ToString({a[i], a[i + 1], a[i + 2], a[i + 3]}) + " vs " +
             qortest::ToString({b[i], b[i + 1], b[i + 2], b[i + 3]});
    }
  }
  return "";
}

// Binds the texture to GL_TEXTURE_2D and leaves it bound. The value starts at 0, so a query that
// writes nothing reads as 0.
GLint TexParameter(GLuint name, GLenum parameter) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
  return value;
}

TEST_F(Resources, TexturesHoldRGBAWhateverTheFormatAndZeroSizeLocksAScratchPixel) {
  IDirect3DTexture8* empty = nullptr;
  // Width and height 0 with one level. The device still succeeds, but it makes no GL texture and
  // reports a 1 x 1 level.
  ASSERT_EQ(dev->CreateTexture(0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &empty), S_OK);
  EXPECT_EQ(empty->m_glTexture, 0u) << "no GL texture for a zero size";
  D3DSURFACE_DESC desc = {};
  empty->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 1u);
  EXPECT_EQ(desc.Height, 1u);
  D3DLOCKED_RECT locked = {};
  EXPECT_EQ(empty->LockRect(0, &locked, nullptr, 0), S_OK);
  // Pitch 4 is one 4-byte pixel: the scratch pixel that stands in for the empty image.
  EXPECT_EQ(locked.Pitch, 4);
  ASSERT_NE(locked.pBits, nullptr);
  std::memset(locked.pBits, 0xAB, 4);  // the one pixel GetLevelDesc promised
  EXPECT_EQ(empty->UnlockRect(0), S_OK);
  // Unlocking the scratch pixel still creates no GL texture.
  EXPECT_EQ(empty->m_glTexture, 0u);
  empty->Release();

  IDirect3DTexture8* dxt = nullptr;
  // An 8 x 4 compressed-format request is stored as plain 32-bit pixels, as the level description
  // shows next.
  ASSERT_EQ(dev->CreateTexture(8, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt), S_OK);
  dxt->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Width, 8u);
  ASSERT_EQ(dxt->LockRect(0, &locked, nullptr, 0), S_OK);
  EXPECT_EQ(locked.Pitch, 32) << "4 bytes per pixel, not DXT blocks";
  // Byte 127 is the last byte of the 8 x 4 x 4 = 128-byte copy, so the whole copy starts zeroed.
  EXPECT_EQ(static_cast<BYTE*>(locked.pBits)[8 * 4 * 4 - 1], 0) << "the copy starts zeroed";
  EXPECT_NE(dxt->m_glTexture, 0u);
  // GL_TEXTURE_MAX_LEVEL 0 means that only level 0 is sampled.
  EXPECT_EQ(TexParameter(dxt->m_glTexture, GL_TEXTURE_MAX_LEVEL), 0) << "a single level";
  dxt->Release();

  // These two checks pin format values: two format names compare equal, and the DXT5 value is
  // fixed.
  EXPECT_EQ(D3DFMT_A1R5G5B5, D3DFMT_LIN_A8) << "two names share 25";
  EXPECT_EQ(static_cast<DWORD>(D3DFMT_DXT5), 0x35545844u);
}

TEST_F(Resources, FirstUnlockOfATextureWithoutGLNameCreatesIt) {
  // A texture as the image loader makes it: a size, no CPU copy, no GL name yet.
  IDirect3DTexture8* tex = new IDirect3DTexture8();
  tex->m_width = 2;
  tex->m_height = 2;
  D3DLOCKED_RECT locked = {};
  // The first lock allocates the CPU copy with a pitch of width x 4 = 8 bytes.
  ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), S_OK);
  EXPECT_EQ(locked.Pitch, 8);
  // 16 bytes is 2 rows at a pitch of 8, which is the whole copy.
  std::memset(locked.pBits, 0xFF, 16);
  EXPECT_EQ(tex->m_glTexture, 0u);
  // Only the unlock creates the GL texture and uploads the copy into it.
  tex->UnlockRect(0);
  EXPECT_NE(tex->m_glTexture, 0u);
  // A texture made outside a draw keeps GL's default repeat wrap, because no stage state has been
  // applied to it yet.
  EXPECT_EQ(TexParameter(tex->m_glTexture, GL_TEXTURE_WRAP_S), GL_REPEAT);
  tex->Release();

  IDirect3DTexture8* fromPixels = new IDirect3DTexture8();
  const BYTE rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A null pixel pointer and a zero width are both refused before anything is allocated.
  EXPECT_FALSE(fromPixels->CreateFromRGBA(2, 1, nullptr));
  EXPECT_FALSE(fromPixels->CreateFromRGBA(0, 1, rgba));
  ASSERT_TRUE(fromPixels->CreateFromRGBA(2, 1, rgba));
  // The RGBA rows are copied as they are, at 2 pixels x 4 bytes = 8 per row, and a GL texture is
  // made at once.
  EXPECT_EQ(fromPixels->m_pitch, 8);
  EXPECT_EQ(std::memcmp(fromPixels->m_pixels, rgba, 8), 0);
  EXPECT_NE(fromPixels->m_glTexture, 0u);
  fromPixels->Release();
}

TEST_F(Resources, BuffersKeepACopyAndUploadLazily) {
  IDirect3DVertexBuffer8* empty = nullptr;
  // A zero-length vertex buffer still gets a one-byte zeroed copy, so m_data is never null for a
  // created buffer.
  ASSERT_EQ(dev->CreateVertexBuffer(0, 0, 0x42, D3DPOOL_DEFAULT, &empty), S_OK);
  ASSERT_NE(empty->m_data, nullptr) << "a one-byte copy";
  EXPECT_EQ(static_cast<BYTE*>(empty->m_data)[0], 0);
  // With no bytes to send, EnsureUploaded leaves the buffer marked dirty.
  empty->EnsureUploaded();
  EXPECT_TRUE(empty->m_glDirty) << "nothing to upload";

  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(32, 0, 0x42, D3DPOOL_DEFAULT, &vb), S_OK);
  EXPECT_EQ(vb->m_glBuffer, 0u) << "no GL buffer before the first draw";
  EXPECT_TRUE(vb->m_glDirty);
  BYTE* data = nullptr;
  // Lock with offset 8 and size 0 returns a pointer 8 bytes into the CPU copy. No separate staging
  // area is used.
  vb->Lock(8, 0, &data, 0);
  EXPECT_EQ(data, static_cast<BYTE*>(vb->m_data) + 8);
  // The upload happens here, at first use, and it creates the GL buffer and clears the dirty flag.
  vb->EnsureUploaded();
  EXPECT_NE(vb->m_glBuffer, 0u);
  EXPECT_FALSE(vb->m_glDirty);
  // Any lock sets the flag again, even one that writes nothing, so the next draw uploads again.
  vb->Lock(0, 0, &data, 0);
  EXPECT_TRUE(vb->m_glDirty) << "a lock marks the copy changed";

  IDirect3DIndexBuffer8* ib = nullptr;
  // 6 bytes in a 32-bit index format still gives 6 / 2 = 3 indices, because counts are taken at 2
  // bytes each.
  ASSERT_EQ(dev->CreateIndexBuffer(6, 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &ib), S_OK);
  EXPECT_EQ(ib->IndexCount(), 3u) << "indices are 16-bit whatever the format";
  ib->Release();
  vb->Release();
  empty->Release();
  // Releasing the last reference unlinks each buffer, so both list heads are null again.
  EXPECT_EQ(IDirect3DVertexBuffer8::s_firstVB, nullptr);
  EXPECT_EQ(IDirect3DIndexBuffer8::s_firstIB, nullptr);

  IDirect3DSurface8* surface = nullptr;
  // The back buffer reports 640 x 480 even though the harness opened 64 x 64.
  ASSERT_EQ(dev->GetBackBuffer(0, 0, &surface), S_OK);
  D3DSURFACE_DESC desc = {};
  surface->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 640u);
  EXPECT_EQ(desc.Height, 480u);
  // A count of 0 after one Release shows that GetBackBuffer handed out the only counted reference.
  EXPECT_EQ(surface->Release(), 0u);
}

TEST_F(Resources, ReleasingATextureInTheMiddleKeepsTheOthersListed) {
  IDirect3DTexture8 *a = nullptr, *b = nullptr, *c = nullptr;
  dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a);
  dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b);
  dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c);
  // Each creation goes to the head of the list, so three creations read c, b, a.
  EXPECT_EQ(LiveTextures(), (std::vector<IDirect3DTexture8*>{c, b, a})) << "newest first";
  b->AddRef();
  // The AddRef raised b to 2, so this Release returns 1 and b stays listed. The next one reaches 0
  // and unlinks b from the middle.
  EXPECT_EQ(b->Release(), 1u);
  EXPECT_EQ(b->Release(), 0u);
  EXPECT_EQ(LiveTextures(), (std::vector<IDirect3DTexture8*>{c, a}));
  c->Release();
  a->Release();
  EXPECT_TRUE(LiveTextures().empty());
}

// Every list keeps its order (newest first) whichever member leaves: the head, the middle, the
// tail, and members that joined after others left.
TEST_F(Resources, BuffersLeaveTheirListsInAnyOrder) {
  // These lambdas walk the buffer lists the way LiveTextures walks the texture list.
  auto vertexBuffers = [] {
    std::vector<IDirect3DVertexBuffer8*> all;
    for (IDirect3DVertexBuffer8* b = IDirect3DVertexBuffer8::s_firstVB; b; b = b->m_nextVB) all.push_back(b);
    return all;
  };
  auto indexBuffers = [] {
    std::vector<IDirect3DIndexBuffer8*> all;
    for (IDirect3DIndexBuffer8* b = IDirect3DIndexBuffer8::s_firstIB; b; b = b->m_nextIB) all.push_back(b);
    return all;
  };
  // Slot 4 is filled later, after some buffers have left, to check that a newcomer goes to the
  // head.
  IDirect3DVertexBuffer8* v[5] = {};
  IDirect3DIndexBuffer8* ix[5] = {};
  // After the loop each list reads 3, 2, 1, 0, from newest to oldest.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(dev->CreateVertexBuffer(16, 0, 0x42, D3DPOOL_DEFAULT, &v[i]), S_OK);
    ASSERT_EQ(dev->CreateIndexBuffer(16, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ix[i]), S_OK);
  }
  v[3]->Release();  // the head
  ix[3]->Release();
  v[1]->Release();  // the middle
  ix[1]->Release();
  EXPECT_EQ(vertexBuffers(), (std::vector<IDirect3DVertexBuffer8*>{v[2], v[0]}));
  EXPECT_EQ(indexBuffers(), (std::vector<IDirect3DIndexBuffer8*>{ix[2], ix[0]}));
  // The new buffer joins at the head, so the list reads 4, 2, 0 before the tail leaves.
  ASSERT_EQ(dev->CreateVertexBuffer(16, 0, 0x42, D3DPOOL_DEFAULT, &v[4]), S_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(16, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ix[4]), S_OK);
  v[0]->Release();  // the tail
  ix[0]->Release();
  EXPECT_EQ(vertexBuffers(), (std::vector<IDirect3DVertexBuffer8*>{v[4], v[2]}));
  EXPECT_EQ(indexBuffers(), (std::vector<IDirect3DIndexBuffer8*>{ix[4], ix[2]}));
  v[2]->Release();  // the last one, then the newest alone
  ix[2]->Release();
  EXPECT_EQ(vertexBuffers(), (std::vector<IDirect3DVertexBuffer8*>{v[4]}));
  EXPECT_EQ(indexBuffers(), (std::vector<IDirect3DIndexBuffer8*>{ix[4]}));
  v[4]->Release();
  ix[4]->Release();
  EXPECT_TRUE(vertexBuffers().empty());
  EXPECT_TRUE(indexBuffers().empty());
}

TEST_F(Resources, ReleasedBuffersAndTexturesLeaveNoDeviceSlotBehind) {
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(60, 0, 0x44, D3DPOOL_DEFAULT, &vb), S_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), S_OK);
  ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), S_OK);
  // Stride 20 bytes. Both this stream slot and the index slot must be cleared when their buffers
  // go.
  dev->SetStreamSource(0, vb, 20);
  dev->SetIndices(ib, 0);
  dev->SetTexture(0, tex);
  // One texture on two stages: its single last release must clear both slots.
  dev->SetTexture(1, tex);
  // With the inspector on, each draw that runs is recorded in m_drawRecords.
  dev->m_inspectorEnabled = true;
  vb->Release();
  ib->Release();
  tex->Release();
  EXPECT_EQ(dev->m_streamVB, nullptr);
  EXPECT_EQ(dev->m_streamIB, nullptr);
  EXPECT_EQ(dev->m_textures[0], nullptr);
  EXPECT_EQ(dev->m_textures[1], nullptr);
  // Draws afterwards find nothing to read (the sanitizer build would catch a stale pointer).
  dev->SetVertexShader(qortest::kScreenVertexFVF);
  dev->BeginScene();
  // With the stream and index buffer cleared, neither of these draws is counted. Only the
  // user-pointer draw below is.
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1);
  qortest::ScreenVertex v[6];
  qortest::ScreenRect(v, 0, 0, 8, 8, 0xFFFFFFFF);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(v[0]));
  EXPECT_EQ(dev->m_frameDrawCalls, 1);
  ASSERT_EQ(dev->m_drawRecordCount, 1);
  // Stage 0 was cleared, so the recorded draw names no texture.
  EXPECT_STREQ(dev->m_drawRecords[0].tex0Name, "");
}

TEST_F(Resources, AllocationFailuresAreReportedNotPapered) {
  // Counted first, so the check does not depend on textures that other code still holds.
  const size_t before = LiveTextures().size();
  // A non-null marker, so the check below sees that the failed call writes null into the output.
  IDirect3DTexture8* tex = reinterpret_cast<IDirect3DTexture8*>(0x1);
  // Arms exactly one failure for the next CPU-copy allocation.
  FailNextCpuCopyAllocationsForTest(1);
  EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), E_OUTOFMEMORY);
  EXPECT_EQ(tex, nullptr);
  EXPECT_EQ(LiveTextures().size(), before);
  // 0x40000000 pixels x 4 bytes is 2^32 bytes per row, more than an int pitch can hold. The call
  // fails without any injected failure.
  EXPECT_EQ(dev->CreateTexture(0x40000000, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), E_OUTOFMEMORY)
      << "a row wider than an int pitch";

  IDirect3DVertexBuffer8* vb = reinterpret_cast<IDirect3DVertexBuffer8*>(0x1);
  FailNextCpuCopyAllocationsForTest(1);
  EXPECT_EQ(dev->CreateVertexBuffer(64, 0, 0x42, D3DPOOL_DEFAULT, &vb), E_OUTOFMEMORY);
  EXPECT_EQ(vb, nullptr);
  // The failed buffer was unlinked before the call returned, so the list head is still null.
  EXPECT_EQ(IDirect3DVertexBuffer8::s_firstVB, nullptr) << "the failed buffer is not left in the list";
  IDirect3DIndexBuffer8* ib = reinterpret_cast<IDirect3DIndexBuffer8*>(0x1);
  FailNextCpuCopyAllocationsForTest(1);
  EXPECT_EQ(dev->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), E_OUTOFMEMORY);
  EXPECT_EQ(ib, nullptr);

  IDirect3DTexture8* noCopy = new IDirect3DTexture8();
  noCopy->m_width = 64;
  noCopy->m_height = 64;
  // Pitch 7 and a non-null pointer, so the test sees the failed lock overwrite both fields.
  D3DLOCKED_RECT locked = {7, reinterpret_cast<void*>(0x1)};
  FailNextCpuCopyAllocationsForTest(1);
  EXPECT_EQ(noCopy->LockRect(0, &locked, nullptr, 0), E_OUTOFMEMORY);
  // A failed allocation hands out null, not the 4-byte scratch pixel used for a zero-size texture.
  EXPECT_EQ(locked.pBits, nullptr) << "never the small scratch area";
  EXPECT_EQ(locked.Pitch, 0);
  FailNextCpuCopyAllocationsForTest(1);
  // "abcd" is the four bytes of one pixel. The armed failure makes the copy allocation fail, so
  // CreateFromRGBA returns false.
  EXPECT_FALSE(noCopy->CreateFromRGBA(1, 1, reinterpret_cast<const BYTE*>("abcd")));
  // No failure is armed now, so the lock allocates the copy at a pitch of 64 x 4 = 256.
  EXPECT_EQ(noCopy->LockRect(0, &locked, nullptr, 0), S_OK) << "the next try succeeds";
  EXPECT_EQ(locked.Pitch, 256);
  noCopy->Release();
}

// Draws one frame of a small scene that uses every kind of resource, setting its states the
// way the engine does every frame.
void DrawScene(IDirect3DDevice8* dev, IDirect3DTexture8* tex, IDirect3DVertexBuffer8* vb, IDirect3DIndexBuffer8* ib) {
  // Clears to the colour that the check at 329 must not find inside the quad.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0);
  // Standard alpha blending: the source is weighted by its alpha and the destination by one minus
  // that alpha.
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // Alpha comes from the vertex colour alone, while colour is the texture times the vertex colour.
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  // Screen-space quad in the top-right corner: placed by the viewport-size uniform.
  qortest::ScreenTexVertex quad[6];
  // The point (48, 16) checked after the first draw lies inside these bounds in either coordinate.
  qortest::ScreenTexRect(quad, 36, 4, 60, 28, 0xFFFFFFFF);
  dev->SetVertexShader(qortest::kScreenTexVertexFVF);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(quad[0]));
  // Indexed quad from the buffers in the bottom half.
  dev->SetTexture(0, nullptr);
  dev->SetStreamSource(0, vb, sizeof(qortest::ScreenVertex));
  dev->SetIndices(ib, 0);
  dev->SetVertexShader(qortest::kScreenVertexFVF);
  // Four vertices and two triangles, so all six indices are read.
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2);
}

TEST_F(Resources, ContextRebuildRestoresEveryResourceAndTheViewportSize) {
  // A 4 x 4 checkerboard: each pixel takes one of two colours by the parity of x + y.
  IDirect3DTexture8* tex =
      qortest::MakeTexture(dev, 4, 4, [](UINT x, UINT y) { return (x + y) % 2 ? 0xFFFF8000u : 0xFF0080FFu; });
  ASSERT_NE(tex, nullptr);
  // This texture has a GL name but no CPU copy. After the rebuild it must end up with no GL name.
  IDirect3DTexture8* withoutCopy = new IDirect3DTexture8();
  withoutCopy->m_width = withoutCopy->m_height = 1;
  glGenTextures(1, &withoutCopy->m_glTexture);

  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(qortest::ScreenVertex), 0, 0x44, D3DPOOL_DEFAULT, &vb), S_OK);
  // 12 bytes holds the six 16-bit indices written below.
  ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), S_OK);
  const qortest::ScreenVertex corners[4] = {{8, 36, 0, 1, 0xFF00FF00}, {56, 36, 0, 1, 0xFFFF00FF},
                                            {56, 60, 0, 1, 0x8000FFFF}, {8, 60, 0, 1, 0xFFFFFF00}};
  // Two triangles, 0-1-2 and 0-2-3, cover the quad. One corner has alpha 0x80, so blending shows
  // in the pixels.
  const WORD indices[6] = {0, 1, 2, 0, 2, 3};
  BYTE* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, corners, sizeof(corners));
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));

  // Clamp for stage 0: the draw gives it to the texture, and the rebuild's new texture starts
  // again from repeat until the next draw gives it the stage's states once more.
  dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  DrawScene(dev, tex, vb, ib);
  const std::vector<uint8_t> before = h.gl().ReadAll();
  EXPECT_NE(h.gl().Pixel(48, 16), (Rgba{0x20, 0x20, 0x20, 0xFF})) << "the quad is where the 64 x 64 viewport puts it";
  // The draw has applied stage 0's clamp state to the texture.
  ASSERT_EQ(TexParameter(tex->m_glTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

  // Captures diagnostic output from here on, so the rebuild message can be checked and counted.
  diag::Capture capture;
  ASSERT_TRUE(h.RebuildContext()) << h.error();
  EXPECT_EQ(capture.error(), "[GL] Re-uploaded all resources after context reset\n");
  EXPECT_NE(tex->m_glTexture, 0u);
  // The rebuilt texture starts with repeat wrap and a linear minifying filter until a draw applies
  // the stage states again.
  EXPECT_EQ(TexParameter(tex->m_glTexture, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(TexParameter(tex->m_glTexture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(withoutCopy->m_glTexture, 0u) << "nothing to rebuild it from";
  // The buffers still have GL names but are marked dirty, so the next draw refills them from their
  // CPU copies.
  EXPECT_TRUE(vb->m_glDirty);
  EXPECT_TRUE(ib->m_glDirty);
  EXPECT_NE(vb->m_glBuffer, 0u);

  DrawScene(dev, tex, vb, ib);
  // Pixels drawn on the new context must match the old frame exactly. The first differing pixel is
  // named if they do not.
  EXPECT_EQ(FirstDifference(h.gl().ReadAll(), before, 64), "") << "identical pixels on the new context";
  EXPECT_EQ(TexParameter(tex->m_glTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_FALSE(vb->m_glDirty) << "uploaded again by the draw";
  // The second draw added nothing to the captured output, so the rebuild message appears once.
  EXPECT_EQ(capture.error().size(), std::string("[GL] Re-uploaded all resources after context reset\n").size())
      << "printed once";

  withoutCopy->Release();
  tex->Release();
  vb->Release();
  ib->Release();
}

}  // namespace
