// The whole program in this process: start-up over a content tree, frames driven by synthetic
// SDL events, shut-down.
#include "app/main_loop.h"

#include "host/dashapp.h"
#include "host/host_state.h"
#include "host/imgui_ini.h"
#include "platform/diag_sink.h"
#include "platform/gl.h"
#include "script/runner.h"
#include "support/app_on_gl.h"
#include "support/content_tree.h"
#include "support/gl_context.h"
#include "support/xip_writer.h"
#include "tools/menu_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

class Program : public testing::Test {
 protected:
  void SetUp() override {
    m_tree.Write("Q/Skins/Stock/Stock.xbx", "[default]\nColor=1, 2, 3, 255\n");
    m_tree.Write("Q/System/Config.ini", "[Dashboard Settings]\nCurrent Skin=Stock\n");
    // The settings answer the start-up chooser's question, so start-up goes straight on.
    m_tree.Write("C/QOR Configs/desktop.ini", "[Desktop]\nStartupMode=dashboard\n");
    // The tools' layout file of this test alone: test processes run side by side.
    host::g_imguiIniPath = m_tree.base() + "/imgui.ini";
    host::SetExecForTest([this](const std::vector<std::string>& args, std::string* error) {
      m_execs.push_back(args);
      *error = "refused by the test";
      return false;
    });
  }
  void TearDown() override {
    // A test that failed or was skipped with the program up takes it down here, so the next
    // test starts ImGui and SDL afresh; the skin the program keeps for its run goes too.
    if (g_pSDLWindow) host::Shutdown();
    qortest::FreeSkin();
    host::SetExecForTest(nullptr);
    host::g_imguiIniPath = "imgui.ini";
  }

  int Start(std::vector<std::string> args) {
    m_args = std::move(args);
    m_argv.clear();
    for (std::string& a : m_args) m_argv.push_back(a.data());
    m_argv.push_back(nullptr);
    // Connect to the display first, retrying while a shared X server resets; the program's own
    // SDL_Init then reuses the running video subsystem.
    std::string error;
    EXPECT_TRUE(qortest::InitVideo(&error)) << error;
    return host::Startup(static_cast<int>(m_args.size()), m_argv.data());
  }

  static void PushKey(SDL_Keycode key, Uint16 mod) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(g_pSDLWindow);
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }

  support::ScopedContentTree m_tree;
  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
  std::vector<std::vector<std::string>> m_execs;
};

TEST_F(Program, RunsFramesAndAnswersHotkeysFromSyntheticEvents) {
  m_tree.Write("Q/Xips/default.xap", "var ticks;\nfunction initialize() { ticks = 0; }\n");
  diag::Capture capture;
  ASSERT_EQ(Start({"qor-desktop", "--muted"}), -1) << capture.error();
  EXPECT_STREQ(SDL_GetWindowTitle(g_pSDLWindow), "QOR Desktop");
  EXPECT_TRUE(g_audioMuted);
  EXPECT_FLOAT_EQ(g_muteOverlayTimer, 5.0f);
  EXPECT_EQ(IDirect3DDevice8::s_preSwapCB, &PreSwapOverlays);

  ASSERT_TRUE(host::RunFrame());
  EXPECT_FLOAT_EQ(g_muteOverlayTimer, 5.0f - 0.016f);
  EXPECT_GT(g_now, 0.0);

  PushKey(SDLK_F10, KMOD_NONE);
  ASSERT_TRUE(host::RunFrame());
  EXPECT_FALSE(g_showMenuBar);

  PushKey(SDLK_m, KMOD_LCTRL);
  ASSERT_TRUE(host::RunFrame());
  EXPECT_FALSE(g_audioMuted);
  EXPECT_FLOAT_EQ(g_muteOverlayTimer, 3.0f - 0.016f);

  // Ctrl+R: the same frame re-executes with exactly one "--preview"; a failed exec is reported
  // and the program runs on.
  PushKey(SDLK_r, KMOD_RCTRL);
  capture.Clear();
  ASSERT_TRUE(host::RunFrame());
  ASSERT_EQ(m_execs.size(), 1u);
  EXPECT_EQ(m_execs[0], (std::vector<std::string>{"qor-desktop", "--muted", "--preview"}));
  EXPECT_NE(capture.error().find("[Desktop] execv failed: refused by the test\n"), std::string::npos);

  // A resize reaches the projection on the next Draw.
  SDL_Event resize = {};
  resize.type = SDL_WINDOWEVENT;
  resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  resize.window.windowID = SDL_GetWindowID(g_pSDLWindow);
  resize.window.data1 = 800;
  resize.window.data2 = 600;
  SDL_PushEvent(&resize);
  ASSERT_TRUE(host::RunFrame());
  EXPECT_EQ(g_nViewWidth, 800.0f);
  EXPECT_NEAR(g_matProjection._11, 0.75f, 1e-5f);

  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_FALSE(host::RunFrame());
  host::Shutdown();
  EXPECT_EQ(g_pSDLWindow, nullptr);
  EXPECT_EQ(g_pClass, nullptr);
}

// A close of the window (or any quit) that arrives while the start-up script spins stops the
// script; start-up goes on and the first frame ends the loop.
TEST_F(Program, AQuitWaitingWhileTheStartUpScriptSpinsEndsItAndTheLoop) {
  m_tree.Write("Q/Xips/default.xap", "function initialize() { while (1) { } }\n");
  std::string error;
  ASSERT_TRUE(qortest::InitVideo(&error)) << error;
  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  diag::Capture capture;
  ASSERT_EQ(Start({"qor-desktop"}), -1) << capture.error();
  EXPECT_NE(capture.error().find("[RuntimeError] line 1: script stopped: the program is quitting\n"),
            std::string::npos)
      << capture.error();
  EXPECT_FALSE(host::RunFrame());
  host::Shutdown();
}

// The same for the window's close button, pressed while a behaviour spins in a frame.
TEST_F(Program, AWindowClosedWhileABehaviourSpinsEndsItAndTheLoop) {
  m_tree.Write("Q/Xips/default.xap", "var n;\nbehavior { n = 1; while (n) { } }\n");
  diag::Capture capture;
  ASSERT_EQ(Start({"qor-desktop"}), -1) << capture.error();
  SDL_Event close = {};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(g_pSDLWindow);
  SDL_PushEvent(&close);
  // The event waits in the queue while the behaviour spins in the frame's Advance; the stack
  // machine looks into the queue, finds it and stops the script; the loop then ends.
  Advance();
  EXPECT_NE(capture.error().find("script stopped: the program is quitting"), std::string::npos) << capture.error();
  EXPECT_EQ(g_bQuitRequested, 1);
  EXPECT_FALSE(host::RunFrame());
  host::Shutdown();
}

TEST_F(Program, AMultisamplingChangeRebuildsTheContextAndTheLoopGoesOn) {
  m_tree.Write("Q/Xips/default.xap", "var x;\n");
  ASSERT_EQ(Start({"qor-desktop"}), -1);
  ASSERT_TRUE(host::RunFrame());
  SDL_GLContext before = g_pGLContext;
  const int samples = g_msaaSamples;
  g_msaaSamples = samples > 0 ? 0 : 4;  // the window's visual allows 4 <-> 0
  g_msaaChangeRequested = true;
  diag::Capture capture;
  ASSERT_TRUE(host::RunFrame());
  EXPECT_FALSE(g_msaaChangeRequested);
  EXPECT_NE(g_pGLContext, nullptr);
  EXPECT_NE(g_pGLContext, before);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_pGLContext);
  EXPECT_NE(capture.error().find("[GL] Re-uploaded all resources after context reset"), std::string::npos)
      << capture.error();
  ASSERT_TRUE(host::RunFrame());
  host::Shutdown();
}

// A still scene of the sample's content: the backdrop picture (a texture), a box and a sphere in
// skin materials, and the ring (a mesh file).
const char kStillScene[] =
    "Background { skyColor 0.03 0.05 0.16 backdrop ImageTexture { url \"Q:/Xips/backdrop.xbx\" } }\n"
    "Viewpoint { position 0 0.5 8 }\n"
    "NavigationInfo { visibilityLimit 100 }\n"
    "Transform { translation -2.2 0 0 rotation 0 1 0 0.6 children [ Shape { appearance Appearance { "
    "material MaxMaterial { name \"NavType\" } } geometry Box { size 1.2 1.2 1.2 } } ] }\n"
    "Transform { translation 2 0 0 children [ Shape { appearance Appearance { material MaxMaterial { "
    "name \"DarkSurfaces\" } } geometry Sphere { radius 1 } } ] }\n"
    "Transform { translation 0 -1.2 0 rotation 1 0 0 1.1 children [ Shape { appearance Appearance { "
    "material MaxMaterial { name \"FlatSurfaces\" } } geometry Mesh { url \"showcase/ring.xm\" } } ] }\n";

// The frame at a fixed clock as Draw leaves it in the back buffer (multisampled buffers read
// resolved).
std::vector<uint8_t> DrawAndRead(int* width, int* height) {
  AdvanceAt(10.0);
  Draw();
  SDL_GL_GetDrawableSize(g_pSDLWindow, width, height);
  std::vector<uint8_t> pixels(static_cast<size_t>(*width) * *height * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, *width, *height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// The share of pixels whose colour differs by more than `tolerance` in some channel.
double DifferingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  size_t differing = 0;
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(a[i + c] - b[i + c]) > tolerance) {
        ++differing;
        break;
      }
    }
  }
  return static_cast<double>(differing) / static_cast<double>(a.size() / 4);
}

// Multisampled drawing: on X11 the window keeps the sample count of its visual, and a context
// without multisampling turns it off.
bool Multisampling() {
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  return samples > 0 && glIsEnabled(GL_MULTISAMPLE);
}

// The Settings window's multisampling choice re-creates the GL context after the frame; the
// scene draws the same afterwards (its textures and buffers re-uploaded from their copies), only
// the edges differ by what multisampling smooths; going back gives the first picture again.
TEST_F(Program, AMultisamplingChangeKeepsDrawingTheSameScene) {
  std::filesystem::copy(std::string(QOR_SOURCE_DIR) + "/sample/xboxfs", m_tree.root(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  m_tree.Write("Q/Xips/default.xap", kStillScene);
  ASSERT_EQ(Start({"qor-desktop"}), -1);
  ASSERT_TRUE(host::RunFrame());
  const int first = g_msaaSamples;
  const int other = first > 0 ? 0 : 4;  // the window's visual allows 4 <-> 0
  EXPECT_EQ(Multisampling(), first > 0);
  int w = 0, h = 0;
  const std::vector<uint8_t> before = DrawAndRead(&w, &h);
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < before.size(); i += 4)
    colours.insert(before[i] | before[i + 1] << 8 | before[i + 2] << 16);
  EXPECT_GT(colours.size(), 200u) << "the scene did not draw";

  SDL_GLContext oldContext = g_pGLContext;
  RequestMSAASamples(other);
  ASSERT_TRUE(host::RunFrame());
  EXPECT_NE(g_pGLContext, oldContext);
  EXPECT_EQ(Multisampling(), other > 0);
  const std::vector<uint8_t> after = DrawAndRead(&w, &h);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_GT(DifferingShare(before, after, 2), 0.0) << "multisampling changed nothing";
  EXPECT_LT(DifferingShare(before, after, 24), 0.01);

  RequestMSAASamples(first);
  ASSERT_TRUE(host::RunFrame());
  EXPECT_EQ(Multisampling(), first > 0);
  const std::vector<uint8_t> again = DrawAndRead(&w, &h);
  EXPECT_LT(DifferingShare(before, again, 2), 0.001);
  host::Shutdown();
}

// Small text drawn without multisampling loses strokes: a count that cannot be had keeps the
// one in use rather than turning multisampling off.
TEST_F(Program, ASampleCountTheWindowCannotTakeFallsBackToTheOneInUse) {
  m_tree.Write("Q/Xips/default.xap", "var x;\n");
  ASSERT_EQ(Start({"qor-desktop"}), -1);
  if (g_msaaSamples != 4) GTEST_SKIP() << "the display gave no multisampled window";
  g_msaaSamples = 8;  // X11 cannot put an 8-sample context on a 4-sample window
  g_msaaChangeRequested = true;
  diag::Capture capture;
  ASSERT_TRUE(host::RunFrame());
  EXPECT_NE(capture.error().find("[MSAA] Failed to create new GL context! Falling back...\n"), std::string::npos)
      << capture.error();
  EXPECT_NE(capture.error().find("[MSAA] 8x is not available on this display: 4x kept\n"), std::string::npos)
      << capture.error();
  EXPECT_EQ(g_msaaSamples, 4);
  EXPECT_EQ(g_msaaRefusedSamples, 8);
  EXPECT_TRUE(Multisampling());
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_pGLContext);
  ASSERT_TRUE(host::RunFrame());
  host::Shutdown();
}

// The tools' layout file is read at start-up and written whole at the end. An empty one is what
// a start-up sees while another instance rewrites the file in place.
TEST_F(Program, AnEmptyLayoutFileStartsTheDefaultLayoutAndIsWrittenWholeAtTheEnd) {
  m_tree.Write("Q/Xips/default.xap", "var x;\n");
  support::WriteTextFile(host::g_imguiIniPath, "");
  ASSERT_EQ(Start({"qor-desktop"}), -1);
  ASSERT_TRUE(host::RunFrame());
  host::Shutdown();
  EXPECT_NE(support::ReadTextFile(host::g_imguiIniPath).find("[Window]["), std::string::npos);
}

// When not even the fallback context can be made, the old context stays in use.
TEST_F(Program, WhenNoNewContextCanBeMadeTheOldOneIsKept) {
  m_tree.Write("Q/Xips/default.xap", "var x;\n");
  ASSERT_EQ(Start({"qor-desktop"}), -1);
  ASSERT_TRUE(host::RunFrame());
  SDL_GLContext before = g_pGLContext;
  const int samples = g_msaaSamples;
  g_msaaSamples = samples > 0 ? 0 : 4;
  int attempts = 0;
  diag::Capture capture;
  ASSERT_TRUE(host::ApplyMsaaChange([&](SDL_Window*) -> SDL_GLContext {
    ++attempts;
    SDL_SetError("no context today");
    return nullptr;
  }));
  EXPECT_EQ(attempts, samples > 0 ? 3 : 2) << "the count asked for, the one in use, none";
  EXPECT_EQ(g_pGLContext, before);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), before);
  EXPECT_EQ(g_msaaSamples, samples);
  EXPECT_NE(capture.error().find("keeping the current one"), std::string::npos) << capture.error();
  ASSERT_TRUE(host::RunFrame());
  ASSERT_TRUE(host::RunFrame());
  host::Shutdown();
}

// The start-up archive with one sound mesh and a damaged item of each kind: a vertex record
// whose 70 bytes cannot hold 3 vertices of 24 bytes, a mesh whose indices name a vertex past
// its buffer's, a vertex record with no vertices, one shorter than its 8-byte header, and a
// mesh naming a mesh buffer the archive does not have. The program shows the scene and the
// texture the archive holds, draws the sound mesh and nothing of the damaged ones, and names
// each damaged item once.
TEST_F(Program, ADamagedArchiveServesItsSceneTexturesAndSoundMeshes) {
  const uint8_t sky[4] = {160, 90, 40, 255};  // B, G, R, A of (40, 90, 160)
  support::XbxParts backdrop;
  backdrop.formatCode = 6;
  backdrop.width = backdrop.height = 4;
  for (int i = 0; i < 16; ++i) backdrop.pixels.insert(backdrop.pixels.end(), sky, sky + 4);
  auto positions = [](std::initializer_list<float> xyz) {
    support::Bytes bytes(xyz.size() * 4);
    std::memcpy(bytes.data(), xyz.begin(), bytes.size());
    return bytes;
  };
  const char* meshes[] = {"good.xm", "stride.xm", "pastvertices.xm", "novertices.xm", "headerless.xm", "missing.xm"};
  std::string scene =
      "Background { skyColor 0 0 0 backdrop ImageTexture { url \"sky.xbx\" } }\n"
      "Viewpoint { position 0 0 5 }\n";
  for (const char* mesh : meshes)
    scene += std::string("Shape { appearance Appearance { material MaxMaterial { name \"OrangeNavType\" } } "
                         "geometry Mesh { url \"") + mesh + "\" } }\n";

  support::XipWriter xip;
  xip.AddRaw("default.xap", scene);
  xip.AddTexture("sky.xbx", support::MakeXbx(backdrop));
  // Mesh buffer 0: a square of side 2 around the origin, both windings.
  xip.AddIndexBuffer({0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2});
  xip.AddVertexBuffer(4, 0x002, positions({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}));
  xip.AddIndexBuffer({0, 1, 2});
  xip.AddVertexBuffer(3, 0x012, support::Bytes(70, 0));
  xip.AddIndexBuffer({0, 1, 5});
  xip.AddVertexBuffer(3, 0x002, positions({-9, -9, 0, 9, -9, 0, 9, 9, 0}));
  xip.AddIndexBuffer({0, 1, 2});
  xip.AddVertexBuffer(0, 0x002, {});
  xip.AddIndexBuffer({0, 1, 2});
  xip.AddRecord(support::kXipTypeVertexBuffer, support::Bytes(6, 0));
  xip.AddMeshRef("good.xm", 0, 0, 4);
  xip.AddMeshRef("stride.xm", 1, 0, 1);
  xip.AddMeshRef("pastvertices.xm", 2, 0, 1);
  xip.AddMeshRef("novertices.xm", 3, 0, 1);
  xip.AddMeshRef("headerless.xm", 4, 0, 1);
  xip.AddMeshRef("missing.xm", 9, 0, 1);
  support::WriteBinaryFile(m_tree.Path("Q/Xips/default.xip"), xip.Build());

  diag::Capture capture;
  ASSERT_EQ(Start({"qor-desktop"}), -1) << capture.error();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(host::RunFrame());
  int w = 0, h = 0;
  const std::vector<uint8_t> frame = DrawAndRead(&w, &h);
  auto pixel = [&](int x, int y) {  // from the top-left corner
    const uint8_t* p = &frame[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
    return qortest::Rgba{p[0], p[1], p[2], 255};
  };
  EXPECT_EQ(pixel(10, 10), (qortest::Rgba{40, 90, 160, 255})) << "the archive's backdrop texture";
  EXPECT_EQ(pixel(w - 10, h - 10), (qortest::Rgba{40, 90, 160, 255}));
  EXPECT_NE(pixel(w / 2, h / 2), (qortest::Rgba{40, 90, 160, 255})) << "the sound mesh in the middle";
  EXPECT_EQ(g_pD3DDev->m_frameDrawCalls, 2) << "the backdrop and the sound mesh";

  const std::string errors = capture.error();
  size_t lines = 0;
  for (size_t at = errors.find("[XIP] "); at != std::string::npos; at = errors.find("[XIP] ", at + 1)) ++lines;
  EXPECT_EQ(lines, 8u) << errors;  // three vertex records and five meshes
  for (const char* said : {"vertex buffer record 5 holds 3 vertices of format 0x12 (24 bytes each) in 70 bytes; left out",
                           "vertex buffer record 9 holds no vertices; left out",
                           "vertex buffer record 11 has 6 bytes, fewer than its 8-byte header; left out",
                           "mesh record 13 \"stride.xm\" names mesh buffer 1, which was left out; left out",
                           "mesh record 14 \"pastvertices.xm\" uses vertex 5 of mesh buffer 2, which has 3; left out",
                           "mesh record 15 \"novertices.xm\" names mesh buffer 3, which was left out; left out",
                           "mesh record 16 \"headerless.xm\" names mesh buffer 4, which was left out; left out",
                           "mesh record 17 \"missing.xm\" names mesh buffer 9 of the 5 the archive holds; left out"})
    EXPECT_NE(errors.find(std::string("default.xip: ") + said + "\n"), std::string::npos) << said << "\n" << errors;
  EXPECT_EQ(errors.find("[Draw]"), std::string::npos) << "nothing damaged reached the device";
  host::Shutdown();
}

TEST_F(Program, StartUpFailureOfTheApplicationEndsWithStatusOne) {
  diag::Capture capture;
  EXPECT_EQ(Start({"qor-desktop", "--dashboard"}), 1);
  EXPECT_NE(capture.error().find("InitApp() failed!\n"), std::string::npos) << capture.error();
  EXPECT_EQ(g_pSDLWindow, nullptr);
  EXPECT_EQ(g_pGLContext, nullptr);
}

}  // namespace
