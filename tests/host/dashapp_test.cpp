// The application core: clock, projection, clear colour and fade decisions; device creation
// and the first frames on a real GL context; start-up and shut-down over a content tree.
#include "host/dashapp.h"

#include "app/main_loop.h"
#include "content/file_util.h"
#include "host/host_state.h"
#include "host/sdl_platform.h"
#include "platform/diag_sink.h"
#include "platform/gl.h"
#include "script/class.h"
#include "script/lerper.h"
#include "support/app_on_gl.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Decisions ----

TEST(FrameClock, TicksBecomeSecondsAndAZeroDeltaBecomesAMillisecond) {
  // The tick is in milliseconds. The clock values and the delta are in seconds.
  struct Row {
    DWORD tick;
    XTIME previous;
    XTIME now;
    float delta;
    const char* why;
  };
  // Worked rows: tick 1500 gives now = 1.5 and delta = 1.5 - 0. When now equals previous, the
  // delta becomes 0.001 instead of 0. Deltas are differences of the float values taken in double
  // and narrowed back, matching what is expected.
  const Row rows[] = {
      {1500, 0.0, 1.5f, 1.5f, "a step from 0 gets the whole tick count"},
      {1517, 1.5f, 1.517f, static_cast<float>(static_cast<double>(1.517f) - static_cast<double>(1.5f)),
       "later frames the difference"},
      {1517, 1.517f, 1.517f, 0.001f, "two frames in one millisecond"},
      // Past 2^24 ms the float tick count has steps of 2 ms: 16777217 reads as 16777216.
      {16777217u, 16777.216f, 16777.216f, 0.001f, "within one single-precision step"},
      {16777218u, 16777.216f, 16777.218f,
       static_cast<float>(static_cast<double>(16777.218f) - static_cast<double>(16777.216f)), "the next step"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // StepFrameClock needs only the tick and the previous clock value; it keeps no state of its
    // own.
    const FrameClock c = StepFrameClock(r.tick, r.previous);
    // The comparisons are exact, because the expected values are built with the same float
    // conversions.
    EXPECT_EQ(c.now, r.now);
    EXPECT_EQ(c.delta, r.delta);
  }
}

TEST(Projection, BoundNodesOverrideTheDefaults) {
  struct Row {
    bool viewpoint;
    float fov;
    bool navInfo;
    float avatar, limit;
    ProjectionParams expected;
  };
  // Without a viewpoint, the fov argument is ignored and pi/2 (1.5707964) is used. With a
  // navigation node, the near plane is half the avatar size (0.5 to 0.25, 0.3 to 0.15), and a
  // nonzero limit becomes the far plane. Otherwise near is 0.1 and far is 1000.
  const Row rows[] = {
      {false, 0.3f, false, 0.5f, 50.0f, {1.5707964f, 0.1f, 1000.0f}},
      {true, 0.785f, false, 0.0f, 0.0f, {0.785f, 0.1f, 1000.0f}},
      {false, 0.0f, true, 0.5f, 0.0f, {1.5707964f, 0.25f, 1000.0f}},  // limit 0 keeps 1000
      {true, 1.0f, true, 0.3f, 250.0f, {1.0f, 0.15f, 250.0f}},
  };
  for (const Row& r : rows) {
    const ProjectionParams p = ComputeProjection(r.viewpoint, r.fov, r.navInfo, r.avatar, r.limit);
    EXPECT_FLOAT_EQ(p.fov, r.expected.fov);
    EXPECT_FLOAT_EQ(p.nearPlane, r.expected.nearPlane);
    EXPECT_FLOAT_EQ(p.farPlane, r.expected.farPlane);
  }
}

TEST(ClearColour, SkyComponentsPackWithoutClamping) {
  struct Row {
    float rgb[3];
    D3DCOLOR packed;
  };
  // Each component is multiplied by 255, truncated and shifted into its byte under alpha 0xFF. For
  // example, 0.5 gives 127.5, which becomes 0x7F, and 0.25 gives 63.75, which becomes 0x3F. A
  // value of 1.2 gives 306 (0x132), whose carry bit lands in the next byte up.
  const Row rows[] = {
      {{0.0f, 0.0f, 0.3f}, 0xFF00004Cu},  // trunc(76.5)
      {{1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},
      {{0.5f, 0.25f, 0.0f}, 0xFF7F3F00u},
      {{1.2f, 0.0f, 0.0f}, 0xFF320000u},  // 306 << 16 spills into the alpha byte
      {{0.0f, 1.2f, 0.0f}, 0xFF013200u},  // and green's into red
  };
  for (const Row& r : rows) EXPECT_EQ(PackSkyColor(r.rgb), r.packed);
}

// The counter goes up on every blurred frame (blur below 1.0), even when a backdrop or another sky
// forces a clear. A sharp frame does not reset it. That is why it reads 6 after six blurred calls,
// and why the blur of 0.99 near the end, with the count at 6, does not clear.
TEST(FadeFrames, OnlyAPlainBlackSkyFadesAndNeverTheFirstTwoBlurredFrames) {
  int frames = 0;
  // Arguments: blur factor, blurred-frame counter, sky colour, whether a backdrop is present.
  EXPECT_TRUE(ShouldClearFrame(1.0f, &frames, 0xFF000000, false));
  EXPECT_EQ(frames, 0);  // unblurred frames are not counted
  EXPECT_TRUE(ShouldClearFrame(0.5f, &frames, 0xFF000000, false));
  EXPECT_TRUE(ShouldClearFrame(0.5f, &frames, 0xFF000000, false));
  EXPECT_FALSE(ShouldClearFrame(0.5f, &frames, 0xFF000000, false));
  EXPECT_TRUE(ShouldClearFrame(0.5f, &frames, 0xFF000000, true));   // a backdrop always clears
  EXPECT_TRUE(ShouldClearFrame(0.5f, &frames, 0xFF00004C, false));  // so does any other sky
  EXPECT_TRUE(ShouldClearFrame(1.0f, &frames, 0xFF000000, false));
  EXPECT_FALSE(ShouldClearFrame(0.99f, &frames, 0xFF000000, false));
  EXPECT_EQ(frames, 6);
}

TEST(Alert, TracesItsTagTheTextAndANewline) {
  diag::Capture capture;
  // Alert takes a printf-style format; the text goes to the error stream after "[Alert] " and ends
  // with a newline.
  Alert("%s\n\nCannot open file.", "Q:\\Xips\\default.xap");
  EXPECT_EQ(capture.error(), "[Alert] Q:\\Xips\\default.xap\n\nCannot open file.\n");
}

TEST(StartupClassFile, NamesTheClassPointsTheCurrentUrlAtItAndSetsTheFolders) {
  // "Q:\Xips\default.xap" is 19 characters, so 20 bytes hold it with its terminator and nothing
  // more.
  char path[20];
  std::strcpy(g_szCurDir, "Q:/elsewhere.xap");
  GetStartupClassFile(path);
  EXPECT_STREQ(path, "Q:\\Xips\\default.xap");
  // The current URL is rewritten with forward slashes, replacing whatever it held before.
  EXPECT_STREQ(g_szCurDir, "Q:/Xips/default.xap");
  EXPECT_STREQ(g_szAppDir, "Q:\\");
  EXPECT_STREQ(g_sFontDir, "Q:\\Fonts\\");
  EXPECT_STREQ(g_sXipDir, "Q:\\Xips\\");
}

// ---- On a GL context ----

class AppOnGL : public testing::Test {
 protected:
  // The projection is marked dirty so that the first Draw computes it. The clock is set to 0 so
  // that Advance's first-frame rule applies.
  void SetUp() override {
    ASSERT_TRUE(m_gl.Open(64, 36)) << m_gl.error();
    g_gl = {};
    ASSERT_TRUE(InitGLShaders());
    g_bProjectionDirty = true;
    g_now = 0;
  }
  // The app and skin are cleaned up before the device is released and the engine reset. The GL
  // context is closed only after all of these.
  void TearDown() override {
    CleanupApp();
    qortest::FreeSkin();
    if (g_pD3DDev) g_pD3DDev->Release();
    g_pD3DDev = nullptr;
    support::ResetEngine();
    g_gl = {};
    m_gl.Close();
  }
  void MakeDevice() {
    ASSERT_TRUE(InitD3D());
    ASSERT_EQ(D3DXCreateMatrixStack(0, &g_worldStack), S_OK);
  }

  qortest::GLContext m_gl;
};

TEST_F(AppOnGL, DeviceStartsWithTheConsoleDefaults) {
  MakeDevice();
  EXPECT_EQ(g_pp.BackBufferWidth, 1280u);
  EXPECT_EQ(g_pp.BackBufferHeight, 720u);
  EXPECT_EQ(g_pp.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(g_pp.FullScreen_PresentationInterval, 0x80000000u);
  EXPECT_FALSE(g_pp.EnableAutoDepthStencil);
  EXPECT_EQ(g_nViewWidth, 1280.0f);
  EXPECT_EQ(g_nViewHeight, 720.0f);
  EXPECT_EQ(g_transitionMotionBlur, 1.0f);
  struct Row {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  const Row rows[] = {{D3DRS_ZENABLE, 0},          {D3DRS_ZWRITEENABLE, 1},     {D3DRS_SRCBLEND, 2},
                      {D3DRS_DESTBLEND, 1},        {D3DRS_CULLMODE, 3},         {D3DRS_LIGHTING, 1},
                      {D3DRS_COLORVERTEX, 1},      {D3DRS_ALPHABLENDENABLE, 1}};
  for (const Row& r : rows) {
    // 0xDEAD stays if GetRenderState writes nothing, so the comparison fails instead of matching a
    // zero by chance.
    DWORD value = 0xDEAD;
    g_pD3DDev->GetRenderState(r.state, &value);
    EXPECT_EQ(value, r.value) << "state " << r.state;
  }
}

// The projection a left-handed perspective of pi/2 gives: x scale 1 / aspect, y scale 1,
// z = far / (far - near), w from z, z offset -near far / (far - near).
void ExpectDefaultProjection(float aspect) {
  // At aspect 1280/720, _11 is 0.5625. With near 0.1 and far 1000, _33 is 1000/999.9 (about
  // 1.0001) and _43 is -100/999.9 (about -0.10001).
  const float zf = 1000.0f, zn = 0.1f;
  EXPECT_NEAR(g_matProjection._11, 1.0f / aspect, 1e-5f);
  EXPECT_NEAR(g_matProjection._22, 1.0f, 1e-5f);
  EXPECT_NEAR(g_matProjection._33, zf / (zf - zn), 1e-5f);
  EXPECT_EQ(g_matProjection._34, 1.0f);
  EXPECT_NEAR(g_matProjection._43, -zn * zf / (zf - zn), 1e-5f);
  D3DMATRIX onDevice;
  g_pD3DDev->GetTransform(D3DTS_PROJECTION, &onDevice);
  // The device's projection must match the global byte for byte, which shows Draw pushed it.
  EXPECT_EQ(std::memcmp(&onDevice, &g_matProjection, sizeof(onDevice)), 0);
}

TEST_F(AppOnGL, FirstFrameClearsToTheDefaultSkyAndAResizeChangesTheAspect) {
  MakeDevice();
  Draw();
  // Draw clears to 0xFF00004C, the packed default sky, and reads back as red 0, green 0, blue
  // 0x4C.
  EXPECT_EQ(m_gl.Pixel(0, 0), (qortest::Rgba{0x00, 0x00, 0x4C, 0xFF}));
  EXPECT_EQ(m_gl.Pixel(63, 35), (qortest::Rgba{0x00, 0x00, 0x4C, 0xFF}));
  EXPECT_FALSE(g_bProjectionDirty);
  ExpectDefaultProjection(1280.0f / 720.0f);

  // A resize of the main window, as the loop receives it.
  SDL_Window* window = SDL_CreateWindow("main", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  g_pSDLWindow = window;
  SDL_Event e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  e.window.windowID = SDL_GetWindowID(window) + 1;  // another window: ignored
  e.window.data1 = 800;
  e.window.data2 = 600;
  host::HandleEvent(e);
  // An event for another window ID leaves the projection clean.
  EXPECT_FALSE(g_bProjectionDirty);
  e.window.windowID = SDL_GetWindowID(window);
  host::HandleEvent(e);
  // The event for the main window marks the projection dirty and resizes the view and back buffer.
  // The next Draw then recomputes the projection at 800/600, where _11 is 0.75.
  EXPECT_TRUE(g_bProjectionDirty);
  EXPECT_EQ(g_nViewWidth, 800.0f);
  EXPECT_EQ(g_nViewHeight, 600.0f);
  EXPECT_EQ(g_pp.BackBufferWidth, 800u);
  Draw();
  ExpectDefaultProjection(800.0f / 600.0f);
  // The global is cleared before the window is destroyed, so it never points at a destroyed
  // window.
  g_pSDLWindow = nullptr;
  SDL_DestroyWindow(window);
}

// The polygon mode is set on each Draw from g_wireframe, so turning the flag off restores fill on
// the next frame.
TEST_F(AppOnGL, WireframeViewDrawsTheSceneWithLines) {
  MakeDevice();
  g_wireframe = true;
  Draw();
  GLint mode[2] = {0, 0};
  glGetIntegerv(GL_POLYGON_MODE, mode);
  EXPECT_EQ(mode[0], GL_LINE);
  g_wireframe = false;
  Draw();
  glGetIntegerv(GL_POLYGON_MODE, mode);
  EXPECT_EQ(mode[0], GL_FILL);
}

TEST_F(AppOnGL, AdvanceSetsTheClockAndReportsAnUnrestoredEffectAlpha) {
  MakeDevice();  // the camera gives the device its view every frame
  ASSERT_EQ(g_now, 0.0);
  Advance();
  // The first frame's zero step becomes one millisecond, as in the FrameClock rows, narrowed from
  // float.
  EXPECT_EQ(g_now, static_cast<XTIME>(0.001f)) << "the clock starts with the first frame";
  const DWORD first = g_dwFrameTick;
  Advance();
  // Each later clock value is the milliseconds since the first frame's tick, plus that first
  // millisecond, in seconds.
  EXPECT_EQ(g_now, static_cast<XTIME>(static_cast<float>(g_dwFrameTick - first + 1) / 1000.0f));
  diag::Capture capture;
  g_nEffectAlpha = 0.5f;
  Advance();
  g_nEffectAlpha = 1.0f;
  // An Advance with g_nEffectAlpha left at 0.5 reports the text of the check that failed. Once the
  // alpha is back at 1.0, the next Advance reports nothing.
  EXPECT_NE(capture.error().find(": g_nEffectAlpha == 1.0f\n"), std::string::npos) << capture.error();
  capture.Clear();
  Advance();
  EXPECT_EQ(capture.error(), "");
}

TEST_F(AppOnGL, AdvanceMovesTheRunningLerpersAfterTheClock) {
  float value = 0;
  // The lerper finishes after 0.0005 s. The first Advance moves the clock to 0.001, past its end,
  // so the value lands on 5 and the running list is left empty.
  new CLerper(nullptr, &value, 5.0f, 0.0005f);  // starts at clock 0; the first frame is later
  Advance();
  EXPECT_EQ(value, 5.0f);
  EXPECT_EQ(CLerper::c_pHead, nullptr);
}

// The member tree is built before SetUp and removed after TearDown, so start-up and cleanup both
// see its content.
class AppStartup : public AppOnGL {
 protected:
  support::ScopedContentTree m_tree;
};

// However long the program ran before the dashboard's first frame (the start-up chooser waiting
// for a choice), the scene's clock starts with that frame: the screen saver's time without
// input and a level change begun by "initialize" count from there, and go on counting.
TEST_F(AppStartup, TheSceneClockStartsWithTheFirstFrame) {
  // The screen saver waits 1 second without input; initialize asks for a level change.
  m_tree.Write("Q/Xips/default.xap",
               "DEF Saver ScreenSaver { delay 1\n function OnStart() { log(\"screen saver on\"); } }\n"
               "DEF Room Level { function OnArrival() { log(\"arrived\"); } }\n"
               "function initialize() { Room.GoTo(); }\n");
  m_tree.Write("Q/Skins/Stock/Stock.xbx", "[default]\n");
  while (GetTickCount() < 1500) SDL_Delay(10);  // a start-up of a second and a half at least
  diag::Capture capture;
  ASSERT_TRUE(InitApp()) << capture.error();
  Advance();
  // After InitApp and the first Advance the clock is 0.001, not about 1.5, so neither the saver
  // nor the arrival has fired.
  EXPECT_EQ(g_now, static_cast<XTIME>(0.001f));
  EXPECT_EQ(capture.error().find("screen saver on"), std::string::npos) << capture.error();
  EXPECT_EQ(capture.error().find("arrived"), std::string::npos) << capture.error();

  const DWORD first = g_dwFrameTick;
  while (GetTickCount() - first < 1100) SDL_Delay(10);
  Advance();
  EXPECT_GE(g_now, 1.1);
  EXPECT_NE(capture.error().find("screen saver on"), std::string::npos) << capture.error();
  EXPECT_NE(capture.error().find("arrived"), std::string::npos) << capture.error();
}

TEST_F(AppStartup, MissingStartupClassAlertsAndFails) {
  diag::Capture capture;
  // Without Q/Xips/default.xap, InitApp fails and raises the "Cannot open file." alert.
  EXPECT_FALSE(InitApp());
  EXPECT_NE(capture.error().find("[Alert] Q:\\Xips\\default.xap\n\nCannot open file.\n"), std::string::npos)
      << capture.error();
}

TEST_F(AppStartup, SyntaxErrorFailsWithoutTheCannotOpenAlert) {
  m_tree.Write("Q/Xips/default.xap", "function initialize( {\n");
  diag::Capture capture;
  EXPECT_FALSE(InitApp());
  // A file that exists but fails to parse reports a syntax error, not the missing-file alert.
  EXPECT_NE(capture.error().find("[SyntaxError]"), std::string::npos) << capture.error();
  EXPECT_EQ(capture.error().find("Cannot open file."), std::string::npos);
}

TEST_F(AppStartup, StartUpLoadsTheClassAndCleanupTakesItAllDown) {
  m_tree.Write("Q/Xips/default.xap",
               "var ticks;\nfunction initialize() { ticks = 0; log(\"initialize ran\"); }\n"
               "behavior { ticks += 1; log(\"frame \" + ticks); sleep 10; }\n");
  m_tree.Write("Q/Skins/Stock/Stock.xbx", "[default]\n");
  diag::Capture capture;
  ASSERT_TRUE(InitApp()) << capture.error();
  EXPECT_NE(capture.error().find("initialize ran\n"), std::string::npos) << capture.error();
  // Behaviours start only with the first Advance, so InitApp itself logs only initialize.
  EXPECT_EQ(capture.error().find("frame 1"), std::string::npos);  // behaviours wait for Advance
  EXPECT_NE(g_worldStack, nullptr);
  EXPECT_NE(g_pClass, nullptr);
  EXPECT_NE(g_pObject, nullptr);
  EXPECT_NE(g_pD3DDev, nullptr);
  EXPECT_STREQ(g_szAppDir, "Q:\\");
  EXPECT_EQ(g_now, 0.0);  // nothing during start-up moves the clock
  // The music folder is accepted under either letter case of the drive folder.
  EXPECT_TRUE(support::PathExists(m_tree.Path("E/TDATA/fffe0000/music")) ||
              support::PathExists(m_tree.Path("e/TDATA/fffe0000/music")));
  Advance();
  EXPECT_NE(capture.error().find("frame 1\n"), std::string::npos) << capture.error();
  Draw();
  EXPECT_EQ(m_gl.Pixel(10, 10), (qortest::Rgba{0x00, 0x00, 0x4C, 0xFF}));
  // Cleanup clears every start-up global it owns. The device pointer is left set.
  CleanupApp();
  EXPECT_EQ(g_pObject, nullptr);
  EXPECT_EQ(g_worldStack, nullptr);
  EXPECT_EQ(g_pD3D, nullptr);
  EXPECT_EQ(g_pClass, nullptr);
  EXPECT_EQ(g_szAppDir, nullptr);
  EXPECT_NE(g_pD3DDev, nullptr);  // the device lives until the process ends
}

}  // namespace
