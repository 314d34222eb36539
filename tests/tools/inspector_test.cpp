// The scene inspector: its tree walks and filter on compiled scenes, the selection that never
// dangles, and on a GL target a click at a known pixel that picks the node drawn there, shown
// in the "Inspector" window driven through a real ImGui context.
#include "tools/inspector.h"

#include "app/main_loop.h"
#include "host/dashapp.h"
#include "host/host_state.h"
#include "host/scene_rebuild.h"
#include "render/device.h"
#include "script/class.h"
#include "script/instance.h"
#include "support/app_on_gl.h"
#include "support/imgui_driver.h"
#include "support/scene_nodes.h"
#include "support/xap_compile.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

using qortest::Rgba;

CCorvaneNode* Member(CInstance* instance, const char* name) {
  if (!instance) return nullptr;
  CObject* member = FindMember(instance->GetNodeClass(), name, static_cast<int>(std::strlen(name)));
  if (!member || member->m_obj != objMember) return nullptr;
  CObject* node = instance->m_vars.GetNode(static_cast<CMember*>(member)->m_nMember);
  return IsNode(node) ? static_cast<CCorvaneNode*>(node) : nullptr;
}

// A compiled scene without a device: its root instance as the scene root while it lives.
class SceneTree : public testing::Test {
 protected:
  void Build(const std::string& text) {
    scenenodes::Require();
    m_class = std::make_unique<CompiledClass>(text);
    ASSERT_TRUE(m_class->ok()) << m_class->errors();
    root = static_cast<CInstance*>(m_class->cls()->CreateNode());
    ASSERT_NE(root, nullptr);
    g_pObject = root;
  }
  void TearDown() override {
    g_pObject = nullptr;
    if (root) root->Release();
    root = nullptr;
    m_class.reset();
  }
  CCorvaneNode* Def(const char* name) { return Member(root, name); }

  CInstance* root = nullptr;
  std::unique_ptr<CompiledClass> m_class;
};

const char kTree[] =
    "DEF Top Transform {\n"
    "  children [\n"
    "    DEF Caption TestQuad { }\n"
    "    Group { children [ DEF Deep TestQuad { } TestProbe { } ] }\n"
    "  ]\n"
    "}\n"
    "DEF HIDDENTEXT TestProbe { }\n";

TEST_F(SceneTree, CountsAndVisibilityFollowTheGroups) {
  Build(kTree);
  int total = 0, visible = 0, groups = 0;
  CountNodes(root, total, visible, groups, 0);
  EXPECT_EQ(total, 7);   // root, Top, Caption, Group, Deep, probe, HIDDENTEXT
  EXPECT_EQ(groups, 3);  // root, Top, Group
  EXPECT_EQ(visible, 7);

  SetVisibilityRecursive(Def("Top"), false, 0);  // the group itself too
  total = visible = groups = 0;
  CountNodes(root, total, visible, groups, 0);
  EXPECT_EQ(visible, 2);
  EXPECT_FALSE(Def("Top")->m_visible);
  EXPECT_FALSE(Def("Deep")->m_visible);

  // Below the deepest level nothing is counted or changed.
  total = visible = groups = 0;
  CountNodes(Def("Deep"), total, visible, groups, kMaxTreeDepth + 1);
  EXPECT_EQ(total, 0);
  SetVisibilityRecursive(Def("Deep"), true, kMaxTreeDepth + 1);
  EXPECT_FALSE(Def("Deep")->m_visible);
}

TEST_F(SceneTree, NamesAndTheFilterMatchIgnoringLetterCase) {
  Build(kTree);
  EXPECT_STREQ(FindNodeDefName(Def("Deep"), root), "Deep");
  EXPECT_EQ(FindNodeDefName(root, root), nullptr);
  EXPECT_STREQ(NodeClassName(Def("Top")), "Transform");

  struct Row {
    const char* text;
    const char* filter;
    bool matches;
  };
  const Row rows[] = {{"Text", "text", true},     {"HIDDENTEXT", "text", true}, {"Transform", "", true},
                      {nullptr, "", true},          {nullptr, "x", false},        {"Group", "roup", true},
                      {"Group", "groups", false}, {"Ab", "b", true}};
  for (const Row& r : rows) EXPECT_EQ(MatchesFilter(r.text, r.filter), r.matches) << (r.text ? r.text : "null") << " / " << r.filter;

  EXPECT_TRUE(SubtreeMatchesFilter(Def("Top"), root, "deep")) << "through a descendant's DEF name";
  EXPECT_TRUE(SubtreeMatchesFilter(Def("Top"), root, "testprobe")) << "through a descendant's class";
  EXPECT_FALSE(SubtreeMatchesFilter(Def("Caption"), root, "deep"));
  EXPECT_TRUE(SubtreeMatchesFilter(root, root, "hiddentext"));
}

TEST_F(SceneTree, TheSelectionIsForgottenWhenItsNodeLeavesTheSceneOrIsDestroyed) {
  Build(kTree);
  IDirect3DDevice8 dev;
  dev.m_inspectorEnabled = true;

  // Taken out of the scene by a script (its DEF still holds it): deselected at the next check.
  CCorvaneNode* deep = Def("Deep");
  dev.m_inspectorSelectedNode = deep;
  ValidateSelection(&dev);
  EXPECT_EQ(dev.m_inspectorSelectedNode, deep) << "still in the scene";
  auto* group = dynamic_cast<CGroup*>(static_cast<CGroup*>(Def("Top"))->m_children.GetNode(1));
  ASSERT_NE(group, nullptr);
  group->m_children.RemoveNode(deep);
  deep->Release();
  ValidateSelection(&dev);
  EXPECT_EQ(dev.m_inspectorSelectedNode, nullptr);

  // Destroyed: the device forgets it at once, also in this frame's draw records.
  CObject* made = NewNode("TestQuad", 8);
  ASSERT_NE(made, nullptr);
  dev.m_inspectorSelectedNode = made;
  dev.m_drawRecordCount = 1;
  dev.m_drawRecords[0].sceneNode = made;
  made->Release();
  EXPECT_EQ(dev.m_inspectorSelectedNode, nullptr);
  EXPECT_EQ(dev.m_drawRecords[0].sceneNode, nullptr);
}

TEST(SelectionHighlight, TheOutlineIsTheUnionOfTheNodesDrawsAndNeedsTwoPixelsEachWay) {
  IDirect3DDevice8 dev;
  int a = 0, b = 0, thin = 0, flat = 0, none = 0;
  const struct {
    void* node;
    float minX, minY, maxX, maxY;
  } records[] = {{&a, 10, 10, 20, 20}, {&b, 0, 0, 100, 100}, {&a, 30, 5, 40, 15},
                 {&thin, 50, 50, 51.5f, 80}, {&thin, 50.5f, 60, 51, 90}, {&flat, 5, 5, 60, 6}};
  for (const auto& r : records) {
    IDirect3DDevice8::DrawRecord& record = dev.m_drawRecords[dev.m_drawRecordCount++];
    record = IDirect3DDevice8::DrawRecord{};
    record.screenMinX = r.minX;
    record.screenMinY = r.minY;
    record.screenMaxX = r.maxX;
    record.screenMaxY = r.maxY;
    record.sceneNode = r.node;
  }
  HighlightRect rect;
  ASSERT_TRUE(SelectionHighlightRect(dev, &a, &rect));
  EXPECT_EQ(rect.draws, 2);
  EXPECT_EQ(rect.minX, 10);
  EXPECT_EQ(rect.minY, 5);
  EXPECT_EQ(rect.maxX, 40);
  EXPECT_EQ(rect.maxY, 20);
  EXPECT_FALSE(SelectionHighlightRect(dev, &thin, &rect)) << "1.5 pixels wide";
  EXPECT_FALSE(SelectionHighlightRect(dev, &flat, &rect)) << "1 pixel high";
  EXPECT_FALSE(SelectionHighlightRect(dev, &none, &rect)) << "drew nothing this frame";
  EXPECT_FALSE(SelectionHighlightRect(dev, nullptr, &rect));
}

// ---- Picking on a GL target ----

constexpr int kWidth = 160, kHeight = 90;

// Where x of the plane z = 0 lands for the default viewpoint (at z 10, a quarter turn of
// field): the perspective divide in pixels.
int ColumnOf(float x) {
  const float t = std::tan(0.785398f / 2), aspect = static_cast<float>(kWidth) / kHeight;
  return static_cast<int>((x / (10 * t * aspect) + 1) / 2 * kWidth);
}

class InspectorPicking : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_app.Open(kWidth, kHeight)) << m_app.gl.error();
    ASSERT_TRUE(m_app.Start(
        "Viewpoint { }\n"
        "DEF Left Transform { translation -2 0 0 children [ DEF LeftQuad TestQuad { color 1 0 0 } ] }\n"
        "DEF Right Transform { translation 2 0 0 children [ DEF RightQuad TestQuad { color 0 1 0 } ] }\n"));
  }
  void TearDown() override {
    g_debugMode = g_inspectorOpen = g_wireframe = false;
    g_treeFilter[0] = 0;
    m_app.Close();
  }
  void Frame() { m_app.Frame(); }
  void Click(int x, int y) {
    SDL_Event event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
    host::HandleEvent(event);
  }

  qortest::AppOnGL m_app;
  qortest::GLContext& m_gl = m_app.gl;
};

TEST_F(InspectorPicking, AClickAtAPixelSelectsTheNodeDrawnThereAndTheInspectorShowsIt) {
  host::HandleHotkey(SDLK_F1, KMOD_NONE);  // debug mode: records, picking and the window
  ASSERT_TRUE(g_pD3DDev->m_inspectorEnabled);
  Frame();
  const int left = ColumnOf(-2), right = ColumnOf(2), row = kHeight / 2;
  ASSERT_EQ(m_gl.Pixel(left, row), (Rgba{255, 0, 0, 255})) << "the left square is drawn there";
  ASSERT_EQ(m_gl.Pixel(right, row), (Rgba{0, 255, 0, 255}));

  Click(left, row);
  CCorvaneNode* leftQuad = Member(g_pObject, "LeftQuad");
  EXPECT_EQ(g_pD3DDev->m_inspectorSelectedNode, leftQuad);
  EXPECT_TRUE(g_scrollToSelected);
  HighlightRect rect;
  ASSERT_TRUE(SelectionHighlightRect(*g_pD3DDev, leftQuad, &rect));
  EXPECT_EQ(rect.draws, 1);
  EXPECT_LT(rect.minX, left);
  EXPECT_GT(rect.maxX, left);
  EXPECT_LT(rect.maxX, kWidth / 2) << "the outline is around the left square only";
  Click(kWidth / 2, 5);  // nothing drawn there: the selection stays
  EXPECT_EQ(g_pD3DDev->m_inspectorSelectedNode, leftQuad);

  support::ImGuiDriver ui([] {
    DrawSelectionHighlight(g_pD3DDev);
    RenderInspectorPanel(g_pD3DDev);
  });
  ui.Frame(2);
  EXPECT_TRUE(ui.Has("selected"));
  EXPECT_FALSE(g_scrollToSelected) << "the tree scrolled to the picked line";
  ASSERT_TRUE(ui.Click("tree:RightQuad"));
  EXPECT_EQ(g_pD3DDev->m_inspectorSelectedNode, Member(g_pObject, "RightQuad"));
  ASSERT_TRUE(ui.Click("tree:RightQuad:eye"));
  EXPECT_FALSE(Member(g_pObject, "RightQuad")->m_visible);
  Frame();
  EXPECT_NE(m_gl.Pixel(right, row), (Rgba{0, 255, 0, 255})) << "hidden from the tree";

  // The filter keeps the matching lines and the groups leading to them.
  ASSERT_TRUE(ui.TypeInto("##filter", "leftq"));
  ui.Frame();
  EXPECT_TRUE(ui.Has("tree:LeftQuad"));
  EXPECT_TRUE(ui.Has("tree:Left"));
  EXPECT_FALSE(ui.Has("tree:Right"));

  // The close box ends debug mode.
  const auto& title = ui.Items().at("Inspector");
  ui.ClickAt(title.maxX - ImGui::GetFontSize() / 2 - 1, (title.minY + title.maxY) / 2);
  EXPECT_FALSE(g_inspectorOpen);
  EXPECT_FALSE(g_debugMode);
  EXPECT_FALSE(g_pD3DDev->m_inspectorEnabled);
  EXPECT_EQ(g_pD3DDev->m_inspectorSelectedNode, nullptr);
}

// Selecting a node never moves the tree under the mouse: the details keep one height whatever
// is selected. What is drawn under the mouse is named only while the mouse is over the scene,
// not over the inspector's own rows.
TEST_F(InspectorPicking, TheDetailsKeepTheirHeightAndTheHoverIsNamedOnlyOverTheScene) {
  host::HandleHotkey(SDLK_F1, KMOD_NONE);
  g_pD3DDev->m_mouseX = ColumnOf(-2);
  g_pD3DDev->m_mouseY = kHeight / 2;
  Frame();
  ASSERT_GE(g_pD3DDev->m_inspectorHitID, 0) << "the left square is under the mouse";
  support::ImGuiDriver ui([] {
    DrawSelectionHighlight(g_pD3DDev);
    RenderInspectorPanel(g_pD3DDev);
  });
  ui.HoverAt(1200, 700);
  ui.Frame(2);
  const auto height = [&ui] { return ui.Items().at("details").maxY - ui.Items().at("details").minY; };
  const float details = height();
  const float tree = ui.Items().at("tree:Left").minY;
  EXPECT_TRUE(ui.Has("hover")) << "over the scene";
  for (const char* line : {"tree:LeftQuad", "tree:Left", "tree:Right"}) {
    ASSERT_TRUE(ui.Click(line));
    ui.Frame();
    EXPECT_TRUE(ui.Has("selected")) << line;
    EXPECT_FLOAT_EQ(height(), details) << line;
    EXPECT_FLOAT_EQ(ui.Items().at("tree:Left").minY, tree) << line;
    EXPECT_FALSE(ui.Has("hover")) << "the mouse is over the inspector's rows";
  }
  ui.HoverAt(1200, 700);
  ui.Frame();
  EXPECT_TRUE(ui.Has("hover"));
  const auto& hover = ui.Items().at("hover");
  EXPECT_FLOAT_EQ(hover.maxX - hover.minX, ImGui::CalcTextSize("  (no texture)").x) << "an untextured draw, not \"? 0x0\"";
}

// A shape drawn through a named material: the inspector names the material and the colour the
// draw was made with (the recipe's texture factor), which is what the pixels show, not the
// Material node's own unused values.
TEST_F(InspectorPicking, AShapeShowsItsNamedMaterialAndTheColourItWasDrawnWith) {
  ASSERT_TRUE(RebuildStartupScene("Viewpoint { }\n"
                                  "DEF Lid Shape { appearance Appearance { material MaxMaterial { name \"orangeEggGlow\" } }"
                                  " geometry Box { size 4 4 0.1 } }\n")
                  .ok);
  host::HandleHotkey(SDLK_F1, KMOD_NONE);
  Frame();
  const int column = kWidth / 2, row = kHeight / 2;
  ASSERT_EQ(m_gl.Pixel(column, row), (Rgba{254, 255, 188, 255})) << "the recipe's colour";
  Click(column, row);
  CCorvaneNode* lid = Member(g_pObject, "Lid");
  ASSERT_EQ(g_pD3DDev->m_inspectorSelectedNode, lid);
  const IDirect3DDevice8::DrawRecord* drawn = nullptr;
  for (int i = 0; i < g_pD3DDev->m_drawRecordCount; ++i)
    if (g_pD3DDev->m_drawRecords[i].sceneNode == lid) drawn = &g_pD3DDev->m_drawRecords[i];
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(DrawnColourText(*drawn), "texture factor 1.00, 1.00, 0.74 (alpha 1.00)");

  support::ImGuiDriver ui([] { RenderInspectorPanel(g_pD3DDev); });
  ui.Frame(2);
  EXPECT_TRUE(ui.Has("material"));
  EXPECT_TRUE(ui.Has("drawn"));
}

// The line under the mouse names the draw made at that pixel: its own material (none here,
// though the shape drawn before it had one) and its texture, which a dynamic texture node made
// itself and so is named by its class, as the details name it.
TEST_F(InspectorPicking, TheHoverNamesTheMaterialAndTextureDrawnAtThePixel) {
  ASSERT_TRUE(RebuildStartupScene(
                  "Viewpoint { }\n"
                  "Transform { translation -2 0 0 children [ DEF Ball Shape {"
                  " appearance Appearance { material MaxMaterial { name \"DarkSurfaces\" } } geometry Sphere { radius 1 } } ] }\n"
                  "Transform { translation 2 0 0 children [ DEF Stars Shape {"
                  " appearance Appearance { texture DynamicTexture { size 128 } } geometry Box { size 2 2 0.05 } } ] }\n")
                  .ok);
  host::HandleHotkey(SDLK_F1, KMOD_NONE);
  const struct {
    const char* node;
    int column;
    const char* material;
    const char* texture;
    const char* line;  // the hover line's texture part
  } rows[] = {{"Ball", ColumnOf(-2), "DarkSurfaces", "", "  (no texture)"},
              {"Stars", ColumnOf(2), "(none)", "DynamicTexture", "  DynamicTexture 128x128"}};
  for (const auto& r : rows) {
    g_pD3DDev->m_mouseX = r.column;
    g_pD3DDev->m_mouseY = kHeight / 2;
    for (int i = 0; i < 5; ++i) Frame();  // the dynamic texture makes its surface at its first update
    const int hit = g_pD3DDev->m_inspectorHitID;
    ASSERT_GE(hit, 0) << r.node;
    const IDirect3DDevice8::DrawRecord& drawn = g_pD3DDev->m_drawRecords[hit];
    EXPECT_EQ(drawn.sceneNode, Member(g_pObject, r.node));
    EXPECT_STREQ(drawn.matName, r.material) << r.node;
    EXPECT_STREQ(drawn.tex0Name, r.texture) << r.node;
    support::ImGuiDriver ui([] { RenderInspectorPanel(g_pD3DDev); });
    ui.HoverAt(1200, 700);
    ui.Frame(2);
    ASSERT_TRUE(ui.Has("hover")) << r.node;
    const auto& hover = ui.Items().at("hover");
    EXPECT_FLOAT_EQ(hover.maxX - hover.minX, ImGui::CalcTextSize(r.line).x) << r.node;
  }
}

// The tooltip beside the mouse naming the draw under it stays inside the program's window: at
// its right and bottom edges it stands left of and above the mouse.
TEST_F(InspectorPicking, TheHoverTooltipStaysInsideTheWindowAtItsEdges) {
  host::HandleHotkey(SDLK_F1, KMOD_NONE);
  Frame();
  Click(ColumnOf(-2), kHeight / 2);
  ASSERT_NE(g_pD3DDev->m_inspectorSelectedNode, nullptr);
  g_pD3DDev->m_mouseX = ColumnOf(-2);
  g_pD3DDev->m_mouseY = kHeight / 2;
  Frame();
  ASSERT_GE(g_pD3DDev->m_inspectorHitID, 0) << "the left square is under the mouse";
  support::ImGuiDriver ui([] { DrawSelectionHighlight(g_pD3DDev); });
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const struct {
    float x, y;
    const char* where;
  } points[] = {{display.x / 2, display.y / 2, "the middle"},
                {display.x - 2, display.y / 2, "the right edge"},
                {display.x / 2, display.y - 2, "the bottom edge"},
                {display.x - 2, display.y - 2, "the bottom right corner"}};
  for (const auto& p : points) {
    ui.HoverAt(p.x, p.y);
    // The tooltip's text, drawn in its own colour.
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    int vertices = 0;
    for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
      if (v.col != IM_COL32(200, 255, 200, 255)) continue;
      minX = std::min(minX, v.pos.x);
      minY = std::min(minY, v.pos.y);
      maxX = std::max(maxX, v.pos.x);
      maxY = std::max(maxY, v.pos.y);
      ++vertices;
    }
    ASSERT_GT(vertices, 0) << p.where << ": none of the tooltip's text is drawn inside the window";
    EXPECT_GE(minX, 0.0f) << p.where;
    EXPECT_GE(minY, 0.0f) << p.where;
    EXPECT_LE(maxX, display.x) << p.where;
    EXPECT_LE(maxY, display.y) << p.where;
    EXPECT_FALSE(minX < p.x && maxX > p.x && minY < p.y && maxY > p.y) << p.where << ": under the mouse";
  }
}

TEST_F(InspectorPicking, ARebuildOfTheSceneClearsTheSelection) {
  host::HandleHotkey(SDLK_F1, KMOD_NONE);
  Frame();
  Click(ColumnOf(-2), kHeight / 2);
  ASSERT_NE(g_pD3DDev->m_inspectorSelectedNode, nullptr);
  ASSERT_TRUE(RebuildStartupScene("Viewpoint { }\n").ok);
  EXPECT_EQ(g_pD3DDev->m_inspectorSelectedNode, nullptr);
  EXPECT_EQ(g_pD3DDev->m_drawRecordCount, 0) << "the old scene's records are gone";
  Click(ColumnOf(-2), kHeight / 2);  // nothing left to pick until the next frame
  EXPECT_EQ(g_pD3DDev->m_inspectorSelectedNode, nullptr);
}

}  // namespace
