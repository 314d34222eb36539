// The Joystick node driven through its real input paths: a virtual SDL game controller for the
// buttons, triggers and sticks, a key-state source standing in for SDL's keyboard state (pushed
// key events never change it) with the key events handed to the main loop's event handling, a
// real ImGui context for the text-field and popup cases, and the engine clock set frame by
// frame. Every event the node sends is logged by a handler of the same name.
#include "host/joystick.h"

#include "app/main_loop.h"
#include "base/debug.h"
#include "host/host_state.h"
#include "host/settings_nodes.h"
#include "render/corvane.h"
#include "render/device.h"
#include "script/group.h"
#include "script/runner.h"
#include "support/imgui_driver.h"
#include "support/script_run.h"
#include "tools/ui_probe.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Every event a Joystick node sends.
const char* const kEvents[] = {
    "OnADown", "OnAUp", "OnBDown", "OnBUp", "OnXDown", "OnXUp", "OnYDown", "OnYUp", "OnBlackDown", "OnBlackUp",
    "OnWhiteDown", "OnWhiteUp", "OnLeftDown", "OnLeftUp", "OnRightDown", "OnRightUp", "OnPressUp", "OnReleaseUp",
    "OnPressDown", "OnReleaseDown", "OnPressLeft", "OnReleaseLeft", "OnPressRight", "OnReleaseRight",
    "OnLeftThumbDown", "OnLeftThumbUp", "OnRightThumbDown", "OnRightThumbUp", "OnMoveUp", "OnMoveDown",
    "OnMoveLeft", "OnMoveRight", "OnMoveCenter", "OnReset", "OnKeyVerificationEnter", "OnKeyVerificationExit",
    "OnKeyVerified", "OnReverse", "OnForward", "OnInfo", "OnPlay", "OnPause", "On0", "On1", "On2", "On3", "On4",
    "On5", "On6", "On7", "On8", "On9"};

std::string LoggingHandlers(const std::string& prefix = "") {
  std::string text;
  for (const char* e : kEvents) text += std::string("  function ") + e + "() { log(\"> " + prefix + e + "\"); }\n";
  return text;
}

// The keyboard the node reads.
std::array<Uint8, SDL_NUM_SCANCODES> g_keys;
bool g_focus = true;
const Uint8* TestKeyState(int* pnKeys) {
  *pnKeys = SDL_NUM_SCANCODES;
  return g_keys.data();
}
bool TestFocus() { return g_focus; }
SDL_Keymod g_mod = KMOD_NONE;
SDL_Keymod TestModState() { return g_mod; }
const JoyKeyboardSource kTestKeyboard = {&TestKeyState, &TestFocus, &TestModState};

// A game controller as SDL's virtual joystick driver makes it: buttons and axes in SDL's
// game-controller order.
class VirtualPad {
 public:
  VirtualPad() {
    const int index =
        SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    m_joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    m_controller = index >= 0 ? SDL_GameControllerOpen(index) : nullptr;  // to read values back
  }
  ~VirtualPad() { Detach(); }
  bool ok() const { return m_joystick && m_controller; }
  void Button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(m_joystick, b, down ? 1 : 0);
    SDL_GameControllerUpdate();
  }
  void Axis(SDL_GameControllerAxis a, Sint16 value) {
    SDL_JoystickSetVirtualAxis(m_joystick, a, value);
    SDL_GameControllerUpdate();
  }
  // A trigger's raw value spans the whole axis range; the controller reads it as 0..32767.
  Sint16 TriggerValue(SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(m_controller, a); }
  void Detach() {
    if (!m_joystick) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(m_joystick);
    SDL_GameControllerClose(m_controller);
    SDL_JoystickClose(m_joystick);
    m_joystick = nullptr;
    m_controller = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    SDL_GameControllerUpdate();
  }

 private:
  SDL_Joystick* m_joystick = nullptr;
  SDL_GameController* m_controller = nullptr;
};

class Joystick : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    g_keys.fill(0);
    g_focus = true;
    g_mod = KMOD_NONE;
    SetJoyKeyboardSource(&kTestKeyboard);
    g_bInputEnable = true;
  }
  void TearDown() override {
    m_run.reset();
    EXPECT_EQ(CJoystick::c_pBoundJoystick, nullptr) << "a destroyed joystick stays bound";
    BindJoystick(nullptr);
    CJoystick::CloseDevice();
    m_pads.clear();
    SetJoyKeyboardSource(nullptr);
    g_bInputEnable = true;
    SDL_Quit();
  }

  // The class body: a Joystick "Pad" (with `properties`) logging every event, then `extra`.
  void Make(const std::string& properties = "", const std::string& extra = "") {
    m_run.reset(new ScriptRun("DEF Pad Joystick {\n" + properties + "\n" + LoggingHandlers() + "}\n" + extra));
    ASSERT_TRUE(m_run->ok()) << m_run->Output();
    pad = dynamic_cast<CJoystick*>(Child(0));
    ASSERT_NE(pad, nullptr);
    m_now = 0;
  }
  CObject* Child(int i) { return static_cast<CGroup*>(m_run->root())->m_children.GetNode(i); }
  VirtualPad& Plug() {
    m_pads.emplace_back(new VirtualPad);
    EXPECT_TRUE(m_pads.back()->ok()) << SDL_GetError();
    return *m_pads.back();
  }

  // One frame at the clock `now`; the events it sent.
  Events FrameAt(double now) {
    m_now = now;
    m_run->Clear();
    m_run->Frame(now);
    return m_run->Logs();
  }
  // One frame at the bound node's next poll.
  Events Poll() {
    const CJoystick* bound = CJoystick::c_pBoundJoystick ? CJoystick::c_pBoundJoystick : pad;
    return FrameAt(std::max(m_now + 1e-6, static_cast<double>(bound->m_timeNextUpdate)));
  }
  Events Key(SDL_Scancode key, bool down) {
    g_keys[key] = down ? 1 : 0;
    return Poll();
  }
  // A key going down or up as the program meets it: SDL's key state and modifiers change, then
  // the main loop handles the key's event.
  void Press(SDL_Scancode key, SDL_Keycode sym, SDL_Keymod mod = KMOD_NONE) {
    g_keys[key] = 1;
    host::HandleEvent(KeyEvent(SDL_KEYDOWN, key, sym, mod));
  }
  void Lift(SDL_Scancode key, SDL_Keycode sym) {
    g_keys[key] = 0;
    host::HandleEvent(KeyEvent(SDL_KEYUP, key, sym, g_mod));
  }
  static SDL_Event KeyEvent(Uint32 type, SDL_Scancode key, SDL_Keycode sym, SDL_Keymod mod) {
    SDL_Event e = {};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = static_cast<Uint16>(mod);
    return e;
  }
  Events Tap(SDL_Scancode key) {
    Events events = Key(key, true);
    Events up = Key(key, false);
    events.insert(events.end(), up.begin(), up.end());
    return events;
  }
  void SetText(CObject* node, const char* prop, const char* value) {
    char* p = const_cast<char*>(value);
    node->SetProperty(node->FindProp(prop, static_cast<int>(std::strlen(prop))), &p,
                      value ? static_cast<int>(std::strlen(value)) : 0);
  }
  void SetBool(CObject* node, const char* prop, bool value) {
    node->SetProperty(node->FindProp(prop, static_cast<int>(std::strlen(prop))), &value, 1);
  }

  std::unique_ptr<ScriptRun> m_run;
  std::vector<std::unique_ptr<VirtualPad>> m_pads;
  CJoystick* pad = nullptr;
  double m_now = 0;
};

TEST_F(Joystick, ControllerButtonsAndTriggersSendTheirPressAndReleaseEvents) {
  Make();
  VirtualPad& vp = Plug();
  EXPECT_TRUE(Poll().empty()) << "the first poll is the reference";
  struct Row {
    SDL_GameControllerButton button;
    Events press, release;
  };
  const Row rows[] = {
      {SDL_CONTROLLER_BUTTON_A, {"OnADown"}, {"OnAUp"}},
      {SDL_CONTROLLER_BUTTON_B, {"OnBDown"}, {"OnBUp"}},
      {SDL_CONTROLLER_BUTTON_X, {"OnXDown"}, {"OnXUp"}},
      {SDL_CONTROLLER_BUTTON_Y, {"OnYDown"}, {"OnYUp"}},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {"OnBlackDown"}, {"OnBlackUp"}},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {"OnWhiteDown"}, {"OnWhiteUp"}},
      {SDL_CONTROLLER_BUTTON_START, {"OnADown"}, {"OnAUp"}},  // Start acts as A
      {SDL_CONTROLLER_BUTTON_BACK, {"OnBDown"}, {"OnBUp"}},   // Back acts as B
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, {"OnLeftThumbDown"}, {"OnLeftThumbUp"}},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, {"OnRightThumbDown"}, {"OnRightThumbUp"}},
      // The pad moves first (movement runs before the buttons), and its release centres.
      {SDL_CONTROLLER_BUTTON_DPAD_UP, {"OnMoveUp", "OnPressUp"}, {"OnReleaseUp", "OnMoveCenter"}},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, {"OnMoveDown", "OnPressDown"}, {"OnReleaseDown", "OnMoveCenter"}},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, {"OnMoveLeft", "OnPressLeft"}, {"OnReleaseLeft", "OnMoveCenter"}},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {"OnMoveRight", "OnPressRight"}, {"OnReleaseRight", "OnMoveCenter"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(SDL_GameControllerGetStringForButton(row.button));
    vp.Button(row.button, true);
    EXPECT_EQ(Poll(), row.press);
    EXPECT_TRUE(Poll().empty()) << "a held button sends nothing more";
    vp.Button(row.button, false);
    EXPECT_EQ(Poll(), row.release);
  }

  // Triggers are down above 8000 of 32767.
  struct TriggerRow {
    SDL_GameControllerAxis axis;
    const char *press, *release;
  };
  for (const TriggerRow& t : {TriggerRow{SDL_CONTROLLER_AXIS_TRIGGERLEFT, "OnLeftDown", "OnLeftUp"},
                              TriggerRow{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, "OnRightDown", "OnRightUp"}}) {
    vp.Axis(t.axis, 2 * 7990 - 32768);
    ASSERT_LE(vp.TriggerValue(t.axis), 8000);
    EXPECT_TRUE(Poll().empty()) << "a trigger at 8000 or less is up";
    vp.Axis(t.axis, 2 * 8010 - 32768);
    ASSERT_GT(vp.TriggerValue(t.axis), 8000);
    EXPECT_EQ(Poll(), Events{t.press});
    vp.Axis(t.axis, -32768);
    EXPECT_EQ(Poll(), Events{t.release});
  }
}

TEST_F(Joystick, WithoutAWindowThereIsNoControllerAndNoKey) {
  // A process without the window layer (the script runner) reads nothing, even with a
  // controller plugged in and keys held.
  const JoyDeviceHooks saved = g_joyDeviceHooks;
  g_joyDeviceHooks = {};
  SetJoyKeyboardSource(nullptr);
  Plug();
  g_keys[SDL_SCANCODE_RETURN] = 1;
  CJoystick::CheckDevice();
  EXPECT_EQ(CJoystick::c_controller, nullptr);
  JoySnapshot s;
  CJoystick::PollSDL(CJoystick::c_controller, &s);
  EXPECT_FALSE(s.Differs(JoySnapshot{}));
  g_joyDeviceHooks = saved;
  SetJoyKeyboardSource(&kTestKeyboard);
  CJoystick::CheckDevice();
  EXPECT_NE(CJoystick::c_controller, nullptr) << "the window layer's SDL finds the pad";
}

TEST_F(Joystick, SticksCountOnlyNearFullDeflection) {
  Make();
  VirtualPad& vp = Plug();
  Poll();
  struct Row {
    SDL_GameControllerAxis axis;
    double fraction;
    Events events;
    float xaxis, yaxis, xaxis2, yaxis2;
  };
  const Row rows[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, 0.89, {}, 0, 0, 0, 0},
      {SDL_CONTROLLER_AXIS_LEFTX, 0.91, {"OnMoveRight"}, 0.91f, 0, 0, 0},
      {SDL_CONTROLLER_AXIS_LEFTX, -0.91, {"OnMoveLeft"}, -0.91f, 0, 0, 0},
      // Vertical axes are negated: pushing up (negative on SDL's axis) is up.
      {SDL_CONTROLLER_AXIS_LEFTY, -0.91, {"OnMoveUp"}, 0, 0.91f, 0, 0},
      {SDL_CONTROLLER_AXIS_LEFTY, 1.0, {"OnMoveDown"}, 0, -1, 0, 0},
      {SDL_CONTROLLER_AXIS_LEFTY, -0.89, {}, 0, 0, 0, 0},
      // The right stick only sets its properties.
      {SDL_CONTROLLER_AXIS_RIGHTX, 0.95, {}, 0, 0, 0.95f, 0},
      {SDL_CONTROLLER_AXIS_RIGHTY, -0.95, {}, 0, 0, 0, 0.95f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << SDL_GameControllerGetStringForAxis(row.axis) << " " << row.fraction);
    vp.Axis(row.axis, static_cast<Sint16>(row.fraction * 32767));
    EXPECT_EQ(Poll(), row.events);
    EXPECT_NEAR(pad->m_xaxis, row.xaxis, 1e-4);
    EXPECT_NEAR(pad->m_yaxis, row.yaxis, 1e-4);
    EXPECT_NEAR(pad->m_xaxis2, row.xaxis2, 1e-4);
    EXPECT_NEAR(pad->m_yaxis2, row.yaxis2, 1e-4);
    EXPECT_FLOAT_EQ(g_xaxis, pad->m_xaxis);
    EXPECT_FLOAT_EQ(g_yaxis, pad->m_yaxis);
    vp.Axis(row.axis, 0);
    const Events back = Poll();
    if (!row.events.empty()) {
      EXPECT_EQ(back, Events{"OnMoveCenter"});
    }
  }

  // A centred stick lets the pad stand in for it; a deflected one wins over the pad.
  vp.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  EXPECT_EQ(Poll(), (Events{"OnMoveUp", "OnPressUp"}));
  EXPECT_EQ(pad->m_yaxis, 1);
  vp.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  Poll();
  EXPECT_EQ(pad->m_yaxis, 0) << "the pad counts only while the stick is centred";
  EXPECT_EQ(pad->m_xaxis, 1);
}

TEST_F(Joystick, KeysPressButtonsOnTopOfTheController) {
  Make();
  Poll();
  struct Row {
    SDL_Scancode key;
    Events press, release;
  };
  const Row rows[] = {
      {SDL_SCANCODE_RETURN, {"OnADown"}, {"OnAUp"}},
      {SDL_SCANCODE_SPACE, {"OnADown"}, {"OnAUp"}},
      // Backspace is both B and Back: each sends B's events.
      {SDL_SCANCODE_BACKSPACE, {"OnBDown", "OnBDown"}, {"OnBUp", "OnBUp"}},
      {SDL_SCANCODE_ESCAPE, {"OnBDown"}, {"OnBUp"}},
      {SDL_SCANCODE_X, {"OnXDown"}, {"OnXUp"}},
      {SDL_SCANCODE_Y, {"OnYDown"}, {"OnYUp"}},
      {SDL_SCANCODE_GRAVE, {"OnBlackDown"}, {"OnBlackUp"}},
      {SDL_SCANCODE_TAB, {"OnWhiteDown"}, {"OnWhiteUp"}},
      {SDL_SCANCODE_Q, {"OnLeftDown"}, {"OnLeftUp"}},
      {SDL_SCANCODE_E, {"OnRightDown"}, {"OnRightUp"}},
      {SDL_SCANCODE_Z, {"OnLeftThumbDown"}, {"OnLeftThumbUp"}},
      {SDL_SCANCODE_C, {"OnRightThumbDown"}, {"OnRightThumbUp"}},
      {SDL_SCANCODE_UP, {"OnMoveUp", "OnPressUp"}, {"OnReleaseUp", "OnMoveCenter"}},
      {SDL_SCANCODE_DOWN, {"OnMoveDown", "OnPressDown"}, {"OnReleaseDown", "OnMoveCenter"}},
      {SDL_SCANCODE_LEFT, {"OnMoveLeft", "OnPressLeft"}, {"OnReleaseLeft", "OnMoveCenter"}},
      {SDL_SCANCODE_RIGHT, {"OnMoveRight", "OnPressRight"}, {"OnReleaseRight", "OnMoveCenter"}},
      {SDL_SCANCODE_W, {"OnMoveUp"}, {"OnMoveCenter"}},
      {SDL_SCANCODE_S, {"OnMoveDown"}, {"OnMoveCenter"}},
      {SDL_SCANCODE_A, {"OnMoveLeft"}, {"OnMoveCenter"}},
      {SDL_SCANCODE_D, {"OnMoveRight"}, {"OnMoveCenter"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(SDL_GetScancodeName(row.key));
    EXPECT_EQ(Key(row.key, true), row.press);
    EXPECT_EQ(Key(row.key, false), row.release);
  }

  // A diagonal moves sideways first, then up or down; the pad's buttons follow in their order
  // (up, down, left, right), and the centring comes last.
  g_keys[SDL_SCANCODE_LEFT] = 1;
  EXPECT_EQ(Key(SDL_SCANCODE_UP, true), (Events{"OnMoveLeft", "OnMoveUp", "OnPressUp", "OnPressLeft"}));
  g_keys[SDL_SCANCODE_LEFT] = 0;
  EXPECT_EQ(Key(SDL_SCANCODE_UP, false), (Events{"OnReleaseUp", "OnReleaseLeft", "OnMoveCenter"}));

  // A key never releases what the controller holds, and the controller's stick wins over W.
  VirtualPad& vp = Plug();
  Poll();
  vp.Button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(Key(SDL_SCANCODE_RETURN, true), Events{"OnADown"});
  EXPECT_TRUE(Key(SDL_SCANCODE_RETURN, false).empty());
  vp.Axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
  EXPECT_EQ(Key(SDL_SCANCODE_W, true), Events{"OnMoveDown"});
  EXPECT_EQ(pad->m_yaxis, -1);
}

TEST_F(Joystick, MediaAndDigitKeysSendRemoteEventsOncePerPress) {
  Make();
  Poll();
  const std::pair<SDL_Scancode, const char*> rows[] = {
      {SDL_SCANCODE_LEFTBRACKET, "OnReverse"}, {SDL_SCANCODE_RIGHTBRACKET, "OnForward"},
      {SDL_SCANCODE_I, "OnInfo"},              {SDL_SCANCODE_SEMICOLON, "OnPlay"},
      {SDL_SCANCODE_APOSTROPHE, "OnPause"},    {SDL_SCANCODE_0, "On0"},
      {SDL_SCANCODE_1, "On1"},                 {SDL_SCANCODE_5, "On5"},
      {SDL_SCANCODE_9, "On9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.second);
    EXPECT_EQ(Key(row.first, true), Events{row.second});
    EXPECT_TRUE(Poll().empty()) << "held, it does not repeat";
    EXPECT_TRUE(Key(row.first, false).empty());
  }
  // Several at once go out in the mask's order, before the controller's events.
  g_keys[SDL_SCANCODE_9] = g_keys[SDL_SCANCODE_I] = g_keys[SDL_SCANCODE_LEFTBRACKET] = 1;
  EXPECT_EQ(Key(SDL_SCANCODE_RETURN, true), (Events{"OnReverse", "OnInfo", "On9", "OnADown"}));
}

TEST_F(Joystick, KeysCountOnlyWithFocusAndWhileNoToolHasTheKeyboard) {
  Make();
  Poll();
  g_focus = false;
  EXPECT_TRUE(Key(SDL_SCANCODE_RETURN, true).empty());
  EXPECT_TRUE(Key(SDL_SCANCODE_1, true).empty());
  g_focus = true;
  EXPECT_EQ(Poll(), (Events{"On1", "OnADown"}));
  g_keys.fill(0);
  Poll();

  static char s_field[64] = "";
  static bool s_openList = false;
  support::ImGuiDriver ui([] {
    ImGui::Begin("Tool");
    ImGui::InputText("##field", s_field, sizeof(s_field));
    ui::ProbeItem("field");
    ImGui::Button("Away");
    ui::ProbeItem("Away");
    if (ImGui::Button("List")) s_openList = true;
    ui::ProbeItem("List");
    if (s_openList) ImGui::OpenPopup("list");
    s_openList = false;
    if (ImGui::BeginPopup("list")) {
      ImGui::Selectable("Item");
      ImGui::EndPopup();
    }
    ImGui::End();
  });
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  ui.Frame(2);
  // A tool window that has just opened has the keyboard: its arrows move through the window
  // (ImGui's keyboard navigation), not the scene's menu as well.
  ASSERT_TRUE(host::ToolWindowHasFocus());
  EXPECT_TRUE(Key(SDL_SCANCODE_DOWN, true).empty()) << "the window's keys";
  EXPECT_TRUE(Key(SDL_SCANCODE_DOWN, false).empty());
  // A click into the scene, outside every window, gives the keys back to it.
  const auto clickScene = [&ui] { ui.ClickAt(1200, 700); };
  clickScene();
  ASSERT_FALSE(host::ToolWindowHasFocus());
  EXPECT_EQ(Key(SDL_SCANCODE_RETURN, true), Events{"OnADown"}) << "the scene's keys again";
  Key(SDL_SCANCODE_RETURN, false);
  // Clicked into, the window has them again, whatever part of it was clicked.
  ASSERT_TRUE(ui.Click("Away"));
  ASSERT_TRUE(host::ToolWindowHasFocus());
  EXPECT_TRUE(Key(SDL_SCANCODE_RETURN, true).empty());
  Key(SDL_SCANCODE_RETURN, false);

  ASSERT_TRUE(ui.Click("field"));
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  EXPECT_TRUE(Key(SDL_SCANCODE_RETURN, true).empty());
  EXPECT_TRUE(Key(SDL_SCANCODE_DOWN, true).empty());
  EXPECT_TRUE(Key(SDL_SCANCODE_2, true).empty()) << "nor the media keys";
  EXPECT_EQ(pad->m_yaxis, 0);
  // Keys typed into the field stay the field's when it lets go of the keyboard while they are
  // still held: they count again once let go and pressed anew.
  clickScene();
  ASSERT_FALSE(ImGui::GetIO().WantTextInput);
  ASSERT_FALSE(host::ToolWindowHasFocus());
  EXPECT_TRUE(Poll().empty());
  g_keys.fill(0);
  EXPECT_TRUE(Poll().empty());
  EXPECT_EQ(Key(SDL_SCANCODE_DOWN, true), (Events{"OnMoveDown", "OnPressDown"}));
  Key(SDL_SCANCODE_DOWN, false);

  // Escape that ends the typing does not also go back, even when no poll fell between the
  // press and the field letting go.
  ASSERT_TRUE(ui.Click("field"));
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  ui.PressKey(ImGuiKey_Escape);
  ui.Frame();  // ImGui says the field let go a frame after it did
  ASSERT_FALSE(ImGui::GetIO().WantTextInput);
  EXPECT_TRUE(Poll().empty());
  Lift(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_TRUE(Poll().empty());

  // The same for Escape that closes a popup; while it is open, the keys are the popup's.
  ASSERT_TRUE(ui.Click("List"));
  ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  EXPECT_TRUE(Key(SDL_SCANCODE_UP, true).empty());
  Key(SDL_SCANCODE_UP, false);
  Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  ui.PressKey(ImGuiKey_Escape);
  ASSERT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  EXPECT_TRUE(Poll().empty());
  Lift(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_TRUE(Poll().empty());
  clickScene();
  Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_EQ(Poll(), Events{"OnBDown"}) << "pressed for the scene, Escape is B";
  Lift(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
}

// Escape that deselects a node in the inspector does not also go back; with nothing selected it
// is the scene's B again.
TEST_F(Joystick, EscapeThatDeselectsInTheInspectorIsNotAlsoB) {
  Make();
  Poll();
  IDirect3DDevice8* dev = new IDirect3DDevice8();
  int node = 0;
  dev->m_inspectorSelectedNode = &node;
  g_pD3DDev = dev;
  g_debugMode = true;
  Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_EQ(dev->m_inspectorSelectedNode, nullptr);
  EXPECT_TRUE(Poll().empty());
  EXPECT_TRUE(Poll().empty());
  Lift(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_TRUE(Poll().empty());
  Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_EQ(Poll(), Events{"OnBDown"});
  Lift(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_EQ(Poll(), Events{"OnBUp"});
  g_debugMode = false;
  g_pD3DDev = nullptr;
  dev->Release();
}

// A key pressed with Ctrl, Alt or a Windows key held is a shortcut (Ctrl+S saves in the XAP
// editor, also while another window has the focus): it never reaches the controller, not even
// when the modifier is let go first. Let go and pressed alone, it is the controller's again.
TEST_F(Joystick, KeysPressedWithCtrlAltOrTheWindowsKeyAreShortcuts) {
  Make();
  Poll();
  struct Row {
    SDL_Scancode modifier;
    SDL_Keymod mod;
    SDL_Scancode key;
    SDL_Keycode sym;
    Events alone;
  };
  const Row rows[] = {
      {SDL_SCANCODE_LCTRL, KMOD_LCTRL, SDL_SCANCODE_S, SDLK_s, {"OnMoveDown"}},
      {SDL_SCANCODE_RCTRL, KMOD_RCTRL, SDL_SCANCODE_W, SDLK_w, {"OnMoveUp"}},
      {SDL_SCANCODE_LALT, KMOD_LALT, SDL_SCANCODE_E, SDLK_e, {"OnRightDown"}},
      {SDL_SCANCODE_LGUI, KMOD_LGUI, SDL_SCANCODE_RETURN, SDLK_RETURN, {"OnADown"}},
      {SDL_SCANCODE_RALT, KMOD_RALT, SDL_SCANCODE_1, SDLK_1, {"On1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(SDL_GetScancodeName(row.key));
    g_mod = row.mod;
    Press(row.modifier, SDLK_UNKNOWN, row.mod);
    Press(row.key, row.sym, row.mod);
    EXPECT_TRUE(Poll().empty());
    EXPECT_TRUE(Poll().empty());
    g_mod = KMOD_NONE;
    Lift(row.modifier, SDLK_UNKNOWN);
    EXPECT_TRUE(Poll().empty()) << "the key stays the shortcut's until it is let go";
    Lift(row.key, row.sym);
    EXPECT_TRUE(Poll().empty());
    Press(row.key, row.sym);
    EXPECT_EQ(Poll(), row.alone);
    Lift(row.key, row.sym);
    Poll();
  }

  // Shift is no shortcut.
  g_mod = KMOD_LSHIFT;
  Press(SDL_SCANCODE_LSHIFT, SDLK_UNKNOWN, KMOD_LSHIFT);
  Press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LSHIFT);
  EXPECT_EQ(Poll(), Events{"OnADown"});
  Lift(SDL_SCANCODE_RETURN, SDLK_RETURN);
  g_mod = KMOD_NONE;
  Lift(SDL_SCANCODE_LSHIFT, SDLK_UNKNOWN);
  EXPECT_EQ(Poll(), Events{"OnAUp"});

  // Ctrl pressed and let go between two polls: the key's own press says it was a shortcut.
  Press(SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL);
  EXPECT_TRUE(Poll().empty());
  Lift(SDL_SCANCODE_S, SDLK_s);
  EXPECT_TRUE(Poll().empty());

  // A direction held when Ctrl goes down is let go for the controller, and stays away until the
  // key itself is let go.
  Press(SDL_SCANCODE_DOWN, SDLK_DOWN);
  EXPECT_EQ(Poll(), (Events{"OnMoveDown", "OnPressDown"}));
  g_mod = KMOD_LCTRL;
  Press(SDL_SCANCODE_LCTRL, SDLK_UNKNOWN, KMOD_LCTRL);
  EXPECT_EQ(Poll(), (Events{"OnReleaseDown", "OnMoveCenter"}));
  g_mod = KMOD_NONE;
  Lift(SDL_SCANCODE_LCTRL, SDLK_UNKNOWN);
  EXPECT_TRUE(Poll().empty());
  Lift(SDL_SCANCODE_DOWN, SDLK_DOWN);
  EXPECT_TRUE(Poll().empty());
  Press(SDL_SCANCODE_DOWN, SDLK_DOWN);
  EXPECT_EQ(Poll(), (Events{"OnMoveDown", "OnPressDown"}));
}

TEST_F(Joystick, AHeldDirectionFiresAtOnceAfterPointThreeSecondsThenEveryPointOneTwo) {
  // 128 polls a second and frames every 1/256 s: every time is exact, and the polls are fine
  // enough to tell 0.12 s from its neighbours.
  Make("frequency 128");
  FrameAt(0);
  const double start = 1.0;
  g_keys[SDL_SCANCODE_UP] = 1;
  std::vector<double> times;
  for (double t = start; t < start + 1.0; t += 1 / 256.0) {
    for (const std::string& name : FrameAt(t))
      if (name == "OnMoveUp") times.push_back((t - start) * 128);
  }
  // Due at 0, 0.3, then 0.12 after each firing; each at the first poll at or after it (in
  // polls: 0.3 s is 38.4, so poll 39; then 39 + 15.36 -> 55, 71, 87, 103, 119).
  EXPECT_EQ(times, (std::vector<double>{0, 39, 55, 71, 87, 103, 119}));

  // Centred again, the next hold waits 0.3 s for its first repeat again.
  g_keys.fill(0);
  FrameAt(3.0);
  g_keys[SDL_SCANCODE_DOWN] = 1;
  times.clear();
  for (double t = 4.0; t < 4.5; t += 1 / 256.0) {
    for (const std::string& name : FrameAt(t))
      if (name == "OnMoveDown") times.push_back((t - 4.0) * 128);
  }
  EXPECT_EQ(times, (std::vector<double>{0, 39, 55}));
}

// The keyboard as each frame's input found it: a key the frame's scripts let into SDL's key state
// late in a long frame (looking into the event queue) counts from the next frame's input, at
// that frame's clock. Read as it is, the direction below, held 0.15 s, counted from the clock of
// the frame it came in late in, and repeated 0.3 s after that, before it had been held so long.
TEST_F(Joystick, TheKeyboardCountsAsEachFramesInputFoundIt) {
  Make("frequency 128");
  TakeJoyKeyboardSnapshot();
  FrameAt(0.5);  // the reference poll
  TakeJoyKeyboardSnapshot();  // the input of the frame at 1.0, which runs until 1.25
  g_keys[SDL_SCANCODE_UP] = 1;  // down at 1.2
  EXPECT_TRUE(FrameAt(1.0).empty()) << "not down when that frame's input was taken";
  TakeJoyKeyboardSnapshot();
  EXPECT_EQ(FrameAt(1.25), (Events{"OnMoveUp", "OnPressUp"}));
  TakeJoyKeyboardSnapshot();
  EXPECT_TRUE(FrameAt(1.3).empty()) << "seen down for 0.05 s: no repeat";
  g_keys[SDL_SCANCODE_UP] = 0;  // up at 1.35
  TakeJoyKeyboardSnapshot();
  EXPECT_EQ(FrameAt(1.4), (Events{"OnReleaseUp", "OnMoveCenter"}));
}

TEST_F(Joystick, ADirectionHeldAtTheFirstPollRepeatsOnTheNextPoll) {
  Make("frequency 16");
  g_keys[SDL_SCANCODE_UP] = 1;
  std::vector<double> times;
  for (double t = 0; t < 0.5; t += 1 / 64.0) {
    for (const std::string& name : FrameAt(t))
      if (name == "OnMoveUp") times.push_back(t);
  }
  // The interval starts at 0: the first two polls, then 0.12 s rounded up to the next poll
  // (every 1/16 s).
  EXPECT_EQ(times, (std::vector<double>{0, 0.0625, 0.1875, 0.3125, 0.4375}));
}

TEST_F(Joystick, PollingFollowsTheFrequencyAndZeroStopsItAfterTheFirstPoll) {
  Make("frequency 10");
  FrameAt(0);
  g_keys[SDL_SCANCODE_RETURN] = 1;
  EXPECT_TRUE(FrameAt(0.099).empty()) << "the next poll is 0.1 s after the first";
  EXPECT_EQ(FrameAt(0.101), Events{"OnADown"});
  g_keys.fill(0);

  m_run.reset();
  Make("frequency 0");
  FrameAt(0);
  g_keys[SDL_SCANCODE_RETURN] = 1;
  for (double t = 0.1; t < 3; t += 0.1) EXPECT_TRUE(FrameAt(t).empty());
}

TEST_F(Joystick, StartAAndBHeldTogetherSendOnResetOnEveryPoll) {
  Make();
  VirtualPad& vp = Plug();
  Poll();
  vp.Button(SDL_CONTROLLER_BUTTON_START, true);
  EXPECT_EQ(Poll(), Events{"OnADown"});
  vp.Button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(Poll(), Events{"OnADown"});
  vp.Button(SDL_CONTROLLER_BUTTON_B, true);
  EXPECT_EQ(Poll(), (Events{"OnBDown", "OnReset"}));
  EXPECT_EQ(Poll(), Events{"OnReset"});
  EXPECT_EQ(Poll(), Events{"OnReset"});
  vp.Button(SDL_CONTROLLER_BUTTON_START, false);
  EXPECT_EQ(Poll(), Events{"OnAUp"});
}

TEST_F(Joystick, KeySequencesReportEnterExitAndVerified) {
  Make("secretKey \"ABXY\"");
  EXPECT_TRUE(pad->m_enableSecretKey) << "setting the sequence turns matching on";
  Poll();
  const auto tap = [&](SDL_Scancode key) { return Tap(key); };
  EXPECT_EQ(tap(SDL_SCANCODE_RETURN), (Events{"OnADown", "OnKeyVerificationEnter", "OnAUp"}));
  EXPECT_EQ(tap(SDL_SCANCODE_ESCAPE), (Events{"OnBDown", "OnBUp"}));
  EXPECT_EQ(tap(SDL_SCANCODE_X), (Events{"OnXDown", "OnXUp"}));
  EXPECT_EQ(tap(SDL_SCANCODE_Y), (Events{"OnYDown", "OnKeyVerificationExit", "OnKeyVerified", "OnYUp"}));

  // A wrong third button ends the attempt; it is not taken as a new first character.
  tap(SDL_SCANCODE_RETURN);
  tap(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(tap(SDL_SCANCODE_RETURN), (Events{"OnADown", "OnKeyVerificationExit", "OnAUp"}));
  EXPECT_EQ(tap(SDL_SCANCODE_ESCAPE), (Events{"OnBDown", "OnBUp"})) << "B is no first character";

  // A one-character sequence: enter, exit and verified on one press.
  SetText(pad, "secretKey", "X");
  EXPECT_EQ(tap(SDL_SCANCODE_X), (Events{"OnXDown", "OnKeyVerificationEnter", "OnKeyVerificationExit",
                                         "OnKeyVerified", "OnXUp"}));

  // A new sequence or matching turned off during an attempt ends it.
  SetText(pad, "secretKey", "YY");
  tap(SDL_SCANCODE_Y);
  m_run->Clear();
  SetText(pad, "secretKey", "AB");
  EXPECT_EQ(m_run->Logs(), Events{"OnKeyVerificationExit"});
  tap(SDL_SCANCODE_RETURN);
  m_run->Clear();
  SetBool(pad, "enableSecretKey", false);
  EXPECT_EQ(m_run->Logs(), Events{"OnKeyVerificationExit"});
  EXPECT_EQ(tap(SDL_SCANCODE_ESCAPE), (Events{"OnBDown", "OnBUp"})) << "matching is off";
}

TEST_F(Joystick, PadDirectionsEnterSequencesThroughTheMovement) {
  // Every character a button or direction enters: the pad through "U", "D", "L", "R" only.
  Make("secretKey \"UDLRABXYbwlrSPQW\"");
  VirtualPad& vp = Plug();
  Poll();
  const SDL_GameControllerButton buttons[] = {
      SDL_CONTROLLER_BUTTON_DPAD_UP,   SDL_CONTROLLER_BUTTON_DPAD_DOWN,     SDL_CONTROLLER_BUTTON_DPAD_LEFT,
      SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_A,            SDL_CONTROLLER_BUTTON_B,
      SDL_CONTROLLER_BUTTON_X,         SDL_CONTROLLER_BUTTON_Y,             SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
      SDL_CONTROLLER_BUTTON_LEFTSHOULDER};
  Events all;
  const auto collect = [&](const Events& e) { all.insert(all.end(), e.begin(), e.end()); };
  for (SDL_GameControllerButton b : buttons) {
    vp.Button(b, true);
    collect(Poll());
    vp.Button(b, false);
    collect(Poll());
  }
  for (SDL_GameControllerAxis a : {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT}) {
    vp.Axis(a, 32767);
    collect(Poll());
    vp.Axis(a, -32768);
    collect(Poll());
  }
  for (SDL_GameControllerButton b : {SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK,
                                     SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK}) {
    vp.Button(b, true);
    collect(Poll());
    vp.Button(b, false);
    collect(Poll());
  }
  Events sequence;
  for (const std::string& e : all)
    if (e.compare(0, 5, "OnKey") == 0) sequence.push_back(e);
  EXPECT_EQ(sequence, (Events{"OnKeyVerificationEnter", "OnKeyVerificationExit", "OnKeyVerified"}));
}

TEST_F(Joystick, TheInputThatEndsTheScreenSaverSendsNothingElse) {
  Make("", "DEF Saver ScreenSaver { delay 10\n function OnStart() { log(\"> OnStart\"); }\n"
           " function OnEnd() { log(\"> OnEnd\"); } }\n");
  Poll();
  EXPECT_EQ(FrameAt(10), Events{"OnStart"});
  EXPECT_EQ(Key(SDL_SCANCODE_RETURN, true), Events{"OnEnd"});
  EXPECT_TRUE(Poll().empty());
  EXPECT_EQ(Key(SDL_SCANCODE_RETURN, false), Events{"OnAUp"});
  EXPECT_EQ(Key(SDL_SCANCODE_RETURN, true), Events{"OnADown"});
  // Input restarts the waiting.
  const double pressed = m_now;
  EXPECT_TRUE(FrameAt(pressed + 9.9).empty());
  EXPECT_EQ(FrameAt(pressed + 10), Events{"OnStart"});
  // Media keys are no input change for the screen saver.
  EXPECT_EQ(Key(SDL_SCANCODE_5, true), Events{"On5"});

  // A direction that wakes it does not move at the next poll either, nor while it is held.
  g_keys.fill(0);
  Poll();
  EXPECT_EQ(FrameAt(m_now + 10), Events{"OnStart"});
  EXPECT_EQ(Key(SDL_SCANCODE_DOWN, true), Events{"OnEnd"});
  const double woke = m_now;
  Events held;
  while (m_now < woke + 1) {
    const Events e = Poll();
    held.insert(held.end(), e.begin(), e.end());
  }
  EXPECT_EQ(held, Events{});
  EXPECT_EQ(Key(SDL_SCANCODE_DOWN, false), (Events{"OnReleaseDown", "OnMoveCenter"}));
  EXPECT_EQ(Key(SDL_SCANCODE_DOWN, true), (Events{"OnMoveDown", "OnPressDown"})) << "the next press moves";
}

// The user at work in a tool window is the user at work: keys typed there (which the scene does
// not see) and the mouse used there start the screen saver's wait again, and end it. A click
// into the scene while it runs only ends it: it does not pick the saver's curtain.
TEST_F(Joystick, KeysAndTheMouseInAToolWindowCountAsTheUsersInput) {
  Make("", "DEF Saver ScreenSaver { delay 10\n function OnStart() { log(\"> OnStart\"); }\n"
           " function OnEnd() { log(\"> OnEnd\"); } }\n");
  Poll();
  support::ImGuiDriver ui([] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("Tool");
    ImGui::Button("Button");
    ui::ProbeItem("Button");
    ImGui::End();
  });
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ui.Frame(2);
  ASSERT_TRUE(host::ToolWindowHasFocus());
  const auto events = [this](const std::function<void()>& act) {
    m_run->Clear();
    act();
    return m_run->Logs();
  };

  FrameAt(9);
  EXPECT_TRUE(events([&] {
    Press(SDL_SCANCODE_A, SDLK_a);
    Lift(SDL_SCANCODE_A, SDLK_a);
  }).empty());
  EXPECT_TRUE(FrameAt(18.9).empty()) << "typed at 9: no screen saver before 19";
  EXPECT_EQ(FrameAt(19), Events{"OnStart"});
  EXPECT_EQ(events([&] { Press(SDL_SCANCODE_A, SDLK_a); }), Events{"OnEnd"}) << "a key in the tool ends it";
  Lift(SDL_SCANCODE_A, SDLK_a);

  // The mouse moved or clicked over the tool window.
  EXPECT_EQ(FrameAt(29), Events{"OnStart"});
  ASSERT_TRUE(ui.Hover("Button"));
  SDL_Event motion = {};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 20;
  motion.motion.y = 20;
  EXPECT_EQ(events([&] { host::HandleEvent(motion); }), Events{"OnEnd"});

  // A click into the scene while the saver runs ends it and picks nothing.
  IDirect3DDevice8* dev = new IDirect3DDevice8();
  int node = 0;
  IDirect3DDevice8::DrawRecord& curtain = dev->m_drawRecords[0];
  curtain = IDirect3DDevice8::DrawRecord();
  curtain.screenMinX = curtain.screenMinY = 0;
  curtain.screenMaxX = 1280;
  curtain.screenMaxY = 720;
  curtain.sceneNode = &node;
  dev->m_drawRecordCount = 1;
  g_pD3DDev = dev;
  g_debugMode = true;
  ui.HoverAt(1200, 700);
  ui.Frame();
  SDL_Event click = {};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.windowID = 0;
  click.button.x = 1200;
  click.button.y = 700;
  EXPECT_EQ(FrameAt(39.5), Events{"OnStart"});
  EXPECT_EQ(events([&] { host::HandleEvent(click); }), Events{"OnEnd"});
  EXPECT_EQ(dev->m_inspectorSelectedNode, nullptr) << "the click that ends the screen saver picks nothing";
  EXPECT_TRUE(events([&] { host::HandleEvent(click); }).empty());
  EXPECT_EQ(dev->m_inspectorSelectedNode, &node) << "the next one picks";
  g_debugMode = false;
  g_pD3DDev = nullptr;
  dev->Release();
}

TEST_F(Joystick, OnlyTheBoundJoystickPollsAndHearsEvents) {
  Make("", "DEF Other Joystick {\n" + LoggingHandlers("other ") + "}\n");
  auto* other = dynamic_cast<CJoystick*>(Child(1));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(CJoystick::c_pBoundJoystick, pad) << "the first joystick binds itself, the second not";
  EXPECT_FALSE(pad->m_isBound) << "binding by creation does not touch the property";

  g_keys[SDL_SCANCODE_RETURN] = 1;
  EXPECT_EQ(Poll(), Events{}) << "held before the first poll";
  g_keys.fill(0);
  EXPECT_EQ(Poll(), Events{"OnAUp"});

  // Binding takes a poll, so the button held while it happens does not fire.
  g_keys[SDL_SCANCODE_RETURN] = 1;
  SetBool(other, "isBound", true);
  EXPECT_EQ(CJoystick::c_pBoundJoystick, other);
  EXPECT_EQ(CJoystick::c_pPreviousBoundJoystick, pad);
  EXPECT_EQ(Poll(), Events{}) << "the other node's first poll is its reference";
  g_keys.fill(0);
  EXPECT_EQ(Poll(), Events{"other OnAUp"});

  // Unbinding gives input back to the previous joystick, which polls at once.
  g_keys[SDL_SCANCODE_X] = 1;
  SetBool(other, "isBound", false);
  EXPECT_EQ(CJoystick::c_pBoundJoystick, pad);
  EXPECT_TRUE(FrameAt(m_now + 0.05).empty()) << "X was held when it was bound again";
  g_keys.fill(0);

  // Binding the bound node again keeps the one bound before it, so unbinding it still hands
  // input back (a node that were its own previous would take input straight back).
  SetBool(other, "isBound", true);
  SetBool(other, "isBound", true);
  EXPECT_EQ(CJoystick::c_pPreviousBoundJoystick, pad);
  SetBool(other, "isBound", false);
  EXPECT_EQ(CJoystick::c_pBoundJoystick, pad);
  EXPECT_EQ(CJoystick::c_pPreviousBoundJoystick, nullptr);

  // Null unbinds every joystick; another kind of node is ignored.
  BindJoystick(nullptr);
  EXPECT_EQ(CJoystick::c_pBoundJoystick, nullptr);
  EXPECT_EQ(CJoystick::c_pPreviousBoundJoystick, nullptr);
  BindJoystick(static_cast<CCorvaneNode*>(m_run->root()));
  EXPECT_EQ(CJoystick::c_pBoundJoystick, nullptr);
  g_keys[SDL_SCANCODE_Y] = 1;
  EXPECT_TRUE(FrameAt(m_now + 0.1).empty());
  g_keys.fill(0);

  // Events sent to an unbound node go nowhere.
  m_run->Clear();
  SetText(pad, "secretKey", "A");
  pad->CallFunction("OnADown");
  EXPECT_TRUE(m_run->Logs().empty());

  // Destroying the bound node hands input back to the previous one; destroying the previous
  // one forgets it.
  BindJoystick(pad);
  CJoystick* first = new CJoystick;
  EXPECT_EQ(CJoystick::c_pBoundJoystick, pad) << "a joystick is bound already";
  BindJoystick(first);
  first->Release();
  EXPECT_EQ(CJoystick::c_pBoundJoystick, pad);
  EXPECT_EQ(CJoystick::c_pPreviousBoundJoystick, nullptr);
  CJoystick* second = new CJoystick;
  CJoystick* third = new CJoystick;
  BindJoystick(second);
  BindJoystick(third);
  EXPECT_EQ(CJoystick::c_pPreviousBoundJoystick, second);
  second->Release();
  EXPECT_EQ(CJoystick::c_pPreviousBoundJoystick, nullptr);
  third->Release();
  EXPECT_EQ(CJoystick::c_pBoundJoystick, nullptr);
}

TEST_F(Joystick, EnableInputSwitchesEveryControllerEventOff) {
  Make("", "function Off() { EnableInput(0); }\nfunction On() { Pad.EnableGlobalInput(1); }\n");
  Poll();
  ASSERT_TRUE(m_run->Call("Off"));
  EXPECT_FALSE(g_bInputEnable);
  g_keys[SDL_SCANCODE_RETURN] = 1;
  EXPECT_TRUE(FrameAt(m_now + 0.1).empty());
  ASSERT_TRUE(m_run->Call("On"));
  EXPECT_TRUE(g_bInputEnable);
  EXPECT_EQ(Poll(), Events{"OnADown"});
}

TEST_F(Joystick, AControllerPluggedInLaterIsOpenedAndOnePulledOutIsClosed) {
  Make();
  testing::internal::CaptureStdout();
  Poll();
  VirtualPad& vp = Plug();
  Poll();
  vp.Button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(Poll(), Events{"OnADown"});
  vp.Detach();
  EXPECT_EQ(Poll(), Events{"OnAUp"}) << "only the keyboard is left";
  EXPECT_EQ(Key(SDL_SCANCODE_SPACE, true), Events{"OnADown"});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[Input] SDL controller opened: Virtual Controller\n[Input] Controller disconnected\n");
}

}  // namespace
