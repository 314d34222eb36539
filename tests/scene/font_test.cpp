// XTF fonts and the font table: glyph lookup through the ranges, glyphs read once on first use,
// the folder scan, face lookup with substitution, and files whose counts and offsets lie.
#include "scene/font.h"

#include "platform/diag_sink.h"
#include "scene/text.h"
#include "support/content_tree.h"
#include "support/xbx_writer.h"
#include "support/xtf_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using support::Bytes;

// TearDown calls Text_Exit so the global font table one test scans is not seen by the next.
class FontTest : public ::testing::Test {
 protected:
  void TearDown() override { Text_Exit(); }

  // Files are written under Q/Fonts in the scoped tree, and the tests open them by paths such as
  // "Q:\\Fonts\\book.xtf".
  void PutFont(const std::string& file, const Bytes& bytes) {
    support::WriteBinaryFile(tree.Path("Q/Fonts/" + file), bytes);
  }
  static Bytes Font(const std::string& face) { return support::StandardRectangleFont(face); }

  support::ScopedContentTree tree;
};

TEST(FontGlyphs, CharactersFindTheirGlyphThroughTheRangesElse127ElseGlyph0) {
  struct Case {
    std::vector<CWCRange> ranges;
    uint16_t code;
    int glyph;
    const char* why;
  };
  // The first range starts at 0x20 with 95 glyphs (0x20 to 0x7E), and the second starts at 0xA0.
  // So 0xE9 is 95 + (0xE9 − 0xA0 = 0x49 = 73) = 168, and 0xFF is 95 + 95 = 190.
  const std::vector<CWCRange> latin1 = support::Latin1Ranges();
  // One range of 96 glyphs from 0x20 reaches 0x7F, which becomes glyph 95.
  const std::vector<CWCRange> with127 = {{0x20, 96}};
  const Case cases[] = {
      {latin1, 0x41, 33, "A is 0x41 - 0x20 into the first range"},
      {latin1, 0x20, 0, "the first character of the first range"},
      {latin1, 0x7E, 94, "the last character of the first range"},
      {latin1, 0xA0, 95, "the second range starts after the first range's 95 glyphs"},
      {latin1, 0xE9, 168, "95 + 0x49"},
      {latin1, 0xFF, 190, "the last glyph"},
      {latin1, 0x7F, 0, "127 is in no range: glyph 0"},
      {latin1, 0x100, 0, "past every range: 127 is looked up, and it is in none"},
      {latin1, 0x1F, 0, "below every range"},
      {with127, 0x7F, 95, "127 is in the range"},
      {with127, 0x100, 95, "a character in no range gets the glyph of 127"},
      {with127, 0x09, 95, "a tab gets the glyph of 127"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = support::StandardRectangleFont("T", c.ranges);
    CFont font;
    ASSERT_TRUE(font.OpenBytes(bytes.data(), bytes.size(), "t.xtf"));
    EXPECT_EQ(font.FindGlyphIndex(c.code), c.glyph) << c.why;
  }
  CFont closed;
  // FindGlyphIndex on a font that is not open gives −1.
  EXPECT_EQ(closed.FindGlyphIndex(0x41), -1) << "a closed font has no glyphs";
}

TEST(FontGlyphs, EveryCodeEndsAtAGlyphOfTheFontOrAtGlyph0) {
  // Ranges that claim no glyphs at all, overlapping ranges and a range running to 0xFFFF.
  const std::vector<std::vector<CWCRange>> rangeSets = {
      {{0x41, 0}}, {{0x41, 3}, {0x40, 4}}, {{0xFFF0, 16}}, {}};
  for (const std::vector<CWCRange>& ranges : rangeSets) {
    const Bytes bytes = support::StandardRectangleFont("T", ranges);
    CFont font;
    ASSERT_TRUE(font.OpenBytes(bytes.data(), bytes.size(), "t.xtf"));
    // The counter is 32-bit because a 16-bit counter would wrap after 0xFFFF and the loop would
    // never end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
      const int glyph = font.FindGlyphIndex(static_cast<uint16_t>(code));
      // A result is valid if it is 0 or any index below GlyphCount.
      ASSERT_TRUE(glyph == 0 || (glyph > 0 && glyph < font.GlyphCount())) << code;
    }
  }
}

TEST_F(FontTest, AGlyphIsReadFromTheFileOnceAtItsFirstUse) {
  PutFont("book.xtf", Font("Book"));
  CFont font;
  ASSERT_TRUE(font.Open("Q:\\Fonts\\book.xtf"));
  EXPECT_EQ(font.ShapeReads(), 0) << "opening reads only the tables";
  const int a = font.FindGlyphIndex('A');
  EXPECT_EQ(font.Glyph(a).m_pGlyphShape, nullptr);
  ASSERT_TRUE(font.LoadGlyph(a));
  // The second LoadGlyph finds the shape already read, so ShapeReads stays at 1.
  ASSERT_TRUE(font.LoadGlyph(a));
  EXPECT_EQ(font.ShapeReads(), 1);
  const CGlyphShape* shape = font.Glyph(a).m_pGlyphShape;
  ASSERT_NE(shape, nullptr);
  // A rectangle glyph has 4 vertices and 6 indices, which is two triangles.
  EXPECT_EQ(shape->m_nIndexCount, 6);
  EXPECT_EQ(shape->m_nVertexCount, 4);
  EXPECT_FLOAT_EQ(shape->m_vertices[2].x, 0.8f);
  EXPECT_FLOAT_EQ(shape->m_vertices[2].y, 0.7f);
  EXPECT_FLOAT_EQ(font.Glyph(a).m_metrics.gmfCellIncX, 1.0f);
  ASSERT_TRUE(font.LoadGlyph(font.FindGlyphIndex('B')));
  EXPECT_EQ(font.ShapeReads(), 2);

  font.Close();
  EXPECT_FALSE(font.IsOpen());
  ASSERT_TRUE(font.Open("Q:\\Fonts\\book.xtf")) << "a closed font opens again";
  // Closing and reopening starts the read count again from 0.
  EXPECT_EQ(font.ShapeReads(), 0);
}

TEST_F(FontTest, TheFolderScanAddsEachNewFaceAndIgnoresSecondCopiesOfTheBuiltInOne) {
  PutFont("xbox.xtf", Font("Xbox"));
  PutFont("book.xtf", Font("XBox Book"));
  PutFont("copy.xtf", Font("Xbox"));
  PutFont("notafont.xtf", Bytes{'X', 'T', 'F', '1', 0, 0, 0, 0});
  support::WriteBinaryFile(tree.Path("Q/Fonts/other.ttf"), Font("Ignored"));
  diag::Capture capture(true);
  // Entry 0 is the built-in Xbox face, so the count of 2 holds only XBox Book. The second Xbox
  // file, the file that is not a font and the .ttf file add nothing.
  InitFontTable();
  ASSERT_EQ(g_nFontCount, 2) << capture.error();
  EXPECT_STREQ(g_fonts[1].m_szFaceName, "XBox Book");
  EXPECT_STREQ(g_fonts[1].m_szFileName, "Q:\\Fonts\\book.xtf");

  CFont* book = GetFont("xbox book");
  ASSERT_NE(book, nullptr) << "face names match ignoring case";
  EXPECT_EQ(book, &g_fonts[1].m_font);
  EXPECT_TRUE(book->IsOpen());
  CFont* builtIn = GetFont("Xbox");
  EXPECT_EQ(builtIn, &g_fonts[0].m_font);
  EXPECT_TRUE(builtIn->IsOpen()) << "entry 0 opens from the font folder and \"xbox.xtf\"";
  EXPECT_EQ(capture.debugger().find("Substituting"), std::string::npos);

  // An unknown face falls back to entry 0.
  EXPECT_EQ(GetFont("Missing Face"), &g_fonts[0].m_font);
  // A substitute is no fault: it is said on the debugger output only.
  EXPECT_NE(capture.debugger().find("Substituting font 'Xbox' for 'Missing Face'\n"), std::string::npos);
  EXPECT_EQ(capture.error().find("Substituting"), std::string::npos);

  // Shutting down keeps entry 0 but closes its font, clears the scanned entries, and lets the next
  // GetFont scan the folder again.
  Text_Exit();
  EXPECT_EQ(g_nFontCount, 1);
  EXPECT_EQ(g_fonts[1].m_szFaceName, nullptr);
  EXPECT_FALSE(g_fonts[0].m_font.IsOpen());
  EXPECT_EQ(GetFont("XBox Book"), &g_fonts[1].m_font) << "after shut-down the folder is scanned again";
}

TEST_F(FontTest, TheTableHoldsTenFacesAndRefusesTheEleventhFile) {
  // The number 10 + i keeps every name at two digits, so name order matches i. Entry 0 is the
  // built-in face, so entries 1 to 9 take Face 0 to Face 8.
  for (int i = 0; i < 11; ++i) PutFont("f" + std::to_string(10 + i) + ".xtf", Font("Face " + std::to_string(i)));
  diag::Capture capture;
  InitFontTable();
  EXPECT_EQ(g_nFontCount, 10);
  EXPECT_NE(capture.error().find("InitFontTable: too many fonts!\n"), std::string::npos);
  EXPECT_STREQ(g_fonts[9].m_szFaceName, "Face 8") << "the folder is read in name order";
}

TEST_F(FontTest, WithoutAFontFolderTheScanSaysSoAndTheFaceCannotBeHad) {
  diag::Capture capture;
  EXPECT_EQ(GetFont("XBox Book"), nullptr);
  EXPECT_NE(capture.error().find("[Font] InitFontTable: No fonts!\n"), std::string::npos);
  EXPECT_NE(capture.error().find("[Font] Cannot load font: XBox Book\n"), std::string::npos);
  EXPECT_NE(capture.error().find("FALSE"), std::string::npos);

  tree.MakeFolder("Q/Fonts");
  PutFont("xbox.xtf", Font("Xbox"));
  Bytes cut = Font("XBox Book");
  cut.resize(50);  // the head is whole, the tables are not
  PutFont("book.xtf", cut);
  capture.Clear();
  // Entry 0 is not open yet, and its fall-back opens "xbox.xtf" as it is (not from the folder).
  EXPECT_EQ(GetFont("XBox Book"), nullptr);
  EXPECT_NE(capture.error().find("Invalid font file: Q:\\Fonts\\book.xtf\n"), std::string::npos) << capture.error();
  EXPECT_NE(capture.error().find("Cannot load font: XBox Book\n"), std::string::npos);
  // Asking for Xbox opens entry 0 from the folder that now exists.
  ASSERT_TRUE(GetFont("Xbox")->IsOpen());
  CFont* book = GetFont("XBox Book");
  ASSERT_EQ(book, &g_fonts[1].m_font) << "with entry 0 open the entry's own font comes back, unopened";
  EXPECT_FALSE(book->IsOpen());
}

TEST(FontFaces, TheTextNodesFontPropertyNamesAFace) {
  const struct {
    const char* font;
    const char* face;
  } cases[] = {{nullptr, "XBox Book"}, {"body", "XBox Book"}, {"BODY", "XBox Book"}, {"heading", "Xbox"},
               {"Heading", "Xbox"},    {"Xbox", "Xbox"},       {"Other", "Other"}};
  // A null font and "body" give XBox Book, "heading" gives Xbox, both ignoring case, and any other
  // name passes through unchanged.
  for (const auto& c : cases) EXPECT_STREQ(FaceFromFont(c.font), c.face) << (c.font ? c.font : "null");
}

// ---- Files that lie -----------------------------------------------------------------------------

// A small valid font: ranges {0x41, 2}, two rectangle glyphs.
Bytes SmallFont() {
  return support::RectangleFont("Small", {{0x41, 2}}, [](int, int) { return support::RectGlyph{}; });
}
// The block starts after a 40-byte head. The records follow the block's 16 fixed bytes and 4 bytes
// for the one range. Glyph 0's shape follows the two 28-byte records, at 60 + 56 = 116.
constexpr size_t kBlockAt = 40;
constexpr size_t kRecordsAt = 40 + 16 + 4;  // one range
constexpr size_t kShape0At = kRecordsAt + 2 * 28;

TEST(FontFile, TablesThatDoNotFitTheFileAreRefusedAsAWhole) {
  struct Case {
    const char* why;
    std::function<void(Bytes&)> spoil;
  };
  const Case cases[] = {
      {"wrong magic", [](Bytes& b) { b[3] = '1'; }},
      {"shorter than the header", [](Bytes& b) { b.resize(20); }},
      {"shorter than the magic", [](Bytes& b) { b.resize(2); }},
      {"empty", [](Bytes& b) { b.clear(); }},
      {"block size below its fixed part", [](Bytes& b) { support::PutU32(b, kBlockAt, 12); }},
      {"block size past the file", [](Bytes& b) { support::PutU32(b, kBlockAt, 0x7FFFFFF0); }},
      {"more ranges than the block holds", [](Bytes& b) { support::PutU32(b, kBlockAt + 12, 2); }},
      {"a huge range count", [](Bytes& b) { support::PutU32(b, kBlockAt + 12, 0xFFFFFFFF); }},
      {"ranges claim more glyphs than there are records", [](Bytes& b) { support::PutU16(b, kBlockAt + 18, 3); }},
      {"records past the file", [](Bytes& b) { support::PutU32(b, kBlockAt + 8, 0x10000000); }},
      {"file cut inside the records", [](Bytes& b) { b.resize(kRecordsAt + 30); }},
  };
  // Each case spoils a fresh copy, so exactly one field is wrong at a time.
  for (const Case& c : cases) {
    Bytes bytes = SmallFont();
    c.spoil(bytes);
    diag::Capture capture;
    CFont font;
    EXPECT_FALSE(font.OpenBytes(bytes.data(), bytes.size(), "bad.xtf")) << c.why;
    EXPECT_FALSE(font.IsOpen()) << c.why;
    EXPECT_NE(capture.error().find("Invalid font file: bad.xtf\n"), std::string::npos) << c.why << capture.error();
  }
  const Bytes good = SmallFont();
  CFont font;
  EXPECT_TRUE(font.OpenBytes(good.data(), good.size(), "good.xtf"));
}

TEST(FontFile, AGlyphWhoseShapeDoesNotFitIsAbsentAndTheOthersStay) {
  struct Case {
    const char* why;
    std::function<void(Bytes&)> spoil;
  };
  const Case cases[] = {
      {"shape offset past the file", [](Bytes& b) { support::PutU32(b, kRecordsAt + 24, 0xFFFFFFF0); }},
      {"shape head past the file", [](Bytes& b) { support::PutU32(b, kRecordsAt + 24, static_cast<uint32_t>(b.size() - 2)); }},
      {"more vertices than the file holds", [](Bytes& b) { support::PutU16(b, kShape0At + 2, 0xFFFF); }},
      {"more indices than the file holds", [](Bytes& b) { support::PutU16(b, kShape0At, 0xFFFF); }},
      {"an index past the vertices", [](Bytes& b) { support::PutU16(b, kShape0At + 4 + 2, 4); }},
      {"indices that are not whole triangles", [](Bytes& b) { support::PutU16(b, kShape0At, 5); }},
  };
  for (const Case& c : cases) {
    Bytes bytes = SmallFont();
    c.spoil(bytes);
    diag::Capture capture;
    CFont font;
    // Opening still succeeds, because a bad shape shows only when the glyph is loaded.
    ASSERT_TRUE(font.OpenBytes(bytes.data(), bytes.size(), "bad.xtf")) << c.why;
    EXPECT_FALSE(font.LoadGlyph(0)) << c.why;
    EXPECT_EQ(font.Glyph(0).m_pGlyphShape, nullptr) << c.why;
    EXPECT_NE(capture.error().find("Invalid glyph 0 in font file bad.xtf"), std::string::npos) << c.why;
    EXPECT_FALSE(font.LoadGlyph(0)) << c.why << ": stays absent";
    // The read count stays at 1 after two loads, so the failure is remembered rather than read
    // again.
    EXPECT_EQ(font.ShapeReads(), 1) << c.why << ": checked once";
    EXPECT_TRUE(font.LoadGlyph(1)) << c.why << ": the other glyph is whole";
  }
  CFont font;
  const Bytes good = SmallFont();
  ASSERT_TRUE(font.OpenBytes(good.data(), good.size(), "good.xtf"));
  // The font holds glyphs 0 and 1 only, so 2 and −1 are both out of range.
  EXPECT_FALSE(font.LoadGlyph(2)) << "an index outside the font";
  EXPECT_FALSE(font.LoadGlyph(-1));
}

}  // namespace
