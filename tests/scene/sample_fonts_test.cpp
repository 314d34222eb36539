// The sample's generated fonts, read back with a reader of their own written here from the XTF
// byte table (it shares nothing with the program's reader or writer) and compared with what
// FreeType itself says about the DejaVu glyphs they were made from: advance, ink box, and the
// shape, by filling the glyph's triangles and FreeType's own rendering of the outline at the
// same size and counting the pixels where they differ.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kFontDir = std::string(QOR_BINARY_DIR) + "/xboxfs/Q/Fonts/";
const std::string kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
         static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
float F32(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t bits = U32(b, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

struct Glyph {
  float boxW, boxH, originX, originY, advanceX, advanceY;
  std::vector<uint16_t> indices;
  std::vector<float> xy;
};

// magic at 0, header length at 4, face name 32 bytes at 8; glyph-set block at 40 (cbThis,
// flAccel, cGlyphsSupported, cRanges, ranges of two u16); 28-byte glyph records at 40 + cbThis;
// a shape is u16 index count, u16 vertex count, indices, then (x, y) floats.
struct XtfReadBack {
  explicit XtfReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Face() const { return std::string(reinterpret_cast<const char*>(bytes.data() + 8)); }
  uint32_t CbThis() const { return U32(bytes, 40); }
  uint32_t GlyphCount() const { return U32(bytes, 48); }
  uint32_t RangeCount() const { return U32(bytes, 52); }
  std::pair<int, int> Range(int i) const { return {U16(bytes, 56 + 4 * i), U16(bytes, 58 + 4 * i)}; }
  Glyph At(int index) const {
    const size_t r = 40 + CbThis() + 28 * static_cast<size_t>(index);
    Glyph g{F32(bytes, r), F32(bytes, r + 4), F32(bytes, r + 8), F32(bytes, r + 12), F32(bytes, r + 16), F32(bytes, r + 20), {}, {}};
    const size_t shape = U32(bytes, r + 24);
    const int indexCount = U16(bytes, shape), vertexCount = U16(bytes, shape + 2);
    for (int i = 0; i < indexCount; ++i) g.indices.push_back(U16(bytes, shape + 4 + 2 * i));
    for (int i = 0; i < 2 * vertexCount; ++i) g.xy.push_back(F32(bytes, shape + 4 + 2 * indexCount + 4 * i));
    return g;
  }
  std::vector<uint8_t> bytes;
};

// Pixels of the glyph's triangles filled at pixel centres, `scale` pixels per line, origin at
// (pad, pad + scale) with y going down.
std::vector<uint8_t> FillTriangles(const Glyph& g, double scale, int size, int pad) {
  std::vector<uint8_t> image(static_cast<size_t>(size) * size, 0);
  for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
    double px[3], py[3];
    for (int k = 0; k < 3; ++k) {
      px[k] = pad + g.xy.at(2 * g.indices[t + k]) * scale;
      py[k] = pad + scale - g.xy.at(2 * g.indices[t + k] + 1) * scale;
    }
    const double area = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
    if (area == 0) continue;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
          const int j = (k + 1) % 3;
          const double e = (px[j] - px[k]) * (cy - py[k]) - (py[j] - py[k]) * (cx - px[k]);
          inside = area > 0 ? e >= 0 : e <= 0;
        }
        if (inside) image[static_cast<size_t>(y) * size + x] = 1;
      }
    }
  }
  return image;
}

class SampleFonts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library), 0); }
  void TearDown() override { FT_Done_FreeType(library); }

  // FreeType's own outline of the character in font units, and the line height.
  bool Load(FT_Face face, unsigned code) {
    return FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
  }

  FT_Library library = nullptr;
};

TEST_F(SampleFonts, TheTwoFacesHoldThePrintableLatin1Characters) {
  const struct {
    const char* file;
    const char* face;
  } fonts[] = {{"xbox.xtf", "Xbox"}, {"xboxbook.xtf", "XBox Book"}};
  for (const auto& f : fonts) {
    XtfReadBack xtf(kFontDir + f.file);
    ASSERT_GE(xtf.bytes.size(), 64u) << f.file;
    EXPECT_EQ(U32(xtf.bytes, 0), 0x30465458u) << "XTF0";
    EXPECT_EQ(U32(xtf.bytes, 4), 32u);
    EXPECT_EQ(xtf.Face(), f.face);
    EXPECT_EQ(xtf.CbThis(), 16u + 2 * 4);
    EXPECT_EQ(xtf.GlyphCount(), 191u);
    ASSERT_EQ(xtf.RangeCount(), 2u);
    EXPECT_EQ(xtf.Range(0), std::make_pair(0x20, 95));
    EXPECT_EQ(xtf.Range(1), std::make_pair(0xA0, 96));
    for (int i = 0; i < 191; ++i) {
      const Glyph g = xtf.At(i);
      EXPECT_EQ(g.indices.size() % 3, 0u) << i;
      for (uint16_t index : g.indices) ASSERT_LT(2u * index, g.xy.size()) << i;
    }
    EXPECT_TRUE(xtf.At(0).indices.empty()) << "the space has no triangles";
    EXPECT_GT(xtf.At(0).advanceX, 0.0f);
  }
}

TEST_F(SampleFonts, GlyphsAgreeWithFreeTypesAdvanceInkBoxAndOutline) {
  const struct {
    const char* file;
    const char* ttf;
  } fonts[] = {{"xbox.xtf", "DejaVuSans-Bold.ttf"}, {"xboxbook.xtf", "DejaVuSans.ttf"}};
  // The character and its glyph index: its place in {0x20, 95}, {0xA0, 96}.
  const std::pair<unsigned, int> characters[] = {{'A', 33}, {'g', 71}, {'@', 32}, {'%', 5}, {0xE9, 168}, {0xDF, 158}};
  for (const auto& f : fonts) {
    XtfReadBack xtf(kFontDir + f.file);
    ASSERT_EQ(xtf.GlyphCount(), 191u) << f.file;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, (kDejaVuDir + f.ttf).c_str(), 0, &face), 0) << f.ttf;
    const double line = static_cast<double>(face->ascender - face->descender);
    for (const auto& [code, index] : characters) {
      SCOPED_TRACE(std::string(f.file) + " character " + std::to_string(code));
      ASSERT_TRUE(Load(face, code));
      const Glyph g = xtf.At(index);
      FT_BBox box;
      FT_Outline_Get_BBox(&face->glyph->outline, &box);
      const double tolerance = 1e-5;
      EXPECT_NEAR(g.advanceX, face->glyph->metrics.horiAdvance / line, tolerance);
      EXPECT_EQ(g.advanceY, 0.0f);
      EXPECT_NEAR(g.boxW, (box.xMax - box.xMin) / line, tolerance);
      EXPECT_NEAR(g.boxH, (box.yMax - box.yMin) / line, tolerance);
      EXPECT_NEAR(g.originX, box.xMin / line, tolerance);
      EXPECT_NEAR(g.originY, box.yMax / line, tolerance);

      // The triangles stay inside the ink box (they may cut curves by the flattening's thousandth
      // of a line).
      for (size_t k = 0; k < g.xy.size(); k += 2) {
        EXPECT_GE(g.xy[k], box.xMin / line - 1e-4);
        EXPECT_LE(g.xy[k], box.xMax / line + 1e-4);
        EXPECT_GE(g.xy[k + 1], box.yMin / line - 1e-4);
        EXPECT_LE(g.xy[k + 1], box.yMax / line + 1e-4);
      }

      // FreeType renders the outline at 200 pixels a line; the triangles filled at the same size
      // cover the same pixels but for a few along the edges.
      const double scale = 200.0;
      const int pad = 40, size = 320;
      FT_Outline& outline = face->glyph->outline;
      const FT_Fixed m = static_cast<FT_Fixed>(std::lround(scale * 64.0 / line * 65536.0));
      FT_Matrix matrix = {m, 0, 0, m};
      FT_Outline_Transform(&outline, &matrix);
      FT_Outline_Translate(&outline, pad * 64, static_cast<FT_Pos>((size - pad - scale) * 64));
      std::vector<uint8_t> gray(static_cast<size_t>(size) * size, 0);
      FT_Bitmap bitmap = {};
      bitmap.rows = size;
      bitmap.width = size;
      bitmap.pitch = size;
      bitmap.buffer = gray.data();
      bitmap.num_grays = 256;
      bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
      ASSERT_EQ(FT_Outline_Get_Bitmap(library, &outline, &bitmap), 0);
      const std::vector<uint8_t> filled = FillTriangles(g, scale, size, pad);
      int ink = 0, differ = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          // FreeType's rows run bottom-up in the outline's y; the bitmap's first row is the top.
          const bool theirs = gray[static_cast<size_t>(y) * size + x] >= 128;
          const bool ours = filled[static_cast<size_t>(y) * size + x] != 0;
          ink += theirs;
          differ += theirs != ours;
        }
      }
      EXPECT_GT(ink, 1000);
      EXPECT_LT(differ, ink / 50) << differ << " of " << ink << " ink pixels differ";
    }
    FT_Done_Face(face);
  }
}

}  // namespace
