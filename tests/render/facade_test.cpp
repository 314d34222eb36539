// The engine's graphics facade: the world stack and what a world update does to the device,
// the create wrappers' retry on the out-of-memory ladder, the assertion reports, file opening
// through the virtual drive, the clear flags, texture sizes and the numeric helpers. Expected
// matrices are worked out by hand.
#include "render/corvane.h"

#include "base/memutil.h"
#include "content/file_util.h"
#include "platform/diag_sink.h"
#include "platform/gl.h"
#include "render/resources.h"
#include "support/content_tree.h"
#include "support/shared_device_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

void ExpectMatrixNear(const D3DMATRIX& actual, const D3DXMATRIX& expected, float tolerance = 1e-6f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// A device without a GL context (state calls only) and a fresh world stack, installed as the
// engine's own for the length of a test.
class FacadeTest : public qortest::StateOnlyDeviceTest {
 protected:

  D3DXMATRIX DeviceWorld() {
    D3DXMATRIX m;
    dev->GetTransform(D3DTS_WORLD, &m);
    return m;
  }
  D3DXMATRIX DeviceNormalInverse() {
    D3DXMATRIX m;
    std::memcpy(m.m, dev->m_normalInv, sizeof(m.m));
    return m;
  }
  // Stage-0 texture bound and lighting on, as a material would leave them.
  void DirtyDevice() {
    dev->SetTexture(0, texture);
    dev->SetRenderState(D3DRS_LIGHTING, 1);
  }
};

TEST_F(FacadeTest, UpdateAfterPushAndTranslateAppliesTheTranslationFirst) {
  // Previous top: scale (2, 3, 4) then move by (5, 6, 7).
  const D3DXMATRIX previous(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1);
  *CorvaneGetWorld() = previous;
  CorvanePushWorld();
  CorvaneTranslateWorld(1, 0, 0);
  // Only the stack has changed so far.
  ExpectMatrixNear(DeviceWorld(), Identity());
  DirtyDevice();
  CorvaneUpdateWorld();

  // translation(1, 0, 0) x previous: the point (1, 0, 0) lands at (2 + 5, 6, 7).
  const D3DXMATRIX expected(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 6, 7, 1);
  ExpectMatrixNear(DeviceWorld(), expected);
  ExpectMatrixNear(*CorvaneGetWorld(), expected);
  EXPECT_EQ(dev->m_textures[0], nullptr);
  EXPECT_FALSE(dev->m_lighting);
  // Constants 5-8: inverse of world x view (view = identity): scale (1/2, 1/3, 1/4) and
  // the translation (-7/2, -6/3, -7/4).
  const D3DXMATRIX inverse(0.5f, 0, 0, 0, 0, 1.0f / 3, 0, 0, 0, 0, 0.25f, 0, -3.5f, -2, -1.75f, 1);
  ExpectMatrixNear(DeviceNormalInverse(), inverse);

  // The pop restores the previous top and re-applies it.
  DirtyDevice();
  CorvanePopWorld();
  ExpectMatrixNear(DeviceWorld(), previous);
  EXPECT_EQ(dev->m_textures[0], nullptr);
  EXPECT_EQ(g_worldStack->m_top, 0);
}

TEST_F(FacadeTest, PopAtDepthZeroStillReappliesTheTop) {
  const D3DXMATRIX top(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1);
  *CorvaneGetWorld() = top;
  const D3DXMATRIX elsewhere(3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1);
  dev->SetTransform(D3DTS_WORLD, &elsewhere);
  DirtyDevice();
  CorvanePopWorld();
  EXPECT_EQ(g_worldStack->m_top, 0);
  ExpectMatrixNear(*CorvaneGetWorld(), top);
  ExpectMatrixNear(DeviceWorld(), top);
  ExpectMatrixNear(DeviceNormalInverse(), D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1));
  EXPECT_EQ(dev->m_textures[0], nullptr);
  EXPECT_FALSE(dev->m_lighting);
}

TEST_F(FacadeTest, StackOperationsComposeInTheLocalFrame) {
  // Identity, then rotate 90 degrees about z, then move by (1, 0, 0) in the rotated frame:
  // (1, 0, 0) x rotation = (0, 1, 0).
  CorvaneIdentityWorld();
  const D3DXVECTOR3 z(0, 0, 1);
  CorvaneRotateWorld(&z, 3.14159265f / 2);
  CorvaneTranslateWorld(1, 0, 0);
  const D3DXMATRIX* top = CorvaneGetWorld();
  EXPECT_NEAR(top->_41, 0, 1e-6);
  EXPECT_NEAR(top->_42, 1, 1e-6);
  EXPECT_NEAR(top->_11, 0, 1e-6);
  EXPECT_NEAR(top->_12, 1, 1e-6);
  // Multiplying by a scale applies it before everything already on the stack.
  const D3DXMATRIX scale(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
  CorvaneMultWorld(&scale);
  EXPECT_NEAR(CorvaneGetWorld()->_12, 2, 1e-6);
  EXPECT_NEAR(CorvaneGetWorld()->_42, 1, 1e-6);
}

TEST_F(FacadeTest, MissingWorldStackIsReportedAndSkipped) {
  ID3DXMatrixStack* stack = g_worldStack;
  g_worldStack = nullptr;
  diag::Capture capture;
  const D3DXMATRIX before = DeviceWorld();
  CorvanePushWorld();
  CorvaneTranslateWorld(1, 2, 3);
  CorvaneUpdateWorld();
  CorvanePopWorld();
  D3DXMATRIX* world = CorvaneGetWorld();
  ASSERT_NE(world, nullptr);
  ExpectMatrixNear(*world, Identity());
  world->_41 = 9;  // writing through it changes nothing
  ExpectMatrixNear(*CorvaneGetWorld(), Identity());
  ExpectMatrixNear(DeviceWorld(), before);
  g_worldStack = stack;

  const std::string& text = capture.error();
  size_t count = 0;
  for (size_t at = text.find("[ASSERT] "); at != std::string::npos; at = text.find("[ASSERT] ", at + 1)) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    EXPECT_NE(line.find("render/corvane.h:"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.rfind(": ")), ": g_worldStack != NULL") << line;
    ++count;
  }
  EXPECT_EQ(count, 6u) << text;
}

TEST_F(FacadeTest, WrappersWithoutADeviceReportAndDoNothing) {
  g_pD3DDev = nullptr;
  diag::Capture capture;
  CorvaneSetRenderState(D3DRS_LIGHTING, 1);
  IDirect3DVertexBuffer8* vb = reinterpret_cast<IDirect3DVertexBuffer8*>(1);
  CorvaneCreateVertexBuffer(16, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb);
  EXPECT_EQ(vb, nullptr);
  EXPECT_FALSE(dev->m_lighting);
  EXPECT_NE(capture.error().find("render/corvane.h:"), std::string::npos);
  EXPECT_NE(capture.error().find(": g_pD3DDev != NULL\n"), std::string::npos);
  g_pD3DDev = dev;
}

TEST_F(FacadeTest, WrappersForwardToTheDevice) {
  const D3DXMATRIX view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1);
  CorvaneSetTransform(D3DTS_VIEW, const_cast<D3DXMATRIX*>(&view));
  D3DXMATRIX read;
  CorvaneGetTransform(D3DTS_VIEW, &read);
  ExpectMatrixNear(read, view);
  CorvaneSetRenderState(D3DRS_TEXTUREFACTOR, 0x12345678);
  DWORD value = 0;
  CorvaneGetRenderState(D3DRS_TEXTUREFACTOR, &value);
  EXPECT_EQ(value, 0x12345678u);
  CorvaneSetTexture(1, texture);
  EXPECT_EQ(dev->m_textures[1], texture);
  CorvaneSetVertexShader(GetEffectShader(2, 0x012));
  EXPECT_TRUE(dev->m_effectShaderActive);
  EXPECT_EQ(dev->m_fvf, 0x012u);
  CorvaneSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  EXPECT_EQ(dev->m_tss0ColorOp, static_cast<DWORD>(D3DTOP_MODULATE));
}

// The create wrappers go round the out-of-memory ladder while the device is short of memory.
class CreateRetryTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    Memory_Init();
    s_cleanups = 0;
    previousCleaner = g_cacheCleanupHooks.textures;
    g_cacheCleanupHooks.textures = [] {
      ++s_cleanups;
      return true;
    };
  }
  void TearDown() override {
    g_cacheCleanupHooks.textures = previousCleaner;
    FailNextCpuCopyAllocationsForTest(0);
    Memory_Init();
    FacadeTest::TearDown();
  }
  static int s_cleanups;
  bool (*previousCleaner)() = nullptr;
};
int CreateRetryTest::s_cleanups = 0;

TEST_F(CreateRetryTest, RetriesUntilTheDeviceSucceeds) {
  diag::Capture capture;
  FailNextCpuCopyAllocationsForTest(2);
  IDirect3DVertexBuffer8* vb = nullptr;
  CorvaneCreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb);
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(vb->m_size, 64u);
  vb->Release();
  EXPECT_EQ(s_cleanups, 2);
  EXPECT_NE(capture.error().find("new failed to allocate 64 bytes!\n"), std::string::npos);
  EXPECT_EQ(capture.error().find("[ASSERT]"), std::string::npos) << capture.error();

  FailNextCpuCopyAllocationsForTest(1);
  IDirect3DIndexBuffer8* ib = nullptr;
  CorvaneCreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib);
  ASSERT_NE(ib, nullptr);
  ib->Release();
  EXPECT_EQ(s_cleanups, 3);

  // Meshes go the same way.
  FailNextCpuCopyAllocationsForTest(0);
  ID3DXMesh* mesh = nullptr;
  EXPECT_EQ(CorvaneCreateMeshFVF(2, 4, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, &mesh), S_OK);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->m_dev, dev);
  EXPECT_EQ(mesh->m_vertStride, 16u);
  mesh->Release();
}

TEST_F(CreateRetryTest, EndsTheProgramWhenTheLadderHasNothingLeft) {
  EXPECT_EXIT(
      {
        g_nNewFailedState = 2;
        FailNextCpuCopyAllocationsForTest(1);
        IDirect3DVertexBuffer8* vb = nullptr;
        CorvaneCreateVertexBuffer(4096, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb);
      },
      ::testing::ExitedWithCode(1), "zarad: out of memory \\(failed to allocate 4096 bytes\\)");
}

TEST(FacadeNumbers, RndUsesA15BitGeneratorWhateverTheHostLibrary) {
  // The first values of the classic 15-bit linear congruential generator from seed 1.
  CorvaneSeedRand(1);
  const int first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int expected : first) EXPECT_EQ(CorvaneRand(), expected);

  CorvaneSeedRand(1);
  int highest = 0;
  float highestRnd = 0, lowestRnd = 1;
  for (int i = 0; i < 1000000; ++i) {
    const float r = rnd(1.0f);
    highestRnd = std::max(highestRnd, r);
    lowestRnd = std::min(lowestRnd, r);
    highest = std::max(highest, static_cast<int>(r * 32767.0f + 0.5f));
  }
  EXPECT_LE(highestRnd, 1.0f);
  EXPECT_GE(lowestRnd, 0.0f);
  EXPECT_EQ(highest, 32767);  // the full range is reached, so rnd(1) reaches 1
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(rnd(0.0f), 0.0f);
    const float r = rnd(5.0f);
    EXPECT_TRUE(r >= 0.0f && r <= 5.0f) << r;
  }
  CorvaneSeedRand(1);
}

TEST(FacadeNumbers, PosAndWrap) {
  struct Case {
    float n, pos, wrap;
  };
  const Case cases[] = {
      {-3.0f, 0.0f, 0.0f},  {-0.25f, 0.0f, 0.75f}, {0.0f, 0.0f, 0.0f},    {2.5f, 2.5f, 0.5f},
      {3.0f, 3.0f, 0.0f},   {-1.75f, 0.0f, 0.25f}, {1e-10f, 1e-10f, 1e-10f},
      {-1e-10f, 0.0f, 0.0f},  // the fraction rounds to 1.0 in float; it stays below 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pos(c.n), c.pos) << c.n;
    EXPECT_EQ(wrap(c.n), c.wrap) << c.n;
    EXPECT_LT(wrap(c.n), 1.0f);
  }
}

TEST(FacadeFiles, CreateFileOpensThroughTheVirtualDriveAndRefusesLongNames) {
  support::ScopedContentTree tree;
  tree.Write("Q/Data/Notes.TXT", "hello");
  const std::string longName = "Q:\\" + std::string(128, 'a') + "\\" + std::string(127, 'b');  // 259 characters
  struct Case {
    std::string name;
    bool opens;
    DWORD error;  // when it does not open
  };
  const Case cases[] = {
      {"file:q:/data/notes.txt?v=1", true, 0},        // prefix, separators, query, letter case
      {"Q:\\Data\\Notes.txt", true, 0},
      {"Q:\\..\\..\\Data\\Notes.txt", false, ERROR_ACCESS_DENIED},  // cannot climb out of the drive
      {longName, false, ERROR_FILE_NOT_FOUND},         // 259 characters: looked up
      {longName + "b", false, ERROR_FILENAME_EXCED_RANGE},  // 260: refused, not cut
      {"Q:\\" + std::string(5000, 'x') + "?" , false, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    HANDLE h = CorvaneCreateFile(c.name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (c.opens) {
      ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
      char text[8] = {};
      DWORD got = 0;
      EXPECT_TRUE(ReadFile(h, text, sizeof(text), &got, nullptr));
      EXPECT_EQ(std::string(text, got), "hello");
      CloseHandle(h);
    } else {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.name.substr(0, 40);
      if (c.error == ERROR_FILE_NOT_FOUND) {
        EXPECT_TRUE(GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
            << GetLastError();
      } else {
        EXPECT_EQ(GetLastError(), c.error) << c.name.substr(0, 40);
      }
    }
  }
}

TEST(FacadeAccessors, AppFolderReachesRelativeContentURLs) {
  char appDir[] = "X:\\Apps\\";
  g_szAppDir = appDir;
  EXPECT_STREQ(CorvaneGetAppDir(), "X:\\Apps\\");
  EXPECT_STREQ(ContentAppDir(), "X:\\Apps\\");
  g_szAppDir = nullptr;
  EXPECT_EQ(CorvaneGetAppDir(), nullptr);
  EXPECT_STREQ(ContentAppDir(), "Q:\\");  // the content layer's own fallback
  EXPECT_EQ(CorvaneGetViewWidth(), 1280.0f);
  EXPECT_EQ(CorvaneGetViewHeight(), 720.0f);
  g_now = 12.5;
  EXPECT_EQ(CorvaneGetNow(), 12.5);
  g_now = 0;
}

// Clear flags and texture sizes need a GL context.
class FacadeGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Open(8, 8)) << h.error();
    g_pD3DDev = h.dev();
  }
  void TearDown() override {
    g_pD3DDev = nullptr;
    g_bZBuffer = false;
  }
  float Depth() {
    float depth = -1;
    glReadPixels(2, 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
  }
  qortest::DeviceHarness h;
};

TEST_F(FacadeGLTest, ClearTouchesTheDepthBufferOnlyWithZBuffer) {
  glDepthMask(GL_TRUE);
  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  g_bZBuffer = false;
  CorvaneClear(0xFF336699);
  EXPECT_EQ(h.gl().Pixel(2, 2), (qortest::Rgba{0x33, 0x66, 0x99, 0xFF}));
  EXPECT_NEAR(Depth(), 0.25f, 1e-4);
  g_bZBuffer = true;
  CorvaneClear(0xFF000000);
  EXPECT_EQ(h.gl().Pixel(2, 2), (qortest::Rgba{0, 0, 0, 0xFF}));
  EXPECT_NEAR(Depth(), 1.0f, 1e-4);
}

TEST_F(FacadeGLTest, TextureSizeOfLevelZero) {
  IDirect3DTexture8* empty = nullptr;
  IDirect3DTexture8* sized = nullptr;
  ASSERT_EQ(D3DXCreateTexture(h.dev(), 0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &empty), S_OK);
  ASSERT_EQ(D3DXCreateTexture(h.dev(), 32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &sized), S_OK);
  int w = 0, hgt = 0;
  CorvaneGetTextureSize(empty, w, hgt);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(hgt, 1);
  float fw = 0, fh = 0;
  CorvaneGetTextureSize(sized, fw, fh);
  EXPECT_EQ(fw, 32.0f);
  EXPECT_EQ(fh, 16.0f);
  empty->Release();
  sized->Release();
}

}  // namespace
