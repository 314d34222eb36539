// The disc-image reader on images written by the fixture builder: the title ID, name and
// title image of "default.xbe"; the title image checked against two peers (ImageMagick reading
// the same DXT1 blocks as a DDS file, and the XBX texture decoder reading the section's XPR0
// container); images that lie about sizes and offsets give a result that is not valid.
#include "disk/xiso.h"

#include "platform/file.h"
#include "render/xbx_texture.h"
#include "support/run_program.h"
#include "support/temp_files.h"
#include "support/xiso_fixture.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using support::BuildXiso;
using support::PutU32;
using support::Utf16;
using support::XisoLayout;
using support::XisoRecipe;

// Frees the title info's allocations when the guard leaves scope, including when an ASSERT returns
// early; it holds its own copy of the struct.
struct InfoGuard {
  XisoTitleInfo info;
  explicit InfoGuard(const XisoTitleInfo& i) : info(i) {}
  ~InfoGuard() { XisoFreeTitleInfo(&info); }
};

// Reads the title info from a buffer in memory instead of from a file.
XisoTitleInfo Read(const std::vector<uint8_t>& image) { return XisoGetTitleInfoFromMemory(image.data(), image.size()); }

// Each test gets a fresh temporary folder, removed in TearDown; Write returns the path even if
// writing failed, leaving the reader's check to fail.
class DiscImage : public ::testing::Test {
 protected:
  void SetUp() override { dir = support::MakeTempFolder("xiso"); }
  void TearDown() override { support::RemoveTree(dir); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(platform::WriteFileAtomically(path, bytes.data(), bytes.size()));
    return path;
  }
  std::string dir;
};

TEST_F(DiscImage, ReadsTitleIdNameAndImageFromAFile) {
  XisoRecipe recipe;
  recipe.titleId = 0x4D530064;
  recipe.titleName = Utf16("Fixture Racer");
  // BuildXiso lays out the whole disc image from the recipe; it is written to a file here so that
  // the path-based reader is exercised.
  const std::string path = Write("game.iso", BuildXiso(recipe));
  InfoGuard g(XisoGetTitleInfo(path.c_str()));
  EXPECT_TRUE(g.info.valid);
  EXPECT_EQ(g.info.titleId, 0x4D530064u);
  EXPECT_STREQ(g.info.titleName, "Fixture Racer");
  ASSERT_NE(g.info.titleImageRGBA, nullptr);
  EXPECT_EQ(g.info.titleImageWidth, 128);
  // The title image is always decoded to 128 × 128 RGBA.
  EXPECT_EQ(g.info.titleImageHeight, 128);
}

TEST_F(DiscImage, MissingOrUnreadablePathsAreNotValid) {
  // A path that does not exist and a path that names a folder both give a result that is not
  // valid.
  for (const std::string& path : {dir + "/absent.iso", dir}) {
    InfoGuard g(XisoGetTitleInfo(path.c_str()));
    EXPECT_FALSE(g.info.valid) << path;
  }
  InfoGuard g(XisoGetTitleInfo(nullptr));
  EXPECT_FALSE(g.info.valid);
}

TEST(DiscImageNames, TitleNamesAndExecutableNames) {
  std::vector<uint16_t> forty(40, 'A');
  // The 40th unit is set to 'Z' so the result shows the last unit is kept when no 0 unit ends the
  // name.
  forty[39] = 'Z';
  struct {
    const char* why;
    std::vector<uint16_t> units;
    std::string xbeName;
    const char* want;
  } cases[] = {
      {"40 units without a 0 unit are taken whole", forty, "default.xbe", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAZ"},
      {"trailing blanks go", Utf16("Halo   "), "default.xbe", "Halo"},
      {"a unit above 127 becomes ?", {'C', 'a', 'f', 0x00E9}, "default.xbe", "Caf?"},
      {"a 0 unit ends the name", {'A', 'B', 0, 'C'}, "default.xbe", "AB"},
      {"the executable's name in capitals is found", Utf16("Caps"), "DEFAULT.XBE", "Caps"},
      {"mixed case too", Utf16("Mixed"), "Default.Xbe", "Mixed"},
  };
  // The "media" folder and "update.xbe" placed before the executable show that only default.xbe,
  // matched ignoring case, is taken and not just any .xbe file.
  for (const auto& c : cases) {
    XisoRecipe recipe;
    recipe.titleName = c.units;
    recipe.xbeName = c.xbeName;
    recipe.filesBefore = {"media", "update.xbe"};
    InfoGuard g(Read(BuildXiso(recipe)));
    EXPECT_TRUE(g.info.valid) << c.why;
    EXPECT_STREQ(g.info.titleName, c.want) << c.why;
  }
}

TEST(DiscImageNames, OtherExecutableNamesAreNotTheGame) {
  // Names that differ only by an extension letter, an added suffix or a missing dot are not
  // matched.
  for (const char* name : {"default.xbx", "default.xbe.bak", "defaultxbe"}) {
    XisoRecipe recipe;
    recipe.xbeName = name;
    InfoGuard g(Read(BuildXiso(recipe)));
    EXPECT_FALSE(g.info.valid) << name;
  }
}

// Mastered discs never let a directory entry cross a sector: the rest of a sector is filled
// with 0xFF, and a root directory of many files spans several sectors.
TEST(DiscImageNames, RootDirectoriesOfSeveralSectorsPaddedWithFF) {
  XisoRecipe recipe;
  recipe.titleName = Utf16("Far Down");
  recipe.padSectorsWithFF = true;
  // 150 extra entries push the executable's entry at least two 2048-byte sectors past the start of
  // the root, so the reader must cross sector padding to reach it.
  for (int i = 0; i < 150; ++i) recipe.filesBefore.push_back("movie_" + std::to_string(1000 + i) + ".xmv");
  XisoLayout layout;
  InfoGuard far(Read(BuildXiso(recipe, &layout)));
  ASSERT_GE(layout.xbeEntry - layout.rootDirectory, 2 * 2048u) << "the executable's entry is in the third sector";
  EXPECT_TRUE(far.info.valid);
  EXPECT_STREQ(far.info.titleName, "Far Down");

  // The first three names fit in one sector, whose rest is 0xFF.
  recipe.filesBefore.resize(3);  // one sector, its rest 0xFF
  InfoGuard near(Read(BuildXiso(recipe)));
  EXPECT_TRUE(near.info.valid);
  recipe.xbeName = "default.xbx";  // nothing to find: the padding is walked to the end
  InfoGuard none(Read(BuildXiso(recipe)));
  EXPECT_FALSE(none.info.valid);
}

// Index 0xE4 is binary 11 10 01 00, read two bits per pixel from the low end, so pixels 0 to 3
// take indices 0, 1, 2 and 3.
TEST(DiscImageDxt1, BlockModesFollowTheColourOrder) {
  struct {
    const char* why;
    uint16_t c0, c1;
    uint32_t indices;
    uint8_t want[4][4];  // the pixels with index 0, 1, 2, 3
  } cases[] = {
      {"c0 = red > c1 = blue: four colours", 0xF800, 0x001F, 0xE4,
       {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
      {"c0 = c1: three colours, index 3 transparent black", 0x07E0, 0x07E0, 0xE4,
       {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 0}}},
      {"c0 < c1: colour 2 is the rounded-down mean", 0x0000, 0xFFFF, 0xE4,
       {{0, 0, 0, 255}, {255, 255, 255, 255}, {127, 127, 127, 255}, {0, 0, 0, 0}}},
      {"integer division of the expansion: r5 = 26 gives 213", 26 << 11, 0, 0xE4,
       {{213, 0, 0, 255}, {0, 0, 0, 255}, {142, 0, 0, 255}, {71, 0, 0, 255}}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> block;
    support::PutU16(&block, 0, c.c0);
    support::PutU16(&block, 2, c.c1);
    PutU32(&block, 4, c.indices);  // pixels 0..3 of the first row take indices 0, 1, 2, 3
    // Room for all 16 RGBA pixels of one block; only the first row of four is checked.
    uint8_t out[4 * 16] = {};
    DecodeDXT1Block(block.data(), out, 16);
    for (int i = 0; i < 4; ++i)
      for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out[4 * i + ch], c.want[i][ch]) << c.why << " index " << i << " channel " << ch;
  }
}

TEST(DiscImageDxt1, PartialBlocksAtTheEdgesStayZero) {
  std::vector<uint8_t> blocks(8 * 4, 0xFF);  // white, all index 3 → transparent, and c0 = c1
  for (int b = 0; b < 4; ++b) {
    support::PutU16(&blocks, 8 * b, 0xFFFF);
    support::PutU16(&blocks, 8 * b + 2, 0x0000);
    PutU32(&blocks, 8 * b + 4, 0);  // index 0: white, opaque
  }
  // A 10 × 6 image holds only two whole 4 × 4 blocks (8 × 4 pixels); the pixels the edge blocks
  // would cover keep alpha 0, and the result is released with std::free.
  uint8_t* px = DecodeDXT1(blocks.data(), 10, 6);
  ASSERT_NE(px, nullptr);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inBlock = x < 8 && y < 4;
      EXPECT_EQ(px[(y * 10 + x) * 4 + 3], inBlock ? 255 : 0) << x << "," << y;
    }
  std::free(px);
}

// The title image against two peers. ImageMagick's DDS reader expands 5- and 6-bit channels by
// repeating their high bits and the XBX decoder rounds the blended colours, where the disc
// reader divides down: every channel may differ by one, never more.
class DiscImagePeers : public DiscImage {};

TEST_F(DiscImagePeers, TitleImageMatchesImageMagickAndTheXbxDecoder) {
  XisoRecipe recipe;
  const std::vector<uint8_t> dxt1 = support::PatternDxt1();
  InfoGuard g(Read(BuildXiso(recipe)));
  ASSERT_NE(g.info.titleImageRGBA, nullptr);
  const uint8_t* ours = g.info.titleImageRGBA;
  // 128 × 128 RGBA is 65536 bytes.
  const size_t bytes = 128 * 128 * 4;

  const std::string dds = Write("title.dds", support::BuildDxt1Dds(dxt1, 128, 128));
  const std::string raw = dir + "/title.rgba";
  // ImageMagick's convert turns the DDS into raw 8-bit RGBA, a decode independent of the disc
  // reader.
  ASSERT_TRUE(support::RunProgram({"convert", dds, "-depth", "8", "rgba:" + raw}));
  std::vector<uint8_t> magick;
  ASSERT_TRUE(platform::ReadWholeFile(raw, &magick, 1u << 30));
  ASSERT_EQ(magick.size(), bytes);

  // The XPR0 container uses the recipe's header size, so the XBX decoder sees the same layout as
  // the disc's title image section.
  const std::vector<uint8_t> xpr = support::BuildTitleImageXpr(dxt1, recipe.xprHeaderSize);
  XbxImage xbx;
  std::string message;
  ASSERT_TRUE(XBX_DecodeImage(xpr.data(), static_cast<int32_t>(xpr.size()), &xbx, &message)) << message;
  ASSERT_EQ(xbx.width(), 128u);
  ASSERT_EQ(xbx.height(), 128u);

  int transparent = 0, exactMagick = 0;
  for (size_t i = 0; i < bytes; ++i) {
    // Each byte may differ by at most one from either peer; ASSERT stops at the first byte that
    // differs by more.
    ASSERT_LE(std::abs(ours[i] - magick[i]), 1) << "ImageMagick, byte " << i;
    ASSERT_LE(std::abs(ours[i] - xbx.rgba()[i]), 1) << "XBX decoder, byte " << i;
    if (i % 4 == 3 && ours[i] == 0) ++transparent;
    exactMagick += ours[i] == magick[i];
  }
  // Every fourth block is in three-colour mode: some pixels are transparent; and the one-off
  // differences are the exception.
  EXPECT_GT(transparent, 100);
  EXPECT_GT(exactMagick, static_cast<int>(bytes / 2));
}

TEST_F(DiscImagePeers, SavedImagesArePngOrJpegByExtension) {
  InfoGuard g(Read(BuildXiso(XisoRecipe())));
  ASSERT_NE(g.info.titleImageRGBA, nullptr);
  struct {
    const char* name;
    bool png;
  } cases[] = {{"icon.png", true}, {"icon.PNG", true}, {"icon.jpg", false}, {"icon", false}, {"icon.Png", false}};
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    ASSERT_TRUE(XisoSaveTitleImage(&g.info, path.c_str())) << c.name;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, &bytes, 1u << 30));
    ASSERT_GT(bytes.size(), 8u);
    if (c.png) {
      EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG", 4), 0) << c.name;
      int w = 0, h = 0, n = 0;
      stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
      ASSERT_NE(px, nullptr);
      // The PNG, decoded back to RGBA, must equal the title image byte for byte.
      EXPECT_EQ(std::memcmp(px, g.info.titleImageRGBA, 128 * 128 * 4), 0) << "PNG is lossless";
      stbi_image_free(px);
    } else {
      // Every JPEG file starts with the bytes FF D8.
      EXPECT_EQ(bytes[0], 0xFF) << c.name;
      EXPECT_EQ(bytes[1], 0xD8) << c.name;
    }
  }
  // A zero-initialized info has no image, so there is nothing to save.
  XisoTitleInfo none{};
  EXPECT_FALSE(XisoSaveTitleImage(&none, (dir + "/none.png").c_str()));
  EXPECT_FALSE(XisoSaveTitleImage(&g.info, (dir + "/no/such/folder.png").c_str()));
}

// Title images that are missing or do not hold up: the title is still read, without an image.
TEST(DiscImageSections, BrokenTitleImagesLeaveTheTitle) {
  struct {
    const char* why;
    void (*mutate)(XisoRecipe*);
    void (*patch)(std::vector<uint8_t>*, const XisoLayout&);
  } cases[] = {
      {"no image section", [](XisoRecipe* s) { s->withImage = false; }, nullptr},
      {"the section is not an inserted file", [](XisoRecipe* s) { s->imageSectionFlags = 0x6; }, nullptr},
      {"no XPR0 magic", nullptr, [](std::vector<uint8_t>* b, const XisoLayout& l) { (*b)[l.imageSection] = 'Y'; }},
      {"shorter than 36 bytes",
       nullptr, [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.sectionHeaders + 56 + 16, 35); }},
      {"fewer than 8192 pixel bytes after the header",
       nullptr, [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.imageSection + 8, 0x41); }},
      {"the XPR header size points past the section",
       nullptr, [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.imageSection + 8, 0xFFFFFFF0); }},
      {"raw address past the image",
       nullptr, [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.sectionHeaders + 56 + 12, 0xFFFFF000); }},
      {"raw size past the image",
       nullptr, [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.sectionHeaders + 56 + 16, 0xFFFFFFFF); }},
      {"section name address below the base",
       nullptr, [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.sectionHeaders + 56 + 20, 0x100); }},
      {"section name address past the bytes read",
       nullptr, [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.sectionHeaders + 56 + 20, 0xFFFFFFFF); }},
      {"section count that would run past the bytes read",
       nullptr, [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.xbe + 284, 0xFFFFFFFF); }},
      {"section headers below the base",
       nullptr, [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.xbe + 288, 0x10); }},
  };
  // Every case starts from a fresh default recipe and must keep the title while losing only the
  // image.
  for (const auto& c : cases) {
    XisoRecipe recipe;
    recipe.titleName = Utf16("Still Here");
    if (c.mutate) c.mutate(&recipe);
    XisoLayout layout;
    std::vector<uint8_t> image = BuildXiso(recipe, &layout);
    if (c.patch) c.patch(&image, layout);
    InfoGuard g(Read(image));
    EXPECT_TRUE(g.info.valid) << c.why;
    EXPECT_STREQ(g.info.titleName, "Still Here") << c.why;
    EXPECT_EQ(g.info.titleImageRGBA, nullptr) << c.why;
    EXPECT_EQ(g.info.titleImageWidth, 0) << c.why;
  }
}

// Images that lie about where things are: not valid, and nothing read outside the image (the
// sanitizer build checks the reads) and nothing huge allocated.
TEST(DiscImageLies, LyingStructuresAreNotValid) {
  struct {
    const char* why;
    void (*patch)(std::vector<uint8_t>*, const XisoLayout&);
  } cases[] = {
      {"no volume signature", [](std::vector<uint8_t>* b, const XisoLayout&) { (*b)[0x10000] = 'm'; }},
      {"root directory past the image", [](std::vector<uint8_t>* b, const XisoLayout&) { PutU32(b, 0x10014, 0xFFFFFFFF); }},
      {"root directory size of 4 GiB", [](std::vector<uint8_t>* b, const XisoLayout&) { PutU32(b, 0x10018, 0xFFFFFFFF); }},
      {"root directory larger than the image",
       [](std::vector<uint8_t>* b, const XisoLayout&) { PutU32(b, 0x10018, static_cast<uint32_t>(b->size())); }},
      {"empty root directory", [](std::vector<uint8_t>* b, const XisoLayout&) { PutU32(b, 0x10018, 0); }},
      {"name length running past the directory",
       [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, 0x10018, static_cast<uint32_t>(l.xbeEntry - l.rootDirectory + 20)); }},
      {"executable sector past the image",
       [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.xbeEntry + 4, 0x7FFFFFFF); }},
      {"executable size past the image's end",
       [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.xbeEntry + 8, 0xFFFFFFFF); }},
      {"executable shorter than its header", [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.xbeEntry + 8, 200); }},
      {"no XBEH magic", [](std::vector<uint8_t>* b, const XisoLayout& l) { (*b)[l.xbe] = 'x'; }},
      {"certificate offset that wraps in 32 bits",
       [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.xbe + 272, 0xFFFFFF00); }},
      {"certificate cut off by the bytes read",
       [](std::vector<uint8_t>* b, const XisoLayout& l) { PutU32(b, l.xbe + 272, l.xbeSize - 463); }},
  };
  for (const auto& c : cases) {
    XisoLayout layout;
    // Each case patches a fresh default image and must give no title and no image.
    std::vector<uint8_t> image = BuildXiso(XisoRecipe(), &layout);
    c.patch(&image, layout);
    InfoGuard g(Read(image));
    EXPECT_FALSE(g.info.valid) << c.why;
    EXPECT_EQ(g.info.titleImageRGBA, nullptr) << c.why;
  }
}

TEST(DiscImageLies, CertificateBeyondTheFirst256KiBIsNotValid) {
  XisoRecipe recipe;
  recipe.withImage = false;
  // The reader reads the executable's first 0x40000 bytes (256 KiB); 0x40000 − 464 = 261680 is the
  // last offset at which the 464-byte certificate still fits.
  recipe.certificateOffset = 0x40000 - 463;  // its last byte lies one past what is read
  InfoGuard g(Read(BuildXiso(recipe)));
  EXPECT_FALSE(g.info.valid);
  recipe.certificateOffset = 0x40000 - 464;  // just inside
  InfoGuard inside(Read(BuildXiso(recipe)));
  EXPECT_TRUE(inside.info.valid);
}

TEST(DiscImageLies, EveryTruncationIsSafe) {
  XisoLayout layout;
  const std::vector<uint8_t> image = BuildXiso(XisoRecipe(), &layout);
  const uint64_t imageEnd = layout.imageSection + layout.imageSectionSize;
  // 509 is prime, so the cuts fall at changing positions within sectors and structures; cut 0 is
  // included, and the loop stops at or before the full size.
  for (size_t cut = 0; cut <= image.size(); cut += 509) {
    InfoGuard g(XisoGetTitleInfoFromMemory(image.data(), cut));
    // Valid once the executable's first 256 KiB (all of it here) are present; the title image
    // once its section is.
    const bool wholeExe = cut >= layout.xbe + layout.xbeSize;
    EXPECT_EQ(g.info.valid, wholeExe) << cut;
    // The image needs its whole section present in addition to the whole executable.
    EXPECT_EQ(g.info.titleImageRGBA != nullptr, wholeExe && cut >= imageEnd) << cut;
  }
}

}  // namespace
