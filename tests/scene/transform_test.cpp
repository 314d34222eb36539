// Transform, Spinner, Waver, Layout, Switch and Billboard on a stepped clock: where their
// children are drawn (probes record the world matrix) and with which effect alpha. Expected
// places come from the geometry the nodes describe, not from the matrices the code builds.
#include "scene/camera.h"
#include "scene/transform.h"
#include "support/scene_nodes.h"
#include "support/script_run.h"
#include "support/shared_device_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// Fixture for every test in this file. The probe record `CTestProbe::c_draws` and `g_nEffectAlpha`
// are globals, so both are reset around each test to keep one test's draws and alpha from reaching
// the next.
class GroupingTest : public qortest::StateOnlyDeviceTest {
 protected:
  void SetUp() override {
    StateOnlyDeviceTest::SetUp();
    // Draw checks that the alpha is back at 1.0 after each draw, so every test must start from
    // 1.0.
    CTestProbe::c_draws.clear();
    g_nEffectAlpha = 1.0f;
  }
  void TearDown() override {
    CTestProbe::c_draws.clear();
    StateOnlyDeviceTest::TearDown();
  }

  // One frame at the clock: advance the root, then draw it from an identity world.
  static std::vector<ProbeDraw> Frame(ScriptRun& run, double now) {
    // Advancing and drawing are separate steps; the Spinner and Waver tests call `run.Frame` on
    // its own and `Draw` only once at the end.
    run.Frame(now);
    return Draw(run);
  }
  // Returns only the probes drawn in this call, because the record is cleared first. Each probe's
  // entry holds the world matrix it saw.
  static std::vector<ProbeDraw> Draw(ScriptRun& run) {
    CTestProbe::c_draws.clear();
    // The push and pop around the render leave the world stack as it was. Identity followed by
    // `UpdateWorld` means each probe's matrix is exactly what the nodes above it multiplied in.
    CorvanePushWorld();
    CorvaneIdentityWorld();
    CorvaneUpdateWorld();
    static_cast<CCorvaneNode*>(run.root())->Render();
    CorvanePopWorld();
    // This runs after every draw, so any node that scales the effect alpha for its subtree is
    // checked to put it back.
    EXPECT_EQ(g_nEffectAlpha, 1.0f) << "the effect alpha is restored after the draw";
    return CTestProbe::c_draws;
  }
  template <typename T>
  static T* Child(ScriptRun& run, int i) {
    // Takes the parsed root as a `CGroup` and picks its i-th top-level node in script order. The
    // cast is unchecked, so T must be the node type written at that place in the script.
    return static_cast<T*>(static_cast<CGroup*>(run.root())->m_children.GetNode(i));
  }
};

// Float matrices built from angles such as 1.5707963 are not exact, so each component is compared
// within 1e-4.
void ExpectPoint(const D3DXVECTOR3& got, const D3DXVECTOR3& want, const char* why) {
  EXPECT_NEAR(got.x, want.x, 1e-4f) << why;
  EXPECT_NEAR(got.y, want.y, 1e-4f) << why;
  EXPECT_NEAR(got.z, want.z, 1e-4f) << why;
}

// ---- Transform ----

TEST_F(GroupingTest, TransformScalesThenRotatesThenTranslates) {
  // Scaling x by 2, a quarter turn about z (x goes to y), then 3 along x.
  ScriptRun run("Transform { scale 2 1 1 rotation 0 0 1 1.5707963 translation 3 0 0 children [ TestProbe { } ] }\n");
  // On a parse failure the script run's output is printed to show why.
  ASSERT_TRUE(run.ok()) << run.Output();
  const std::vector<ProbeDraw> draws = Frame(run, 0.1);
  ASSERT_EQ(draws.size(), 1u);
  // Traced: (1,0,0) is scaled to (2,0,0), turned to (0,2,0) and moved to (3,2,0). (0,1,0) is
  // turned to (-1,0,0) and moved to (2,0,0).
  ExpectPoint(ProbePoint(draws[0], {0, 0, 0}), {3, 0, 0}, "the origin only moves");
  ExpectPoint(ProbePoint(draws[0], {1, 0, 0}), {3, 2, 0}, "x is doubled, then turned onto y");
  ExpectPoint(ProbePoint(draws[0], {0, 1, 0}), {2, 0, 0}, "y is turned onto -x");
  ExpectPoint(ProbePoint(draws[0], {0, 0, 1}), {3, 0, 1}, "z stays");
}

TEST_F(GroupingTest, TransformCenterAndScaleOrientationDoNotMoveAnything) {
  ScriptRun run("Transform { center 5 5 5 scaleOrientation 1 0 0 1 children [ TestProbe { } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  const std::vector<ProbeDraw> draws = Frame(run, 0.1);
  ASSERT_EQ(draws.size(), 1u);
  // Neither field has a scale or rotation to act on here, so the expected world is the identity.
  ExpectPoint(ProbePoint(draws[0], {1, 2, 3}), {1, 2, 3}, "identity");
}

TEST_F(GroupingTest, TransformHalfTurnIsApplied) {
  ScriptRun run("Transform { rotation 1 0 0 3.14159265 children [ TestProbe { } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  const std::vector<ProbeDraw> draws = Frame(run, 0.1);
  ASSERT_EQ(draws.size(), 1u);
  // A half turn about x sends (0,1,0) to (0,-1,0). x is left alone.
  ExpectPoint(ProbePoint(draws[0], {0, 1, 0}), {0, -1, 0}, "half a turn about x");
}

// A transform whose moves are started by script functions at chosen clock values.
std::string MovingTransform(const std::string& properties) {
  // The fade property is spliced in as the move duration. The scripts below call each function by
  // name, at a clock the test sets first.
  return "DEF T Transform { " + properties + " children [ TestProbe { } ] }\n"
         "function initialize() { T.SetTranslation(10, 0, 0); }\n"
         "function scale() { T.SetScale(3, 3, 3); }\n"
         "function turn() { T.SetRotation(0, 0, 1, 1.5707963); }\n"
         "function fadeOut() { T.SetAlpha(0); }\n"
         "function fadeByProperty() { T.alpha = 0.5; }\n"
         "function vanish() { T.DisappearAfter(3); }\n";
}

TEST_F(GroupingTest, TimedTranslationStartedAtClockZeroGlidesAndReportsMoving) {
  // "initialize" runs at clock 0, the way the application core calls it.
  ScriptRun run(MovingTransform("fade 2"));
  ASSERT_TRUE(run.ok()) << run.Output();
  ASSERT_TRUE(run.Call("initialize"));
  CTransform* t = Child<CTransform>(run, 0);
  struct Row {
    double now;
    float x;
    bool moving;
  };
  // The fade is 2 s from x 0 to 10, so at 1.0 s x is 10 × 1/2 = 5. At 2.0 x is already 10, but
  // `m_moving` is still expected true; it turns false only at the next frame, 3.0.
  const Row rows[] = {{0.0, 0, true}, {1.0, 5, true}, {2.0, 10, true}, {3.0, 10, false}, {4.0, 10, false}};
  for (const Row& r : rows) {
    const std::vector<ProbeDraw> draws = Frame(run, r.now);
    ASSERT_EQ(draws.size(), 1u);
    ExpectPoint(ProbePoint(draws[0], {0, 0, 0}), {r.x, 0, 0}, "halfway after one of two seconds");
    EXPECT_EQ(t->m_moving, r.moving) << "at " << r.now;
  }
}

TEST_F(GroupingTest, TimedMovesStartedLaterRunTheSame) {
  ScriptRun run(MovingTransform("fade 1"));
  ASSERT_TRUE(run.ok()) << run.Output();
  // The frame at 5.0 advances the transform first. `g_now` is then set by hand because `run.Call`
  // does not move the clock, and the moves must start at 5.0.
  Frame(run, 5.0);
  g_now = 5.0;
  ASSERT_TRUE(run.Call("scale"));
  ASSERT_TRUE(run.Call("turn"));
  CTransform* t = Child<CTransform>(run, 0);
  std::vector<ProbeDraw> draws = Frame(run, 5.5);
  ASSERT_EQ(draws.size(), 1u);
  // Half of the way from 1 to 3, and half of a quarter turn.
  const float s = 2.0f, c = std::cos(kPi / 4), n = std::sin(kPi / 4);
  // At 5.5, half of the 1 s fade: scale 1 + (3 − 1)/2 = 2 and angle π/4, so (1,0,0) lands on (2cos
  // π/4, 2sin π/4, 0).
  ExpectPoint(ProbePoint(draws[0], {1, 0, 0}), {s * c, s * n, 0}, "half scaled, half of the quarter turn");
  EXPECT_EQ(t->m_rotation.w, 0.0f) << "the rotation property keeps its old value while the move runs";
  draws = Frame(run, 7.0);
  // 7.0 is past the end at 6.0: scale 3 and a quarter turn send (1,0,0) to (0,3,0).
  ExpectPoint(ProbePoint(draws[0], {1, 0, 0}), {0, 3, 0}, "the whole move");
  EXPECT_EQ(t->m_rotation.w, 0.0f) << "and after it";
}

TEST_F(GroupingTest, ImmediateSetTakesEffectAtTheNextDrawWithoutMoving) {
  ScriptRun run(MovingTransform(""));
  ASSERT_TRUE(run.ok()) << run.Output();
  // With no fade property the duration is 0, so the translation written between the two frames
  // shows at 0.6 in full.
  Frame(run, 0.5);
  ASSERT_TRUE(run.Call("initialize"));
  const std::vector<ProbeDraw> draws = Frame(run, 0.6);
  ASSERT_EQ(draws.size(), 1u);
  ExpectPoint(ProbePoint(draws[0], {0, 0, 0}), {10, 0, 0}, "fade 0 is immediate");
  EXPECT_FALSE(Child<CTransform>(run, 0)->m_moving);
}

// A script that writes the place or the size as properties sees the children there at the next
// draw, as after the Set methods, with or without a fade (property writes are immediate).
TEST_F(GroupingTest, TranslationAndScaleWrittenAsPropertiesMoveTheChildrenAtTheNextDraw) {
  // The same checks run without a fade and with fade 2, to show a property write ignores the fade
  // either way.
  for (const char* properties : {"", "fade 2"}) {
    ScriptRun run("DEF T Transform { " + std::string(properties) + " children [ TestProbe { } ] }\n"
                  "function place() { var v = new Vector3(); v.x = 4; v.y = 5; v.z = 6; T.translation = v; }\n"
                  "function grow() { var v = new Vector3(); v.x = 2; v.y = 2; v.z = 2; T.scale = v; }\n");
    ASSERT_TRUE(run.ok()) << run.Output();
    std::vector<ProbeDraw> draws = Frame(run, 1.0);
    ASSERT_EQ(draws.size(), 1u);
    ExpectPoint(ProbePoint(draws[0], {1, 0, 0}), {1, 0, 0}, "the matrix is built at the first draw");
    ASSERT_TRUE(run.Call("place"));
    draws = Frame(run, 1.1);
    // The probe's (1,0,0) plus the translation (4,5,6) gives (5,5,6).
    ExpectPoint(ProbePoint(draws[0], {1, 0, 0}), {5, 5, 6}, properties);
    ASSERT_TRUE(run.Call("grow"));
    draws = Frame(run, 1.2);
    // Scale 2 makes it (2,0,0); plus (4,5,6) gives (6,5,6).
    ExpectPoint(ProbePoint(draws[0], {1, 0, 0}), {6, 5, 6}, properties);
    EXPECT_FALSE(Child<CTransform>(run, 0)->m_moving) << properties;
  }
}

TEST_F(GroupingTest, AlphaFadesTheSubtreeAndStopsDrawingItAtZero) {
  ScriptRun run(MovingTransform("fade 1"));
  ASSERT_TRUE(run.ok()) << run.Output();
  ASSERT_TRUE(run.Call("fadeOut"));  // at clock 0
  std::vector<ProbeDraw> draws = Frame(run, 0.25);
  ASSERT_EQ(draws.size(), 1u);
  // With fade 1 from alpha 1 towards 0, at 0.25 s the alpha is 1 − 0.25 = 0.75.
  EXPECT_FLOAT_EQ(draws[0].effectAlpha, 0.75f);
  draws = Frame(run, 1.0);
  EXPECT_TRUE(draws.empty()) << "alpha 0 draws nothing";
  CTestProbe* probe = static_cast<CTestProbe*>(Child<CTransform>(run, 0)->m_children.GetNode(0));
  // Two frames ran, at 0.25 and 1.0, and the probe is counted on both, even though the second drew
  // nothing.
  EXPECT_EQ(probe->m_nAdvances, 2) << "but the subtree is still advanced";
}

TEST_F(GroupingTest, AlphaWrittenAsAPropertyFadesToo) {
  ScriptRun run(MovingTransform("fade 2"));
  ASSERT_TRUE(run.ok()) << run.Output();
  Frame(run, 1.0);
  // As above, the clock is set so the property fade starts at 1.0.
  g_now = 1.0;
  ASSERT_TRUE(run.Call("fadeByProperty"));
  EXPECT_FLOAT_EQ(Child<CTransform>(run, 0)->m_alpha, 1.0f) << "not stored at once";
  const std::vector<ProbeDraw> draws = Frame(run, 2.0);
  ASSERT_EQ(draws.size(), 1u);
  // Alpha goes from 1 towards 0.5 over 2 s, so at 2.0, halfway: 1 + (0.5 − 1) × 0.5 = 0.75.
  EXPECT_FLOAT_EQ(draws[0].effectAlpha, 0.75f);
}

TEST_F(GroupingTest, NestedTransformsMultiplyTheEffectAlpha) {
  ScriptRun run("Transform { alpha 0.5 children [ Transform { alpha 0.5 children [ TestProbe { } ] } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  const std::vector<ProbeDraw> draws = Frame(run, 0.1);
  ASSERT_EQ(draws.size(), 1u);
  // The two alphas multiply down the tree: 0.5 × 0.5.
  EXPECT_FLOAT_EQ(draws[0].effectAlpha, 0.25f);
}

TEST_F(GroupingTest, DisappearAfterWinsOverARunningFadeAndWorksFromClockZero) {
  ScriptRun run(MovingTransform("fade 10"));
  ASSERT_TRUE(run.Call("vanish"));    // at clock 0: disappears at 3
  ASSERT_TRUE(run.Call("fadeOut"));   // a slow fade towards 0 keeps running
  // At 2.9 the disappearance due at 3 has not come yet.
  EXPECT_EQ(Frame(run, 2.9).size(), 1u);
  EXPECT_TRUE(Frame(run, 3.0).empty());
  // The fade goes on writing alpha while it runs.
  const std::vector<ProbeDraw> draws = Frame(run, 5.0);
  ASSERT_EQ(draws.size(), 1u);
  // The fade of 10 s towards 0 from 1 reaches 1 − 5/10 = 0.5 at 5.0, and the probe is expected to
  // be drawn again with that alpha.
  EXPECT_FLOAT_EQ(draws[0].effectAlpha, 0.5f);
}

// ---- Spinner and Waver ----

TEST_F(GroupingTest, SpinnerTurnsRpmTimesAMinuteAndStaysWithinTwoPi) {
  struct Row {
    float rpm;
    int frames;
    float angle;  // the turn after that many frames of 1/60 s
  };
  // rpm 60 is one turn a second. 15 frames are 0.25 s, a quarter turn, π/2. 75 frames are 1.25
  // turns, again π/2 after folding. rpm 15 for 60 frames (1 s) is also a quarter turn.
  const Row rows[] = {{60, 15, kPi / 2}, {-60, 15, -kPi / 2}, {60, 60 + 15, kPi / 2}, {15, 60, kPi / 2}};
  for (const Row& r : rows) {
    ScriptRun run("Spinner { axis 0 0 1 rpm " + std::to_string(r.rpm) + " children [ TestProbe { } ] }\n");
    ASSERT_TRUE(run.ok()) << run.Output();
    CSpinner* spinner = Child<CSpinner>(run, 0);
    // Both bounds start at 0 and follow `m_angle` at every frame, to show the stored angle is kept
    // within ±2π throughout.
    float lowest = 0, highest = 0;
    for (int i = 1; i <= r.frames; ++i) {
      // The clock starts at 1/60, so frame i stands at i/60 s.
      run.Frame(i / 60.0);
      lowest = std::min(lowest, spinner->m_angle);
      highest = std::max(highest, spinner->m_angle);
    }
    EXPECT_GE(lowest, -2 * kPi);
    EXPECT_LE(highest, 2 * kPi);
    const std::vector<ProbeDraw> draws = Draw(run);
    ASSERT_EQ(draws.size(), 1u);
    const D3DXVECTOR3 x = ProbePoint(draws[0], {1, 0, 0});
    // `atan2` of where x lands gives the turn in (−π, π]. `remainder` folds the expected angle
    // into the same range before comparing.
    EXPECT_NEAR(std::atan2(x.y, x.x), std::remainder(r.angle, 2 * kPi), 1e-3f) << "rpm " << r.rpm;
  }
}

TEST_F(GroupingTest, SpinnerWithAnRpmOutOfRangeKeepsRunning) {
  // Values near the float maximum give a per-frame turn far beyond 2π. After three frames the
  // angle must still be finite and within ±2π.
  for (const char* rpm : {"1e38", "-1e38"}) {
    ScriptRun run(std::string("Spinner { rpm ") + rpm + " children [ TestProbe { } ] }\n");
    ASSERT_TRUE(run.ok()) << run.Output();
    for (int i = 1; i <= 3; ++i) run.Frame(i / 60.0);
    const float angle = Child<CSpinner>(run, 0)->m_angle;
    EXPECT_TRUE(std::isfinite(angle) && std::fabs(angle) <= 2 * kPi) << rpm << " gives " << angle;
  }
}

TEST_F(GroupingTest, WaverSwingsHalfItsFieldEachWayWithThePeriodOfItsRpm) {
  // rpm 30: a period of 4 seconds; field 1: between -0.5 and 0.5.
  ScriptRun run("Waver { axis 0 1 0 rpm 30 field 1 children [ TestProbe { } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  CWaver* waver = Child<CWaver>(run, 0);
  struct Row {
    double now;
    float angle;
  };
  // The rows fit 0.5·sin(2π·t/4). At 4.5 s that is 0.5·sin(2.25π) = 0.5·sin(π/4).
  const Row rows[] = {{0, 0}, {1, 0.5f}, {2, 0}, {3, -0.5f}, {4.5, 0.5f * std::sin(kPi / 4)}};
  for (const Row& r : rows) {
    run.Frame(r.now);
    EXPECT_NEAR(waver->m_angle, r.angle, 1e-5f) << "at " << r.now;
  }
}

// ---- Layout ----

std::string Probes(int n, const std::string& extra = "") {
  std::string s;
  // Ids run from 0 to n − 1. The extra properties go only to the probe with id 1, the second.
  for (int i = 0; i < n; ++i) s += "TestProbe { id " + std::to_string(i) + " " + (i == 1 ? extra : "") + " } ";
  return s;
}

TEST_F(GroupingTest, RowLayoutCentresUnitChildrenWithSpacingBetween) {
  struct Row {
    int n;
    float spacing;
    std::string hidden;  // properties of child 1
    std::vector<float> xs;
    const char* why;
  };
  const Row rows[] = {
      {2, 1, "", {-1, 1}, "two children"},
      {3, 1, "", {-1.5f, 0.5f, 2.5f}, "three children, centred on -(n + s) / 2"},
      {3, 1, "visible false", {-1.5f, 0.5f}, "a hidden child takes no room"},
      {1, 4, "", {-2}, "one child"},
  };
  for (const Row& r : rows) {
    ScriptRun run("Layout { direction 1 0 0 spacing " + std::to_string(r.spacing) + " children [ " +
                  Probes(r.n, r.hidden) + "] }\n");
    ASSERT_TRUE(run.ok()) << run.Output();
    const std::vector<ProbeDraw> draws = Frame(run, 0.1);
    // The draw count is checked against the expected places, so a hidden child shows up as one
    // fewer draw.
    ASSERT_EQ(draws.size(), r.xs.size()) << r.why;
    for (size_t i = 0; i < draws.size(); ++i) ExpectPoint(ProbePoint(draws[i], {0, 0, 0}), {r.xs[i], 0, 0}, r.why);
  }
}

TEST_F(GroupingTest, RingLayoutPutsChildrenOnACircleFacingOutwards) {
  // Direction 0 0 0 is the case that puts the children on a ring rather than in a row.
  ScriptRun run("Layout { direction 0 0 0 spacing 1 children [ " + Probes(8) + "] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  const std::vector<ProbeDraw> draws = Frame(run, 0.1);
  ASSERT_EQ(draws.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    // Eight children are 2π/8 apart, so child i sits at i × 45°.
    const float a = 2 * kPi * i / 8;
    // Radius spacing x (8 / 4) = 2, at angle -a in the x-z plane.
    ExpectPoint(ProbePoint(draws[i], {0, 0, 0}), {2 * std::cos(a), 0, -2 * std::sin(a)}, "on the circle");
    // Turned about y by pi/2 + a: the child's x axis goes to (cos(pi/2 + a), 0, -sin(pi/2 + a)).
    const D3DXVECTOR3 x = ProbePoint(draws[i], {1, 0, 0}) - ProbePoint(draws[i], {0, 0, 0});
    ExpectPoint(x, {std::cos(kPi / 2 + a), 0, -std::sin(kPi / 2 + a)}, "turned to the ring");
  }
  // With three children of spacing 5 every probe is expected at the centre.
  ScriptRun small("Layout { direction 0 0 0 spacing 5 children [ " + Probes(3) + "] }\n");
  const std::vector<ProbeDraw> centre = Frame(small, 0.1);
  ASSERT_EQ(centre.size(), 3u);
  for (const ProbeDraw& d : centre) ExpectPoint(ProbePoint(d, {0, 0, 0}), {0, 0, 0}, "three children at the centre");
}

TEST_F(GroupingTest, LayoutRadiusAddsTheChildrenAndTheSpacing) {
  ScriptRun run("Layout { spacing 2 children [ Spinner { } Spinner { } Spinner { } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  EXPECT_FLOAT_EQ(Child<CLayout>(run, 0)->GetRadius(), 2.0f);  // 0 + 0 + 0 + 2 x (3 - 1) / 2
}

// ---- Switch ----

TEST_F(GroupingTest, SwitchDrawsOnlyItsChoiceAndAdvancesThemAll) {
  struct Row {
    int which;
    std::vector<int> drawn;
  };
  // −1 and 3 are outside the three choices and draw nothing. Choice 1 is the hidden probe.
  const Row rows[] = {{-1, {}}, {0, {0}}, {2, {2}}, {3, {}}, {1, {}}};  // choice 1 is hidden
  for (const Row& r : rows) {
    ScriptRun run("Switch { whichChoice " + std::to_string(r.which) + " choice [ " + Probes(3, "visible false") +
                  "] }\n");
    ASSERT_TRUE(run.ok()) << run.Output();
    const std::vector<ProbeDraw> draws = Frame(run, 0.1);
    std::vector<int> ids;
    for (const ProbeDraw& d : draws) ids.push_back(d.id);
    EXPECT_EQ(ids, r.drawn) << "whichChoice " << r.which;
    CSwitch* sw = Child<CSwitch>(run, 0);
    // Each choice is advanced exactly once by the one frame, whether it was drawn or not.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<CTestProbe*>(sw->m_choice.GetNode(i))->m_nAdvances, 1);
  }
}

// ---- Billboard ----

TEST_F(GroupingTest, BillboardTurnsItsChildrenTowardsTheCamera) {
  // `theCamera` is a global, so its position is saved here and put back at the end.
  const D3DXVECTOR3 saved = theCamera.m_position;
  // The camera stands at scene (10, 0, 0) (its own frame has z turned round).
  theCamera.m_position = D3DXVECTOR3(10, 0, 0);
  struct Row {
    const char* axis;
    D3DXVECTOR3 towardsCamera;
  };
  // An axis of 0 0 0 is expected to turn the child the same way as the y axis for this camera.
  const Row rows[] = {{"0 1 0", {1, 0, 0}}, {"0 0 0", {1, 0, 0}}};
  for (const Row& r : rows) {
    ScriptRun run(std::string("Billboard { axisOfRotation ") + r.axis + " children [ TestProbe { } ] }\n");
    ASSERT_TRUE(run.ok()) << run.Output();
    const std::vector<ProbeDraw> draws = Frame(run, 0.1);
    ASSERT_EQ(draws.size(), 1u);
    // Taking the difference of two images removes the translation and leaves the direction the
    // child's z axis points in.
    const D3DXVECTOR3 z = ProbePoint(draws[0], {0, 0, 1}) - ProbePoint(draws[0], {0, 0, 0});
    ExpectPoint(z, r.towardsCamera, r.axis);
    const D3DXVECTOR3 y = ProbePoint(draws[0], {0, 1, 0}) - ProbePoint(draws[0], {0, 0, 0});
    ExpectPoint(y, {0, 1, 0}, "up stays up");
  }
  // A camera in front of the scene (at scene z = 10) sees the children face on, not mirrored.
  theCamera.m_position = D3DXVECTOR3(0, 0, -10);
  ScriptRun run("Billboard { axisOfRotation 0 1 0 children [ TestProbe { } ] }\n");
  const std::vector<ProbeDraw> draws = Frame(run, 0.1);
  ASSERT_EQ(draws.size(), 1u);
  // The child's x must not be flipped to −x when it faces this camera.
  ExpectPoint(ProbePoint(draws[0], {1, 0, 0}), {1, 0, 0}, "x stays x");
  theCamera.m_position = saved;
}

}  // namespace
