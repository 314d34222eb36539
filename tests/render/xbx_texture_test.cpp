// The XBX decoder against resources built by the independent writer in tests/support. Expected
// pixels come from the format's own rules (channel expansion, the Morton order with x in the
// lowest bit, 64-byte linear pitch, the DXT palettes) or from libsquish.
#include "render/xbx_texture.h"

#include "support/xbx_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#ifdef QOR_HAVE_SQUISH
#include <squish.h>
#endif

using support::Bytes;
using support::XbxParts;

namespace {

using RGBA = std::array<int, 4>;

// These expand a 5- or 6-bit channel to 8 bits with truncating division. For example, E5(3) =
// 765/31 = 24, and E5(31) = 255.
int E5(int v) { return v * 255 / 31; }
int E6(int v) { return v * 255 / 63; }

// The buffer length is passed as int32_t. When no message string is given, a local one takes the
// decoder's message.
bool Decode(const Bytes& bytes, XbxImage* image, std::string* message = nullptr) {
  std::string ignored;
  return XBX_DecodeImage(bytes.data(), static_cast<int32_t>(bytes.size()), image, message ? message : &ignored);
}

// The decoded image is read as row-major RGBA at byte (y*width+x)*4. The size_t cast keeps that
// product from wrapping.
RGBA PixelAt(const XbxImage& image, uint32_t x, uint32_t y) {
  const BYTE* p = image.rgba() + (static_cast<size_t>(y) * image.width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The resource is 1 x 1 by the writer's default, which the width check in the conversion test
// confirms.
Bytes OnePixel(uint32_t code, const Bytes& source) {
  XbxParts parts;
  parts.formatCode = code;
  parts.pixels = source;
  if (XboxFormatIsLinear(code)) parts.pixels.resize(64, 0);  // a 1-pixel row still takes one 64-byte pitch
  return support::MakeXbx(parts);
}

// kTransparent is what pixels with no source bytes decode to. kGrey is the colour for
// uninterpreted format codes.
const RGBA kTransparent = {0, 0, 0, 0};
const RGBA kGrey = {128, 128, 128, 255};

}  // namespace

TEST(XbxHeader, RefusesMalformedResourcesWithTheirMessage) {
  struct Case {
    const char* why;
    Bytes bytes;
    const char* message;  // "" when the refusal is silent
  };
  // With a 32-byte header and 4 data bytes, this resource is 36 bytes long, as the messages below
  // show.
  XbxParts parts;
  parts.pixels = {1, 2, 3, 4};
  Bytes good = support::MakeXbx(parts);

  Bytes badMagic = good;
  badMagic[0] = 'Y';
  Bytes header27 = good;
  // The word at offset 8 is the header size, the word at 4 is the total size, and the word at 12
  // is the Common word.
  support::PutU32(header27, 8, 27);
  Bytes noData = good;
  support::PutU32(noData, 4, 32);  // total size = header size
  Bytes longerThanBuffer = good;
  support::PutU32(longerThanBuffer, 4, 37);
  Bytes headerPastEnd = good;
  support::PutU32(headerPastEnd, 8, 100);
  // Both sizes point past the 36-byte buffer, while their difference (1) is still positive.
  support::PutU32(headerPastEnd, 4, 101);
  Bytes vertexBuffer = good;
  support::PutU32(vertexBuffer, 12, 0x00010001);
  Bytes hugeHeader = good;
  // Read as int32, the header size is -16, so cbHeaders = -16-12 = -28 and cbData = 36-(-16) = 52.
  support::PutU32(hugeHeader, 8, 0xFFFFFFF0u);

  // In the messages, cbContent is the buffer length, cbHeaders is headerSize-12, and cbData is
  // totalSize-headerSize. For the 12-byte case that gives 12, 20 and 4. With fewer than 12 bytes
  // the size words cannot be read, and the refusal is silent.
  const std::vector<Case> cases = {
      {"fewer than 12 bytes", Bytes(good.begin(), good.begin() + 11), ""},
      {"wrong magic", badMagic, "[XBX] Bad magic: 0x30525059 (expected 0x30525058)\n"},
      {"12 bytes whose sizes do not fit", Bytes(good.begin(), good.begin() + 12),
       "[XBX] Invalid sizes: totalSize=36 headerSize=32 cbContent=12 cbHeaders=20 cbData=4\n"},
      {"header size 27", header27, "[XBX] Invalid sizes: totalSize=36 headerSize=27 cbContent=36 cbHeaders=15 cbData=9\n"},
      {"no pixel data", noData, "[XBX] Invalid sizes: totalSize=32 headerSize=32 cbContent=36 cbHeaders=20 cbData=0\n"},
      {"total size beyond the buffer", longerThanBuffer,
       "[XBX] Invalid sizes: totalSize=37 headerSize=32 cbContent=36 cbHeaders=20 cbData=5\n"},
      {"header beyond the buffer", headerPastEnd,
       "[XBX] Invalid sizes: totalSize=101 headerSize=100 cbContent=36 cbHeaders=88 cbData=1\n"},
      {"header size that wraps negative", hugeHeader,
       "[XBX] Invalid sizes: totalSize=36 headerSize=4294967280 cbContent=36 cbHeaders=-28 cbData=52\n"},
      {"a vertex buffer resource", vertexBuffer, "[XBX] Not a texture resource (Common=0x00010001)\n"},
  };
  // Every refusal must set its exact message, overwriting "unset", and leave the image without
  // pixels.
  for (const Case& c : cases) {
    XbxImage image;
    std::string message = "unset";
    EXPECT_FALSE(Decode(c.bytes, &image, &message)) << c.why;
    EXPECT_EQ(message, c.message) << c.why;
    EXPECT_EQ(image.rgba(), nullptr) << c.why;
  }
  XbxImage image;
  std::string message = "unset";
  // A null buffer is refused silently, whatever size is claimed.
  EXPECT_FALSE(XBX_DecodeImage(nullptr, 100, &image, &message));
  EXPECT_EQ(message, "");
  // A good decode sets the message to empty.
  EXPECT_TRUE(Decode(good, &image, &message));
  EXPECT_EQ(message, "");
}

TEST(XbxHeader, HeaderOf28BytesPassesAndItsSizeWordIsReadOnlyWhenPresent) {
  // With a 28-byte header the Size word is the first pixel word. Four data bytes hold it: the
  // word 0x00001001 gives a 2 x 2 image. With three data bytes the word is not in the buffer
  // and the log2 fields (here 2^1 x 2^2) give the size.
  XbxParts parts;
  parts.headerSize = 28;
  parts.explicitSize = false;
  parts.log2Width = 1;
  parts.log2Height = 2;
  parts.pixels = {0x01, 0x10, 0x00, 0x00};
  XbxImage image;
  ASSERT_TRUE(Decode(support::MakeXbx(parts), &image));
  EXPECT_EQ(image.width(), 2u);
  EXPECT_EQ(image.height(), 2u);

  // With three data bytes the resource is 31 bytes, so the four-byte word at offset 28 does not
  // fit.
  parts.pixels = {0x01, 0x10, 0x00};
  ASSERT_TRUE(Decode(support::MakeXbx(parts), &image));
  EXPECT_EQ(image.width(), 2u);
  EXPECT_EQ(image.height(), 4u);
}

TEST(XbxHeader, ImageSizeComesFromTheSizeWordOrTheLog2Fields) {
  struct Case {
    bool explicitSize;
    uint32_t sizeWord, log2W, log2H;
    uint32_t width, height;
  };
  // With the log2 fields, 8 and 7 give 256 x 128, and in these cases exponents 13 and 15 give 1.
  // With the Size word, the low 12 bits and the next 12 bits each hold a dimension minus one. So
  // 0x03F and 0x01F give 64 x 32, and 2 gives 3 x 1.
  const Case cases[] = {
      {false, 0, 8, 7, 256, 128},  {false, 0, 13, 2, 1, 4},       {false, 0, 0, 15, 1, 1},
      {false, 0, 12, 12, 4096, 4096}, {true, 0x0001F03F, 0, 0, 64, 32}, {true, 0x00FFFFFF, 0, 0, 4096, 4096},
      {true, 0x00000000 + 2, 0, 0, 3, 1},
  };
  for (const Case& c : cases) {
    XbxParts parts;
    parts.formatCode = 0x40;  // an uninterpreted code: no pixel work beyond grey
    parts.explicitSize = false;
    parts.log2Width = c.log2W;
    parts.log2Height = c.log2H;
    parts.pixels = {0};
    Bytes bytes = support::MakeXbx(parts);
    // The Size word is written at offset 28, after the resource is built, and only in the cases
    // that have one.
    if (c.explicitSize) support::PutU32(bytes, 28, c.sizeWord);
    XbxHeader header;
    std::string message;
    // Only the header is parsed here, so the single data byte is enough.
    ASSERT_TRUE(XBX_ReadHeader(bytes.data(), static_cast<int32_t>(bytes.size()), &header, &message));
    EXPECT_EQ(header.width, c.width) << c.sizeWord << " " << c.log2W;
    EXPECT_EQ(header.height, c.height) << c.sizeWord << " " << c.log2H;
  }
}

TEST(XbxConversion, EveryFormatCodeConvertsOnePixelAsTheTableSays) {
  struct Case {
    uint32_t code;
    Bytes source;
    RGBA expected;
  };
  // Two-byte sources are little-endian words. For code 2, the top bit is alpha, so 0x8000 is
  // opaque black and 0x7FFF is clear white. Code 3 ignores that bit, and code 25 is white with the
  // byte as alpha.
  const std::vector<Case> cases = {
      {0, {0x5A}, {0x5A, 0x5A, 0x5A, 255}},
      {1, {0x5A}, {0x5A, 0x5A, 0x5A, 0x5A}},
      {2, {0x00, 0x80}, {0, 0, 0, 255}},
      {2, {0xFF, 0x7F}, {255, 255, 255, 0}},
      {2, {0x43, 0x8C}, {E5(3), E5(2), E5(3), 255}},  // 0x8C43: R 00011, G 00010, B 00011
      {3, {0x43, 0x8C}, {E5(3), E5(2), E5(3), 255}},
      {3, {0x43, 0x0C}, {E5(3), E5(2), E5(3), 255}},
      {4, {0x21, 0x43}, {3 * 17, 2 * 17, 1 * 17, 4 * 17}},  // 0x4321: A 4, R 3, G 2, B 1
      {5, {0x43, 0x8C}, {E5(17), E6(34), E5(3), 255}},     // 0x8C43: R 10001, G 100010, B 00011
      {6, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
      {7, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 255}},
      {11, {0x77}, {0x77, 0x77, 0x77, 255}},
      {17, {0x43, 0x8C}, {E5(17), E6(34), E5(3), 255}},
      {18, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
      {19, {0x5A}, {0x5A, 0x5A, 0x5A, 255}},
      {25, {0x5A}, {255, 255, 255, 0x5A}},
      {26, {0x5A, 0x33}, {0x5A, 0x5A, 0x5A, 0x33}},
      {27, {0x5A}, {0x5A, 0x5A, 0x5A, 0x5A}},
      {28, {0x43, 0x8C}, {E5(3), E5(2), E5(3), 255}},
      {29, {0x21, 0x43}, {3 * 17, 2 * 17, 1 * 17, 4 * 17}},
      {30, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 255}},
      // Uninterpreted codes, swizzled and linear, give mid grey.
      {8, {1, 2, 3, 4}, kGrey},   {9, {1, 2, 3, 4}, kGrey},   {10, {1, 2, 3, 4}, kGrey}, {13, {1, 2, 3, 4}, kGrey},
      {16, {1, 2, 3, 4}, kGrey},  {20, {1, 2, 3, 4}, kGrey},  {21, {1, 2, 3, 4}, kGrey}, {22, {1, 2}, kGrey},
      {23, {1, 2}, kGrey},        {24, {1, 2, 3, 4}, kGrey},  {31, {1, 2, 3, 4}, kGrey}, {255, {1, 2, 3, 4}, kGrey},
  };
  // Each case must decode to one pixel. OnePixel pads linear codes to a full row.
  for (const Case& c : cases) {
    XbxImage image;
    ASSERT_TRUE(Decode(OnePixel(c.code, c.source), &image)) << c.code;
    ASSERT_EQ(image.width(), 1u);
    EXPECT_EQ(PixelAt(image, 0, 0), c.expected) << "code " << c.code;
  }
}

TEST(XbxConversion, ClassesAndBytesPerPixel) {
  // For every code 0 to 255: the DXT codes are only 12, 14 and 15, and linear means code above 15.
  // Any code not listed as one or two bytes, including the DXT and uninterpreted codes, reports
  // four bytes per pixel.
  for (uint32_t code = 0; code < 256; ++code) {
    const bool dxt = code == 12 || code == 14 || code == 15;
    EXPECT_EQ(XboxFormatIsDXT(code), dxt) << code;
    EXPECT_EQ(XboxFormatIsLinear(code), code > 15) << code;
    uint32_t bytes = 4;
    for (uint32_t one : {0, 1, 11, 19, 25, 27})
      if (code == one) bytes = 1;
    for (uint32_t two : {2, 3, 4, 5, 17, 22, 23, 26, 28, 29})
      if (code == two) bytes = 2;
    EXPECT_EQ(XboxBytesPerPixel(code), bytes) << code;
  }
}

TEST(XbxSwizzle, IndicesAndMasksOfTheExamples) {
  XboxSwizzler sw;
  // On a 4 x 4 grid, x takes bit 0 and y takes bit 1, then they alternate. So (2,0) lands on bit
  // 2, giving 4.
  sw.Init(4, 4);
  EXPECT_EQ(sw.Swizzle(1, 0), 1u);
  EXPECT_EQ(sw.Swizzle(0, 1), 2u);
  EXPECT_EQ(sw.Swizzle(1, 1), 3u);
  EXPECT_EQ(sw.Swizzle(2, 0), 4u);
  // On an 8 x 2 grid, y has a single bit. After bit 1, all the higher index bits go to x, which
  // gives masks 0b1101 and 0b0010.
  sw.Init(8, 2);
  EXPECT_EQ(sw.m_MaskU, 0b1101u);
  EXPECT_EQ(sw.m_MaskV, 0b0010u);
  EXPECT_EQ(sw.Swizzle(2, 0), 4u);
  EXPECT_EQ(sw.Swizzle(0, 1), 2u);
  // A 1 x 1 grid has no index bits at all.
  sw.Init(1, 1);
  EXPECT_EQ(sw.m_MaskU | sw.m_MaskV, 0u);
}

// These sizes include ones that are not powers of two, and every pixel is checked against the
// writer's own interleave.
TEST(XbxSwizzle, BitWalkAndTablesMatchAnIndependentInterleave) {
  const uint32_t sizes[][2] = {{1, 1}, {1, 16}, {16, 1}, {4, 4}, {8, 2}, {2, 8}, {5, 3}, {3, 5}, {64, 32}, {7, 100}};
  for (const auto& s : sizes) {
    XboxSwizzler sw;
    sw.Init(s[0], s[1]);
    for (uint32_t y = 0; y < s[1]; ++y)
      for (uint32_t x = 0; x < s[0]; ++x) {
        const uint32_t expected = support::MortonIndex(x, y, s[0], s[1]);
        ASSERT_EQ(sw.Swizzle(x, y), expected) << s[0] << "x" << s[1] << " at " << x << "," << y;
        // Deposit spreads the low bits of the coordinate into the set bits of the mask. The OR of
        // the x and y deposits must equal the index.
        ASSERT_EQ(XboxSwizzler::Deposit(x, sw.m_MaskU) | XboxSwizzler::Deposit(y, sw.m_MaskV), expected);
      }
  }
}

TEST(XbxSwizzle, SwizzledImagesDecodeToTheirRowMajorPixels) {
  const uint32_t sizes[][2] = {{4, 4}, {8, 2}, {2, 8}, {1, 16}, {16, 1}, {5, 3}, {64, 32}, {3, 1}};
  for (const auto& s : sizes) {
    const uint32_t w = s[0], h = s[1];
    // The seed differs for each size, so each image gets its own bytes.
    const Bytes rowMajor = support::PseudoRandomBytes(size_t{w} * h * 4, w * 131 + h);
    XbxParts parts;
    parts.formatCode = 6;  // A8R8G8B8, bytes B G R A
    parts.width = w;
    parts.height = h;
    // The writer swizzles row-major pixels, and the decoder must restore row-major order. In the
    // check, bytes B G R A become R G B A.
    parts.pixels = support::SwizzlePixels(rowMajor, w, h, 4);
    XbxImage image;
    ASSERT_TRUE(Decode(support::MakeXbx(parts), &image));
    ASSERT_EQ(image.width(), w);
    ASSERT_EQ(image.height(), h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* src = &rowMajor[(size_t{y} * w + x) * 4];
        ASSERT_EQ(PixelAt(image, x, y), (RGBA{src[2], src[1], src[0], src[3]})) << w << "x" << h << " " << x << "," << y;
      }
  }
}

TEST(XbxSwizzle, PixelsPastTheDataStayTransparentBlack) {
  // 4 x 4 L8 with 6 bytes of data: indices 0-5 exist, i.e. (0,0) (1,0) (0,1) (1,1) (2,0) (3,0).
  XbxParts parts;
  parts.formatCode = 0;
  parts.width = parts.height = 4;
  parts.pixels = {10, 11, 12, 13, 14, 15};
  XbxImage image;
  ASSERT_TRUE(Decode(support::MakeXbx(parts), &image));
  EXPECT_EQ(PixelAt(image, 3, 0), (RGBA{15, 15, 15, 255}));
  EXPECT_EQ(PixelAt(image, 1, 1), (RGBA{13, 13, 13, 255}));
  EXPECT_EQ(PixelAt(image, 2, 1), kTransparent);  // index 6
  EXPECT_EQ(PixelAt(image, 3, 3), kTransparent);
  // A 2-byte format with an odd byte count: the half pixel is not read.
  parts.formatCode = 5;
  parts.width = 2;
  parts.height = 1;
  parts.pixels = {0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(Decode(support::MakeXbx(parts), &image));
  EXPECT_EQ(PixelAt(image, 0, 0), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(image, 1, 0), kTransparent);
}

TEST(XbxLinear, RowsArePaddedTo64Bytes) {
  struct Case {
    uint32_t code, width, height, bpp;
  };
  // Code 18 at 10 pixels: pitch 64; code 19 at 10 pixels: 64; code 18 at 17 pixels: 128.
  const Case cases[] = {{18, 10, 3, 4}, {19, 10, 3, 1}, {18, 17, 2, 4}, {25, 1, 5, 1}, {26, 33, 2, 2}};
  for (const Case& c : cases) {
    const Bytes rowMajor = support::PseudoRandomBytes(size_t{c.width} * c.height * c.bpp, c.code * 7 + c.width);
    XbxParts parts;
    parts.formatCode = c.code;
    parts.width = c.width;
    parts.height = c.height;
    parts.pixels = support::PitchLinearPixels(rowMajor, c.width, c.height, c.bpp);
    // The pitch is taken from what the writer produced and must be a multiple of 64.
    const size_t pitch = parts.pixels.size() / c.height;
    EXPECT_EQ(pitch % 64, 0u);
    XbxImage image;
    ASSERT_TRUE(Decode(support::MakeXbx(parts), &image));
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint8_t* s = &rowMajor[(size_t{y} * c.width + x) * c.bpp];
        RGBA expected;
        switch (c.code) {
          case 18: expected = {s[2], s[1], s[0], s[3]}; break;
          case 19: expected = {s[0], s[0], s[0], 255}; break;
          case 25: expected = {255, 255, 255, s[0]}; break;
          default: expected = {s[0], s[0], s[0], s[1]}; break;  // 26
        }
        ASSERT_EQ(PixelAt(image, x, y), expected) << "code " << c.code << " " << x << "," << y;
      }
  }
  // A short last row: the pixels whose bytes are missing stay transparent black.
  XbxParts parts;
  parts.formatCode = 18;
  parts.width = 10;
  parts.height = 2;
  // Row 1 has 14 bytes: pixels 0 to 2 are whole, and pixel 3 has only 2 of its 4 bytes, so it
  // stays empty.
  parts.pixels = Bytes(64 + 4 * 3 + 2, 0xFF);
  XbxImage image;
  ASSERT_TRUE(Decode(support::MakeXbx(parts), &image));
  EXPECT_EQ(PixelAt(image, 9, 0), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(image, 2, 1), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(image, 3, 1), kTransparent);
  EXPECT_EQ(PixelAt(image, 9, 1), kTransparent);
}

namespace {

// The DXT colour rules: endpoints expanded 5:6:5; four-colour thirds rounded, three-colour
// half truncated.
std::array<RGBA, 4> ExpectedPalette(uint16_t c0, uint16_t c1, bool fourColour) {
  // Red is taken from bits 11 to 15, green from bits 5 to 10 and blue from the low 5 bits. Index 3
  // in three-colour mode is transparent black.
  RGBA a = {E5(c0 >> 11), E6((c0 >> 5) & 63), E5(c0 & 31), 255};
  RGBA b = {E5(c1 >> 11), E6((c1 >> 5) & 63), E5(c1 & 31), 255};
  RGBA p2, p3;
  for (int i = 0; i < 3; ++i) {
    p2[i] = fourColour ? (2 * a[i] + b[i] + 1) / 3 : (a[i] + b[i]) / 2;
    p3[i] = fourColour ? (a[i] + 2 * b[i] + 1) / 3 : 0;
  }
  p2[3] = 255;
  p3[3] = fourColour ? 255 : 0;
  return {a, b, p2, p3};
}

// The indices use each of 0 to 3 in several places. Index 3 at pixel (3,0) is the one the
// three-colour check looks at.
const uint8_t kIndices[16] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 3, 3, 1, 2, 1, 2};

Bytes DxtImage(uint32_t code, uint32_t w, uint32_t h, const Bytes& blocks) {
  XbxParts parts;
  parts.formatCode = code;
  parts.width = w;
  parts.height = h;
  parts.pixels = blocks;
  return support::MakeXbx(parts);
}

}  // namespace

TEST(XbxDxt, Dxt1ColourModesAndTransparentBlack) {
  struct Case {
    uint16_t c0, c1;
    bool fourColour;
  };
  // Four-colour mode holds when c0 > c1. So the swapped pair and the equal pair both fall into
  // three-colour mode.
  const Case cases[] = {{0xF800, 0x001F, true}, {0x001F, 0xF800, false}, {0x1234, 0x1234, false}, {0xFFFF, 0x0000, true}};
  for (const Case& c : cases) {
    XbxImage image;
    ASSERT_TRUE(Decode(DxtImage(12, 4, 4, support::Dxt1Block(c.c0, c.c1, kIndices)), &image));
    const auto pal = ExpectedPalette(c.c0, c.c1, c.fourColour);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(PixelAt(image, i % 4, i / 4), pal[kIndices[i]]) << c.c0 << " pixel " << i;
    if (!c.fourColour) {
      EXPECT_EQ(PixelAt(image, 3, 0), kTransparent);
    }
  }
  // The same three-colour endpoints under DXT3 are four-colour, with the explicit alpha.
  uint8_t alpha4[16];
  for (int i = 0; i < 16; ++i) alpha4[i] = static_cast<uint8_t>(i);
  XbxImage image;
  // With the same endpoints in three-colour order, DXT3 still uses four colours. Its 4-bit alpha
  // for pixel i expands as i*17, so 15 gives 255.
  ASSERT_TRUE(Decode(DxtImage(14, 4, 4, support::Dxt3Block(alpha4, 0x001F, 0xF800, kIndices)), &image));
  const auto pal = ExpectedPalette(0x001F, 0xF800, true);
  for (int i = 0; i < 16; ++i) {
    RGBA expected = pal[kIndices[i]];
    expected[3] = i * 17;
    EXPECT_EQ(PixelAt(image, i % 4, i / 4), expected) << "pixel " << i;
  }
}

TEST(XbxDxt, Dxt5AlphaTablesOfBothModes) {
  uint8_t alphaIndices[16];
  // The alpha indices repeat 0 to 7, so every entry of the eight-entry table is used twice.
  for (int i = 0; i < 16; ++i) alphaIndices[i] = static_cast<uint8_t>(i % 8);
  struct Case {
    uint8_t a0, a1;
  };
  for (const Case& c : {Case{200, 10}, Case{10, 200}, Case{77, 77}, Case{255, 0}}) {
    int table[8] = {c.a0, c.a1};
    // When a0 > a1 there are six interpolated sevenths. For 200 and 10, the first is (6*200+10)/7
    // = 172.
    if (c.a0 > c.a1) {
      for (int k = 0; k < 6; ++k) table[2 + k] = ((6 - k) * c.a0 + (k + 1) * c.a1) / 7;
    } else {
      // Otherwise there are four fifths, then 0 and 255. This applies to the equal pair 77/77 as
      // well.
      for (int k = 0; k < 4; ++k) table[2 + k] = ((4 - k) * c.a0 + (k + 1) * c.a1) / 5;
      table[6] = 0;
      table[7] = 255;
    }
    XbxImage image;
    ASSERT_TRUE(Decode(DxtImage(15, 4, 4, support::Dxt5Block(c.a0, c.a1, alphaIndices, 0x001F, 0xF800, kIndices)), &image));
    const auto pal = ExpectedPalette(0x001F, 0xF800, true);  // always four colours
    for (int i = 0; i < 16; ++i) {
      RGBA expected = pal[kIndices[i]];
      expected[3] = table[alphaIndices[i]];
      EXPECT_EQ(PixelAt(image, i % 4, i / 4), expected) << int(c.a0) << "/" << int(c.a1) << " pixel " << i;
    }
  }
}

TEST(XbxDxt, EdgeBlocksAreClippedAndMissingBlocksStayTransparent) {
  const uint8_t zeros[16] = {};
  // A 2 x 2 image uses one block and keeps its top-left 2 x 2 pixels.
  XbxImage image;
  // A 2 x 2 image still reads its block in rows of four indices. So (0,1) takes index 4, not index
  // 2.
  ASSERT_TRUE(Decode(DxtImage(12, 2, 2, support::Dxt1Block(0xFFFF, 0x0000, kIndices)), &image));
  const auto pal = ExpectedPalette(0xFFFF, 0, true);
  EXPECT_EQ(PixelAt(image, 1, 0), pal[kIndices[1]]);
  EXPECT_EQ(PixelAt(image, 0, 1), pal[kIndices[4]]);
  EXPECT_EQ(PixelAt(image, 1, 1), pal[kIndices[5]]);

  // 6 x 5: two block columns, two block rows; the last block one byte short.
  Bytes blocks;
  // All indices are 0, so each block shows its first endpoint: red, green, blue, then white.
  for (uint16_t colour : {0xF800, 0x07E0, 0x001F, 0xFFFF}) {
    Bytes b = support::Dxt1Block(colour, 0, zeros);
    blocks.insert(blocks.end(), b.begin(), b.end());
  }
  // With one byte gone, the whole last block is skipped, so both of its pixels on row 4 stay
  // empty.
  blocks.pop_back();
  ASSERT_TRUE(Decode(DxtImage(12, 6, 5, blocks), &image));
  // A 6 x 5 image has two block columns in row-major order. So (5,3) falls in block 1 (green) and
  // (3,4) in block 2 (blue).
  EXPECT_EQ(PixelAt(image, 0, 0), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(image, 5, 3), (RGBA{0, 255, 0, 255}));
  EXPECT_EQ(PixelAt(image, 3, 4), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(PixelAt(image, 4, 4), kTransparent);
  EXPECT_EQ(PixelAt(image, 5, 4), kTransparent);

  // A 1-pixel-wide DXT5 image: one block column, each block gives its left column.
  Bytes tall;
  // With equal alpha endpoints and zero indices, each block's alpha is its endpoint. Rows 0 to 3
  // come from the first block and rows 4 to 7 from the second.
  for (uint8_t a : {0x10, 0x20}) {
    Bytes b = support::Dxt5Block(a, a, zeros, 0x07E0, 0, zeros);
    tall.insert(tall.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(Decode(DxtImage(15, 1, 8, tall), &image));
  EXPECT_EQ(PixelAt(image, 0, 3), (RGBA{0, 255, 0, 0x10}));
  EXPECT_EQ(PixelAt(image, 0, 4), (RGBA{0, 255, 0, 0x20}));
}

#ifdef QOR_HAVE_SQUISH
TEST(XbxDxt, AgreesWithLibsquishWithinTheExpansionRounding) {
  // libsquish expands endpoints by bit replication and takes thirds without rounding, so
  // colours may differ by one for endpoints and by two for the interpolated entries; its alpha
  // rules are the same, so alpha must match exactly.
  struct Case {
    uint32_t code;
    int flags;
    size_t blockBytes;
    uint32_t w, h;
  };
  const Case cases[] = {{12, squish::kDxt1, 8, 64, 32}, {14, squish::kDxt3, 16, 13, 7}, {15, squish::kDxt5, 16, 32, 64},
                        {12, squish::kDxt1, 8, 1, 9},   {15, squish::kDxt5, 16, 9, 1}};
  for (const Case& c : cases) {
    // The block count rounds each dimension up. For example, 13 x 7 needs 4 x 2 = 8 blocks.
    const size_t blocks = ((c.w + 3) / 4) * ((c.h + 3) / 4);
    const Bytes data = support::PseudoRandomBytes(blocks * c.blockBytes, c.code * 1000 + c.w);
    XbxImage image;
    ASSERT_TRUE(Decode(DxtImage(c.code, c.w, c.h, data), &image));
    std::vector<uint8_t> peer(size_t{c.w} * c.h * 4);
    squish::DecompressImage(peer.data(), static_cast<int>(c.w), static_cast<int>(c.h), data.data(), c.flags);
    int worst = 0;
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) {
        const size_t bx = x / 4, by = y / 4, i = (y % 4) * 4 + (x % 4);
        // In 16-byte blocks the colour half starts at byte 8, after the alpha half.
        const uint8_t* block = &data[(by * ((c.w + 3) / 4) + bx) * c.blockBytes + (c.blockBytes == 16 ? 8 : 0)];
        // Bytes 4 to 7 of the colour half hold two index bits per pixel, and pixel i's bits start
        // at bit 2i.
        const uint32_t index = ((block[4] | block[5] << 8 | block[6] << 16 | uint32_t(block[7]) << 24) >> (2 * i)) & 3;
        // Endpoint entries may differ by one and interpolated entries by two.
        const int tolerance = index < 2 ? 1 : 2;
        const uint8_t* ours = image.rgba() + (size_t{y} * c.w + x) * 4;
        const uint8_t* theirs = &peer[(size_t{y} * c.w + x) * 4];
        for (int ch = 0; ch < 3; ++ch) {
          const int diff = std::abs(ours[ch] - theirs[ch]);
          worst = std::max(worst, diff);
          ASSERT_LE(diff, tolerance) << "code " << c.code << " at " << x << "," << y << " channel " << ch;
        }
        ASSERT_EQ(ours[3], theirs[3]) << "code " << c.code << " alpha at " << x << "," << y;
      }
    // A worst difference of zero would mean the random blocks never hit the rounding case, so the
    // tolerance would not have been tested.
    EXPECT_GT(worst, 0) << "the peer should show the rounding difference somewhere";
  }
}
#endif
