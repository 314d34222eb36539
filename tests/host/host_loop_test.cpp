// The main loop's decisions: window and context fallbacks, the offscreen-driver notice, restart
// arguments, hotkeys, the mute notice, frame pacing and the idle rate of a window nobody sees.
#include "app/main_loop.h"

#include "host/host_state.h"
#include "platform/diag_sink.h"
#include "render/corvane.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/temp_files.h"
#include "tools/hdd_browser.h"
#include "tools/inspector.h"
#include "tools/menu_bar.h"
#include "tools/title_maker.h"
#include "tools/xap_editor.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// ---- Window and context ----

struct FallbackCase {
  const char* why;
  // The last step of a case that succeeds must be 'o'. The steps of a failing case end at the last
  // request, so no step goes unused.
  std::vector<char> steps;  // per request: 'w' window fails, 'c' context fails, 'o' both work
  // The index of the request that produced both window and context: 0, 1 or 2 for the three
  // requests, and -1 when all three fail.
  int result;
  // The exact text the error stream must hold afterwards. It includes the SDL error text in
  // parentheses on retries and after a colon on the final failure.
  std::string log;
};

// Each case runs a fake factory through the steps. Exactly one step is used per request:
// createWindow uses it when the window fails, and otherwise createContext uses it. So a case's
// step count is also the number of requests tried. The result is the index of the request that
// worked, or -1 when none did.
TEST(WindowFallbacks, RequestsAreTriedInOrderWithTheirMessages) {
  const std::vector<FallbackCase> cases = {
      {"first request works", {'o'}, 0, ""},
      {"no multisampled window", {'w', 'o'}, 1, "[GL] SDL_CreateWindow failed (no visual), retrying without MSAA...\n"},
      {"no 3.2 core context", {'c', 'c', 'o'}, 2,
       "[GL] SDL_GL_CreateContext failed (no context), retrying without MSAA...\n"
       "[GL] SDL_GL_CreateContext failed (no context), retrying with compatibility profile...\n"},
      {"every window fails", {'w', 'w', 'w'}, -1,
       "[GL] SDL_CreateWindow failed (no visual), retrying without MSAA...\n"
       "[GL] SDL_CreateWindow failed (no visual), retrying with compatibility profile...\n"
       "SDL_CreateWindow failed: no visual\n"},
      {"last context fails", {'w', 'w', 'c'}, -1,
       "[GL] SDL_CreateWindow failed (no visual), retrying without MSAA...\n"
       "[GL] SDL_CreateWindow failed (no visual), retrying with compatibility profile...\n"
       "SDL_GL_CreateContext failed: no context\n"
       "The OpenGL driver lacks OpenGL 3.0\n"},
      {"every context fails: a driver below OpenGL 3", {'c', 'c', 'c'}, -1,
       "[GL] SDL_GL_CreateContext failed (no context), retrying without MSAA...\n"
       "[GL] SDL_GL_CreateContext failed (no context), retrying with compatibility profile...\n"
       "SDL_GL_CreateContext failed: no context\n"
       "The OpenGL driver lacks OpenGL 3.0\n"},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<host::GLRequest> asked;
    int destroyed = 0;
    // Position in c.steps, shared by both lambdas. It moves on in createWindow only on a failed
    // window, and otherwise in createContext, so each request moves it exactly once.
    size_t step = 0;
    // Only their addresses matter. They are returned as the created window and context and
    // compared at the end. Being static, the lambdas reach them without capturing them.
    static char s_window, s_context;
    host::GLFactory f;
    // Records every request so the test can count them. On 'w' it sets SDL's error text, which the
    // expected log quotes as "(no visual)".
    f.createWindow = [&](const host::GLRequest& r) -> SDL_Window* {
      asked.push_back(r);
      if (c.steps[step] == 'w') {
        ++step;
        SDL_SetError("no visual");
        return nullptr;
      }
      return reinterpret_cast<SDL_Window*>(&s_window);
    };
    // Reached only after the window call returned a window, so the step is read here. 'c' fails
    // with "no context", and both 'w' and 'o' cannot occur here except 'o' meaning success.
    f.createContext = [&](SDL_Window*) -> SDL_GLContext {
      if (c.steps[step++] == 'c') {
        SDL_SetError("no context");
        return nullptr;
      }
      return &s_context;
    };
    // Counts destroyed windows; the expected count is the number of context failures, since a
    // window that was never created is never destroyed.
    f.destroyWindow = [&](SDL_Window*) { ++destroyed; };
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // Collects what the code under test writes to the error stream while it lives, so
    // capture.error() can be compared whole.
    diag::Capture capture;
    EXPECT_EQ(host::CreateWindowAndContext(f, &window, &context), c.result);
    EXPECT_EQ(capture.error(), c.log);
    // No request is skipped or tried twice: one request per step, in table order.
    EXPECT_EQ(asked.size(), c.steps.size());
    int contextFailures = 0;
    // Counts the 'c' steps. Each of them left a created window behind that must have been
    // destroyed.
    for (char s : c.steps) contextFailures += s == 'c';
    EXPECT_EQ(destroyed, contextFailures);  // a window whose context failed is not kept
    // The out-pointers are checked only on success; a failing case asserts nothing about them.
    if (c.result >= 0) {
      EXPECT_EQ(window, reinterpret_cast<SDL_Window*>(&s_window));
      EXPECT_EQ(context, &s_context);
    }
  }
}

// Checks the three entries of host::kGLRequests that CreateWindowAndContext walks through in
// order.
TEST(WindowFallbacks, TheRequestsAreCoreWithMsaaThenCoreThenCompatibility) {
  const host::GLRequest* r = host::kGLRequests;
  // Folding the version into one number, 3.2 reads as 32 and 3.0 as 30.
  EXPECT_EQ(r[0].major * 10 + r[0].minor, 32);
  EXPECT_EQ(r[0].profile, SDL_GL_CONTEXT_PROFILE_CORE);
  EXPECT_EQ(r[0].multisampleBuffers, 1);
  EXPECT_EQ(r[0].multisampleSamples, 4);
  EXPECT_EQ(r[1].major * 10 + r[1].minor, 32);
  // The second request differs from the first only in giving up multisampling, so only its sample
  // count is checked besides the version.
  EXPECT_EQ(r[1].multisampleSamples, 0);
  EXPECT_EQ(r[2].major * 10 + r[2].minor, 30);
  EXPECT_EQ(r[2].profile, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  EXPECT_EQ(r[2].multisampleBuffers, 0);
  // The compatibility request carries the GLSL version string the shaders are built with on that
  // context.
  EXPECT_STREQ(r[2].glslVersion, "#version 130");
}

// A notice is reported only when the current video driver is the offscreen one, compared without
// case. It is also only reported when the requested driver list does not name it as a whole
// comma-separated entry.
TEST(OffscreenNotice, OnlyAnOffscreenDriverThatWasNotAskedForIsReported) {
  struct Row {
    const char* current;
    const char* requested;
    bool reported;
    const char* why;
  };
  const Row rows[] = {
      {"offscreen", nullptr, true, "SDL fell back to it by itself"},
      {"offscreen", "", true, "an empty request asks for nothing"},
      {"OffScreen", nullptr, true, "SDL names drivers case-insensitively"},
      {"offscreen", "offscreen", false, "asked for"},
      {"offscreen", "OFFSCREEN", false, "asked for in capitals"},
      {"offscreen", "x11,offscreen", false, "asked for as the fallback of a list"},
      {"offscreen", "offscreen,x11", false, "first of a list"},
      {"offscreen", "x11,,offscreen", false, "an empty entry in the list"},
      {"offscreen", "x11", true, "a list without it"},
      {"offscreen", "offscreen2,offscree", true, "names that only start alike"},
      {"x11", nullptr, false, "a real display"},
      {"wayland", "offscreen", false, "another driver came up"},
      {nullptr, nullptr, false, "no driver at all"},
  };
  // Trace of "offscreen2,offscree": neither entry equals "offscreen" as a whole, so the driver
  // counts as unasked and is reported. A null current driver is never reported.
  for (const Row& r : rows)
    EXPECT_EQ(host::OffscreenDriverUnasked(r.current, r.requested), r.reported) << r.why;
}

// ---- Restart ----

// Exactly one "--preview", and a development run comes back in development mode.
TEST(Restart, ArgumentsGetExactlyOnePreviewAndKeepTheMode) {
  // One restart case: the arguments the program started with, whether it runs in development mode,
  // and the argument list the restart must use.
  struct Row {
    std::vector<std::string> args;
    bool development;
    std::vector<std::string> expected;
  };
  // Rules the rows fix. "--preview" is appended only when no argument, the first included, equals
  // it exactly; case matters, so "--Preview" does not count. In development mode "--development"
  // is added when no argument after the first equals it. It goes before an appended "--preview",
  // and otherwise at the end. Arguments with spaces and empty arguments pass through unchanged.
  const std::vector<Row> rows = {
      {{"./qor-desktop"}, false, {"./qor-desktop", "--preview"}},
      {{"./qor-desktop", "--muted"}, false, {"./qor-desktop", "--muted", "--preview"}},
      {{"./qor-desktop", "--preview", "--muted"}, false, {"./qor-desktop", "--preview", "--muted"}},
      {{"--preview"}, false, {"--preview"}},  // the first argument counts too
      {{"./qor-desktop", "--Preview"}, false, {"./qor-desktop", "--Preview", "--preview"}},
      {{"./qor-desktop", "a b", ""}, false, {"./qor-desktop", "a b", "", "--preview"}},
      {{"./qor-desktop", "--development"}, true, {"./qor-desktop", "--development", "--preview"}},
      {{"./qor-desktop"}, true, {"./qor-desktop", "--development", "--preview"}},  // chosen in the chooser
      {{"./qor-desktop", "--preview"}, true, {"./qor-desktop", "--preview", "--development"}},
      {{"--development"}, true, {"--development", "--development", "--preview"}},  // the program's name is no option
  };
  for (const Row& r : rows) {
    // A copy the test owns, so data() yields the mutable char* that an argv array holds.
    std::vector<std::string> storage = r.args;
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    // Null-terminated like the argv main receives. The count passed below excludes this entry.
    argv.push_back(nullptr);
    EXPECT_EQ(host::BuildRestartArguments(static_cast<int>(storage.size()), argv.data(), r.development), r.expected);
  }
}

// The window's place and size a restart hands to the new run: four integers, nothing else.
TEST(Restart, TheWindowHandedToTheNewRunReadsBackOnlyWhenWhole) {
  // One text to parse, whether it must be accepted, and the four values it must give when it is.
  struct Row {
    const char* text;
    bool read;
    host::WindowPlacement place;
  };
  // Accepted only as exactly four comma-separated decimal integers with no spaces, empty fields or
  // extra fields. Width and height run from 1 to 16384, and negative x and y are allowed.
  // Out-of-range, hexadecimal, overflowing and empty texts are all rejected.
  const std::vector<Row> rows = {
      {"60,40,1000,700", true, {60, 40, 1000, 700}},
      {"-1200,-5,800,600", true, {-1200, -5, 800, 600}},  // a screen left of the first
      {"0,0,1,1", true, {0, 0, 1, 1}},
      {"0,0,16384,16384", true, {0, 0, 16384, 16384}},
      {"0,0,16385,600", false, {}},
      {"0,0,0,600", false, {}},
      {"0,0,800,-600", false, {}},
      {"70000,0,800,600", false, {}},
      {"60,40,1000", false, {}},
      {"60,40,1000,700,1", false, {}},
      {"60,40,1000,700 ", false, {}},
      {" 60,40,1000,700", false, {}},
      {"60,,1000,700", false, {}},
      {"0x3c,40,1000,700", false, {}},
      {"99999999999999999999,40,1000,700", false, {}},
      {"", false, {}},
  };
  for (const Row& r : rows) {
    // Filled with 7s so that a read leaving a field untouched would show up. Rejected rows are not
    // checked further here.
    host::WindowPlacement place = {7, 7, 7, 7};
    EXPECT_EQ(host::ParseWindowPlacement(r.text, &place), r.read) << r.text;
    if (!r.read) continue;
    EXPECT_EQ(place.x, r.place.x) << r.text;
    EXPECT_EQ(place.y, r.place.y) << r.text;
    EXPECT_EQ(place.width, r.place.width) << r.text;
    EXPECT_EQ(place.height, r.place.height) << r.text;
    // Formatting the parsed values gives back the exact text, so the two functions are inverses
    // for every accepted row.
    EXPECT_EQ(host::FormatWindowPlacement(place), r.text);
  }
  // Taken once: the new run's own restarts and titles do not inherit it.
  setenv(host::kRestartWindowVariable, "60,40,1000,700", 1);
  host::WindowPlacement place = {};
  // A valid value is read into place.
  EXPECT_TRUE(host::TakeWindowFromRestart(&place));
  EXPECT_EQ(place.width, 1000);
  // The variable is removed after it is taken, so a later restart or a launched title started from
  // this run does not see it.
  EXPECT_EQ(std::getenv(host::kRestartWindowVariable), nullptr);
  setenv(host::kRestartWindowVariable, "junk", 1);
  // A bad value is rejected and also removed, as checked just below.
  EXPECT_FALSE(host::TakeWindowFromRestart(&place));
  EXPECT_EQ(place.width, 1000) << "left as it was";
  EXPECT_EQ(std::getenv(host::kRestartWindowVariable), nullptr);
}

// A handed window is kept on the screen and no larger than it: inside the display it overlaps
// most (the first when none), keeping its size and place where they fit and moving no further
// than it must.
TEST(Restart, TheHandedWindowIsKeptOnTheScreenAndNoLargerThanIt) {
  // A single 1280x720 display at the origin.
  const std::vector<SDL_Rect> one = {{0, 0, 1280, 720}};
  // A second display 1920x1080 to the right of the first, its top 200 pixels above the first
  // one's.
  const std::vector<SDL_Rect> two = {{0, 0, 1280, 720}, {1280, -200, 1920, 1080}};
  struct Row {
    host::WindowPlacement handed;
    const std::vector<SDL_Rect>* displays;
    host::WindowPlacement expected;
    const char* why;
  };
  // No displays known; the handed placement must come back as it was.
  const std::vector<SDL_Rect> none;
  // Traces: {60,40,1000,700} ends at 740 on a 720-high screen, so y drops by 20 to 20.
  // {700,300,800,600} sticks out 220 on the right and 180 at the bottom, giving 480,120.
  // {1100,100,800,600} overlaps the first display by 180 columns and the second by 620, so it
  // moves to x 1280. {-200,100,1400,500} is wider than 1280, so it is narrowed to 1280 at x 0.
  const std::vector<Row> rows = {
      {{60, 40, 1000, 640}, &one, {60, 40, 1000, 640}, "on the screen already"},
      {{60, 40, 1000, 700}, &one, {60, 20, 1000, 700}, "20 pixels below the screen: moved up by them"},
      {{5000, 5000, 800, 600}, &one, {480, 120, 800, 600}, "off the screen to the lower right: moved in, size kept"},
      {{-900, -700, 800, 600}, &one, {0, 0, 800, 600}, "off to the upper left"},
      {{0, 0, 16384, 16384}, &one, {0, 0, 1280, 720}, "larger than the screen: the screen's size"},
      {{700, 300, 800, 600}, &one, {480, 120, 800, 600}, "partly off: moved in by what sticks out"},
      {{-200, 100, 1400, 500}, &one, {0, 100, 1280, 500}, "wider only: narrowed, height and row kept"},
      {{1500, 0, 1000, 700}, &two, {1500, 0, 1000, 700}, "on the second display"},
      {{1100, 100, 800, 600}, &two, {1280, 100, 800, 600}, "mostly on the second display: moved onto it"},
      {{700, 100, 800, 600}, &two, {480, 100, 800, 600}, "mostly on the first: moved onto it"},
      {{9000, 9000, 800, 600}, &two, {480, 120, 800, 600}, "on no display: the first one"},
      {{1000, -500, 2500, 2000}, &two, {1280, -200, 1920, 1080}, "larger than both: the one it covers most"},
      {{5000, 5000, 800, 600}, &none, {5000, 5000, 800, 600}, "no display known: as handed"},
  };
  for (const Row& r : rows) {
    // Compared as formatted text so a mismatch prints all four numbers at once.
    const host::WindowPlacement got = host::KeepWindowOnScreen(r.handed, *r.displays);
    EXPECT_EQ(host::FormatWindowPlacement(got), host::FormatWindowPlacement(r.expected)) << r.why;
  }
}

// Resets the host globals that hotkeys and restarts read and write, both before and after each
// test, so no test sees another's flags.
class HostFlags : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    // Removes the exec hook a restart test installed; the spawn hook is cleared by the test that
    // sets it.
    host::SetExecForTest(nullptr);
    support::ResetEngine();
  }
  static void Reset() {
    // Every flag starts off except the menu bar, which starts shown; the mute notice timer starts
    // at zero.
    g_debugMode = g_wireframe = g_audioMuted = false;
    g_showMenuBar = true;
    g_muteOverlayTimer = 0.0f;
    g_desktopRestartRequested = g_desktopRestartMuted = false;
    g_xapEditorOpen = g_titleMakerOpen = g_hddBrowserOpen = g_inspectorOpen = false;
  }
};

TEST_F(HostFlags, RestartRunsTheArgumentsAndAFailedExecIsReportedAndTheFrameGoesOn) {
  // The host builds restart arguments from g_argc and g_argv, so they are pointed at local strings
  // here and cleared at the end of the test.
  std::string a0 = "./qor-desktop", a1 = "--muted";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  g_argc = 2;
  g_argv = argv;
  std::vector<std::vector<std::string>> runs;
  // The hook records each argument list and reports failure with an error text, so the test
  // process is never replaced and the frame goes on.
  host::SetExecForTest([&](const std::vector<std::string>& args, std::string* error) {
    runs.push_back(args);
    *error = "Permission denied";
    return false;
  });
  diag::Capture capture;
  // Without g_desktopRestartRequested the call does nothing.
  host::RestartIfRequested();
  EXPECT_TRUE(runs.empty());  // nothing asked

  g_desktopRestartRequested = true;
  // The mute state a restart should keep; it is cleared with the request below.
  g_desktopRestartMuted = true;
  host::RestartIfRequested();
  ASSERT_EQ(runs.size(), 1u);
  // "--preview" is appended as BuildRestartArguments does; "--muted" was already among the
  // arguments.
  EXPECT_EQ(runs[0], (std::vector<std::string>{"./qor-desktop", "--muted", "--preview"}));
  // Both flags are cleared even though the exec failed, so the next frame does not try again.
  EXPECT_FALSE(g_desktopRestartRequested);
  EXPECT_FALSE(g_desktopRestartMuted);
  // The failure is written with the hook's error text.
  EXPECT_EQ(capture.error(), "[Desktop] execv failed: Permission denied\n");
  // Not reset by the fixture, so restored here before argv's strings go out of scope.
  g_argc = 0;
  g_argv = nullptr;
}

TEST_F(HostFlags, ARunAfterALaunchedTitleThatCannotStartIsReportedNotEndedSilently) {
  std::string a0 = "./qor-desktop", a1 = "--preview";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  g_argc = 2;
  g_argv = argv;
  std::vector<std::vector<std::string>> runs;
  // Switches the spawn hook between success and failure between the two calls below.
  bool starts = true;
  // Always fills in an error text, but that text may appear in the log only when the hook reports
  // failure.
  host::SetSpawnForTest([&](const std::vector<std::string>& args, std::string* error) {
    runs.push_back(args);
    *error = "Resource temporarily unavailable";
    return starts;
  });
  diag::Capture capture;
  // A successful spawn returns true and writes nothing.
  EXPECT_TRUE(host::StartNewRunAfterTitle());
  EXPECT_EQ(capture.error(), "");
  starts = false;
  // A failed spawn returns false and the error text is reported with the "[launch]" prefix.
  EXPECT_FALSE(host::StartNewRunAfterTitle());
  EXPECT_EQ(capture.error(), "[launch] Restart failed: Resource temporarily unavailable\n");
  ASSERT_EQ(runs.size(), 2u);
  // The arguments already held "--preview" and the run is not in development mode, so they are
  // passed on unchanged.
  EXPECT_EQ(runs[0], (std::vector<std::string>{"./qor-desktop", "--preview"}));  // unchanged
  // The fixture's TearDown clears only the exec hook, so the spawn hook is removed here.
  host::SetSpawnForTest(nullptr);
  g_argc = 0;
  g_argv = nullptr;
}

// ---- Hotkeys ----

TEST_F(HostFlags, FunctionKeysToggleTheirFlagsOnEveryPress) {
  // F10 flips g_showMenuBar, here from its starting true to false and back.
  host::HandleHotkey(SDLK_F10, KMOD_NONE);
  EXPECT_FALSE(g_showMenuBar);
  host::HandleHotkey(SDLK_F10, KMOD_NONE);
  EXPECT_TRUE(g_showMenuBar);
  // F3 and F5 open the title maker and the HDD browser from their reset state.
  host::HandleHotkey(SDLK_F3, KMOD_NONE);
  host::HandleHotkey(SDLK_F5, KMOD_NONE);
  EXPECT_TRUE(g_titleMakerOpen);
  EXPECT_TRUE(g_hddBrowserOpen);
  // F2 opens the XAP editor the same way.
  host::HandleHotkey(SDLK_F2, KMOD_NONE);
  EXPECT_TRUE(g_xapEditorOpen);
}

TEST_F(HostFlags, F1OffClearsTheWireframeViewButOnLeavesItAlone) {
  g_wireframe = true;
  // F1 on enters debug mode and opens the inspector but keeps the wireframe flag as it was.
  host::HandleHotkey(SDLK_F1, KMOD_NONE);
  EXPECT_TRUE(g_debugMode);
  EXPECT_TRUE(g_inspectorOpen);
  EXPECT_TRUE(g_wireframe);
  // F1 off leaves debug mode and also turns the wireframe view off.
  host::HandleHotkey(SDLK_F1, KMOD_NONE);
  EXPECT_FALSE(g_debugMode);
  EXPECT_FALSE(g_inspectorOpen);
  EXPECT_FALSE(g_wireframe);
}

TEST_F(HostFlags, CtrlOrWindowsKeyWithMTogglesMuteAndTheNotice) {
  // Both Ctrl keys and both Windows keys count.
  for (Uint16 mod : {KMOD_LCTRL, KMOD_RCTRL, KMOD_LGUI, KMOD_RGUI}) {
    // Zeroed each round so the 3.0 checked below comes from this press.
    g_muteOverlayTimer = 0.0f;
    host::HandleHotkey(SDLK_m, mod);
    EXPECT_TRUE(g_audioMuted);
    // The value that MuteNoticeAlpha maps to full opacity for an unmuted run.
    EXPECT_FLOAT_EQ(g_muteOverlayTimer, 3.0f);
    host::HandleHotkey(SDLK_m, mod);  // a key repeat toggles again
    EXPECT_FALSE(g_audioMuted);
  }
  // M with Shift or Alt is not the mute hotkey, so the state stays unmuted.
  host::HandleHotkey(SDLK_m, KMOD_SHIFT);
  host::HandleHotkey(SDLK_m, KMOD_ALT);
  EXPECT_FALSE(g_audioMuted);
}

TEST_F(HostFlags, CtrlOOpensTheMediaBrowserAndCtrlQAsksTheLoopToQuitAsTheFileMenuSays) {
  // The SDL_QUIT that Ctrl+Q asks for goes through SDL's event queue, so the events subsystem must
  // be up.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  // Empties the queue so only events from this test are seen.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // Closes the media file picker so the test starts with it shut.
  ResetMenuBar();
  // HandleHotkey returns whether the host took the key; O alone is not its key.
  EXPECT_FALSE(host::HandleHotkey(SDLK_o, KMOD_NONE));
  EXPECT_FALSE(MediaFilePicker().IsOpened());
  // Ctrl+O is taken and opens the picker.
  EXPECT_TRUE(host::HandleHotkey(SDLK_o, KMOD_LCTRL));
  EXPECT_TRUE(MediaFilePicker().IsOpened());
  // The Windows key works as Ctrl does, and the key is taken even while the picker is already
  // open.
  EXPECT_TRUE(host::HandleHotkey(SDLK_o, KMOD_RGUI));
  ResetMenuBar();

  SDL_Event event;
  // Q with no modifier or with Alt queues no quit.
  host::HandleHotkey(SDLK_q, KMOD_NONE);
  host::HandleHotkey(SDLK_q, KMOD_ALT);
  EXPECT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 0);
  // Right Ctrl with Q pushes one SDL_QUIT onto the queue.
  host::HandleHotkey(SDLK_q, KMOD_RCTRL);
  ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 1);
  // HandleEvent returns false for SDL_QUIT, which tells the loop to stop.
  EXPECT_FALSE(host::HandleEvent(event));  // the loop ends on it
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// The start-up chooser's loop asks the table whether a key is Ctrl+Q.
TEST(Hotkeys, CtrlQIsTheQuitKeyWithEitherCtrlOrWindowsKey) {
  // One key and modifier set, and whether the kQuit entry of the hotkey table must match it.
  struct Row {
    SDL_Keycode key;
    Uint16 mod;
    bool quit;
  };
  // Either Ctrl or either Windows key with Q is quit, also with Shift added. Alt, Shift alone, no
  // modifier, or another letter are not.
  const std::vector<Row> rows = {
      {SDLK_q, KMOD_LCTRL, true},        {SDLK_q, KMOD_RCTRL, true},  {SDLK_q, KMOD_LGUI, true},
      {SDLK_q, KMOD_LCTRL | KMOD_SHIFT, true}, {SDLK_q, KMOD_NONE, false}, {SDLK_q, KMOD_ALT, false},
      {SDLK_q, KMOD_SHIFT, false},       {SDLK_w, KMOD_LCTRL, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(host::IsHotkeyOf(host::HostCommand::kQuit, r.key, r.mod), r.quit) << r.key << " " << r.mod;
  // The table keeps commands apart: Ctrl+Q is not the restart command's key.
  EXPECT_FALSE(host::IsHotkeyOf(host::HostCommand::kRestart, SDLK_q, KMOD_LCTRL));
}

TEST_F(HostFlags, CtrlRRequestsARestartRememberingTheMuteState) {
  g_audioMuted = true;
  // R alone requests nothing.
  host::HandleHotkey(SDLK_r, KMOD_NONE);
  EXPECT_FALSE(g_desktopRestartRequested);
  // Ctrl+R requests a restart and copies g_audioMuted into g_desktopRestartMuted, so the new run
  // can start muted.
  host::HandleHotkey(SDLK_r, KMOD_LCTRL);
  EXPECT_TRUE(g_desktopRestartRequested);
  EXPECT_TRUE(g_desktopRestartMuted);
}

// The same key press reloads the editor's scene; a restart would lose its unsaved text.
TEST_F(HostFlags, CtrlRDoesNotRestartWhileTheXapEditorHasAFileLoaded) {
  // A temporary content tree whose files the editor can load.
  support::ScopedContentTree tree;
  tree.Write("Q/Xips/scene.xap", "var x;\n");
  g_xapEditorOpen = true;
  // Loading gives the editor a buffer, the condition that blocks a restart.
  XapEditor_LoadFile(tree.Path("Q/Xips/scene.xap").c_str());
  ASSERT_TRUE(XapEditor_HasBuffer());
  diag::Capture capture;
  // With the editor open and a buffer loaded, Ctrl+R requests no restart and writes a note saying
  // the restart was skipped.
  host::HandleHotkey(SDLK_r, KMOD_LCTRL);
  EXPECT_FALSE(g_desktopRestartRequested);
  EXPECT_NE(capture.error().find("restart skipped"), std::string::npos);
  g_xapEditorOpen = false;  // with the editor closed Ctrl+R restarts again
  host::HandleHotkey(SDLK_r, KMOD_LCTRL);
  EXPECT_TRUE(g_desktopRestartRequested);
}

// A command acts once a press: a held key's repeats (the window system's, after its own delay)
// run only Ctrl+M again.
TEST_F(HostFlags, KeyRepeatsRunNoCommandButTheMuteToggle) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ResetMenuBar();
  // Builds a key-down event marked as a repeat and returns whether the loop should go on.
  const auto repeat = [](SDL_Keycode sym, Uint16 mod) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = 1;
    return host::HandleEvent(e);
  };
  // Every repeated function key keeps the loop running but toggles nothing.
  for (SDL_Keycode fKey : {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F5, SDLK_F10}) EXPECT_TRUE(repeat(fKey, KMOD_NONE));
  // Repeats of Ctrl+R, Ctrl+O and Ctrl+Q are ignored too.
  EXPECT_TRUE(repeat(SDLK_r, KMOD_LCTRL));
  EXPECT_TRUE(repeat(SDLK_o, KMOD_LCTRL));
  EXPECT_TRUE(repeat(SDLK_q, KMOD_LCTRL));
  // All flags are still at the fixture's reset values.
  EXPECT_FALSE(g_debugMode || g_xapEditorOpen || g_titleMakerOpen || g_hddBrowserOpen || g_desktopRestartRequested);
  // Still shown: a repeated F10 did not hide the menu bar.
  EXPECT_TRUE(g_showMenuBar);
  EXPECT_FALSE(MediaFilePicker().IsOpened());
  SDL_Event event;
  // The repeated Ctrl+Q pushed no quit event.
  EXPECT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 0);
  // Ctrl+M is the one command a repeat still runs.
  EXPECT_TRUE(repeat(SDLK_m, KMOD_LCTRL));
  EXPECT_TRUE(g_audioMuted);
  ResetMenuBar();
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(HostFlags, QuitAndCloseEndTheLoopOtherEventsDoNot) {
  // SDL_QUIT makes HandleEvent return false.
  SDL_Event e = {};
  e.type = SDL_QUIT;
  EXPECT_FALSE(host::HandleEvent(e));
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_F10;
  // A key press keeps the loop running and still runs its hotkey, here F10 hiding the menu bar.
  EXPECT_TRUE(host::HandleEvent(e));
  EXPECT_FALSE(g_showMenuBar);
}

// ---- Input for ImGui across frames ----

SDL_Event Key(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE, bool repeat = false) {
  // Builds a key event from a scancode with the given modifiers and repeat flag.
  SDL_Event e = {};
  e.type = type;
  e.key.keysym.scancode = code;
  // Letters type themselves; every other key here has a code of its own, as SDL gives them.
  e.key.keysym.sym = code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z ? static_cast<SDL_Keycode>('a' + (code - SDL_SCANCODE_A))
                                                                      : SDL_SCANCODE_TO_KEYCODE(code);
  // The modifier state the event carries, which ApplyKeyEventModifiers copies into ImGui.
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}
// A text-input event with empty text. The rows use only its place in the frame's sequence.
SDL_Event Text() {
  SDL_Event e = {};
  e.type = SDL_TEXTINPUT;
  return e;
}
// A left-button event at position 0,0 unless the caller sets one.
SDL_Event Button(Uint32 type) {
  SDL_Event e = {};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  return e;
}

// Traces: a tap's release is held back so ImGui sees the press in one frame and the release in a
// later one. Text after a key is admitted, but a key after text is held, since merging them would
// change their order. Once anything is held, everything after it in the frame is held too, which
// keeps the order. A repeat of a key already down is admitted.
TEST(ImGuiInputPacer, InputThatOneFrameWouldMergeOrReorderWaitsForTheNextFrame) {
  // One frame's events and, per event, whether Admit let it through.
  struct Row {
    const char* why;
    std::vector<SDL_Event> events;  // in one frame
    std::string admitted;           // '+' admitted, '-' held back
  };
  // A letter, a navigation key and a modifier, used across the rows.
  const SDL_Scancode a = SDL_SCANCODE_A, home = SDL_SCANCODE_HOME, ctrl = SDL_SCANCODE_LCTRL;
  const std::vector<Row> rows = {
      {"a quick tap", {Key(SDL_KEYDOWN, home), Key(SDL_KEYUP, home)}, "+-"},
      {"a quick Ctrl+A", {Key(SDL_KEYDOWN, a, KMOD_LCTRL), Key(SDL_KEYUP, a, KMOD_LCTRL)}, "+-"},
      {"typing several characters",
       {Key(SDL_KEYDOWN, a), Text(), Key(SDL_KEYUP, a), Key(SDL_KEYDOWN, a), Text(), Key(SDL_KEYUP, a)}, "++++++"},
      {"a key that acts after typed text", {Key(SDL_KEYDOWN, a), Text(), Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE)}, "++-"},
      {"a chord",
       {Key(SDL_KEYDOWN, ctrl), Key(SDL_KEYDOWN, home), Key(SDL_KEYUP, home), Key(SDL_KEYUP, ctrl)},
       "++--"},
      {"a modifier let go before the key it modifies",
       {Key(SDL_KEYDOWN, ctrl), Key(SDL_KEYDOWN, home), Key(SDL_KEYUP, ctrl), Key(SDL_KEYUP, home)},
       "++--"},
      {"a modifier pressed after a key", {Key(SDL_KEYDOWN, home), Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT)}, "+-"},
      {"key repeats change nothing", {Key(SDL_KEYDOWN, home), Key(SDL_KEYDOWN, home, KMOD_NONE, true)}, "++"},
      {"a key after typed text", {Text(), Key(SDL_KEYDOWN, SDL_SCANCODE_LEFT)}, "+-"},
      {"text after a key", {Key(SDL_KEYDOWN, a), Text()}, "++"},
      {"a click after a key", {Key(SDL_KEYDOWN, a), Button(SDL_MOUSEBUTTONDOWN)}, "+-"},
      {"a key after a click", {Button(SDL_MOUSEBUTTONDOWN), Key(SDL_KEYDOWN, a)}, "+-"},
      {"a quick click", {Button(SDL_MOUSEBUTTONDOWN), Button(SDL_MOUSEBUTTONUP), Button(SDL_MOUSEBUTTONDOWN)}, "+--"},
      {"everything after a held event, in order",
       {Key(SDL_KEYDOWN, home), Key(SDL_KEYUP, home), Key(SDL_KEYDOWN, SDL_SCANCODE_B), Text(),
        Key(SDL_KEYDOWN, home, KMOD_NONE, true)},
       "+----"},
  };
  // One pacer for all rows. BeginFrame starts each row as a new frame, so a row's outcome can
  // depend on keys held down in earlier rows.
  host::ImGuiInputPacer pacer;
  for (const Row& r : rows) {
    pacer.BeginFrame();
    std::string admitted;
    // Builds a string of '+' and '-' in event order to compare with the row.
    for (const SDL_Event& e : r.events) admitted += pacer.Admit(e) ? '+' : '-';
    EXPECT_EQ(admitted, r.admitted) << r.why;
  }
  // The next frame starts afresh: the held release goes through.
  pacer.BeginFrame();
  // The release held back in the last row is admitted when offered in a new frame.
  EXPECT_TRUE(pacer.Admit(Key(SDL_KEYUP, home)));
}

// A key let go is not held down for ImGui a frame longer: its release goes through whatever the
// frame holds back, unless the key went down in this very frame (a tap within a frame is still a
// press and a release) or is a modifier (which changes what the events before it mean).
TEST(ImGuiInputPacer, AReleaseOfAKeyDownSinceAnEarlierFrameIsNeverHeldBack) {
  // Keys pressed in the first row and released in later rows.
  const SDL_Scancode home = SDL_SCANCODE_HOME, bs = SDL_SCANCODE_BACKSPACE, a = SDL_SCANCODE_A;
  const SDL_Scancode ctrl = SDL_SCANCODE_LCTRL;
  struct Row {
    const char* why;
    std::vector<SDL_Event> events;  // one frame, after the frames of the rows before it
    std::string admitted;
  };
  // Trace: frame 1 presses Ctrl, Home, Backspace and A. Frame 2 releases Backspace after text, and
  // it passes. Frame 4 releases Ctrl after text, and it waits as a modifier. Frame 5 taps Home,
  // holding its release and the text after it, yet A's release passes. Frame 6 presses Backspace
  // again, so its release in that frame is held.
  const std::vector<Row> rows = {
      {"keys go down", {Key(SDL_KEYDOWN, ctrl), Key(SDL_KEYDOWN, home), Key(SDL_KEYDOWN, bs), Key(SDL_KEYDOWN, a)},
       "++++"},
      {"after typed text", {Text(), Key(SDL_KEYUP, bs)}, "++"},
      {"after a click", {Button(SDL_MOUSEBUTTONDOWN), Key(SDL_KEYUP, home)}, "++"},
      {"a modifier waits its turn", {Text(), Key(SDL_KEYUP, ctrl)}, "+-"},
      {"behind held events", {Key(SDL_KEYDOWN, home), Key(SDL_KEYUP, home), Text(), Key(SDL_KEYUP, a)}, "+--+"},
      {"pressed in this frame", {Key(SDL_KEYDOWN, bs), Text(), Key(SDL_KEYUP, bs)}, "++-"},
  };
  // The pacer must persist across rows, since it remembers which keys went down in earlier frames.
  host::ImGuiInputPacer pacer;
  for (const Row& r : rows) {
    pacer.BeginFrame();
    std::string admitted;
    for (const SDL_Event& e : r.events) admitted += pacer.Admit(e) ? '+' : '-';
    EXPECT_EQ(admitted, r.admitted) << r.why;
  }
}

// ImGui repeats a held key once io.KeyRepeatDelay has passed, counting by each new frame's
// io.DeltaTime; the keys are as they were when the frame's input was taken. The pacer makes the
// step the time between the frames' input, so a key repeats only after it was seen down at two
// inputs further apart than the delay, whatever each frame did after its input; the back end's
// step, from new frame to new frame, counted a slow frame's work as time the key was held.
TEST(ImGuiInputPacer, AKeyRepeatsOnlyOnceHeldLongerThanTheRepeatDelay) {
  // A fresh ImGui context for this test, destroyed at the end.
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // NewFrame needs a display size and a built font atlas, so both are set up before the first
  // frame.
  io.DisplaySize = ImVec2(640, 480);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  // Used as an index into io.KeysDown and as the key checked by IsKeyPressed.
  const int key = SDL_SCANCODE_BACKSPACE;
  // ImGui's own repeat delay. The rows are built around it rather than a fixed number.
  const double delay = io.KeyRepeatDelay;
  // One simulated frame: when its input was taken, when its ImGui frame began, and whether the key
  // was down.
  struct Frame {
    double input;     // when its input was taken
    double newFrame;  // when its ImGui frame began, after the frame's work
    bool down;        // the key at its input
  };
  struct Row {
    const char* why;
    std::vector<Frame> frames;
    int presses;
  };
  // Frames every 0.1 s, each beginning 0.01 s after its input, held throughout.
  std::vector<Frame> everyTenth;  // held for delay + 0.3 s, frames 0.1 s apart
  // The first press counts once; the loop adds the repeats.
  int heldPresses = 1;
  // Runs to delay + 0.3 s. Each frame whose input lies past the delay adds one repeat.
  for (int i = 0; i * 0.1 <= delay + 0.3; ++i) {
    everyTenth.push_back({i * 0.1, i * 0.1 + 0.01, true});
    if (i * 0.1 > delay) ++heldPresses;  // the frame rate is below the repeat rate: one a frame
  }
  // First row: inputs at 0.0 and 0.05 s, so the pacer's step is 0.05 s and the key was held for
  // less than the delay, giving one press. The 0.44 s gap between the two new frames is not
  // counted. Second row: four inputs 0.04 s apart span 0.12 s, again one press. Third row: one
  // step longer than the delay, giving the press and one repeat.
  const std::vector<Row> rows = {
      {"a tap of 0.15 s seen at two inputs, the second frame slow after its input",
       {{0.0, 0.01, true}, {0.05, 0.45, true}, {0.5, 0.55, false}}, 1},
      {"a tap seen at four inputs, every frame slow after its input",
       {{0.0, 0.3, true}, {0.04, 0.6, true}, {0.08, 0.9, true}, {0.12, 1.2, true}, {1.3, 1.5, false}}, 1},
      {"held through a long frame", {{0.0, 0.01, true}, {delay + 0.1, delay + 0.11, true}}, 2},
      {"held over frames 0.1 s apart", everyTenth, heldPresses},
  };
  for (const Row& r : rows) {
    // A fresh pacer per row so no input time carries over; the ImGui context is shared.
    host::ImGuiInputPacer pacer;
    int presses = 0;
    double lastNewFrame = -1.0;
    for (const Frame& f : r.frames) {
      // The key's state at this frame's input.
      io.KeysDown[key] = f.down;
      // Input times are offset by 100 s. Only the differences between them matter.
      pacer.NoteInputTaken(100.0 + f.input);
      // The back end's step, as ImGui_ImplSDL2_NewFrame measures it.
      io.DeltaTime = lastNewFrame < 0.0 ? 1.0f / 60.0f : static_cast<float>(f.newFrame - lastNewFrame);
      lastNewFrame = f.newFrame;
      // Runs after the back end's DeltaTime is set and before NewFrame, which reads it.
      pacer.ApplyToFrame();
      ImGui::NewFrame();
      // With repeat on, IsKeyPressed counts both the first press and each repeat.
      if (ImGui::IsKeyPressed(key, true)) ++presses;
      ImGui::EndFrame();
    }
    // Releases the key and runs one more frame, so the next row starts with the key up and its
    // held time reset.
    io.KeysDown[key] = false;
    ImGui::NewFrame();
    ImGui::EndFrame();
    EXPECT_EQ(presses, r.presses) << r.why;
  }
  ImGui::DestroyContext(context);
}

// ImGui's Ctrl, Shift and Alt flags are taken from each key event's modifiers, left and right
// alike.
TEST(ImGuiInputPacer, ModifiersFollowEachKeyEvent) {
  ImGuiContext* context = ImGui::CreateContext();
  // Left Ctrl plus right Shift set KeyCtrl and KeyShift and leave KeyAlt off.
  host::ApplyKeyEventModifiers(Key(SDL_KEYDOWN, SDL_SCANCODE_HOME, KMOD_LCTRL | KMOD_RSHIFT));
  EXPECT_TRUE(ImGui::GetIO().KeyCtrl);
  EXPECT_TRUE(ImGui::GetIO().KeyShift);
  EXPECT_FALSE(ImGui::GetIO().KeyAlt);
  // Releasing Ctrl carries a modifier set without Ctrl, which clears KeyCtrl.
  host::ApplyKeyEventModifiers(Key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_RSHIFT));
  EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
  ImGui::DestroyContext(context);
}

// Where ImGui sees the mouse after the back end's new frame put it at the pointer's global
// position (which an X server reports anew only after a physical device moved): where this
// frame's button event happened, else where the window's last motion was, else left alone.
TEST(ImGuiInputPacer, TheMouseIsWhereTheWindowLastSawIt) {
  ImGuiContext* context = ImGui::CreateContext();
  // The position the back end is taken to have set; rows expecting it mean the pacer left MousePos
  // alone.
  const ImVec2 backEnd(-5.0f, -5.0f);
  const auto motion = [](int x, int y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
  };
  // A press at 30,40, the place the rows expect it to win over later motion.
  SDL_Event click = Button(SDL_MOUSEBUTTONDOWN);
  click.button.x = 30;
  click.button.y = 40;
  // The pointer leaving the window, after which ImGui keeps the back end's position.
  SDL_Event leave = {};
  leave.type = SDL_WINDOWEVENT;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;
  struct Row {
    const char* why;
    std::vector<SDL_Event> events;  // in one frame
    ImVec2 expected;
  };
  const std::vector<Row> rows = {
      {"no mouse event yet", {}, backEnd},
      {"a motion", {motion(100, 200)}, ImVec2(100, 200)},
      {"a later frame without events keeps it", {}, ImVec2(100, 200)},
      {"the last motion of a frame", {motion(1, 2), motion(300, 10)}, ImVec2(300, 10)},
      {"a click where it was made, also when the mouse moved on", {click, motion(90, 90)}, ImVec2(30, 40)},
      {"gone from the window", {motion(5, 5), leave}, backEnd},
      {"back over it", {motion(7, 8)}, ImVec2(7, 8)},
  };
  // One pacer for all rows: a later frame without events must keep the last motion seen.
  host::ImGuiInputPacer pacer;
  for (const Row& r : rows) {
    pacer.BeginFrame();
    for (const SDL_Event& e : r.events) pacer.Admit(e);
    // Set as the back end would each frame, before the pacer has its say.
    ImGui::GetIO().MousePos = backEnd;
    // Replaces MousePos with the frame's click position, else the last motion, unless the pointer
    // has left the window.
    pacer.ApplyToFrame();
    EXPECT_EQ(ImGui::GetIO().MousePos.x, r.expected.x) << r.why;
    EXPECT_EQ(ImGui::GetIO().MousePos.y, r.expected.y) << r.why;
  }
  ImGui::DestroyContext(context);
}

TEST(ToolWindowFonts, TheEmDashOfAToolTextHasAGlyphBesideImGuisOwnFont) {
  // Each case: the file to take further characters from, whether the em dash then has a glyph.
  const struct {
    const char* mergeFontPath;
    bool emDash;
  } cases[] = {{host::kToolFontMergePath, true}, {"/nonexistent/font.ttf", false}, {"/tmp", false}, {nullptr, false}};
  for (const auto& c : cases) {
    ImGuiContext* context = ImGui::CreateContext();
    // Adds ImGui's default font and merges extra glyphs from the given file into it.
    host::AddToolWindowFonts(c.mergeFontPath);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Glyphs are looked up only after the atlas is built, which this call does.
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    // Merging adds glyphs to the default font rather than a second font.
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1) << "one font, the default with merged glyphs";
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
    // The Latin-1 e-acute comes from ImGui's own font whatever the merge file.
    EXPECT_NE(font->FindGlyphNoFallback(0xE9), nullptr) << "Latin-1 stays ImGui's own";
    // 0x2014 is the em dash; it has a glyph only when the merge file was read.
    EXPECT_EQ(font->FindGlyphNoFallback(0x2014) != nullptr, c.emDash) << (c.mergeFontPath ? c.mergeFontPath : "(none)");
    ImGui::DestroyContext(context);
  }
}

// ---- Inspector keys and picking ----

// A device with three records: a large one, a smaller one drawn later over it, and one too
// narrow to pick drawn last.
class Picking : public HostFlags {
 protected:
  // Builds a device with three draw records and makes it the host's device, so hotkeys and clicks
  // act on it.
  void SetUp() override {
    HostFlags::SetUp();
    m_dev = new IDirect3DDevice8();
    // Record a covers 0..100 in both axes; record b, drawn after it, covers 10..50.
    Record(0, 0, 0, 100, 100, &m_a);
    Record(1, 10, 10, 50, 50, &m_b);
    Record(2, 20, 10, 23, 90, &m_c);  // 3 pixels wide
    // Only the first three slots count as drawn.
    m_dev->m_drawRecordCount = 3;
    // The host's handlers reach the device through this global.
    g_pD3DDev = m_dev;
    g_scrollToSelected = false;
  }
  void TearDown() override {
    // Cleared before the device is released, so no handler can reach it afterwards.
    g_pD3DDev = nullptr;
    // The device was made with new and is released through Release.
    m_dev->Release();
    g_scrollToSelected = false;
    HostFlags::TearDown();
  }
  // Fills draw record slot i with its screen bounds and the node that picking it selects.
  void Record(int i, float x0, float y0, float x1, float y1, void* node) {
    IDirect3DDevice8::DrawRecord& r = m_dev->m_drawRecords[i];
    r.screenMinX = x0;
    r.screenMinY = y0;
    r.screenMaxX = x1;
    r.screenMaxY = y1;
    r.sceneNode = node;
  }
  static SDL_Event Click(int x, int y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.windowID = 0;  // no main window in this test
    e.button.x = x;
    e.button.y = y;
    return e;
  }

  // Created in SetUp and released in TearDown.
  IDirect3DDevice8* m_dev = nullptr;
  // Only their addresses matter; they identify the three scene nodes.
  int m_a = 0, m_b = 0, m_c = 0;
};

// Among the records containing the point and wide enough, the last drawn wins and its node is
// selected.
TEST_F(Picking, TheLastRecordDrawnAtTheSpotWinsAndTinyRecordsAreNeverPicked) {
  struct Row {
    int x, y;
    void* node;
  };
  // Trace (21,30): inside a, b and c, but c is 3 pixels wide and is skipped, so b, drawn after a,
  // wins. (21,80): below b's bottom of 50, and c is skipped, so a wins. (50,50): on b's corner, so
  // bounds count as inside.
  const Row rows[] = {
      {21, 30, &m_b},  // under b and the too-narrow c
      {50, 50, &m_b},  // bounds included
      {5, 5, &m_a},
      {21, 80, &m_a},  // only c (too narrow) and a
  };
  for (const Row& r : rows) {
    m_dev->m_inspectorSelectedNode = nullptr;
    g_scrollToSelected = false;
    // A hit returns true and asks the inspector to scroll to the selection.
    EXPECT_TRUE(host::PickDrawRecord(m_dev, r.x, r.y));
    EXPECT_EQ(m_dev->m_inspectorSelectedNode, r.node) << r.x << "," << r.y;
    EXPECT_TRUE(g_scrollToSelected);
  }
  m_dev->m_inspectorSelectedNode = &m_a;
  g_scrollToSelected = false;
  // A miss returns false and leaves both the selection and the scroll flag as they were.
  EXPECT_FALSE(host::PickDrawRecord(m_dev, 150, 150));
  EXPECT_EQ(m_dev->m_inspectorSelectedNode, &m_a);
  EXPECT_FALSE(g_scrollToSelected);
}

TEST_F(Picking, ClicksPickOnlyInDebugModeAndEscapeDeselects) {
  // Outside debug mode a click selects nothing.
  host::HandleEvent(Click(5, 5));
  EXPECT_EQ(m_dev->m_inspectorSelectedNode, nullptr);
  // F1 turns debug mode on and with it the device's inspector.
  host::HandleHotkey(SDLK_F1, KMOD_NONE);
  EXPECT_TRUE(m_dev->m_inspectorEnabled);
  // Now the same click picks record a.
  host::HandleEvent(Click(5, 5));
  EXPECT_EQ(m_dev->m_inspectorSelectedNode, &m_a);

  SDL_Event move = {};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 33;
  move.motion.y = 44;
  // Mouse motion is passed on to the device's pointer coordinates.
  host::HandleEvent(move);
  EXPECT_EQ(m_dev->m_mouseX, 33);
  EXPECT_EQ(m_dev->m_mouseY, 44);

  // Escape clears the selection and reports the key as the host's.
  EXPECT_TRUE(host::HandleHotkey(SDLK_ESCAPE, KMOD_NONE));
  EXPECT_EQ(m_dev->m_inspectorSelectedNode, nullptr);
  EXPECT_FALSE(host::HandleHotkey(SDLK_ESCAPE, KMOD_NONE)) << "nothing left to deselect: the key is not the host's";

  // F1 off: the device's inspector goes off and forgets the selection and the hover.
  host::HandleEvent(Click(5, 5));
  // A hover id that F1 off must reset to -1.
  m_dev->m_inspectorHitID = 7;
  host::HandleHotkey(SDLK_F1, KMOD_NONE);
  EXPECT_FALSE(m_dev->m_inspectorEnabled);
  EXPECT_EQ(m_dev->m_inspectorSelectedNode, nullptr);
  EXPECT_EQ(m_dev->m_inspectorHitID, -1);
  // Outside debug mode Escape does nothing here.
  host::HandleHotkey(SDLK_ESCAPE, KMOD_NONE);  // nothing to do outside debug mode
}

// ---- Mute notice ----

TEST(MuteNotice, OpacityFollowsTheTimerAndTheMuteState) {
  // One timer value, mute state and expected opacity.
  struct Row {
    float timer;
    bool muted;
    float alpha;
  };
  // Unmuted rows follow the timer up to full opacity: 3.0 and 1.0 give 1, 0.5 gives 0.5, and zero
  // or below gives 0. The muted rows never go below half opacity, so the notice stays visible
  // while sound is off.
  const Row rows[] = {
      {0.0f, false, 0.0f},  // not shown
      {-0.01f, false, 0.0f}, {3.0f, false, 1.0f}, {0.5f, false, 0.5f}, {1.0f, false, 1.0f},
      {5.0f, true, 0.5f},   {1.0f, true, 0.5f},  {0.5f, true, 1.0f}, {0.0f, true, 0.5f},
  };
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(host::MuteNoticeAlpha(r.timer, r.muted), r.alpha) << r.timer << " " << r.muted;
  }
}

// ---- Pacing ----

TEST(FramePacing, WithoutVsyncFramesAreSpacedASixtiethApart) {
  // Without vsync the pacer paces from the start.
  host::FramePacer pacer(false);
  EXPECT_TRUE(pacer.pacing());
  // A start time well above zero; only differences matter.
  double now = 100.0;
  // Instant frames: each sleep brings the next swap to the following sixtieth.
  for (int i = 0; i < 5; ++i) {
    // AfterSwap returns the seconds to sleep before the next frame.
    const double wait = pacer.AfterSwap(now);
    EXPECT_NEAR(wait, 1.0 / 60.0, 1e-9);
    // Sleeping exactly the returned time puts the next swap on the next sixtieth.
    now += wait;
  }
  // A frame that took 10 ms waits only the rest; a slow frame does not wait or catch up.
  now += 0.010;
  EXPECT_NEAR(pacer.AfterSwap(now), 1.0 / 60.0 - 0.010, 1e-9);
  // The 10 ms frame's wait is slept, then a frame 100 ms late arrives.
  now += 1.0 / 60.0 - 0.010 + 0.100;
  // A late frame waits nothing.
  EXPECT_EQ(pacer.AfterSwap(now), 0.0);
  // The schedule restarts from the late swap, so the next frame waits a full sixtieth instead of
  // rushing to catch up.
  EXPECT_NEAR(pacer.AfterSwap(now), 1.0 / 60.0, 1e-9);
}

TEST(FramePacing, AcceptedVsyncThatDoesNotWaitIsDetected) {
  // Vsync was accepted, but swaps return after 1 ms, so the swap is not waiting for the display.
  host::FramePacer ignored(true);
  double now = 0.0;
  for (int i = 0; i < host::FramePacer::kProbeFrames; ++i) {
    // During the probe the pacer trusts vsync and does not wait.
    EXPECT_EQ(ignored.AfterSwap(now), 0.0);
    now += 0.001;  // 1000 frames a second
  }
  // After kProbeFrames fast swaps the pacer starts waiting itself.
  EXPECT_GT(ignored.AfterSwap(now), 0.0);
  EXPECT_TRUE(ignored.pacing());

  host::FramePacer working(true);
  now = 0.0;
  // Swaps a sixtieth apart over three probe lengths never switch pacing on.
  for (int i = 0; i < 3 * host::FramePacer::kProbeFrames; ++i) {
    EXPECT_EQ(working.AfterSwap(now), 0.0);
    now += 1.0 / 60.0;
  }
  EXPECT_FALSE(working.pacing());
}

// ---- The idle rate of a window nobody sees ----

TEST(IdleDrawRate, AWindowIsUnseenWhenHiddenMinimisedOffscreenOrSaidToBeHeadless) {
  // One driver name, window flags and headless variable, and whether the window counts as unseen.
  struct Row {
    const char* driver;
    Uint32 flags;
    const char* headless;  // QOR_HEADLESS
    bool unseen;
    const char* why;
  };
  // Unseen when hidden or minimised, when the driver is offscreen or dummy in any case, or when
  // the headless variable is set to anything except "0" or empty. A null driver with no flags
  // counts as seen.
  const Row rows[] = {
      {"x11", SDL_WINDOW_SHOWN, nullptr, false, "a window on a display"},
      {"x11", SDL_WINDOW_SHOWN | SDL_WINDOW_HIDDEN, nullptr, true, "hidden (while a title runs)"},
      {"x11", SDL_WINDOW_SHOWN | SDL_WINDOW_MINIMIZED, nullptr, true, "minimised"},
      {"offscreen", SDL_WINDOW_SHOWN, nullptr, true, "SDL's offscreen driver shows nothing"},
      {"Dummy", SDL_WINDOW_SHOWN, nullptr, true, "nor does its dummy driver, however written"},
      {"x11", SDL_WINDOW_SHOWN, "1", true, "run.sh's own virtual display"},
      {"x11", SDL_WINDOW_SHOWN, "yes", true, "any other value says so too"},
      {"x11", SDL_WINDOW_SHOWN, "0", false, "0 says the opposite"},
      {"x11", SDL_WINDOW_SHOWN, "", false, "set but empty"},
      {"wayland", SDL_WINDOW_SHOWN, nullptr, false, "a Wayland display"},
      {nullptr, 0, nullptr, false, "no driver named"},
  };
  for (const Row& r : rows) EXPECT_EQ(host::WindowUnseen(r.driver, r.flags, r.headless), r.unseen) << r.why;
}

TEST(IdleDrawRate, AnUnseenWindowSlowsDownOnlyAfterAQuietSecondAndSpeedsUpOnInput) {
  using host::IdleDrawRate;
  // How long the window must be unseen and quiet before the low rate starts.
  const double quiet = IdleDrawRate::kQuietSeconds;
  // The wait between frames at the low rate.
  const double idle = IdleDrawRate::kIdleFrameSeconds;
  ASSERT_GT(quiet, 0.0);
  ASSERT_GT(idle, 2.0 / 60.0) << "a few frames a second, not sixty";
  // One frame after another, each at `at` seconds, with what the loop knew of it.
  struct Step {
    double at;
    bool unseen;
    bool busy;
    double wait;
    const char* why;
  };
  // Trace: from 10.0 the window is unseen and quiet, so frames wait 0 until a full quiet span has
  // passed, then wait the idle time. Input at 20.0 brings the full rate back for another quiet
  // span. Being seen at 21.0 + quiet resets the span, so going unseen 0.1 s later starts the count
  // again.
  const Step steps[] = {
      {10.0, true, false, 0.0, "the first frame goes at full rate"},
      {10.0 + quiet / 2, true, false, 0.0, "quiet, but not for long enough yet"},
      {10.0 + quiet, true, false, idle, "quiet for the whole time: the low rate"},
      {10.0 + quiet + idle, true, false, idle, "stays low while nothing happens"},
      {20.0, true, true, 0.0, "input: full rate at once"},
      {20.0 + quiet / 2, true, false, 0.0, "and for a quiet second after it"},
      {20.0 + quiet, true, false, idle, "then low again"},
      {21.0 + quiet, false, false, 0.0, "seen again (the window restored): full rate"},
      {21.0 + quiet + 0.1, true, false, 0.0, "unseen again: the quiet second starts anew"},
      {21.0 + 2 * quiet + 0.1, true, false, idle, "low again"},
  };
  // One tracker across all steps, since each step depends on the times of the ones before it.
  IdleDrawRate rate;
  for (const Step& s : steps) EXPECT_DOUBLE_EQ(rate.AfterFrame(s.at, s.unseen, s.busy), s.wait) << s.why;

  IdleDrawRate seen;
  // Ten seconds of quiet, seen frames every half second all wait 0.
  for (double t = 0.0; t < 10.0; t += 0.5) EXPECT_EQ(seen.AfterFrame(t, false, false), 0.0) << "a seen window never slows down";
}

}  // namespace
