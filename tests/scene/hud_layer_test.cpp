// Screen-space nodes and layers drawn by the application core on a GL context and read back:
// a layer's black curtain over a known sky colour at its opacity and its own camera (its near
// and far planes from its navigation info, and what it says without a viewpoint), a HUD's
// pictures at exact pixels, the scene's projection put back after a HUD, and what follows a
// resized view. Then the Picture's fades and glides on a stepped clock without drawing.
#include "host/dashapp.h"

#include "base/engine_links.h"
#include "platform/diag_sink.h"
#include "render/gl_program.h"
#include "scene/hud_node.h"
#include "scene/layer.h"
#include "scene/navinfo.h"
#include "scene/overlay_alert.h"
#include "scene/viewpoint.h"
#include "script/class.h"
#include "script/instance.h"
#include "script/lerper.h"
#include "support/app_on_gl.h"
#include "support/content_tree.h"
#include "support/gl_context.h"
#include "support/scene_nodes.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using qortest::Rgba;

constexpr int kWidth = 160, kHeight = 90;

class ScreenPixels : public testing::Test {
 protected:
  void SetUp() override {
    m_savedSway = g_bMovingScreen;
    g_bMovingScreen = false;
    ASSERT_TRUE(m_app.Open(kWidth, kHeight)) << m_gl.error();
  }
  void TearDown() override {
    m_app.Close();
    g_bMovingScreen = m_savedSway;
    g_nViewWidth = 1280;
    g_nViewHeight = 720;
  }
  // The application on the class text, its view the size of the target.
  void Start(const std::string& startupClass) {
    m_tree.Write("Q/Xips/default.xap", startupClass);
    ASSERT_TRUE(InitApp());
    g_nViewWidth = kWidth;
    g_nViewHeight = kHeight;
  }
  void Frame(double now) {
    AdvanceAt(now);
    Draw();
  }
  template <typename T>
  T* Def(const char* name) {
    CObject* member = FindMember(g_pObject->GetNodeClass(), name, static_cast<int>(std::strlen(name)));
    if (!member || member->m_obj != objMember) return nullptr;
    return dynamic_cast<T*>(g_pObject->m_vars.GetNode(static_cast<CMember*>(member)->m_nMember));
  }

  qortest::AppOnGL m_app;
  qortest::GLContext& m_gl = m_app.gl;
  support::ScopedContentTree& m_tree = m_app.tree;
  bool m_savedSway = true;
};

const char* kWhiteSky = "Viewpoint { }\nBackground { skyColor 1 1 1 }\n";

bool Near(Rgba got, Rgba want, int tolerance) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance;
}

TEST_F(ScreenPixels, ALayersCurtainDarkensWhatLiesBehindItAtItsOpacity) {
  struct Row {
    float transparency;
    int grey;  // 255 x transparency of the white sky shows through the black curtain
  };
  // 0.999 gives the curtain an alpha of 0: nothing is darkened and no draw is made, so the
  // inspector's picking does not take the whole view for the layer.
  const Row rows[] = {{0, 0}, {0.5f, 128}, {0.75f, 191}, {0.999f, 255}};
  Start(std::string(kWhiteSky) + "Layer { viewpoint Viewpoint { } }\n");
  auto* layer = dynamic_cast<CLayer*>(static_cast<CGroup*>(g_pObject)->m_children.GetNode(2));
  ASSERT_NE(layer, nullptr);
  g_pD3DDev->m_inspectorEnabled = true;  // records each draw with its node, as for picking
  int frame = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.transparency);
    layer->SetProperty(layer->FindProp("transparency", 12), &r.transparency, sizeof(r.transparency));
    Frame(++frame / 60.0);
    const Rgba want = {static_cast<uint8_t>(r.grey), static_cast<uint8_t>(r.grey), static_cast<uint8_t>(r.grey), 255};
    for (int y : {0, kHeight / 2, kHeight - 1})
      for (int x : {0, kWidth / 2, kWidth - 1})
        EXPECT_TRUE(Near(m_gl.Pixel(x, y), want, 1)) << qortest::ToString(m_gl.Pixel(x, y)) << " at " << x << "," << y;
    int layerDraws = 0;
    for (int i = 0; i < g_pD3DDev->m_drawRecordCount; ++i)
      if (g_pD3DDev->m_drawRecords[i].sceneNode == layer) ++layerDraws;
    EXPECT_EQ(layerDraws, r.grey == 255 ? 0 : 1);
  }
}

TEST_F(ScreenPixels, ALayerDrawsItsChildrenThroughItsOwnViewpointAndPutsTheFramesViewBack) {
  // The main camera looks from (0, 0, 10); the layer's from (0, 0, 2), so the same unit square
  // at the origin is much larger in the layer. The green square after the layer is seen by the
  // main camera again.
  Start(std::string(kWhiteSky) +
        "Layer { viewpoint Viewpoint { position 0 0 2 } transparency 1 children [ TestQuad { color 1 0 0 } ] }\n"
        "Transform { translation 3 0 0 children [ TestQuad { color 0 1 0 } ] }\n");
  auto* layer = dynamic_cast<CLayer*>(static_cast<CGroup*>(g_pObject)->m_children.GetNode(2));
  ASSERT_NE(layer, nullptr);
  Frame(1.0 / 60);
  EXPECT_EQ(m_gl.Pixel(kWidth / 2, kHeight / 2), (Rgba{255, 255, 255, 255})) << "transparency 1 hides the layer";

  const float transparency = 0;
  layer->SetProperty(layer->FindProp("transparency", 12), &transparency, sizeof(transparency));
  Frame(2.0 / 60);
  // At distance 2 with a field of view of pi/4 the unit square spans 1 / (4 tan(pi/8)) = 0.60
  // of the view's height (the main camera would show it at 0.12): red 20 pixels above and below
  // the centre, the curtain 32 pixels away.
  EXPECT_EQ(m_gl.Pixel(kWidth / 2, kHeight / 2 - 20), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(m_gl.Pixel(kWidth / 2, kHeight / 2 + 20), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(m_gl.Pixel(kWidth / 2, kHeight / 2 - 32), (Rgba{0, 0, 0, 255}));
  // The curtain is opaque: the sky beside the layer's square is black.
  EXPECT_EQ(m_gl.Pixel(2, kHeight / 2), (Rgba{0, 0, 0, 255}));
  // The green square: the main camera at distance 10 puts x = 3 at 3 / (10 tan(pi/8)) / aspect
  // of the half width right of the centre.
  const float x = kWidth / 2.0f * (1 + 3 / (10 * 0.41421356f) / (static_cast<float>(kWidth) / kHeight));
  EXPECT_EQ(m_gl.Pixel(static_cast<int>(x), kHeight / 2), (Rgba{0, 255, 0, 255}));
}

TEST_F(ScreenPixels, ALayersNavigationInfoSetsItsNearAndFarPlanesAndOneOfAnotherKindIsIgnored) {
  // A red square far larger than the view, straight ahead of the layer's viewpoint at distance
  // z: it fills the view when it lies between the near and far planes, else the black curtain
  // shows. Near = avatarSize x / 2 (0.1 without a navigation info), far = visibilityLimit
  // (1000 without one or when it is 0).
  Start(std::string(kWhiteSky) +
        "DEF L Layer { viewpoint DEF V Viewpoint { } navigationInfo DEF N NavigationInfo { }\n"
        "  children [ TestQuad { color 1 0 0 size 4000 } ] }\nDEF G Group { }\n");
  auto* layer = Def<CLayer>("L");
  auto* viewpoint = Def<CViewpoint>("V");
  auto* navigationInfo = Def<CNavigationInfo>("N");
  CCorvaneNode* group = Def<CCorvaneNode>("G");
  ASSERT_TRUE(layer && viewpoint && navigationInfo && group);
  enum Nav { kNone, kOwn, kGroup };
  struct Row {
    Nav nav;
    float avatarWidth, visibilityLimit, distance;
    bool seen;
  };
  const Row rows[] = {
      {kNone, 0, 0, 0.15f, true},    {kNone, 0, 0, 1100, false},   {kOwn, 0.5f, 0, 0.2f, false},
      {kOwn, 0.5f, 0, 0.3f, true},   {kOwn, 0.5f, 0, 900, true},   {kOwn, 0.5f, 50, 40, true},
      {kOwn, 0.5f, 50, 60, false},   {kGroup, 0, 0, 0.15f, true},  {kGroup, 0, 0, 1100, false},
  };
  const PRD* navProp = layer->FindProp("navigationInfo", 14);
  int frame = 0;
  for (const Row& r : rows) {
    CObject* nav = r.nav == kNone ? nullptr : r.nav == kOwn ? static_cast<CObject*>(navigationInfo) : group;
    layer->SetProperty(navProp, &nav, sizeof(nav));
    navigationInfo->m_avatarSize.x = r.avatarWidth;
    navigationInfo->m_visibilityLimit = r.visibilityLimit;
    viewpoint->m_position.z = r.distance;
    diag::Capture capture;
    Frame(++frame / 60.0);
    const Rgba want = r.seen ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 255};
    EXPECT_EQ(m_gl.Pixel(kWidth / 2, kHeight / 2), want)
        << "navigation info " << r.nav << ", avatar width " << r.avatarWidth << ", limit " << r.visibilityLimit
        << ", distance " << r.distance;
    // A node of another kind is reported (its marker byte 0x02 kept) and counts as none.
    EXPECT_EQ(capture.error(), r.nav == kGroup ? "\x02[Layer] Layer with bogus NavigationInfo!\n" : "");
  }
}

TEST_F(ScreenPixels, ALayerWithoutAViewpointDrawsNothingAndSaysSoEveryFrame) {
  Start(std::string(kWhiteSky) + "DEF L Layer { children [ TestQuad { color 1 0 0 size 4000 } ] }\n");
  diag::Capture capture;
  Frame(1.0 / 60);
  Frame(2.0 / 60);
  EXPECT_EQ(capture.error(), "[Layer] Layer is missing a viewpoint!\n[Layer] Layer is missing a viewpoint!\n");
  EXPECT_EQ(m_gl.Pixel(kWidth / 2, kHeight / 2), (Rgba{255, 255, 255, 255})) << "neither curtain nor children";
}

TEST_F(ScreenPixels, PicturesLandOnExactPixelsFromTheTopLeftInColourOrTexture) {
  Start(std::string(kWhiteSky) +
        "HUD { children [\n"
        "  Picture { left 10 top 20 width 30 height 15 color 1 0 0 }\n"
        "  Picture { left 100 top 50 width 20 height 10 color 0 0 1 transparency 0.5 }\n"
        "] }\n"
        "TestQuad { color 0 1 0 size 0.5 }\n");
  Frame(1.0 / 60);
  struct Row {
    int x, y;
    Rgba want;
  };
  const Rgba white = {255, 255, 255, 255}, red = {255, 0, 0, 255};
  const Row rows[] = {
      {10, 20, red},   {39, 20, red},   {10, 34, red},   {39, 34, red},  // the four corner pixels
      {9, 20, white},  {40, 20, white}, {10, 19, white}, {10, 35, white},
      {110, 55, {127, 127, 255, 255}},  // half-transparent blue over white
      {kWidth / 2, kHeight / 2, {0, 255, 0, 255}},  // a 3-D node after the HUD draws normally
  };
  for (const Row& r : rows)
    EXPECT_TRUE(Near(m_gl.Pixel(r.x, r.y), r.want, 1))
        << "at " << r.x << "," << r.y << ": " << qortest::ToString(m_gl.Pixel(r.x, r.y));
}

// Content can write any number: colours far out of range and a transparency that is not a number
// are packed without an undefined conversion (the sanitizer build stops at one), and the channels
// in range keep their colour.
TEST_F(ScreenPixels, ColoursAndTransparenciesFarOutOfRangeDrawWithoutUndefinedConversions) {
  Start(std::string(kWhiteSky) +
        "Layer { viewpoint Viewpoint { } transparency nan }\n"
        "HUD { children [\n"
        "  Picture { left 10 top 20 width 30 height 15 color 1e30 0 1 }\n"
        "  Picture { left 100 top 50 width 20 height 10 color -1e30 nan 1 transparency nan }\n"
        "  Picture { left 60 top 50 width 20 height 10 color 0 0 1 transparency -1e30 }\n"
        "] }\n");
  Frame(1.0 / 60);
  const Rgba got = m_gl.Pixel(20, 25);
  EXPECT_EQ(got.g, 0);
  EXPECT_EQ(got.b, 255);
  EXPECT_EQ(m_gl.Pixel(110, 55), (Rgba{255, 255, 255, 255})) << "an opacity that is not a number shows nothing";
  EXPECT_EQ(m_gl.Pixel(kWidth - 1, kHeight - 1), (Rgba{255, 255, 255, 255})) << "so does the curtain's";
}

TEST_F(ScreenPixels, TheCurtainAndTheHudFollowTheViewAfterAResize) {
  Start(std::string(kWhiteSky) + "Layer { viewpoint Viewpoint { } transparency 0.5 }\n"
                                 "HUD { children [ Picture { left 0 top 0 width 8 height 8 color 1 0 0 } ] }\n");
  g_nViewWidth = 320;  // first drawn at a view twice the target's size
  g_nViewHeight = 180;
  Frame(1.0 / 60);
  // The 8 x 8 picture at the top-left of a 320 x 180 view covers 4 x 4 target pixels.
  EXPECT_EQ(m_gl.Pixel(2, 2), (Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(Near(m_gl.Pixel(5, 5), {128, 128, 128, 255}, 1));
  g_nViewWidth = kWidth;
  g_nViewHeight = kHeight;
  Frame(2.0 / 60);
  EXPECT_EQ(m_gl.Pixel(6, 6), (Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(Near(m_gl.Pixel(9, 9), {128, 128, 128, 255}, 1));
  // The curtain was written again for the new view: it still covers the whole target.
  EXPECT_TRUE(Near(m_gl.Pixel(kWidth - 1, kHeight - 1), {128, 128, 128, 255}, 1));
  auto* layer = dynamic_cast<CLayer*>(static_cast<CGroup*>(g_pObject)->m_children.GetNode(2));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->m_curtainWidth, kWidth);
}

// ---- Without drawing ----

class PictureTest : public testing::Test {
 protected:
  void TearDown() override {
    CLerper::RemoveAll();
    g_now = 0;
  }
  void Set(CObject* node, const char* name, float value) {
    node->SetProperty(node->FindProp(name, static_cast<int>(std::strlen(name))), &value, sizeof(value));
  }
  void Frame(CCorvaneNode* node, double now) {
    g_now = now;
    CLerper::AdvanceAll();
    node->Advance(1.0f / 60);
  }
};

TEST_F(PictureTest, GlidesMoveEverySideFromWhereItStandsAndFadeZeroStopsThem) {
  ScriptRun run("DEF P Picture { left 0 top 0 width 10 height 10 fade 1 }\n");
  auto* p = dynamic_cast<CPicture*>(static_cast<CGroup*>(run.root())->m_children.GetNode(0));
  ASSERT_NE(p, nullptr);
  // Started at clock 0 (as in "initialize"), the glide still runs.
  Set(p, "left", 100);
  EXPECT_EQ(p->m_left, 0) << "the value is reached by the glide";
  Frame(p, 0.5);
  EXPECT_FLOAT_EQ(p->m_left, 50);
  Frame(p, 1.25);
  EXPECT_FLOAT_EQ(p->m_left, 100);
  // A later glide of another side does not replay the finished one.
  g_now = 2;
  Set(p, "top", 40);
  Frame(p, 2.5);
  EXPECT_FLOAT_EQ(p->m_left, 100);
  EXPECT_FLOAT_EQ(p->m_top, 20);
  // A new glide while one runs: both go on from where they stand.
  Set(p, "width", 30);
  Frame(p, 3.0);
  EXPECT_FLOAT_EQ(p->m_top, 30);
  EXPECT_FLOAT_EQ(p->m_width, 20);
  // fade 0 stops it where it is; a value is then stored at once.
  Set(p, "fade", 0);
  Frame(p, 4.0);
  EXPECT_FLOAT_EQ(p->m_top, 30);
  EXPECT_FLOAT_EQ(p->m_width, 20);
  Set(p, "height", 5);
  EXPECT_EQ(p->m_height, 5);
  // And a glide after that starts from there, not from the old ends.
  Set(p, "fade", 2);
  g_now = 5;
  Set(p, "left", 0);
  Frame(p, 6.0);
  EXPECT_FLOAT_EQ(p->m_left, 50);
  EXPECT_FLOAT_EQ(p->m_top, 30);
  EXPECT_FLOAT_EQ(p->m_width, 20);
  EXPECT_FLOAT_EQ(p->m_height, 5);
}

TEST_F(PictureTest, ANegativeFadeChangesAtOnceLikeFadeZero) {
  ScriptRun run("DEF P Picture { left 0 top 0 width 10 height 10 fade -1 }\n");
  auto* p = dynamic_cast<CPicture*>(static_cast<CGroup*>(run.root())->m_children.GetNode(0));
  ASSERT_NE(p, nullptr);
  g_now = 1;
  Set(p, "left", 100);
  Set(p, "transparency", 0.5f);
  EXPECT_EQ(p->m_left, 100);
  EXPECT_EQ(p->m_alpha, 0.5f);
  Frame(p, 2.0);
  EXPECT_EQ(p->m_left, 100);
  // Written in the middle of a glide, it stops the glide where it stands.
  Set(p, "fade", 1);
  g_now = 3;
  Set(p, "top", 40);
  Frame(p, 3.5);
  Set(p, "fade", -1);
  Frame(p, 5.0);
  EXPECT_FLOAT_EQ(p->m_top, 20);
  EXPECT_FALSE(p->m_bGliding);
}

TEST_F(PictureTest, WhatTheSceneFileWritesStandsAtOnceWhateverTheOrderOfItsProperties) {
  // fade written first: the picture still starts at the place, size and opacity the file gives,
  // and only later changes glide and fade.
  ScriptRun run("Picture { fade 2 transparency 1 left 100 top 50 width 30 height 20 }\n");
  auto* p = dynamic_cast<CPicture*>(static_cast<CGroup*>(run.root())->m_children.GetNode(0));
  ASSERT_NE(p, nullptr);
  for (double now : {0.0, 0.5, 3.0}) {
    Frame(p, now);
    EXPECT_EQ(p->m_alpha, 0) << now;
    EXPECT_EQ(p->m_left, 100) << now;
    EXPECT_EQ(p->m_top, 50) << now;
    EXPECT_EQ(p->m_width, 30) << now;
    EXPECT_EQ(p->m_height, 20) << now;
  }
  g_now = 4;
  Set(p, "left", 0);
  Set(p, "transparency", 0);
  Frame(p, 5.0);
  EXPECT_FLOAT_EQ(p->m_left, 50);
  EXPECT_FLOAT_EQ(p->m_alpha, 0.5f);
}

TEST_F(PictureTest, TransparencyFadesOverFadeSecondsAndANewFadeReplacesTheOld) {
  ScriptRun run("Picture { transparency 1 fade 2 }\nLayer { fade 2 }\n");
  auto* root = static_cast<CGroup*>(run.root());
  auto* p = dynamic_cast<CPicture*>(root->m_children.GetNode(0));
  auto* layer = dynamic_cast<CLayer*>(root->m_children.GetNode(1));
  ASSERT_TRUE(p && layer);
  EXPECT_EQ(p->m_alpha, 0) << "transparency 1 is invisible";
  g_now = 1;
  Set(p, "transparency", 0);
  Set(layer, "transparency", 0.25f);
  Frame(p, 2.0);
  EXPECT_FLOAT_EQ(p->m_alpha, 0.5f);
  EXPECT_FLOAT_EQ(layer->m_alpha, 0.875f);
  Set(p, "transparency", 1);  // back from where it stands: 0.5 to 0 over 2 s
  Frame(p, 3.0);
  EXPECT_FLOAT_EQ(p->m_alpha, 0.25f);
  EXPECT_FLOAT_EQ(layer->m_alpha, 0.75f);
}

TEST(OverlayAlert, ShowWritesOneAlertLineAndNothingForAnEmptyText) {
  ScriptRun run("DEF A OverlayAlert { }\nfunction show(t) { A.Show(t); }\n"
                "function empty() { A.Show(\"\"); }\nfunction disc() { A.Show(\"Disc error\"); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("empty");
  EXPECT_EQ(run.Output(), "");
  run.Call("disc");
  EXPECT_EQ(run.Output(), "[Alert] Disc error\n");
}

}  // namespace
