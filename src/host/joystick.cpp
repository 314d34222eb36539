// The Joystick node: the game controller and the keyboard polled, compared and sent to the
// scene as button events, with the keys a tool or a shortcut took set aside.
#include "host/joystick.h"

#include "base/debug.h"
#include "host/host_frame.h"
#include "host/host_state.h"
#include "host/settings_nodes.h"
#include "script/runner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

float g_xaxis = 0, g_yaxis = 0;

const JoyButtonEvents g_rgJoyButtonEvents[16] = {
    // analogDown
    {"OnADown", "OnAUp", 'A'},
    {"OnBDown", "OnBUp", 'B'},
    {"OnXDown", "OnXUp", 'X'},
    {"OnYDown", "OnYUp", 'Y'},
    {"OnBlackDown", "OnBlackUp", 'b'},
    {"OnWhiteDown", "OnWhiteUp", 'w'},
    {"OnLeftDown", "OnLeftUp", 'l'},
    {"OnRightDown", "OnRightUp", 'r'},
    // digitalDown. The pad's directions reach key sequences as "U", "D", "L", "R" through the
    // movement, so the pad buttons themselves enter nothing. Start acts as A and Back as B.
    {"OnPressUp", "OnReleaseUp", 0},
    {"OnPressDown", "OnReleaseDown", 0},
    {"OnPressLeft", "OnReleaseLeft", 0},
    {"OnPressRight", "OnReleaseRight", 0},
    {"OnADown", "OnAUp", 'S'},
    {"OnBDown", "OnBUp", 'P'},
    {"OnLeftThumbDown", "OnLeftThumbUp", 'Q'},
    {"OnRightThumbDown", "OnRightThumbUp", 'W'},
};

namespace {

// Snapshot button indices: analog buttons 0-7, digital 8-15.
constexpr int kDigital = 8;

// Keys that press a button, in the order they are read.
struct KeyButton {
  SDL_Scancode key;
  int button;
};
constexpr KeyButton kKeyButtons[] = {
    {SDL_SCANCODE_RETURN, joyA},
    {SDL_SCANCODE_SPACE, joyA},
    {SDL_SCANCODE_BACKSPACE, joyB},
    {SDL_SCANCODE_ESCAPE, joyB},
    {SDL_SCANCODE_X, joyX},
    {SDL_SCANCODE_Y, joyY},
    {SDL_SCANCODE_GRAVE, joyBlack},
    {SDL_SCANCODE_TAB, joyWhite},
    {SDL_SCANCODE_Q, joyLeftTrigger},
    {SDL_SCANCODE_E, joyRightTrigger},
    {SDL_SCANCODE_UP, kDigital + joyPadUp},
    {SDL_SCANCODE_DOWN, kDigital + joyPadDown},
    {SDL_SCANCODE_LEFT, kDigital + joyPadLeft},
    {SDL_SCANCODE_RIGHT, kDigital + joyPadRight},
    {SDL_SCANCODE_BACKSPACE, kDigital + joyBack},
    {SDL_SCANCODE_Z, kDigital + joyLeftThumb},
    {SDL_SCANCODE_C, kDigital + joyRightThumb},
};

// Keys that push the left stick to a full deflection where the controller left it at 0.
struct KeyStick {
  SDL_Scancode key;
  bool vertical;
  float value;
};
constexpr KeyStick kKeySticks[] = {
    {SDL_SCANCODE_A, false, -1.0f},
    {SDL_SCANCODE_D, false, 1.0f},
    {SDL_SCANCODE_W, true, 1.0f},
    {SDL_SCANCODE_S, true, -1.0f},
};

// Remote-control keys: bit i of the mask is entry i; events go out in this order.
struct MediaKey {
  SDL_Scancode key;
  const char* szEvent;
};
constexpr MediaKey kMediaKeys[] = {
    {SDL_SCANCODE_LEFTBRACKET, "OnReverse"}, {SDL_SCANCODE_RIGHTBRACKET, "OnForward"},
    {SDL_SCANCODE_I, "OnInfo"},              {SDL_SCANCODE_SEMICOLON, "OnPlay"},
    {SDL_SCANCODE_APOSTROPHE, "OnPause"},    {SDL_SCANCODE_0, "On0"},
    {SDL_SCANCODE_1, "On1"},                 {SDL_SCANCODE_2, "On2"},
    {SDL_SCANCODE_3, "On3"},                 {SDL_SCANCODE_4, "On4"},
    {SDL_SCANCODE_5, "On5"},                 {SDL_SCANCODE_6, "On6"},
    {SDL_SCANCODE_7, "On7"},                 {SDL_SCANCODE_8, "On8"},
    {SDL_SCANCODE_9, "On9"},
};
static_assert(sizeof(kMediaKeys) / sizeof(kMediaKeys[0]) == 15, "bits 0 to 14 of the media-key mask");

// Controller buttons in snapshot order (-1: the triggers, read from their axes).
constexpr int kControllerButtons[16] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,         SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    -1,                               -1,                              SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,  SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};

// A trigger counts as pressed above this axis value (of 32767).
constexpr Sint16 kTriggerThreshold = 8000;
// A stick counts only near full deflection: anything strictly inside this is centred.
constexpr double kStickDeadZone = 0.9;

// Without a window: no key is down and nothing has the focus.
const JoyKeyboardSource kNoKeyboard = {
    [](int* pnKeys) -> const Uint8* {
      if (pnKeys) *pnKeys = 0;
      return nullptr;
    },
    [] { return false; }, [] { return KMOD_NONE; }};

// A source a test installed (keyState null: none).
JoyKeyboardSource s_installedKeyboard = {};

const JoyKeyboardSource& DeviceKeyboard() {
  return g_joyDeviceHooks.keyboard.keyState ? g_joyDeviceHooks.keyboard : kNoKeyboard;
}

const JoyKeyboardSource& LiveKeyboard() {
  return s_installedKeyboard.keyState ? s_installedKeyboard : DeviceKeyboard();
}

// The keyboard as the frame's input found it, once taken.
struct KeyboardSnapshot {
  bool taken = false;
  Uint8 keys[SDL_NUM_SCANCODES] = {};
  int nKeys = 0;
  bool focus = false;
  SDL_Keymod mod = KMOD_NONE;
};
KeyboardSnapshot s_snapshot;

const JoyKeyboardSource kSnapshotKeyboard = {
    [](int* pnKeys) -> const Uint8* {
      if (pnKeys) *pnKeys = s_snapshot.nKeys;
      return s_snapshot.keys;
    },
    [] { return s_snapshot.focus; }, [] { return s_snapshot.mod; }};

const JoyKeyboardSource& Keyboard() { return s_snapshot.taken ? kSnapshotKeyboard : LiveKeyboard(); }

// Keys that belong to a shortcut or a tool until they are let go.
bool s_aside[SDL_NUM_SCANCODES] = {};

// The keyboard as the controller sees it at one poll: nothing without the focus or while a tool
// has the keyboard, and never a key set aside. Reading it sets aside every key found down while
// a shortcut modifier is held or a tool has the keyboard, and forgets the keys found up.
class SceneKeys {
 public:
  SceneKeys() {
    int nKeys = 0;
    const JoyKeyboardSource& keyboard = Keyboard();
    const Uint8* keys = keyboard.keyState(&nKeys);
    if (!keys || nKeys < 0) nKeys = 0;
    if (nKeys > SDL_NUM_SCANCODES) nKeys = SDL_NUM_SCANCODES;
    const bool toolHasKeys = ImGui_WantsKeyboard();
    const bool chord = IsShortcutChord(static_cast<Uint16>(keyboard.modState()));
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
      if (i >= nKeys || !keys[i]) {
        s_aside[i] = false;
      } else if (chord || toolHasKeys) {
        s_aside[i] = true;
      }
    }
    if (!keyboard.hasFocus() || toolHasKeys) return;
    m_keys = keys;
    m_nKeys = nKeys;
  }
  bool Down(SDL_Scancode key) const { return key < m_nKeys && m_keys[key] != 0 && !s_aside[key]; }

 private:
  const Uint8* m_keys = nullptr;
  int m_nKeys = 0;
};

bool& ButtonOf(JoySnapshot* s, int button) {
  return button < kDigital ? s->analogDown[button] : s->digitalDown[button - kDigital];
}
bool ButtonOf(const JoySnapshot& s, int button) {
  return button < kDigital ? s.analogDown[button] : s.digitalDown[button - kDigital];
}

float StickValue(SDL_GameController* c, SDL_GameControllerAxis axis, bool negate) {
  double v = g_joyDeviceHooks.axis(c, axis) / 32767.0;
  if (negate) v = -v;
  if (v > -kStickDeadZone && v < kStickDeadZone) return 0.0f;
  if (v > 1.0) v = 1.0;  // -32768 reaches a little past full deflection
  if (v < -1.0) v = -1.0;
  return static_cast<float>(v);
}

}  // namespace

std::vector<SDL_Scancode> ControllerKeys() {
  std::vector<SDL_Scancode> keys;
  const auto add = [&keys](SDL_Scancode key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  for (const KeyButton& k : kKeyButtons) add(k.key);
  for (const KeyStick& k : kKeySticks) add(k.key);
  for (const MediaKey& k : kMediaKeys) add(k.key);
  return keys;
}

bool JoySnapshot::Differs(const JoySnapshot& o) const {
  for (int i = 0; i < 8; ++i)
    if (analogDown[i] != o.analogDown[i] || digitalDown[i] != o.digitalDown[i]) return true;
  return thumbLX != o.thumbLX || thumbLY != o.thumbLY || thumbRX != o.thumbRX || thumbRY != o.thumbRY;
}

void SetJoyKeyboardSource(const JoyKeyboardSource* pSource) {
  s_installedKeyboard = (pSource && pSource->keyState && pSource->hasFocus) ? *pSource : JoyKeyboardSource{};
  if (s_installedKeyboard.keyState && !s_installedKeyboard.modState)
    s_installedKeyboard.modState = DeviceKeyboard().modState;
  std::fill(std::begin(s_aside), std::end(s_aside), false);
  s_snapshot = KeyboardSnapshot();
}

void TakeJoyKeyboardSnapshot() {
  const JoyKeyboardSource& live = LiveKeyboard();
  int nKeys = 0;
  const Uint8* keys = live.keyState(&nKeys);
  if (!keys || nKeys < 0) nKeys = 0;
  if (nKeys > SDL_NUM_SCANCODES) nKeys = SDL_NUM_SCANCODES;
  s_snapshot.taken = true;
  s_snapshot.nKeys = nKeys;
  std::fill(std::begin(s_snapshot.keys), std::end(s_snapshot.keys), Uint8{0});
  if (nKeys > 0) std::copy(keys, keys + nKeys, s_snapshot.keys);
  s_snapshot.focus = live.hasFocus();
  s_snapshot.mod = live.modState ? live.modState() : KMOD_NONE;
}

bool IsShortcutChord(Uint16 mod) { return (mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0; }

void SetJoyKeyAside(SDL_Scancode key) {
  if (key >= 0 && key < SDL_NUM_SCANCODES) s_aside[key] = true;
}

void JoyKeyReleased(SDL_Scancode key) {
  if (key >= 0 && key < SDL_NUM_SCANCODES) s_aside[key] = false;
}

// ---- Class ----

const PRD CJoystick::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Joystick"),
    PRD_ENTRY(CJoystick, m_isBound, pt_boolean, "isBound"),
    PRD_ENTRY(CJoystick, m_frequency, pt_number, "frequency"),
    PRD_ENTRY(CJoystick, m_hat, pt_number, "hat"),
    PRD_ENTRY(CJoystick, m_xaxis, pt_number, "xaxis"),
    PRD_ENTRY(CJoystick, m_yaxis, pt_number, "yaxis"),
    PRD_ENTRY(CJoystick, m_xaxis2, pt_number, "xaxis2"),
    PRD_ENTRY(CJoystick, m_yaxis2, pt_number, "yaxis2"),
    PRD_ENTRY(CJoystick, m_a, pt_number, "a"),
    PRD_ENTRY(CJoystick, m_b, pt_number, "b"),
    PRD_ENTRY(CJoystick, m_x, pt_number, "x"),
    PRD_ENTRY(CJoystick, m_y, pt_number, "y"),
    PRD_ENTRY(CJoystick, m_black, pt_number, "black"),
    PRD_ENTRY(CJoystick, m_white, pt_number, "white"),
    PRD_ENTRY(CJoystick, m_left, pt_number, "left"),
    PRD_ENTRY(CJoystick, m_right, pt_number, "right"),
    PRD_ENTRY(CJoystick, m_leftThumb, pt_number, "leftThumb"),
    PRD_ENTRY(CJoystick, m_rightThumb, pt_number, "rightThumb"),
    PRD_ENTRY(CJoystick, m_start, pt_number, "start"),
    PRD_ENTRY(CJoystick, m_back, pt_number, "back"),
    PRD_ENTRY(CJoystick, m_secretKey, pt_string, "secretKey"),
    PRD_ENTRY(CJoystick, m_enableSecretKey, pt_boolean, "enableSecretKey"),
    PRD_ENTRY(CJoystick, m_enableGamepad, pt_boolean, "enableGamepad"),
    PRD_ENTRY(CJoystick, m_enableRemote, pt_boolean, "enableRemote"),
    PRD_END,
};

const FND CJoystick::c_rgfnd[] = {
    FND_ENTRY(CJoystick, EnableGlobalInput, sig_void_int, "EnableGlobalInput"),
    FND_ENTRY(CJoystick, OnMoveUp, sig_void, "OnMoveUp"),
    FND_ENTRY(CJoystick, OnMoveDown, sig_void, "OnMoveDown"),
    FND_ENTRY(CJoystick, OnADown, sig_void, "OnADown"),
    FND_ENTRY(CJoystick, OnBDown, sig_void, "OnBDown"),
    FND_END,
};

CNodeClass CJoystick::classCJoystick("Joystick", sizeof(CJoystick), &CJoystick::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CJoystick::m_rgprd);

JoyDeviceHooks g_joyDeviceHooks = {};

SDL_GameController* CJoystick::c_controller = nullptr;
CJoystick* CJoystick::c_pBoundJoystick = nullptr;
CJoystick* CJoystick::c_pPreviousBoundJoystick = nullptr;

CObject* CJoystick::CreateNode() { return new CJoystick; }

CJoystick::CJoystick() {
  if (!c_pBoundJoystick) Bind();
}

CJoystick::~CJoystick() {
  if (c_pPreviousBoundJoystick == this) c_pPreviousBoundJoystick = nullptr;
  if (c_pBoundJoystick == this) {
    c_pBoundJoystick = c_pPreviousBoundJoystick;
    c_pPreviousBoundJoystick = nullptr;
  }
  delete[] m_secretKey;
  m_secretKey = nullptr;
}

void CJoystick::Bind() {
  // Binding the bound node again keeps the previous one: a node is never its own previous.
  if (c_pBoundJoystick != this) c_pPreviousBoundJoystick = c_pBoundJoystick;
  c_pBoundJoystick = this;
  if (m_bNeedsInit) return;
  CheckDevice();
  PollInto(&m_prevState);
}

void CJoystick::CallFunction(const char* szEvent) {
  if (c_pBoundJoystick == this) ::CallFunction(this, szEvent);
}

void CJoystick::EnableGlobalInput(int nEnable) { g_bInputEnable = nEnable != 0; }

bool CJoystick::OnSetProperty(const PRD* pprd, const void* pvValue) {
  const size_t offset = pprd->Offset();
  if (offset == offsetof(CJoystick, m_isBound)) {
    if (*static_cast<const bool*>(pvValue)) {
      Bind();
    } else if (c_pBoundJoystick == this) {
      c_pBoundJoystick = nullptr;
      if (CJoystick* pPrevious = c_pPreviousBoundJoystick) pPrevious->Bind();
    }
    return true;
  }
  if (offset == offsetof(CJoystick, m_secretKey)) {
    if (m_secretKeyCurrentIndex != 0) CallFunction("OnKeyVerificationExit");
    const char* szNew = *static_cast<char* const*>(pvValue);
    m_secretKeyCurrentIndex = 0;
    m_secretKeyLength = szNew ? std::strlen(szNew) : 0;
    m_enableSecretKey = true;
    return true;  // the generic store keeps a copy of the text
  }
  if (offset == offsetof(CJoystick, m_enableSecretKey)) {
    const bool bEnable = *static_cast<const bool*>(pvValue);
    const bool bInProgress = m_secretKeyCurrentIndex != 0;
    m_enableSecretKey = bEnable;
    m_secretKeyCurrentIndex = 0;
    if (!bEnable && bInProgress) CallFunction("OnKeyVerificationExit");
    return true;
  }
  if (offset == offsetof(CJoystick, m_enableGamepad)) {
    m_enableGamepad = *static_cast<const bool*>(pvValue);
    return false;
  }
  if (offset == offsetof(CJoystick, m_enableRemote)) {
    m_enableRemote = *static_cast<const bool*>(pvValue);
    return false;
  }
  return true;
}

// ---- Device and polling ----

void CJoystick::CheckDevice() {
  const JoyDeviceHooks& device = g_joyDeviceHooks;
  if (!device.open) return;  // no window: no controller
  if (c_controller && !device.attached(c_controller)) {
    std::printf("[Input] Controller disconnected\n");
    std::fflush(stdout);
    device.close(c_controller);
    c_controller = nullptr;
  }
  if (c_controller) return;
  const int count = device.numJoysticks();
  for (int i = 0; i < count; ++i) {
    if (!device.isGameController(i)) continue;
    SDL_GameController* c = device.open(i);
    if (!c) continue;
    c_controller = c;
    const char* szName = device.name(c);
    std::printf("[Input] SDL controller opened: %s\n", szName ? szName : "");
    std::fflush(stdout);
    return;
  }
}

void CJoystick::CloseDevice() {
  if (c_controller) g_joyDeviceHooks.close(c_controller);
  c_controller = nullptr;
}

void CJoystick::PollSDL(SDL_GameController* c, JoySnapshot* s) {
  *s = JoySnapshot{};
  if (c) {
    for (int i = 0; i < 16; ++i) {
      if (kControllerButtons[i] >= 0)
        ButtonOf(s, i) =
            g_joyDeviceHooks.button(c, static_cast<SDL_GameControllerButton>(kControllerButtons[i])) != 0;
    }
    s->analogDown[joyLeftTrigger] = g_joyDeviceHooks.axis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerThreshold;
    s->analogDown[joyRightTrigger] = g_joyDeviceHooks.axis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerThreshold;
    s->thumbLX = StickValue(c, SDL_CONTROLLER_AXIS_LEFTX, false);
    s->thumbLY = StickValue(c, SDL_CONTROLLER_AXIS_LEFTY, true);
    s->thumbRX = StickValue(c, SDL_CONTROLLER_AXIS_RIGHTX, false);
    s->thumbRY = StickValue(c, SDL_CONTROLLER_AXIS_RIGHTY, true);
  }

  const SceneKeys keys;
  for (const KeyButton& k : kKeyButtons)
    if (keys.Down(k.key)) ButtonOf(s, k.button) = true;
  for (const KeyStick& k : kKeySticks) {
    if (!keys.Down(k.key)) continue;
    float& axis = k.vertical ? s->thumbLY : s->thumbLX;
    if (axis == 0.0f) axis = k.value;
  }
}

void CJoystick::PollInto(JoySnapshot* pSnapshot) { PollSDL(c_controller, pSnapshot); }

void CJoystick::ProcessMediaKeys() {
  uint32_t mask = 0;
  const SceneKeys keys;
  for (size_t i = 0; i < sizeof(kMediaKeys) / sizeof(kMediaKeys[0]); ++i)
    if (keys.Down(kMediaKeys[i].key)) mask |= 1u << i;
  const uint32_t pressed = mask & ~m_prevMediaKeys;
  m_prevMediaKeys = mask;
  for (size_t i = 0; i < sizeof(kMediaKeys) / sizeof(kMediaKeys[0]); ++i)
    if (pressed & (1u << i)) CallFunction(kMediaKeys[i].szEvent);
}

// ---- Key sequences ----

int CJoystick::CheckSecretKeySequence(char ch) {
  if (!m_enableSecretKey || !m_secretKey || m_secretKeyLength == 0) {
    CORVANE_ASSERT(m_secretKeyCurrentIndex == 0);
    return 0;
  }
  if (m_secretKeyCurrentIndex < m_secretKeyLength && ch == m_secretKey[m_secretKeyCurrentIndex]) {
    const bool bFirst = m_secretKeyCurrentIndex == 0;
    ++m_secretKeyCurrentIndex;
    if (m_secretKeyCurrentIndex == m_secretKeyLength) {
      m_secretKeyCurrentIndex = 0;
      return keyVerified | keyExit | (bFirst ? keyEnter : 0);
    }
    return bFirst ? keyEnter : 0;
  }
  // The mismatching character is not tried as a new first character.
  const bool bHadProgress = m_secretKeyCurrentIndex != 0;
  m_secretKeyCurrentIndex = 0;
  return bHadProgress ? keyExit : 0;
}

void CJoystick::ProcessSecretKeySequence(int nResult) {
  if (nResult & keyEnter) CallFunction("OnKeyVerificationEnter");
  if (nResult & keyExit) CallFunction("OnKeyVerificationExit");
  if (nResult & keyVerified) CallFunction("OnKeyVerified");
}

// ---- Advance ----

void CJoystick::TakeMovement(const JoySnapshot& snapshot) {
  m_xaxis = snapshot.thumbLX;
  m_yaxis = snapshot.thumbLY;
  m_xaxis2 = snapshot.thumbRX;
  m_yaxis2 = snapshot.thumbRY;
  // A centred stick lets the direction pad stand in for it.
  if (snapshot.thumbLX == 0 && snapshot.thumbLY == 0) {
    if (snapshot.digitalDown[joyPadUp]) {
      m_yaxis = 1;
    } else if (snapshot.digitalDown[joyPadDown]) {
      m_yaxis = -1;
    }
    if (snapshot.digitalDown[joyPadLeft]) {
      m_xaxis = -1;
    } else if (snapshot.digitalDown[joyPadRight]) {
      m_xaxis = 1;
    }
  }
  g_xaxis = m_xaxis;
  g_yaxis = m_yaxis;
}

void CJoystick::ProcessMovement(XTIME now) {
  if (m_xaxis == 0 && m_yaxis == 0) {
    m_nextRepeatTime = 0;
    m_repeatInterval = 0.3f;
    return;
  }
  if (now < m_nextRepeatTime) return;
  if (m_xaxis != 0) {
    const int nResult = CheckSecretKeySequence(m_xaxis < 0 ? 'L' : 'R');
    CallFunction(m_xaxis < 0 ? "OnMoveLeft" : "OnMoveRight");
    ProcessSecretKeySequence(nResult);
  }
  if (m_yaxis != 0) {
    const int nResult = CheckSecretKeySequence(m_yaxis < 0 ? 'D' : 'U');
    CallFunction(m_yaxis < 0 ? "OnMoveDown" : "OnMoveUp");
    ProcessSecretKeySequence(nResult);
  }
  m_nextRepeatTime = now + m_repeatInterval;
  m_repeatInterval = 0.12f;
}

void CJoystick::ProcessButtons(const JoySnapshot& snapshot) {
  for (int i = 0; i < 16; ++i) {
    const bool bDown = ButtonOf(snapshot, i);
    if (bDown == ButtonOf(m_prevState, i)) continue;
    const JoyButtonEvents& events = g_rgJoyButtonEvents[i];
    if (!bDown) {
      CallFunction(events.szRelease);
      continue;
    }
    // A pad press entered its direction through the movement already; checking it here again
    // (with no character of its own) would end the sequence that press just advanced.
    const bool bSequence = events.chSequence != 0;
    const int nResult = bSequence ? CheckSecretKeySequence(events.chSequence) : 0;
    CallFunction(events.szPress);
    if (bSequence) ProcessSecretKeySequence(nResult);
  }
}

void CJoystick::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  if (!g_bInputEnable || c_pBoundJoystick != this) return;
  ObjectHold keep(this);  // a handler may drop this node from the scene

  CheckDevice();
  const XTIME now = CorvaneGetNow();
  if (m_bNeedsInit) {
    PollInto(&m_prevState);
    m_timeNextUpdate = now;
    m_bNeedsInit = false;
  }
  if (m_timeNextUpdate > now) return;
  m_timeNextUpdate = now + static_cast<XTIME>(1.0f / m_frequency);

  ProcessMediaKeys();

  JoySnapshot snapshot;
  PollInto(&snapshot);
  if (snapshot.Differs(m_prevState) && ResetScreenSaver()) {
    // The input that wakes the screen saver does nothing else. A direction held to wake it
    // would move at the next poll (movement follows the held state, not its changes): it
    // stays still until the stick and the pad are centred again.
    m_prevState = snapshot;
    TakeMovement(snapshot);
    if (m_xaxis != 0 || m_yaxis != 0) m_nextRepeatTime = std::numeric_limits<XTIME>::infinity();
    return;
  }

  const bool bWasCentred = m_xaxis == 0 && m_yaxis == 0;
  TakeMovement(snapshot);
  ProcessMovement(now);
  ProcessButtons(snapshot);

  if (snapshot.digitalDown[joyStart] && snapshot.analogDown[joyA] && snapshot.analogDown[joyB])
    CallFunction("OnReset");
  if (!bWasCentred && m_xaxis == 0 && m_yaxis == 0) CallFunction("OnMoveCenter");
  m_prevState = snapshot;
}

void BindJoystick(CCorvaneNode* pNode) {
  if (!pNode) {
    CJoystick::c_pBoundJoystick = nullptr;
    CJoystick::c_pPreviousBoundJoystick = nullptr;
    return;
  }
  if (pNode->IsKindOf(&CJoystick::classCJoystick)) static_cast<CJoystick*>(pNode)->Bind();
}
