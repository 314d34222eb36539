// The "Texture" and "ImageTexture" nodes as scene text makes them: defaults, loading through
// the texture cache at first use, reloading after a URL change or a cache flush.
#include "render/texture_node.h"

#include "platform/diag_sink.h"
#include "render/corvane.h"
#include "render/texture.h"
#include "render/texture_cache.h"
#include "script/instance.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/shared_device_test.h"
#include "support/script_run.h"
#include "support/xbx_writer.h"

#include <gtest/gtest.h>

using support::Bytes;

namespace {

Bytes Xbx(uint32_t side) {
  support::XbxParts parts;
  parts.formatCode = 6;
  parts.width = parts.height = side;
  parts.pixels = Bytes(size_t{side} * side * 4, 0x10);
  return support::MakeXbx(parts);
}

class TextureNodeTest : public qortest::SharedDeviceTest<16, 16> {
 protected:
  void SetUp() override {
    SharedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
  }
  void TearDown() override {
    support::ResetEngine();
    SharedDeviceTest::TearDown();
  }
};

template <typename T>
T* Var(const ScriptRun& run, int i) {
  return static_cast<T*>(static_cast<CInstance*>(run.root())->m_vars.GetNode(i));
}

}  // namespace

TEST_F(TextureNodeTest, ImageTexturesLoadAtFirstUseAndReloadAfterAUrlChange) {
  Put("Q/img/a.xbx", Xbx(2));
  Put("Q/img/b.xbx", Xbx(4));
  ScriptRun run(
      "DEF Plain Texture { }\n"
      "DEF Tex ImageTexture { url \"Q:/img/a.xbx\" repeatS false alpha true }\n"
      "DEF Other ImageTexture { url \"Q:/IMG/A.XBX\" }\n"
      "function swap() { Tex.url = \"Q:/img/b.xbx\"; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  auto* plain = Var<CTexture>(run, 0);
  auto* tex = Var<CImageTexture>(run, 1);
  auto* other = Var<CImageTexture>(run, 2);
  ASSERT_TRUE(plain && tex && other);
  EXPECT_EQ(plain->GetNodeClass(), &CTexture::classCTexture);
  EXPECT_EQ(tex->GetNodeClass()->m_pBaseClass, &CTexture::classCTexture);
  EXPECT_TRUE(plain->m_repeatS && plain->m_repeatT && !plain->m_titleImage);
  EXPECT_EQ(plain->GetTextureSurface(), nullptr);
  EXPECT_FALSE(tex->m_repeatS);
  EXPECT_TRUE(tex->m_alpha);
  EXPECT_FALSE(other->m_alpha || other->m_fromfile);

  // Nothing is loaded before the first use; both nodes then share one cache slot.
  EXPECT_EQ(tex->m_pSurface, nullptr);
  IDirect3DTexture8* a = tex->GetTextureSurface();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(tex->m_nImageWidth, 2);
  EXPECT_EQ(other->GetTextureSurface(), a);
  EXPECT_EQ(a->m_ref, 3);  // the cache and both nodes

  // A new URL releases nothing at once; the next use loads it.
  ASSERT_TRUE(run.Call("swap"));
  EXPECT_EQ(tex->m_pSurface, a);
  EXPECT_EQ(a->m_ref, 3);
  IDirect3DTexture8* b = tex->GetTextureSurface();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_width, 4u);
  EXPECT_EQ(tex->m_nImageWidth, 4);
  EXPECT_EQ(a->m_ref, 2);

  // Emptying the cache does not take the image away from a node that holds it.
  ResetTextureCache();
  EXPECT_EQ(a->m_ref, 1);
  EXPECT_EQ(other->GetTextureSurface(), a);
}

TEST_F(TextureNodeTest, FlushMakesEveryImageTextureReloadItsUrl) {
  Put("Q/Skins/Blue/panel.xbx", Xbx(2));
  ScriptRun run(
      "DEF One ImageTexture { url \"Q:/Skins/Blue/panel.xbx\" }\n"
      "DEF Two ImageTexture { url \"Q:/Skins/Blue/panel.xbx\" }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  auto* one = Var<CImageTexture>(run, 0);
  auto* two = Var<CImageTexture>(run, 1);
  ASSERT_EQ(one->GetTextureSurface()->m_width, 2u);
  ASSERT_EQ(two->GetTextureSurface()->m_width, 2u);

  // The skin changes its texture; the flush releases everything and the next use shows it.
  Put("Q/Skins/Blue/panel.xbx", Xbx(8));
  diag::Capture capture(true);
  FlushTextureCache();
  EXPECT_EQ(capture.debugger(), "[FlushTextureCache] All cached textures released\n");
  EXPECT_EQ(one->m_pSurface, nullptr);
  EXPECT_EQ(two->m_pSurface, nullptr);
  EXPECT_EQ(one->GetTextureSurface()->m_width, 8u);
  EXPECT_EQ(two->GetTextureSurface()->m_width, 8u);
  EXPECT_EQ(one->m_pSurface, two->m_pSurface);
}

TEST_F(TextureNodeTest, CreateMakesTheSurfaceOrTracesItsFailure) {
  ScriptRun run("DEF T Texture { }\n");
  ASSERT_TRUE(run.ok());
  auto* t = Var<CTexture>(run, 0);
  EXPECT_TRUE(t->Create(32, 16));
  ASSERT_NE(t->GetTextureSurface(), nullptr);
  EXPECT_EQ(t->GetTextureSurface()->m_width, 32u);
  EXPECT_EQ(t->m_nImageWidth, 32);
  EXPECT_EQ(t->m_nImageHeight, 16);
  diag::Capture capture;
  EXPECT_FALSE(t->Create(0, 4));
  EXPECT_EQ(capture.error(), "[Texture] CreateTexture(0,4) failed!\n");
  EXPECT_EQ(t->GetTextureSurface(), nullptr);
}
