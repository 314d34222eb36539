// The Text node: the mesh laid out on the first draw and kept until something changes, the
// keyboard's hand-over, the clock, translation, justification, clipping and scrolling, and the
// text cache; drawn on a real device through a shape, with fonts of rectangle glyphs (every
// character a 0.8 x 0.7 rectangle advancing 1.0, the space empty and advancing 0.5).
#include "scene/text.h"

#include "render/d3dx_mesh.h"
#include "render/device.h"
#include "scene/font.h"
#include "scene/maxmat.h"
#include "scene/shape.h"
#include "scene/text_handover.h"
#include "scene/text_layout.h"
#include "script/date_node.h"
#include "support/shared_device_test.h"
#include "support/skin_registry.h"
#include "support/xtf_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr int kSide = 128;
const qortest::Rgba kBlack{0, 0, 0, 255};

template <typename T>
T* Make() {
  return static_cast<T*>(T::CreateNode());
}
void SetText(CObject* owner, const char* property, const char* value) {
  owner->SetProperty(owner->FindProp(property, static_cast<int>(std::strlen(property))), &value,
                     static_cast<int>(std::strlen(value)));
}
void SetNumber(CObject* owner, const char* property, float value) {
  owner->SetProperty(owner->FindProp(property, static_cast<int>(std::strlen(property))), &value, 4);
}
void SetBool(CObject* owner, const char* property, bool value) {
  owner->SetProperty(owner->FindProp(property, static_cast<int>(std::strlen(property))), &value, 1);
}

// Glyphs in the mesh: four vertices each, and four for a cursor.
int MeshVertices(const CTextNode* node) { return node->Mesh() ? static_cast<int>(node->Mesh()->GetNumVertices()) : 0; }

// A translation table of one entry for the hook, and a fixed clock text.
const char* FakeTranslate(const char* szText, char* szOut, int cchOut, int) {
  const char* result = std::strcmp(szText, "Hello") == 0 ? "Hallo Welt" : szText;
  std::snprintf(szOut, static_cast<size_t>(cchOut), "%s", result);
  return szOut;
}
const char* g_szFakeTime = "12:34";
bool FakeFormatTime(char* szOut, int cchOut, const SYSTEMTIME*, int) {
  std::snprintf(szOut, static_cast<size_t>(cchOut), "%s", g_szFakeTime);
  return true;
}

class TextNodeTest : public qortest::SharedDeviceTest<kSide, kSide> {
 protected:
  void SetUp() override {
    SharedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Put("Q/Fonts/xbox.xtf", support::StandardRectangleFont("Xbox"));
    Put("Q/Fonts/book.xtf", support::StandardRectangleFont("XBox Book"));
    ASSERT_EQ(D3DXCreateMatrixStack(0, &g_worldStack), S_OK);
    g_nEffectAlpha = 1.0f;
    g_now = 0;
    savedTranslate = g_localeHooks.translate;
    savedFormatTime = g_localeHooks.formatTime;
    g_localeHooks.translate = &FakeTranslate;
    g_localeHooks.formatTime = &FakeFormatTime;
    // A camera at z = 5 looking down -z with a 90-degree view: x' = 64 + 64 x / 5.
    D3DXMATRIX view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 5, 1);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 1.0f, 0.1f, 1000.0f);
    g_matView = view;
    g_matProjection = projection;
    CorvaneSetTransform(D3DTS_VIEW, &view);
    CorvaneSetTransform(D3DTS_PROJECTION, &projection);
    CorvaneIdentityWorld();
    CorvaneUpdateWorld();
    Clear();
  }
  void TearDown() override {
    Text_Exit();
    g_localeHooks.translate = savedTranslate;
    g_localeHooks.formatTime = savedFormatTime;
    g_szText = nullptr;
    g_nTextChar = -1;
    g_nTextCharLast = -1;
    g_now = 0;
    if (g_worldStack) g_worldStack->Release();
    g_worldStack = nullptr;
    SharedDeviceTest::TearDown();
  }

  void Clear() { g_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0); }
  bool Ink(float x, float y) { return s_device->gl().Pixel(64 + static_cast<int>(64 * x / 5), 64 - static_cast<int>(64 * y / 5)) != kBlack; }

  // A shape in that recipe (white by default) whose geometry is a new Text node of that text;
  // *ppText is the node (the shape holds it).
  CShape* TextShape(const char* text, CTextNode** ppText, const char* recipe = "white") {
    CShape* shape = Make<CShape>();
    CAppearance* appearance = Make<CAppearance>();
    CMaxMaterial* material = Make<CMaxMaterial>();
    SetText(material, "name", recipe);
    CObject* value = material;
    appearance->SetProperty(appearance->FindProp("material", 8), &value, sizeof(value));
    material->Release();
    value = appearance;
    shape->SetProperty(shape->FindProp("appearance", 10), &value, sizeof(value));
    appearance->Release();
    CTextNode* node = Make<CTextNode>();
    if (text) SetText(node, "text", text);
    value = node;
    shape->SetProperty(shape->FindProp("geometry", 8), &value, sizeof(value));
    node->Release();
    *ppText = node;
    return shape;
  }

  const char* (*savedTranslate)(const char*, char*, int, int) = nullptr;
  bool (*savedFormatTime)(char*, int, const SYSTEMTIME*, int) = nullptr;
  support::SkinRegistry registry{"[default]\nColor=255, 255, 255, 255\n"};
};

TEST_F(TextNodeTest, TheMeshIsLaidOutOnTheFirstDrawAndKeptUntilAPropertyChanges) {
  CTextNode* node = Make<CTextNode>();
  EXPECT_FLOAT_EQ(node->m_deviation, 0.01f);
  EXPECT_FLOAT_EQ(node->m_extrusion, 1.0f);
  EXPECT_TRUE(node->m_translate);
  EXPECT_EQ(node->m_text, nullptr);
  node->Render();
  EXPECT_EQ(node->Mesh(), nullptr) << "no text, nothing to lay out";
  EXPECT_TRUE(node->m_visible) << "a text node does not hide itself";

  SetText(node, "text", "abc");
  EXPECT_EQ(node->Mesh(), nullptr);
  node->Render();
  ASSERT_NE(node->Mesh(), nullptr);
  EXPECT_EQ(MeshVertices(node), 12);
  ID3DXMesh* first = node->Mesh();
  node->Render();
  EXPECT_EQ(node->Mesh(), first) << "kept while nothing changes";

  SetNumber(node, "scroll", 0.5f);
  EXPECT_EQ(node->Mesh(), first) << "scroll moves the text without a new layout";
  EXPECT_FLOAT_EQ(node->m_scroll, 0.5f);
  node->m_timeToScroll = 3;
  SetNumber(node, "width", 2.0f);
  EXPECT_EQ(node->Mesh(), nullptr) << "any other property lays it out again";
  EXPECT_FLOAT_EQ(node->m_scroll, 0.0f);
  EXPECT_EQ(node->m_timeToScroll, 0.0);

  SetText(node, "text", "");
  node->Render();
  EXPECT_EQ(node->Mesh(), nullptr) << "an empty text draws nothing";
  node->Release();
}

TEST_F(TextNodeTest, TheFontPropertyChoosesTheFace) {
  // "Xbox" gets its own file here: glyphs of 0.4 advancing 0.5.
  Put("Q/Fonts/xbox.xtf", support::RectangleFont("Xbox", support::Latin1Ranges(), [](int, int) {
        return support::RectGlyph{0.4f, 0.35f, 0.5f};
      }));
  const struct {
    const char* font;
    float secondGlyph;
  } cases[] = {{nullptr, 1.0f}, {"body", 1.0f}, {"heading", 0.5f}, {"Xbox", 0.5f}, {"Unknown Face", 0.5f}};
  for (const auto& c : cases) {
    CTextNode* node = Make<CTextNode>();
    SetText(node, "text", "ab");
    if (c.font) SetText(node, "font", c.font);
    node->Render();
    ASSERT_NE(node->Mesh(), nullptr);
    BYTE* pv = nullptr;
    node->Mesh()->LockVertexBuffer(0, &pv);
    EXPECT_FLOAT_EQ(reinterpret_cast<TEXTVERTEX*>(pv)[4].x, c.secondGlyph) << (c.font ? c.font : "null");
    node->Release();
  }
}

TEST_F(TextNodeTest, TextsAreTranslatedAndLaidOutAgainWhenTheLanguageChanges) {
  CTextNode* node = Make<CTextNode>();
  SetText(node, "text", "Hello");
  node->Render();
  EXPECT_EQ(MeshVertices(node), 4 * 9) << "\"Hallo Welt\": nine glyphs and a space";
  ID3DXMesh* first = node->Mesh();
  node->Render();
  EXPECT_EQ(node->Mesh(), first);

  g_localeHooks.translate = savedTranslate;  // the real tables: nothing loaded, texts stay
  ++g_nLanguageSerial;
  node->Render();
  EXPECT_EQ(MeshVertices(node), 4 * 5) << "a language change lays the text out again";

  SetBool(node, "translate", false);
  g_localeHooks.translate = &FakeTranslate;
  node->Render();
  EXPECT_EQ(MeshVertices(node), 4 * 5);
  ID3DXMesh* untranslated = node->Mesh();
  ++g_nLanguageSerial;
  node->Render();
  EXPECT_EQ(node->Mesh(), untranslated) << "without translation the language does not matter";
  node->Release();
}

TEST_F(TextNodeTest, AClockTextShowsTheFormattedTimeAndFollowsIt) {
  CTextNode* node = Make<CTextNode>();
  SetText(node, "text", "<clock>");
  node->Render();
  EXPECT_STREQ(node->m_text, "<clock>12:34");
  EXPECT_FALSE(node->m_translate);
  EXPECT_EQ(MeshVertices(node), 4 * 5);
  ID3DXMesh* first = node->Mesh();
  node->Render();
  EXPECT_EQ(node->Mesh(), first) << "the same time: the same mesh";
  g_szFakeTime = "12:35 PM";
  node->Render();
  EXPECT_STREQ(node->m_text, "<clock>12:35 PM");
  EXPECT_EQ(MeshVertices(node), 4 * 7);
  g_szFakeTime = "12:34";
  node->Release();
}

TEST_F(TextNodeTest, TheNextTextNodeDrawnTakesTheKeyboardsTextAndCursor) {
  CTextNode* node = Make<CTextNode>();
  SetText(node, "text", "own");
  CTextNode* other = Make<CTextNode>();
  SetText(other, "text", "x");

  g_szText = "abc";
  g_nTextChar = 1;
  node->Render();
  EXPECT_EQ(g_szText, nullptr) << "taken";
  EXPECT_STREQ(node->m_text, "abc");
  EXPECT_EQ(g_nTextCharLast, 1);
  EXPECT_EQ(MeshVertices(node), 4 * 3 + 4) << "three glyphs and the cursor";
  other->Render();
  EXPECT_STREQ(other->m_text, "x") << "only the next node drawn takes it";

  ID3DXMesh* first = node->Mesh();
  g_szText = "abc";
  node->Render();
  EXPECT_EQ(node->Mesh(), first) << "the same text and cursor: the same mesh";
  g_szText = "abc";
  g_nTextChar = 2;
  node->Render();
  EXPECT_NE(node->Mesh(), nullptr);
  EXPECT_EQ(g_nTextCharLast, 2) << "a moved cursor lays the text out again";
  g_nTextChar = -1;
  g_szText = "abd";
  node->Render();
  EXPECT_STREQ(node->m_text, "abd");
  EXPECT_EQ(MeshVertices(node), 4 * 3);
  node->Release();
  other->Release();
}

TEST_F(TextNodeTest, JustificationMovesTheTextByItsWidth) {
  // "ab" is 1.8 wide: left-aligned it covers x 0 to 1.8, "end" -1.8 to 0, "middle" -0.9 to 0.9.
  const struct {
    const char* justify;
    float inkAt, clearAt;
  } cases[] = {{nullptr, 1.5f, -0.3f}, {"begin", 1.5f, -0.3f}, {"END", -0.3f, 0.3f}, {"middle", -0.7f, 1.2f}};
  for (const auto& c : cases) {
    CTextNode* node = nullptr;
    CShape* shape = TextShape("ab", &node);
    if (c.justify) SetText(node, "justify", c.justify);
    Clear();
    shape->Render();
    EXPECT_TRUE(Ink(c.inkAt, 0.35f)) << (c.justify ? c.justify : "null");
    EXPECT_FALSE(Ink(c.clearAt, 0.35f)) << (c.justify ? c.justify : "null");
    shape->Release();
  }
  // A width limits the justification width: "end" with width 1 moves the text left by 1 only.
  CTextNode* node = nullptr;
  CShape* shape = TextShape("ab", &node);
  SetText(node, "justify", "end");
  SetNumber(node, "width", -1.0f);
  Clear();
  shape->Render();
  EXPECT_TRUE(Ink(-0.7f, 0.35f));
  EXPECT_FALSE(Ink(-1.1f, 0.35f));
  shape->Release();
}

TEST_F(TextNodeTest, ATextTallerThanItsBoxScrollsAndComesRoundAgain) {
  // Ten lines a line apart: the box runs from -9 (the last baseline) to 0.7, 9.7 high.
  std::string text;
  for (int i = 0; i < 10; ++i) text += i ? "\ra" : "a";
  CTextNode* node = nullptr;
  CShape* shape = TextShape(text.c_str(), &node);
  SetNumber(node, "height", 2);
  SetNumber(node, "scrollRate", 0.5f);
  SetNumber(node, "scrollDelay", 1);
  shape->Render();
  ASSERT_NE(node->Mesh(), nullptr);
  const float content = node->m_bboxMax.y - node->m_bboxMin.y;
  EXPECT_FLOAT_EQ(content, 9.7f);

  // Before scrolling the box's fade (top 2, bottom -3) leaves the first lines opaque, fades the
  // third over the bottom unit and hides the fourth. (The device draws every format with a
  // normal in its material's colour, so the fade is in the vertices, not in the pixels.)
  EXPECT_TRUE(Ink(0.4f, 0.35f));
  auto alphaOf = [&](int glyph, int corner) {
    BYTE* pv = nullptr;
    node->Mesh()->LockVertexBuffer(0, &pv);
    return reinterpret_cast<TEXTVERTEX*>(pv)[4 * glyph + corner].color >> 24;
  };
  EXPECT_EQ(alphaOf(0, 2), 255u) << "line 1, top corner: no top fade before scrolling";
  EXPECT_EQ(alphaOf(1, 0), 255u);
  EXPECT_EQ(alphaOf(2, 0), 255u) << "line 3's foot at -2 is where the bottom unit begins";
  EXPECT_EQ(alphaOf(2, 2), 255u);
  EXPECT_EQ(alphaOf(3, 2), static_cast<DWORD>(static_cast<int>(255 * smoothstep(0, 1, 1 - (-2.0f - -2.3f)))));
  EXPECT_EQ(alphaOf(4, 0), 0u) << "line 5 lies below the box";

  g_now = 1.0;
  node->Advance(0.5f);
  EXPECT_EQ(node->m_timeToScroll, 2.0) << "armed at now + delay";
  EXPECT_FLOAT_EQ(node->m_scroll, 0.0f);
  g_now = 2.0;
  node->Advance(0.5f);
  EXPECT_FLOAT_EQ(node->m_scroll, 0.5f) << "rate x height x elapsed: one line a second";
  for (int i = 0; i < 17; ++i) node->Advance(0.5f);
  EXPECT_FLOAT_EQ(node->m_scroll, 9.0f);

  // scroll + height >= content: the repeated start follows 1.5 lines after the end.
  const int drawsBefore = g_pD3DDev->m_frameDrawCalls;
  Clear();
  shape->Render();
  EXPECT_EQ(g_pD3DDev->m_frameDrawCalls - drawsBefore, 2) << "the text and its repeated start";
  node->m_scroll = 7.0f;
  const int drawsAt7 = g_pD3DDev->m_frameDrawCalls;
  shape->Render();
  EXPECT_EQ(g_pD3DDev->m_frameDrawCalls - drawsAt7, 1) << "the end is still below the box";

  node->m_scroll = 11.0f;
  node->Advance(0.5f);
  EXPECT_NEAR(node->m_scroll, 11.5f - 11.2f, 1e-5) << "past content + 1.5 it comes round";

  SetText(node, "text", "a\ra\ra\ra");
  EXPECT_FLOAT_EQ(node->m_scroll, 0.0f) << "a new text starts from the top";
  EXPECT_EQ(node->m_timeToScroll, 0.0) << "and waits the delay again";
  shape->Release();
}

TEST_F(TextNodeTest, TheRecipesColourAndAlphaDrawTheTextWhateverItsVerticesSay) {
  // A text vertex has a normal, so the device takes no vertex colour or alpha for it: the solid
  // recipe's texture factor colours every glyph, the title run included, and the box's fade,
  // though it is in the vertices, does not hide the lines below the box.
  CTextNode* node = nullptr;
  CShape* shape = TextShape("*T*\ra\ra\ra\ra", &node, "solid green 1");
  SetNumber(node, "height", 1);
  Clear();
  shape->Render();
  ASSERT_NE(node->Mesh(), nullptr);
  BYTE* pv = nullptr;
  node->Mesh()->LockVertexBuffer(0, &pv);
  const TEXTVERTEX* verts = reinterpret_cast<const TEXTVERTEX*>(pv);
  EXPECT_EQ(verts[0].color & 0xFFFFFF, 0xFFFF7Fu) << "the title's vertices are (1, 1, 0.5)";
  EXPECT_EQ(verts[4 * 4].color >> 24, 0u) << "the last line lies below the box";
  const qortest::Rgba green{17, 255, 34, 255};
  auto at = [&](float x, float y) { return s_device->gl().Pixel(64 + static_cast<int>(64 * x / 5), 64 - static_cast<int>(64 * y / 5)); };
  EXPECT_EQ(at(0.4f, 0.35f), green) << qortest::ToString(at(0.4f, 0.35f));
  EXPECT_EQ(at(0.4f, -4.0f + 0.35f), green) << qortest::ToString(at(0.4f, -3.65f));
  shape->Release();
}

TEST_F(TextNodeTest, AShortTextDoesNotScroll) {
  CTextNode* node = nullptr;
  CShape* shape = TextShape("a\ra", &node);
  SetNumber(node, "height", 3);
  SetNumber(node, "scrollRate", 1);
  shape->Render();
  g_now = 5;
  node->Advance(1);
  node->Advance(1);
  EXPECT_FLOAT_EQ(node->m_scroll, 0.0f);
  shape->Release();
}

TEST_F(TextNodeTest, TheTextCacheKeepsTenNodesAndDropsTheLeastRecentlyUsed) {
  g_now = 1;
  CTextNode* save = GetTextNode("Save 1", -11.2f);
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->m_translate);
  EXPECT_STREQ(save->m_text, "Save 1");
  EXPECT_FLOAT_EQ(save->m_width, -11.2f);
  EXPECT_EQ(GetTextNode("Save 1", -11.2f), save) << "the same text and width";
  CTextNode* narrower = GetTextNode("Save 1", -11.0f);
  EXPECT_NE(narrower, save) << "another width is another node";

  // Eight more fill the cache; "Save 1" at -11.2 is then used again, so the next new text
  // replaces the node for -11.0, now the least recently used.
  for (int i = 0; i < 8; ++i) {
    g_now = 2 + i;
    GetTextNode(("Text " + std::to_string(i)).c_str(), 0);
  }
  g_now = 20;
  EXPECT_EQ(GetTextNode("Save 1", -11.2f), save);
  g_now = 21;
  CTextNode* eleventh = GetTextNode("New", 0);
  EXPECT_EQ(GetTextNode("Save 1", -11.2f), save) << "still cached";
  EXPECT_EQ(GetTextNode("New", 0), eleventh);
  g_now = 22;
  CTextNode* again = GetTextNode("Save 1", -11.0f);
  EXPECT_STREQ(again->m_text, "Save 1") << "made anew after it was dropped";
  // A cached node draws like any other.
  again->Render();
  EXPECT_NE(again->Mesh(), nullptr);
  ClearTextCache();
}

}  // namespace
