// Text layout with fonts of rectangle glyphs (every character a 0.8 x 0.7 rectangle advancing
// 1.0; the space empty, advancing 0.5): each expected vertex position and colour is worked out
// from the layout rules.
#include "scene/text_layout.h"

#include "base/engine_globals.h"
#include "platform/diag_sink.h"
#include "render/d3dx_mesh.h"
#include "scene/font.h"
#include "scene/text_handover.h"
#include "support/xtf_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWhite = 0xFFFFFFFF;
constexpr DWORD kTitle = 0xFFFFFF7F;

// A laid-out text: its vertices and indices, and its bounding box.
struct Laid {
  bool hasMesh = false;
  std::vector<TEXTVERTEX> v;
  std::vector<uint16_t> idx;
  D3DXVECTOR3 min{}, max{};

  // Glyph k's rectangle: its four vertices start at 4k (every glyph of the font has four).
  const TEXTVERTEX& Corner(int glyph, int corner) const { return v.at(4 * glyph + corner); }
  float Left(int glyph) const { return Corner(glyph, 0).x; }
  float Base(int glyph) const { return Corner(glyph, 0).y; }
  DWORD Color(int glyph) const { return Corner(glyph, 0).color; }
  int Glyphs() const { return static_cast<int>(v.size() / 4); }
};

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> bytes = support::StandardRectangleFont("Rect");
    ASSERT_TRUE(font.OpenBytes(bytes.data(), bytes.size(), "rect.xtf"));
    g_nTextChar = -1;
    g_now = 0.25;  // the cursor's blink is at its brightest
  }
  void TearDown() override {
    g_nTextChar = -1;
    g_now = 0;
  }

  static Laid Layout(CFont& f, const std::string& text, float width = 0, bool noBreak = false, float scale = 1) {
    Laid laid;
    ID3DXMesh* mesh = nullptr;
    f.CreateTextMesh(text.c_str(), static_cast<int>(text.size()), &mesh, &laid.min, &laid.max, width, noBreak, scale);
    if (!mesh) return laid;
    laid.hasMesh = true;
    BYTE* pv = nullptr;
    BYTE* pi = nullptr;
    mesh->LockVertexBuffer(0, &pv);
    mesh->LockIndexBuffer(0, &pi);
    EXPECT_EQ(mesh->GetFVF(), 0x52u);
    const TEXTVERTEX* verts = reinterpret_cast<const TEXTVERTEX*>(pv);
    laid.v.assign(verts, verts + mesh->GetNumVertices());
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(pi);
    laid.idx.assign(indices, indices + 3 * mesh->GetNumFaces());
    mesh->Release();
    for (uint16_t i : laid.idx) EXPECT_LT(i, laid.v.size());
    return laid;
  }
  Laid Layout(const std::string& text, float width = 0, bool noBreak = false, float scale = 1) {
    return Layout(font, text, width, noBreak, scale);
  }

  // The alpha FadeRightEdge leaves on an opaque vertex at x for a fade over [start, end].
  static DWORD FadedAlpha(float x, float start, float end) {
    return static_cast<DWORD>(static_cast<int>(255.0f * (1.0f - smoothstep(0.0f, 1.0f, (x - start) / (end - start)))));
  }

  CFont font;
};

TEST_F(TextLayoutTest, GlyphsFollowThePenAlongTheBaselineWithTheirOwnTriangles) {
  const Laid laid = Layout("Ab c");
  ASSERT_TRUE(laid.hasMesh);
  ASSERT_EQ(laid.Glyphs(), 3) << "the space has no triangles";
  const float lefts[] = {0.0f, 1.0f, 2.5f};
  for (int g = 0; g < 3; ++g) {
    EXPECT_FLOAT_EQ(laid.Left(g), lefts[g]);
    EXPECT_FLOAT_EQ(laid.Corner(g, 2).x, lefts[g] + 0.8f);
    EXPECT_FLOAT_EQ(laid.Corner(g, 2).y, 0.7f);
    EXPECT_FLOAT_EQ(laid.Base(g), 0.0f);
    for (int c = 0; c < 4; ++c) {
      const TEXTVERTEX& v = laid.Corner(g, c);
      EXPECT_EQ(v.z, 0.0f);
      EXPECT_EQ(v.nx, 0.0f);
      EXPECT_EQ(v.ny, 0.0f);
      EXPECT_EQ(v.nz, 1.0f);
      EXPECT_EQ(v.color, kWhite);
    }
  }
  const std::vector<uint16_t> expected = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};
  EXPECT_EQ(laid.idx, expected) << "each glyph's indices are offset by the vertices before it";
  EXPECT_FLOAT_EQ(laid.min.x, 0.0f);
  EXPECT_FLOAT_EQ(laid.max.x, 3.3f);
  EXPECT_FLOAT_EQ(laid.max.y, 0.7f);

  const Laid scaled = Layout("Ab c", 0, false, 2.0f);
  EXPECT_FLOAT_EQ(scaled.Left(2), 5.0f);
  EXPECT_FLOAT_EQ(scaled.Corner(2, 2).y, 1.4f);
  EXPECT_FLOAT_EQ(scaled.max.x, 6.6f) << "the box is of the scaled vertices";
}

TEST_F(TextLayoutTest, LinesGoDownByTheirKindOfBreak) {
  struct Case {
    const char* text;
    float secondBaseline;
    const char* why;
  };
  const Case cases[] = {
      {"Intro\nBody", -1.5f, "a line feed in single-column text leaves a paragraph gap"},
      {"Intro\r\nBody", -1.0f, "a carriage return and line feed count as one carriage return"},
      {"Intro\rBody", -1.0f, "a carriage return"},
      {"*Title*\nBody", -1.0f, "after a title line"},
      {"A\tB\nBody", -1.0f, "two-column text"},
  };
  for (const Case& c : cases) {
    const Laid laid = Layout(c.text);
    ASSERT_TRUE(laid.hasMesh) << c.why;
    const int last = laid.Glyphs() - 1;
    EXPECT_FLOAT_EQ(laid.Base(last), c.secondBaseline) << c.why;
    EXPECT_FLOAT_EQ(laid.Left(last - 3), 0.0f) << c.why << ": each line starts at x = 0";
  }
  const Laid three = Layout("a\n\nb");
  EXPECT_FLOAT_EQ(three.Base(1), -3.0f) << "an empty line is a line too";
}

TEST_F(TextLayoutTest, TitleRunsDrawWithoutTheirAsterisksInTheTitleColour) {
  const Laid title = Layout("*Title*\nBody");
  ASSERT_EQ(title.Glyphs(), 9);
  for (int g = 0; g < 5; ++g) {
    EXPECT_EQ(title.Color(g), kTitle) << g;
    EXPECT_FLOAT_EQ(title.Left(g), static_cast<float>(g));
  }
  for (int g = 5; g < 9; ++g) EXPECT_EQ(title.Color(g), kWhite) << g;

  struct Case {
    const char* text;
    int glyphs;
    std::vector<DWORD> colors;
    const char* why;
  };
  const Case cases[] = {
      {"*", 1, {kWhite}, "a lone asterisk is a glyph"},
      {"*a", 2, {kWhite, kWhite}, "no closing asterisk: no title run"},
      {"a*b*", 4, {kWhite, kWhite, kWhite, kWhite}, "not at the line start"},
      {"**", 0, {}, "an empty title run draws nothing"},
      {"*a*b*", 3, {kTitle, kTitle, kTitle}, "only the last asterisk before the segment end closes the run"},
      {"Name\t*Val*", 7, {kWhite, kWhite, kWhite, kWhite, kTitle, kTitle, kTitle}, "a run right after a tab"},
      {"*A*\tB*", 3, {kTitle, kWhite, kWhite}, "column 2's text does not start with an asterisk"},
  };
  for (const Case& c : cases) {
    const Laid laid = Layout(c.text);
    EXPECT_EQ(laid.Glyphs(), c.glyphs) << c.why;
    for (int g = 0; g < c.glyphs && g < laid.Glyphs(); ++g) EXPECT_EQ(laid.Color(g), c.colors[g]) << c.why << " " << g;
  }
  EXPECT_FALSE(Layout("**").hasMesh);
  EXPECT_FLOAT_EQ(Layout("**\nX").Base(0), -1.0f) << "an empty title run still makes a title line";
}

TEST_F(TextLayoutTest, OnAnUnbrokenLineOnlyTheFirstTitleRunCloses) {
  // With bDoNotBreak the tab is an ordinary character (glyph 0, the empty space, advancing 0.5):
  // "*c*" after it is no new title run, so both its asterisks are drawn, like the last one of the
  // text, which closes nothing once the run at the start has closed.
  diag::Capture capture;
  const Laid laid = Layout("*ab*\t*c*", 10, true);
  ASSERT_EQ(laid.Glyphs(), 5) << "a b * c *";
  const DWORD colors[] = {kTitle, kTitle, kWhite, kWhite, kWhite};
  const float lefts[] = {0.0f, 1.0f, 2.5f, 3.5f, 4.5f};
  for (int g = 0; g < 5; ++g) {
    EXPECT_EQ(laid.Color(g), colors[g]) << g;
    EXPECT_FLOAT_EQ(laid.Left(g), lefts[g]) << g;
  }
  EXPECT_EQ(capture.error().find("ASSERT"), std::string::npos) << "both passes count the same glyphs";
}

TEST_F(TextLayoutTest, ATitleRunCutWithTheTextKeepsItsColourAndItsGlyphs) {
  // 16383 glyphs of four vertices fit; the run's closing asterisk lies past the cut. The run was
  // found in the whole text, so the cut part is still a title run, and an asterisk before the cut
  // that did not close it in the whole text is drawn.
  const std::string cases[] = {"*" + std::string(20000, 'a') + "*",
                               "*" + std::string(16382, 'a') + "*b*"};
  for (const std::string& text : cases) {
    diag::Capture capture(true);
    const Laid laid = Layout(text);
    ASSERT_EQ(laid.Glyphs(), 16383) << text.substr(text.size() - 3);
    EXPECT_FLOAT_EQ(laid.Left(16382), 16382.0f);
    for (int g = 0; g < laid.Glyphs(); ++g) ASSERT_EQ(laid.Color(g), kTitle) << g;
    EXPECT_NE(capture.debugger().find("CreateTextMesh: too much text!\n"), std::string::npos);
    EXPECT_EQ(capture.error().find("ASSERT"), std::string::npos) << "both passes count the same glyphs";
  }
}

TEST_F(TextLayoutTest, ColumnTwoIsRightAlignedToTheWidth) {
  const Laid laid = Layout("Name\tValue", 10);
  ASSERT_EQ(laid.Glyphs(), 9);
  EXPECT_FLOAT_EQ(laid.Left(0), 0.0f) << "Name starts at 0";
  EXPECT_FLOAT_EQ(laid.Left(4), 5.0f) << "Value starts at the width less its own width";
  EXPECT_FLOAT_EQ(laid.Left(8) + 1.0f, 10.0f) << "Value's last advance ends at the width";
  for (int g = 0; g < 9; ++g) EXPECT_EQ(laid.Color(g), kWhite) << "a text that fits does not fade";

  // Column 2's start comes from the widest column 2; narrower ones move right to end there too.
  const Laid two = Layout("A\tBB\nCCC\tD", 10);
  ASSERT_EQ(two.Glyphs(), 7);
  EXPECT_FLOAT_EQ(two.Left(1), 8.0f);
  EXPECT_FLOAT_EQ(two.Left(2), 9.0f);
  EXPECT_FLOAT_EQ(two.Base(3), -1.0f) << "two-column text moves down 1.0 at a line feed";
  EXPECT_FLOAT_EQ(two.Left(6), 9.0f) << "D moved right by 2 - 1";

  // Without a width column 2 ends at x = 0, left of column 1.
  const Laid none = Layout("Name\tValue");
  EXPECT_FLOAT_EQ(none.Left(4), -5.0f);
  EXPECT_FLOAT_EQ(none.Left(8), -1.0f);
}

TEST_F(TextLayoutTest, TwoColumnsThatDoNotFitFadeColumnOneIntoColumnTwo) {
  // Columns of 4 and 5 in a width of 7: column 2 starts at 2, and column 1 fades over [0, 2].
  const Laid laid = Layout("Name\tValue", 7);
  ASSERT_EQ(laid.Glyphs(), 9);
  EXPECT_FLOAT_EQ(laid.Left(4), 2.0f);
  for (int g = 0; g < 4; ++g) {
    for (int c = 0; c < 4; ++c) {
      const TEXTVERTEX& v = laid.Corner(g, c);
      EXPECT_EQ(v.color >> 24, FadedAlpha(v.x, 0.0f, 2.0f)) << g << "/" << c << " at x " << v.x;
      EXPECT_EQ(v.color & 0xFFFFFF, 0xFFFFFFu);
    }
  }
  for (int g = 4; g < 9; ++g) EXPECT_EQ(laid.Color(g), kWhite) << "column 2 stays";
}

TEST_F(TextLayoutTest, ColumnOneWrapsAtTheLastSpaceBeforeTheWidth) {
  // "aaa " is 3.5 wide; "bbb" would end at 6.5: it goes to the next line, and so does "ccc".
  const Laid laid = Layout("aaa bbb ccc", 5);
  ASSERT_EQ(laid.Glyphs(), 9);
  for (int line = 0; line < 3; ++line) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(laid.Left(3 * line + k), static_cast<float>(k)) << line;
      EXPECT_FLOAT_EQ(laid.Base(3 * line + k), -static_cast<float>(line)) << "wrapped lines go down by 1.0";
    }
  }
  for (int g = 0; g < 9; ++g) EXPECT_EQ(laid.Color(g), kWhite);

  // Paragraphs still leave their gap after a wrapped line.
  const Laid para = Layout("aaa bbb\nc", 5);
  EXPECT_FLOAT_EQ(para.Base(6), -2.5f);
}

TEST_F(TextLayoutTest, AWordLongerThanTheWidthIsNotBrokenAndFadesOverTheLastUnit) {
  const Laid laid = Layout("abcdefgh", 5);
  ASSERT_EQ(laid.Glyphs(), 8);
  for (int g = 0; g < 8; ++g) {
    EXPECT_FLOAT_EQ(laid.Left(g), static_cast<float>(g));
    EXPECT_FLOAT_EQ(laid.Base(g), 0.0f);
    for (int c = 0; c < 4; ++c) {
      const TEXTVERTEX& v = laid.Corner(g, c);
      EXPECT_EQ(v.color >> 24, FadedAlpha(v.x, 4.0f, 5.0f)) << g << "/" << c;
    }
  }
  EXPECT_EQ(laid.Corner(4, 1).color >> 24, 26u) << "x 4.8: 255 x (1 - smoothstep(0.8))";
  EXPECT_EQ(laid.Color(5) >> 24, 0u);
}

TEST_F(TextLayoutTest, ANegativeWidthKeepsOneLineAndFadesItsEnd) {
  // bDoNotBreak: tabs and line breaks are ordinary characters (drawn as the font's glyph 0, the
  // empty space here), nothing wraps.
  const Laid laid = Layout("ab cdefgh", 5, true);
  ASSERT_EQ(laid.Glyphs(), 8);
  EXPECT_FLOAT_EQ(laid.Left(7), 7.5f);
  for (int g = 0; g < 8; ++g) {
    EXPECT_FLOAT_EQ(laid.Base(g), 0.0f);
    EXPECT_EQ(laid.Color(g) >> 24, FadedAlpha(laid.Left(g), 4.0f, 5.0f)) << g;
  }
  const Laid tab = Layout("a\tb\nc", 5, true);
  ASSERT_EQ(tab.Glyphs(), 3);
  EXPECT_FLOAT_EQ(tab.Left(1), 1.5f);
  EXPECT_FLOAT_EQ(tab.Left(2), 3.0f);
  EXPECT_FLOAT_EQ(tab.Base(2), 0.0f);
}

TEST_F(TextLayoutTest, TheCursorBlinksAtItsCharacterOrAtTheEnd) {
  // (x, y): the cursor quad's corners relative to its foot.
  auto expectCursor = [](const Laid& laid, int first, float x, float y, DWORD alpha) {
    const float corners[4][2] = {{0, -0.1f}, {0.1f, -0.1f}, {0.1f, 0.75f}, {0, 0.75f}};
    for (int c = 0; c < 4; ++c) {
      EXPECT_FLOAT_EQ(laid.v.at(first + c).x, x + corners[c][0]);
      EXPECT_FLOAT_EQ(laid.v.at(first + c).y, y + corners[c][1]);
      EXPECT_EQ(laid.v.at(first + c).color, (alpha << 24) | 0xFFFFFF);
    }
  };

  g_nTextChar = 3;
  Laid end = Layout("abc");
  ASSERT_EQ(end.v.size(), 16u);
  expectCursor(end, 12, 3.0f, 0.0f, 255);
  const std::vector<uint16_t> quad = {12, 13, 14, 12, 14, 15};
  EXPECT_EQ(std::vector<uint16_t>(end.idx.end() - 6, end.idx.end()), quad);

  g_nTextChar = 1;
  Laid middle = Layout("abc");
  ASSERT_EQ(middle.v.size(), 16u);
  expectCursor(middle, 8, 1.0f, 0.0f, 255) ;
  EXPECT_FLOAT_EQ(middle.v[12].x, 2.0f) << "the cursor follows the glyph it stands on";

  g_now = 1.0 / 12;  // |sin(pi / 6)| = 0.5
  g_nTextChar = 0;
  Laid empty = Layout("");
  ASSERT_TRUE(empty.hasMesh) << "an empty text with a cursor is the cursor alone";
  ASSERT_EQ(empty.v.size(), 4u);
  expectCursor(empty, 0, 0.0f, 0.0f, static_cast<DWORD>(static_cast<int>(255.0 * std::fabs(std::sin(2.0 * 3.14159265358979323846 / 12)))));

  g_now = 0.25;
  const std::string seventeen(17, 'a');
  g_nTextChar = 17;
  Laid far = Layout(seventeen);
  expectCursor(far, 68, 17.0f, 0.0f, 0);  // past 16.556 the end cursor is hidden
  const std::string sixteen(16, 'a');
  g_nTextChar = 16;
  Laid near = Layout(sixteen);
  expectCursor(near, 64, 16.0f, 0.0f, 255);

  g_nTextChar = 4;
  EXPECT_EQ(Layout("abc").v.size(), 12u) << "a cursor past the text's end is not drawn";

  // The cursor on a line break stands at the end of that line.
  g_nTextChar = 2;
  Laid onBreak = Layout("ab\ncd");
  ASSERT_EQ(onBreak.v.size(), 20u);
  expectCursor(onBreak, 8, 2.0f, 0.0f, 255);
}

TEST_F(TextLayoutTest, TextWithoutTrianglesMakesNoMesh) {
  EXPECT_FALSE(Layout("").hasMesh);
  EXPECT_FALSE(Layout("   ").hasMesh);
  EXPECT_FALSE(Layout("\n\t\r").hasMesh);
  CFont closed;
  EXPECT_FALSE(Layout(closed, "abc").hasMesh);
}

TEST_F(TextLayoutTest, GlyphsFrom191OnAreDrawnAtNineTenths) {
  // A font of the 224 characters 0x20..0xFF: 0xDE is glyph 190, 0xDF glyph 191.
  const std::vector<uint8_t> bytes = support::StandardRectangleFont("Wide", {{0x20, 224}});
  CFont wide;
  ASSERT_TRUE(wide.OpenBytes(bytes.data(), bytes.size(), "wide.xtf"));
  ASSERT_EQ(wide.FindGlyphIndex(0xDF), 191);
  const Laid laid = Layout(wide, "\xDE\xDF\xDF" "a");
  ASSERT_EQ(laid.Glyphs(), 4);
  EXPECT_FLOAT_EQ(laid.Corner(0, 2).x, 0.8f);
  EXPECT_FLOAT_EQ(laid.Left(1), 1.0f);
  EXPECT_FLOAT_EQ(laid.Corner(1, 2).x, 1.0f + 0.8f * 0.9f);
  EXPECT_FLOAT_EQ(laid.Corner(1, 2).y, 0.7f * 0.9f);
  EXPECT_FLOAT_EQ(laid.Left(2), 1.9f);
  EXPECT_FLOAT_EQ(laid.Left(3), 2.8f);
}

TEST_F(TextLayoutTest, TextBeyond65535VerticesIsCut) {
  diag::Capture capture(true);
  const std::string text(20000, 'a');
  const Laid laid = Layout(text);
  EXPECT_EQ(laid.v.size(), 65532u) << "16383 glyphs of four vertices; the next would pass 65535";
  EXPECT_NE(capture.debugger().find("CreateTextMesh: too much text!\n"), std::string::npos);
  EXPECT_EQ(capture.error().find("ASSERT"), std::string::npos);

  g_nTextChar = 0;
  const Laid withCursor = Layout(text);
  EXPECT_EQ(withCursor.v.size(), 65532u) << "room is kept for the cursor: 16382 glyphs and the cursor";
  EXPECT_FLOAT_EQ(withCursor.v[4].x, 0.0f);
}

TEST(TextFades, SmoothstepAndTheFadesFollowTheirFormulas) {
  struct Case {
    float a, b, x, y;
  };
  const Case steps[] = {{0, 1, -0.5f, 0}, {0, 1, 0, 0}, {0, 1, 0.25f, 0.15625f}, {0, 1, 0.5f, 0.5f},
                        {0, 1, 1, 1},     {0, 1, 2, 1}, {2, 4, 3, 0.5f},           {0, 1, NAN, 0}};
  for (const Case& c : steps) EXPECT_FLOAT_EQ(smoothstep(c.a, c.b, c.x), c.y) << c.x;

  TEXTVERTEX v[3] = {{0, 0, 0, 0, 0, 1, 0x80112233}, {0.5f, 0, 0, 0, 0, 1, 0x80112233}, {1, 0, 0, 0, 0, 1, 0x80112233}};
  HorizontalFade(v, 3, 0, 1, false);
  EXPECT_EQ(v[0].color, 0x00112233u);
  EXPECT_EQ(v[1].color, 0x40112233u) << "(int)(128 x 0.5)";
  EXPECT_EQ(v[2].color, 0x80112233u);
  FadeRightEdge(v + 1, 2, 0, 1);
  EXPECT_EQ(v[1].color, 0x20112233u);
  EXPECT_EQ(v[2].color, 0x00112233u);

  // The top unit [1, 2] and the bottom unit [-3, -2] of a box from 2 down to -3, shifted by -1.
  const struct {
    float y;
    DWORD alpha;
  } vertical[] = {{3.5f, 0}, {3.0f, 0}, {2.5f, 127}, {1.5f, 255}, {0.0f, 255}, {-1.5f, 127}, {-2.0f, 0}, {-3.0f, 0}};
  for (const auto& c : vertical) {
    TEXTVERTEX t = {0, c.y, 0, 0, 0, 1, 0x10ABCDEF};
    VerticalFade(&t, 1, 2, -3, -1);
    EXPECT_EQ(t.color, (c.alpha << 24) | 0xABCDEF) << c.y;
  }
}

}  // namespace
