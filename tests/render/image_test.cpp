// Texture loading (the lookup order and its two alerts), decoding by extension with
// ImageMagick as the peer for PNG and BMP pixels, and the image cache.
#include "render/image.h"

#include "archive/xip_table.h"
#include "base/engine_links.h"
#include "content/file_util.h"
#include "host/dashinit.h"
#include "platform/diag_sink.h"
#include "render/corvane.h"
#include "render/resources.h"
#include "render/texture.h"
#include "render/xbx_texture.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/run_program.h"
#include "support/shared_device_test.h"
#include "support/temp_files.h"
#include "support/xip_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using support::Bytes;
using support::RunProgram;

namespace {


Bytes Xbx(uint32_t w, uint32_t h, uint8_t fill = 0x40) {
  support::XbxParts parts;
  parts.formatCode = 6;
  parts.width = w;
  parts.height = h;
  parts.pixels = Bytes(size_t{w} * h * 4, fill);
  return support::MakeXbx(parts);
}

UINT Width(IDirect3DTexture8* t) {
  const UINT w = t ? t->m_width : 0;
  if (t) t->Release();
  return w;
}

class TextureLoadTest : public qortest::SharedDeviceTest<16, 16> {
 protected:
  void SetUp() override {
    SharedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    XIP_InstallHooks();
    g_now = 0;
    g_sSkinDir = nullptr;
  }
  void TearDown() override {
    support::ResetEngine();
    g_now = 0;
    g_sSkinDir = nullptr;
    SharedDeviceTest::TearDown();
  }
  // The skin folder as the skin code sets it.
  void SetSkin(const char* folder) {
    skin = folder;
    g_sSkinDir = &skin[0];
  }

  std::string skin;
};

}  // namespace

TEST_F(TextureLoadTest, ParseTextureChoosesTheDecoderByExtension) {
  const Bytes xbx = Xbx(4, 2);
  std::vector<uint8_t> png;
  {
    // A 3 x 2 PNG made by ImageMagick.
    const std::string dir = support::MakeTempFolder("png");
    const support::TreeRemover removeDir(dir);
    ASSERT_TRUE(RunProgram({"/usr/bin/convert", "-size", "3x2", "xc:red", dir + "/p.png"}));
    std::string text = support::ReadTextFile(dir + "/p.png");
    png.assign(text.begin(), text.end());
  }
  struct Case {
    const char* url;
    const Bytes* bytes;
    UINT width;  // 0: refused
    const char* message;
  };
  const Bytes junk(40, 'j');
  const Case cases[] = {
      {"Q:\\a.xbx", &xbx, 4, ""},
      {"skin/b.XT", &xbx, 4, ""},
      {"c.png", &png, 3, ""},
      {"c.PNG?query", &png, 0, ""},  // the extension is "PNG?query"
      {"d.png", &xbx, 0, ""},        // not a PNG: refused quietly
      {"e.jpeg", &junk, 0, ""},
      {"f.txt", &xbx, 0, ""},
      {"noextension", &xbx, 0, ""},
      {"g.xbx", &junk, 0, "[XBX] Bad magic: 0x6A6A6A6A (expected 0x30525058)\n[XBX] ParseTexture failed for 'g.xbx'\n"},
  };
  for (const Case& c : cases) {
    diag::Capture capture;
    EXPECT_EQ(Width(ParseTexture(c.url, c.bytes->data(), static_cast<int>(c.bytes->size()))), c.width) << c.url;
    EXPECT_EQ(capture.error(), c.message) << c.url;
  }
}

TEST_F(TextureLoadTest, PngAndBmpPixelsEqualImageMagicksDecode) {
  const std::string dir = support::MakeTempFolder("peer");
  const support::TreeRemover removeDir(dir);
  // A 13 x 7 RGBA source as a PAM file, turned by ImageMagick into a PNG with alpha, a 32-bit
  // BMP with alpha and a 24-bit BMP; its own decode of each is the expected pixels.
  const int w = 13, h = 7;
  const Bytes source = support::PseudoRandomBytes(size_t{w} * h * 4, 99);
  std::string pam = "P7\nWIDTH 13\nHEIGHT 7\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  pam.append(source.begin(), source.end());
  support::WriteTextFile(dir + "/src.pam", pam);
  struct Case {
    const char* output;  // ImageMagick's output parts
    const char* file;
  };
  const Case cases[] = {{"png:", "img.png"}, {"bmp:", "img.bmp"}, {"bmp3:", "img24.bmp"}};
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.file;
    ASSERT_TRUE(RunProgram({"/usr/bin/convert", dir + "/src.pam", std::string(c.output) + path})) << c.file;
    ASSERT_TRUE(RunProgram({"/usr/bin/convert", path, "-depth", "8", "rgba:" + path + ".raw"})) << c.file;
    const std::string encoded = support::ReadTextFile(path);
    const std::string expected = support::ReadTextFile(path + ".raw");
    ASSERT_EQ(expected.size(), size_t{w} * h * 4) << c.file;

    std::vector<BYTE> rgba;
    int dw = 0, dh = 0;
    ASSERT_TRUE(DecodeImageRGBA(reinterpret_cast<const BYTE*>(encoded.data()), static_cast<int>(encoded.size()), &rgba,
                                &dw, &dh))
        << c.file;
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(std::string(rgba.begin(), rgba.end()), expected) << c.file;

    // The device texture made from the file holds the same pixels.
    IDirect3DTexture8* texture =
        ParseTexture(c.file, reinterpret_cast<const BYTE*>(encoded.data()), static_cast<int>(encoded.size()));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(std::string(texture->m_pixels, texture->m_pixels + expected.size()), expected) << c.file;
    texture->Release();
  }
}

TEST_F(TextureLoadTest, LookupOrderIsArchiveSkinFileThenFallback) {
  // Each source has a texture of its own width: archive 2, skin XBX 4, file 8, fallback 16,
  // skin file of the URL's own name 32.
  support::XipWriter root;  // slot 0 looks textures up by bare name; the level comes second
  root.AddRaw("default.xap", "root");
  Put("Q/Xips/default.xip", root.Build());
  ASSERT_TRUE(LoadXIP("Q:\\Xips\\default.xip")->IsReady());
  support::XipWriter level;
  level.AddTexture("Textures\\foo.xbx", Xbx(2, 2));
  level.AddRaw("scene.xap", "scene");
  Put("Q/Xips/level.xip", level.Build());
  ASSERT_TRUE(LoadXIP("level.xip")->IsReady());
  std::strcpy(g_szCurDir, "Q:/Xips/level/scene.xap");
  Put("Q/Images/pic.png", Xbx(8, 8));  // decodes as XBX through the file loader
  Put("Q/Images/photo.jpeg", Xbx(8, 8));
  Put("Q/Images/plain.xbx", Xbx(8, 8));
  Put("Q/Images/broken.xbx", Bytes(30, 1));
  Put("Q/Images/bare", Xbx(8, 8));

  diag::Capture capture;
  // No skin: archive, then the file itself, then nothing.
  EXPECT_EQ(Width(LoadTexture("Textures/foo.png")), 2u);
  EXPECT_EQ(Width(LoadTexture("Q:\\Images\\pic.png")), 8u);
  EXPECT_EQ(Width(LoadTexture("Q:\\Images\\photo.jpeg")), 8u);
  EXPECT_EQ(Width(LoadTexture("Q:\\Images\\plain.xbx")), 8u);
  capture.Clear();
  EXPECT_EQ(Width(LoadTexture("Q:\\Images\\missing.png")), 0u);
  EXPECT_EQ(capture.error(), "[Alert] Unable to load texture file (Q:\\Images\\missing.png) and fallback failed\n");

  // With a skin: a skin file of the URL's name beats the archive; the skin's XBX file comes
  // before the file itself; the fallback catches the rest with its alert.
  SetSkin("Q:\\Skins\\Blue\\");
  Put("Q/Skins/Blue/menu_hilight.xbx", Xbx(16, 16));
  Put("Q/Skins/Blue/Textures/foo.png", Xbx(32, 32));
  Put("Q/Skins/Blue/Images/pic.xbx", Xbx(4, 4));
  EXPECT_EQ(Width(LoadTexture("Textures/foo.png")), 32u);
  EXPECT_EQ(Width(LoadTexture("Images/pic.png")), 4u);
  capture.Clear();
  EXPECT_EQ(Width(LoadTexture("Q:\\Images\\missing.png")), 16u);
  EXPECT_EQ(capture.error(), "[Alert] Fallback texture loaded: menu_hilite.xbx\n");
  capture.Clear();
  // An XBX file that does not decode, and a URL without "." (which ParseTexture refuses),
  // also end in the fallback.
  EXPECT_EQ(Width(LoadTexture("Q:\\Images\\broken.xbx")), 16u);
  EXPECT_NE(capture.error().find("[XBX] ParseTexture failed for 'Q:\\Images\\broken.xbx'\n"), std::string::npos);
  EXPECT_NE(capture.error().find("[Alert] Fallback texture loaded: menu_hilite.xbx\n"), std::string::npos);
  capture.Clear();
  EXPECT_EQ(Width(LoadTexture("Q:\\Images\\bare")), 16u);
  EXPECT_EQ(capture.error(), "[Alert] Fallback texture loaded: menu_hilite.xbx\n");
  std::strcpy(g_szCurDir, "Q:/Xips/default.xap");
}

TEST_F(TextureLoadTest, ImageCacheKeepsOneSlotPerUrlAndEvictsTheLeastRecentlyUsed) {
  for (int i = 0; i < 101; ++i) Put("Q/img" + std::to_string(i) + ".xbx", Xbx(2, 1));
  for (int i = 0; i < 100; ++i) {
    g_now = i;
    IMGCACHE* slot = FindImage(("Q:\\img" + std::to_string(i) + ".xbx").c_str());
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->m_hImage, nullptr);
    EXPECT_EQ(slot->m_size.cx, 2);
    EXPECT_EQ(slot->m_size.cy, 1);
  }
  // A lookup differing only in case is a hit and counts as a use.
  g_now = 200;
  IMGCACHE* first = FindImage("q:\\IMG0.XBX");
  EXPECT_EQ(first, &imageCache[0]);
  IDirect3DTexture8* evicted = imageCache[1].m_hImage;
  evicted->AddRef();
  // The 101st URL takes the slot of img1, now the least recently used, and releases its texture.
  g_now = 201;
  IMGCACHE* slot = FindImage("Q:\\img100.xbx");
  EXPECT_EQ(slot, &imageCache[1]);
  EXPECT_STREQ(slot->m_szURL, "Q:\\img100.xbx");
  EXPECT_EQ(evicted->m_ref, 1);
  evicted->Release();

  // A failed load keeps its slot without a texture and is not tried again.
  diag::Capture capture;
  IMGCACHE* missing = FindImage("Q:\\nothing.xbx");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->m_hImage, nullptr);
  EXPECT_EQ(missing->m_size.cx, 0);
  capture.Clear();
  EXPECT_EQ(FindImage("Q:\\NOTHING.xbx"), missing);
  EXPECT_EQ(capture.error(), "");
}

TEST_F(TextureLoadTest, PreloadTakesTheSkinsXbxFilesButNotItsSettingsFile) {
  Put("Q/Skins/Blue/Blue.xbx", Bytes(10, 'x'));  // the settings file
  Put("Q/Skins/Blue/tile.xbx", Xbx(2, 2));
  Put("Q/Skins/Blue/GLOW.XBX", Xbx(4, 4));
  Put("Q/Skins/Blue/photo.png", Xbx(4, 4));
  SetSkin("Q:\\Skins\\Blue\\");
  diag::Capture capture(true);
  PreloadSkinTextures();
  std::vector<std::string> cached;
  for (const IMGCACHE& slot : imageCache)
    if (slot.m_szURL) cached.push_back(std::string(slot.m_szURL) + (slot.m_hImage ? "+" : "-"));
  EXPECT_EQ(cached, (std::vector<std::string>{"GLOW.XBX+", "tile.xbx+"}));
  EXPECT_EQ(capture.debugger(), "");

  ResetImageCache();
  SetSkin("Q:\\Skins\\Missing\\");
  PreloadSkinTextures();
  EXPECT_EQ(capture.debugger(), "[Preload] Could not open skin directory\n");
  SetSkin("");
  capture.Clear();
  PreloadSkinTextures();
  EXPECT_EQ(capture.debugger(), "");
}

TEST_F(TextureLoadTest, AnXbxTheDeviceCannotTakeFailsWithItsMessage) {
  const Bytes xbx = Xbx(4, 4);
  FailNextCpuCopyAllocationsForTest(1);
  diag::Capture capture;
  EXPECT_EQ(XBX_ParseTexture(xbx.data(), static_cast<int32_t>(xbx.size())), nullptr);
  EXPECT_EQ(capture.error(), "[XBX] Failed to create SDL texture\n");
  IDirect3DTexture8* texture = XBX_ParseTexture(xbx.data(), static_cast<int32_t>(xbx.size()));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->m_ref, 1);
  texture->Release();
}
