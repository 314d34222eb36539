// The texture cache of URL-named textures, its memory-pressure and flush steps, and the
// background loader.
#include "render/texture_cache.h"

#include "archive/xip_table.h"
#include "base/engine_links.h"
#include "base/memutil.h"
#include "content/xboxfs.h"
#include "platform/diag_sink.h"
#include "render/corvane.h"
#include "render/image.h"
#include "render/texture.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/shared_device_test.h"
#include "support/xbx_writer.h"

#include <gtest/gtest.h>

#include <string>

using support::Bytes;

namespace {


// Every byte of the pixel data is 0x22, four bytes per pixel. Widening w to size_t does the
// product w*h*4 in size_t rather than 32-bit arithmetic.
Bytes Xbx(uint32_t w, uint32_t h) {
  support::XbxParts parts;
  parts.formatCode = 6;
  parts.width = w;
  parts.height = h;
  parts.pixels = Bytes(size_t{w} * h * 4, 0x22);
  return support::MakeXbx(parts);
}

// Each test begins with g_now at 0, so slot times come only from what the test sets. TearDown also
// resets the engine and g_nNewFailedState, so cache slots and the out-of-memory ladder do not
// carry into the next test.
class TextureCacheTest : public qortest::SharedDeviceTest<16, 16> {
 protected:
  void SetUp() override {
    SharedDeviceTest::SetUp();
    // If the shared device could not be set up, the rest of SetUp is skipped.
    if (HasFatalFailure()) return;
    g_now = 0;
  }
  void TearDown() override {
    support::ResetEngine();
    g_now = 0;
    g_nNewFailedState = 0;
    SharedDeviceTest::TearDown();
  }
  // A slot counts as used while its URL is set, and that includes slots whose load failed and left
  // no texture.
  int UsedSlots() const {
    int n = 0;
    for (const TXTCACHE& slot : TextureCache) n += slot.m_szURL != nullptr;
    return n;
  }
};

}  // namespace

TEST_F(TextureCacheTest, OneSlotPerUrlAndTheLeastRecentlyUsedMakesRoom) {
  Put("Q/a.xbx", Xbx(2, 2));
  g_now = 1;
  // The lookup loads the file at once and records the current g_now (1) as the load time.
  TXTCACHE* a = FindTexture("Q:\\a.xbx", false, 0, 0, false);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->m_pTexture, nullptr);
  EXPECT_STREQ(a->m_pTexture->m_srcName, "Q:\\a.xbx");
  EXPECT_EQ(a->m_timeLoaded, 1);
  g_now = 2;
  // The URL is matched without regard to case. The second hit returns the same slot and raises its
  // usage to 2, but the load time stays 1.
  EXPECT_EQ(FindTexture("q:\\A.XBX", false, 0, 0, false), a);
  EXPECT_EQ(a->m_usage, 2);
  EXPECT_EQ(a->m_timeLoaded, 1);

  // Fill the other 99 slots with failed loads (no files) at later times; slot 1 is loading
  // and oldest of all.
  diag::Capture quiet;
  // The 99 missing names are looked up at times 11 to 109 and fill slots 1 to 99. With slot 0
  // holding a, all 100 slots are then in use.
  for (int i = 1; i < 100; ++i) {
    g_now = 10 + i;
    FindTexture(("Q:\\missing" + std::to_string(i) + ".xbx").c_str(), false, 0, 0, false);
  }
  // With a usage of -5, slot 1 would rank ahead of every other slot. Slot 0 being chosen below
  // shows that the loading flag alone keeps slot 1 out.
  TextureCache[1].m_bLoading = true;
  TextureCache[1].m_usage = -5;
  EXPECT_EQ(UsedSlots(), 100);
  // The extra reference keeps the texture alive through the eviction. A count of 1 afterwards
  // shows the cache let go of exactly its own reference.
  IDirect3DTexture8* texture = a->m_pTexture;
  texture->AddRef();
  // The 101st URL takes a's slot (last used at 2): loading slots are never chosen.
  g_now = 500;
  TXTCACHE* fresh = FindTexture("Q:\\fresh.xbx", false, 0, 0, false);
  EXPECT_EQ(fresh, a);
  EXPECT_STREQ(fresh->m_szURL, "Q:\\fresh.xbx");
  EXPECT_EQ(texture->m_ref, 1);
  texture->Release();
  // The next newcomer takes the oldest of the rest: missing2 (slot 2, used at 12).
  EXPECT_EQ(FindTexture("Q:\\another.xbx", false, 0, 0, false), &TextureCache[2]);
  // The forced loading flag is cleared before the engine is reset in TearDown.
  TextureCache[1].m_bLoading = false;
}

TEST_F(TextureCacheTest, FailedLoadsAreRememberedWithoutRetrying) {
  diag::Capture capture;
  EXPECT_EQ(GetTexture("Q:\\UDATA\\icon.xbx", nullptr, 64, 64, false), nullptr);
  EXPECT_NE(capture.error().find("CBackgroundLoader::Fetch(Q:\\UDATA\\icon.xbx) failed "), std::string::npos)
      << capture.error();
  // This lookup of the same URL finds the slot that the failed fetch left behind.
  TXTCACHE* slot = FindTexture("Q:\\UDATA\\icon.xbx", true, 64, 64, false);
  ASSERT_NE(slot, nullptr);
  EXPECT_FALSE(slot->m_bLoading);
  EXPECT_EQ(slot->m_pTexture, nullptr);
  // The file appears; the failed slot still answers null without another read.
  Put("Q/UDATA/icon.xbx", Xbx(64, 64));
  // Clearing the capture means any new read error would show up in the check below.
  capture.Clear();
  EXPECT_EQ(GetTexture("Q:\\UDATA\\icon.xbx", nullptr, 64, 64, false), nullptr);
  EXPECT_EQ(capture.error(), "");
}

TEST_F(TextureCacheTest, BackgroundReadsDecodeOrFallBackToTheLogoOfTheirSize) {
  // bad.xbx holds 50 bytes that do not decode, and the two logo files supply the fallbacks for
  // sizes 64 and 128.
  Put("Q/UDATA/good.xbx", Xbx(8, 8));
  Put("Q/UDATA/bad.xbx", Bytes(50, 7));
  Put("Q/xboxlogo64.xbx", Xbx(64, 64));
  Put("Q/xboxlogo128.xbx", Xbx(128, 128));
  g_now = 4;
  XTIME loaded = 0;
  // The width of 8 shows that the file's own size is used, not the requested 64 x 64. The load
  // time 4 comes from g_now.
  IDirect3DTexture8* good = GetTexture("Q:\\UDATA\\good.xbx", &loaded, 64, 64, false);
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->m_width, 8u);
  EXPECT_EQ(loaded, 4);
  EXPECT_STREQ(good->m_srcName, "Q:\\UDATA\\good.xbx");
  EXPECT_EQ(CBackgroundLoader::c_pFirstLoader, nullptr);  // the read completed inside Fetch

  diag::Capture quiet;
  IDirect3DTexture8* logo = GetTexture("Q:\\UDATA\\bad.xbx", nullptr, 64, 64, false);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->m_width, 64u);
  // Emptying the cache makes the bad URL fetch again at the new size, rather than hand back the
  // cached 64-pixel logo.
  ResetTextureCache();
  logo = GetTexture("Q:\\UDATA\\bad.xbx", nullptr, 128, 128, false);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->m_width, 128u);
  ResetTextureCache();
  // There is no logo file for size 32, so the failed decode gives null.
  EXPECT_EQ(GetTexture("Q:\\UDATA\\bad.xbx", nullptr, 32, 32, false), nullptr);
}

TEST_F(TextureCacheTest, APendingReadCompletesOnceOnALaterFrame) {
  // The subclass only counts calls to OnComplete, so the test can see how many times completion
  // runs.
  struct CountingLoader : CBackgroundLoader {
    explicit CountingLoader(int* completed) : m_completed(completed) {}
    void OnComplete() override { ++*m_completed; }
    int* m_completed;
  };
  Put("Q/file.bin", Bytes(10, 1));
  int completed = 0;
  auto* loader = new CountingLoader(&completed);
  loader->m_hFile = XboxFS_CreateFileA("Q:\\file.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(loader->m_hFile, INVALID_HANDLE_VALUE);
  // While the overlapped status is left like this, a frame keeps the loader in its list and does
  // not complete it.
  loader->m_overlapped.Internal = 259;  // still pending
  BackgroundLoader_Frame();
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(CBackgroundLoader::c_pFirstLoader, loader);
  // A zero status lets the next frame call OnComplete once and unlink the loader.
  loader->m_overlapped.Internal = 0;
  BackgroundLoader_Frame();
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(CBackgroundLoader::c_pFirstLoader, nullptr);
  // A frame with an empty list does nothing, so the count stays at 1.
  BackgroundLoader_Frame();
  EXPECT_EQ(completed, 1);
}

TEST_F(TextureCacheTest, CleanupFreesOneSlotPerCallAndFlushEmptiesTheCache) {
  {
    diag::Capture capture(true);
    // With nothing to free, the call returns false and traces "none left!".
    EXPECT_FALSE(CleanupTextureCache());
    EXPECT_EQ(capture.debugger(), "Looking for a texture to free...\n    none left!\n");
  }
  Put("Q/one.xbx", Xbx(1, 1));
  Put("Q/two.xbx", Xbx(1, 1));
  // two is loaded at time 2 and one at time 1, in that order. Freeing one first shows that the
  // choice goes by time, not by the order of loading.
  g_now = 2;
  FindTexture("Q:\\two.xbx", false, 0, 0, false);
  g_now = 1;
  FindTexture("Q:\\one.xbx", false, 0, 0, false);
  {
    diag::Capture capture(true);
    EXPECT_TRUE(CleanupTextureCache());
    EXPECT_EQ(capture.debugger(), "Looking for a texture to free...\n    freeing Q:\\one.xbx\n");
  }
  // The out-of-memory ladder's first rung takes the other one, then moves on.
  {
    diag::Capture capture(true);
    g_nNewFailedState = 0;
    // The first rung frees the remaining slot and returns true without moving g_nNewFailedState.
    EXPECT_TRUE(NewFailed(64));
    EXPECT_NE(capture.debugger().find("    freeing Q:\\two.xbx\n"), std::string::npos);
    EXPECT_EQ(g_nNewFailedState, 0);
    // With nothing left to free, the ladder moves to state 1 and still reports true.
    EXPECT_TRUE(NewFailed(64));
    EXPECT_EQ(g_nNewFailedState, 1);
  }
  EXPECT_EQ(UsedSlots(), 0);

  FindTexture("Q:\\one.xbx", false, 0, 0, false);
  FindTexture("Q:\\two.xbx", false, 0, 0, false);
  TextureCache[1].m_bLoading = true;
  int flushedNodes = 0;
  // The lambda must not capture anything, so that it converts to the plain function pointer the
  // hook holds. That is why the counter is reached through a static.
  static int* s_flushed = nullptr;
  s_flushed = &flushedNodes;
  // The installed hook is saved here and put back right after the flush.
  void (*const installed)() = g_pfnFlushImageTextures;  // the image texture nodes' own
  g_pfnFlushImageTextures = [] { ++*s_flushed; };
  diag::Capture capture(true);
  // The flush releases every slot that is not loading and calls the image-texture hook once.
  FlushTextureCache();
  g_pfnFlushImageTextures = installed;
  EXPECT_EQ(TextureCache[0].m_szURL, nullptr);
  EXPECT_STREQ(TextureCache[1].m_szURL, "Q:\\two.xbx");  // loading slots stay
  EXPECT_EQ(flushedNodes, 1);
  EXPECT_EQ(capture.debugger(), "[FlushTextureCache] All cached textures released\n");
  TextureCache[1].m_bLoading = false;
}

TEST_F(TextureCacheTest, CreateTextureReportsTheRealSize) {
  int w = 5, h = 3;
  // The width and height are passed in variables, so the check after the call can see that 5 x 3
  // comes back unchanged.
  IDirect3DTexture8* texture = CreateTexture(w, h, D3DFMT_A8R8G8B8);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  texture->Release();
  // A zero width makes CreateTexture return null.
  w = 0;
  EXPECT_EQ(CreateTexture(w, h, D3DFMT_A8R8G8B8), nullptr);
}
