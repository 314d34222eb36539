// Scenes drawn by the application core on a GL context, read back pixel by pixel. Each scene is
// a start-up class of flat squares (TestQuad) placed by transforms and seen through a viewpoint;
// where each square must appear is computed here from the viewpoint's right-handed pose, the
// field of view and the perspective projection, and every pixel not within a pixel of an edge
// is checked.
#include "host/dashapp.h"

#include "base/engine_links.h"
#include "host/dashinit.h"
#include "render/gl_program.h"
#include "scene/background.h"
#include "script/instance.h"
#include "script/runner.h"
#include "support/app_on_gl.h"
#include "support/content_tree.h"
#include "support/gl_context.h"
#include "support/scene_nodes.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qortest::Rgba;

constexpr int kWidth = 160, kHeight = 90;  // the view's 16:9 at a size tests can walk through
constexpr float kPi = 3.14159265f;
constexpr float kDefaultFieldOfView = 0.785398f;
constexpr double kFrameTime = 1.0 / 60;

const Rgba kDefaultSky = {0x00, 0x00, 0x4C, 0xFF};

// A viewer with a right-handed pose and a field of view, as a viewpoint describes it.
struct Viewer {
  D3DXVECTOR3 position{0, 0, 10};
  D3DXVECTOR3 axis{0, 0, 1};
  float angle = 0;
  float fov = kDefaultFieldOfView;
};

D3DXVECTOR3 Turn(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  const float dot = v.x * axis.x + v.y * axis.y + v.z * axis.z;
  const D3DXVECTOR3 cross(axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x);
  return v * c + cross * s + axis * (dot * (1 - c));
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Where a scene point lands in the kWidth x kHeight view, in pixels from the top-left corner:
// the point in the viewer's frame (right, up, ahead), then the perspective divide.
void Project(const Viewer& viewer, const D3DXVECTOR3& p, float* px, float* py) {
  const D3DXVECTOR3 d = p - viewer.position;
  const float right = Dot(d, Turn({1, 0, 0}, viewer.axis, viewer.angle));
  const float up = Dot(d, Turn({0, 1, 0}, viewer.axis, viewer.angle));
  const float ahead = Dot(d, Turn({0, 0, -1}, viewer.axis, viewer.angle));
  const float t = std::tan(viewer.fov / 2), aspect = static_cast<float>(kWidth) / kHeight;
  *px = (right / (ahead * t * aspect) + 1) / 2 * kWidth;
  *py = (1 - up / (ahead * t)) / 2 * kHeight;
}

// A square facing the viewer squarely, given by two opposite scene corners, and its colour.
struct Patch {
  D3DXVECTOR3 cornerA, cornerB;
  Rgba color;
};

// Checks every pixel farther than one pixel from each patch's edges: the colour of the last
// patch that covers it, or the sky.
void ExpectScene(const qortest::GLContext& gl, const Viewer& viewer, const std::vector<Patch>& patches, Rgba sky) {
  struct Rect {
    float x0, y0, x1, y1;
    Rgba color;
  };
  std::vector<Rect> rects;
  for (const Patch& p : patches) {
    float ax, ay, bx, by;
    Project(viewer, p.cornerA, &ax, &ay);
    Project(viewer, p.cornerB, &bx, &by);
    rects.push_back({std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by), p.color});
  }
  int checked = 0, covered = 0, wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float cx = x + 0.5f, cy = y + 0.5f;
      bool nearEdge = false;
      Rgba want = sky;
      for (const Rect& r : rects) {
        const bool inX = cx > r.x0 - 1 && cx < r.x1 + 1, inY = cy > r.y0 - 1 && cy < r.y1 + 1;
        const bool deepX = cx > r.x0 + 1 && cx < r.x1 - 1, deepY = cy > r.y0 + 1 && cy < r.y1 - 1;
        if (inX && inY && !(deepX && deepY)) nearEdge = true;
        if (deepX && deepY) want = r.color;
      }
      if (nearEdge) continue;
      ++checked;
      if (want != sky) ++covered;
      const Rgba got = gl.Pixel(x, y);
      if (got != want && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << qortest::ToString(got) << ", expected "
                      << qortest::ToString(want);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << checked << " pixels checked";
  for (const Rect& r : rects) {
    if (r.x1 - r.x0 > 4 && r.y1 - r.y0 > 4 && r.x1 > 0 && r.x0 < kWidth && r.y1 > 0 && r.y0 < kHeight) {
      EXPECT_GT(covered, 0) << "a patch expected on screen covers checked pixels";
    }
  }
}

class ScenePixels : public testing::Test {
 protected:
  void SetUp() override {
    m_savedSway = g_bMovingScreen;
    g_bMovingScreen = false;  // the Screen node's sway would turn the view by up to a degree
    ASSERT_TRUE(m_app.Open(kWidth, kHeight)) << m_gl.error();
  }
  void TearDown() override {
    m_app.Close();
    g_bMovingScreen = m_savedSway;
  }

  // Starts the application on the class text and runs `frames` frames of 1/60 s.
  void Run(const std::string& startupClass, int frames) {
    m_tree.Write("Q/Xips/default.xap", startupClass);
    ASSERT_TRUE(InitApp());
    for (int k = 1; k <= frames; ++k) {
      AdvanceAt(k * kFrameTime);
      Draw();
    }
  }

  static std::string Quad(const std::string& transform, const std::string& color) {
    return "Transform { " + transform + " children [ TestQuad { color " + color + " } ] }\n";
  }

  qortest::AppOnGL m_app;
  qortest::GLContext& m_gl = m_app.gl;
  support::ScopedContentTree& m_tree = m_app.tree;
  bool m_savedSway = true;
};

TEST_F(ScenePixels, ViewpointTurnedAQuarterLooksAlongMinusX) {
  // Turned a quarter about y, the viewer at the origin looks down -x with -z on its right.
  Run("Viewpoint { position 0 0 0 orientation 0 1 0 1.5707963 }\n" +
          Quad("translation -5 0 0 rotation 0 1 0 1.5707963", "1 0 0") +
          Quad("translation -5 0 -2 rotation 0 1 0 1.5707963", "1 1 0") +
          Quad("translation 5 0 0 rotation 0 1 0 1.5707963", "0 0 1") + Quad("translation 0 0 -5", "0 1 0"),
      1);
  Viewer viewer;
  viewer.position = D3DXVECTOR3(0, 0, 0);
  viewer.axis = D3DXVECTOR3(0, 1, 0);
  viewer.angle = kPi / 2;
  ExpectScene(m_gl, viewer,
              {{{-5, -0.5f, 0.5f}, {-5, 0.5f, -0.5f}, {255, 0, 0, 255}},
               {{-5, -0.5f, -1.5f}, {-5, 0.5f, -2.5f}, {255, 255, 0, 255}}},
              kDefaultSky);
  EXPECT_EQ(m_gl.Pixel(kWidth / 2, kHeight / 2), (Rgba{255, 0, 0, 255}));
}

TEST_F(ScenePixels, TransformScalesRotatesThenTranslates) {
  // A unit square scaled to 2 x 1, turned a quarter about z (now 1 x 2), moved 3 along x.
  Run("Viewpoint { }\n" + Quad("scale 2 1 1 rotation 0 0 1 1.5707963 translation 3 0 0", "0 1 0"), 1);
  ExpectScene(m_gl, Viewer(), {{{2.5f, -1, 0}, {3.5f, 1, 0}, {0, 255, 0, 255}}}, kDefaultSky);
}

TEST_F(ScenePixels, SpinnerAfterAKnownNumberOfFrames) {
  // 15 turns a minute: a quarter turn about z after 60 frames of 1/60 s; the square that
  // started at (2, 0, 0) is at (0, 2, 0).
  Run("Viewpoint { }\nSpinner { rpm 15 axis 0 0 1 children [\n" + Quad("translation 2 0 0", "1 0 1") + "] }\n", 60);
  ExpectScene(m_gl, Viewer(), {{{-0.5f, 1.5f, 0}, {0.5f, 2.5f, 0}, {255, 0, 255, 255}}}, kDefaultSky);
}

TEST_F(ScenePixels, BackgroundClearsToItsSkyColour) {
  Run("Viewpoint { }\nBackground { skyColor 0.2 0.4 0.6 }\n" + Quad("", "1 1 1"), 1);
  // Each channel is 255 x c truncated.
  const Rgba sky = {static_cast<uint8_t>(255 * 0.2f), static_cast<uint8_t>(255 * 0.4f),
                    static_cast<uint8_t>(255 * 0.6f), 255};
  EXPECT_EQ(sky, (Rgba{51, 102, 153, 255}));
  ExpectScene(m_gl, Viewer(), {{{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {255, 255, 255, 255}}}, sky);
}

// An 8 x 8 picture in four colours, one a quarter: red, green above; blue, white below.
void WriteQuadrantPicture(const std::string& path) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool right = x >= 4, bottom = y >= 4;
      const Rgba c = !bottom ? (right ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255})
                             : (right ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 255, 255});
      rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    }
  }
  ASSERT_NE(stbi_write_png(path.c_str(), 8, 8, 4, rgba.data(), 8 * 4), 0);
}

TEST_F(ScenePixels, BackdropCoversTheViewUprightBehindTheScene) {
  m_tree.MakeFolder("Q/Xips");
  WriteQuadrantPicture(m_tree.Path("Q/Xips/backdrop.png"));
  Run("Viewpoint { }\n"
      "Background { skyColor 1 0 1 backdrop ImageTexture { url \"Q:/Xips/backdrop.png\" } }\n" +
          Quad("scale 0.5 0.5 1", "0 0 0"),
      1);
  struct Row {
    int x, y;
    Rgba color;
  };
  const Row rows[] = {{kWidth / 4, kHeight / 4, {255, 0, 0, 255}},
                      {3 * kWidth / 4, kHeight / 4, {0, 255, 0, 255}},
                      {kWidth / 4, 3 * kHeight / 4, {0, 0, 255, 255}},
                      {3 * kWidth / 4, 3 * kHeight / 4, {255, 255, 255, 255}},
                      // Near the corners (at the very edge the repeating texture blends in
                      // the opposite side).
                      {kWidth / 8, kHeight / 8, {255, 0, 0, 255}},
                      {7 * kWidth / 8, 7 * kHeight / 8, {255, 255, 255, 255}},
                      {kWidth / 2, kHeight / 2, {0, 0, 0, 255}}};  // the scene over it
  for (const Row& r : rows)
    EXPECT_EQ(m_gl.Pixel(r.x, r.y), r.color) << "at (" << r.x << ", " << r.y << ")";
}

TEST_F(ScenePixels, TheBackdropFollowsTheViewAfterAResize) {
  m_tree.MakeFolder("Q/Xips");
  WriteQuadrantPicture(m_tree.Path("Q/Xips/backdrop.png"));
  Run("Viewpoint { }\n"
      "Background { skyColor 1 0 1 backdrop ImageTexture { url \"Q:/Xips/backdrop.png\" } }\n",
      0);
  const float width = g_nViewWidth, height = g_nViewHeight;
  g_nViewWidth = width / 2;  // the first frame at a view half the size, as after a resize
  g_nViewHeight = height / 2;
  AdvanceAt(kFrameTime);
  Draw();
  g_nViewWidth = width;
  g_nViewHeight = height;
  AdvanceAt(2 * kFrameTime);
  Draw();
  // Each quadrant of the picture fills its quarter of the view again, and no sky is left at
  // the edges.
  const struct {
    int x, y;
    Rgba color;
  } rows[] = {{kWidth / 8, kHeight / 8, {255, 0, 0, 255}},
              {7 * kWidth / 8, kHeight / 8, {0, 255, 0, 255}},
              {kWidth / 8, 7 * kHeight / 8, {0, 0, 255, 255}},
              {7 * kWidth / 8, 7 * kHeight / 8, {255, 255, 255, 255}}};
  for (const auto& r : rows) EXPECT_EQ(m_gl.Pixel(r.x, r.y), r.color) << "at (" << r.x << ", " << r.y << ")";
}

TEST_F(ScenePixels, LevelFadeOverABlackSkyDarkensTheLastFrameAndDrawsTheSceneInPlace) {
  // From the third frame with the level's fade below 1 over a plain black sky, the frame is not
  // cleared: a black quad with alpha 0.5 darkens what the last frame left, and the scene is
  // drawn over it where it belongs.
  Run("Viewpoint { }\nBackground { skyColor 0 0 0 }\n"
      "DEF Left Transform { translation -3 0 0 children [ TestQuad { color 1 1 1 } ] }\n"
      "DEF Right Transform { translation 3 0 0 children [ TestQuad { color 1 0 0 } ] }\n"
      "function swap() { Left.visible = false; Right.visible = true; }\n"
      "function initialize() { Right.visible = false; }\n",
      0);
  g_transitionMotionBlur = 0.5f;
  for (int k = 1; k <= 2; ++k) {
    AdvanceAt(k * kFrameTime);
    Draw();
  }
  ASSERT_TRUE(CallFunction(g_pObject, "swap"));
  AdvanceAt(3 * kFrameTime);
  Draw();
  g_transitionMotionBlur = 1.0f;
  // Quad centres: x = 80 +- 3 x 10.86 pixels (a unit at distance 10 with the default field of
  // view is 10.86 pixels in this view).
  const Rgba left = m_gl.Pixel(47, 45), right = m_gl.Pixel(112, 45);
  EXPECT_NEAR(left.r, 255 - 127, 2) << qortest::ToString(left);  // alpha trunc(255 x 0.5) = 127
  EXPECT_EQ(left.r, left.g);
  EXPECT_EQ(left.g, left.b);
  EXPECT_EQ(right, (Rgba{255, 0, 0, 255}));
  const Rgba sky = m_gl.Pixel(80, 10);  // (its alpha is blended too; the window shows none)
  EXPECT_EQ(sky.r + sky.g + sky.b, 0) << qortest::ToString(sky);
}

}  // namespace
