// Script class "Joystick": how the user drives the dashboard. One Joystick node at a time is
// bound; while the engine advances it, it polls the first SDL game controller and the keyboard
// at its own rate, compares the poll with the previous one and sends the controller events
// ("OnADown", "OnMoveUp", ...) to its own script handlers. Media keys and digit keys become
// remote-control events, held directions repeat, every change of input wakes the screen saver
// (and the change that wakes it sends nothing else), and button sequences are matched against
// the sequence the scripts set (passcode entry). Levels bind their control nodes through
// BindJoystick.
//
// Keys (SDL scancodes, so positions on a US layout), added on top of the controller:
//   Return, Space: A          Backspace, Escape: B (Backspace is Back as well)
//   X, Y: X, Y                grave accent: Black     Tab: White
//   Q, E: left and right trigger                      arrows: direction pad
//   Z, C: left and right thumb button                 W, A, S, D: left stick
//   [ ] I ; ': reverse, forward, info, play, pause    0-9: "On0".."On9"
// The keyboard counts only while the window has the keyboard focus and no ImGui text field is
// being typed into or popup is open. A key pressed with Ctrl, Alt or the Windows key held is a
// shortcut, and a key a tool acted on is the tool's: such a key stays away from the controller
// until it is let go, also when the modifier goes up first.
#pragma once

#include "base/engine_globals.h"
#include "script/native.h"
#include "script/node_base.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One poll of the controller and the keyboard.
struct JoySnapshot {
  // A, B, X, Y, Black, White, left trigger, right trigger.
  bool analogDown[8];
  // Direction pad up, down, left, right, Start, Back, left thumb, right thumb.
  bool digitalDown[8];
  // -1..1, up and right positive, 0 inside the dead zone.
  float thumbLX, thumbLY, thumbRX, thumbRY;

  // Whether any button or stick differs.
  bool Differs(const JoySnapshot& other) const;
};

enum JoyAnalogButton { joyA, joyB, joyX, joyY, joyBlack, joyWhite, joyLeftTrigger, joyRightTrigger };
enum JoyDigitalButton { joyPadUp, joyPadDown, joyPadLeft, joyPadRight, joyStart, joyBack, joyLeftThumb, joyRightThumb };

// The events of the sixteen buttons, the eight analog ones first, in snapshot order: press and
// release event and the character the button enters into a key sequence (0: none).
struct JoyButtonEvents {
  const char* szPress;
  const char* szRelease;
  char chSequence;
};
extern const JoyButtonEvents g_rgJoyButtonEvents[16];

// Where the controller reads the keyboard. keyState gives the state of every key by SDL
// scancode and the number of entries (as SDL_GetKeyboardState does); hasFocus says whether the
// window has the keyboard focus; modState gives the modifier keys held (as SDL_GetModState does;
// null: the device's). The program reads the device's keyboard (g_joyDeviceHooks, SDL's);
// tests install their own (pushed key events never reach SDL's key state). Null goes back to
// the device's. Installing a source forgets the keys set aside.
struct JoyKeyboardSource {
  const Uint8* (*keyState)(int* pnKeys);
  bool (*hasFocus)();
  SDL_Keymod (*modState)();
};
void SetJoyKeyboardSource(const JoyKeyboardSource* pSource);
// The keyboard as the frame's input found it: the program takes it right after each frame's
// events. SDL's key state moves on whenever the event queue is looked into, and a script that
// runs long looks in during the frame; read then, a key pressed late in a long frame would count
// from that frame's clock, earlier than it went down, and a held direction would repeat before
// it had been held for the repeat delay. Until one is taken (and after a source is installed)
// the keyboard is read as it is.
void TakeJoyKeyboardSnapshot();

// The SDL functions the controller and the keyboard are read through (named after them),
// installed by the program (App_InstallWindowHooks), whose window they read. Without them (a
// process with no window) there is no controller, no key is down and nothing has the focus.
struct JoyDeviceHooks {
  int (*numJoysticks)();
  SDL_bool (*isGameController)(int index);
  SDL_GameController* (*open)(int index);
  void (*close)(SDL_GameController* controller);
  SDL_bool (*attached)(SDL_GameController* controller);
  const char* (*name)(SDL_GameController* controller);
  Uint8 (*button)(SDL_GameController* controller, SDL_GameControllerButton button);
  Sint16 (*axis)(SDL_GameController* controller, SDL_GameControllerAxis axis);
  JoyKeyboardSource keyboard;
};
extern JoyDeviceHooks g_joyDeviceHooks;

// Whether a key pressed with these modifiers is a shortcut: Ctrl, Alt or a Windows key is held
// (Shift alone is not: Shift+Return is still A).
bool IsShortcutChord(Uint16 mod);
// Keys the controller does not see until they are let go. The main loop sets a key aside when
// it is pressed as a shortcut or a tool acted on it (a hotkey that did something, a key for a
// text field or a popup), and reports every release; each poll also sets aside the keys it finds
// down while a shortcut modifier is held or a tool has the keyboard, so a key held when the
// modifier went down stays out as well.
void SetJoyKeyAside(SDL_Scancode key);
void JoyKeyReleased(SDL_Scancode key);
// Every key the controller reads (buttons, stick, remote control), each once.
std::vector<SDL_Scancode> ControllerKeys();

// The global input switch ("EnableInput", EnableGlobalInput) is g_bInputEnable (script/runner.h).
// The bound joystick's movement at its last poll.
extern float g_xaxis, g_yaxis;

class CJoystick : public CCorvaneNode {
 public:
  CJoystick();
  ~CJoystick() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCJoystick; }
  void Advance(float nSeconds) override;
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;

  // Makes this the bound joystick (the bound one becomes the previous one). Unless this node
  // has never polled, it opens a controller if needed and takes a poll, so that buttons already
  // held do not fire.
  void Bind();
  // Sends the event to this node's handlers, only while this node is the bound joystick.
  void CallFunction(const char* szEvent);

  void EnableGlobalInput(int nEnable);
  // Native defaults of the handlers scripts usually give: they do nothing.
  void OnMoveUp() {}
  void OnMoveDown() {}
  void OnADown() {}
  void OnBDown() {}

  // Fills the snapshot from the controller (when one is open) and the keyboard.
  static void PollSDL(SDL_GameController* pController, JoySnapshot* pSnapshot);
  // Closes a controller that went away (saying so) and, with none open, opens the first
  // joystick device SDL knows as a game controller.
  static void CheckDevice();
  // Closes the open controller (the program's shut-down; tests).
  static void CloseDevice();

  static CObject* CreateNode();
  static CNodeClass classCJoystick;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  static SDL_GameController* c_controller;
  static CJoystick* c_pBoundJoystick;
  static CJoystick* c_pPreviousBoundJoystick;

  bool m_bNeedsInit = true;  // no poll taken yet
  bool m_isBound = false;
  float m_frequency = 20;  // polls per second
  float m_hat = -1;
  float m_xaxis = 0, m_yaxis = 0, m_xaxis2 = 0, m_yaxis2 = 0;
  // Button values; not updated on this system.
  float m_a = 0, m_b = 0, m_x = 0, m_y = 0, m_black = 0, m_white = 0, m_left = 0, m_right = 0, m_leftThumb = 0,
        m_rightThumb = 0, m_start = 0, m_back = 0;
  char* m_secretKey = nullptr;
  size_t m_secretKeyLength = 0;
  size_t m_secretKeyCurrentIndex = 0;  // characters matched so far
  bool m_enableSecretKey = false;
  bool m_eatSecretKey = false;
  bool m_enableRemote = true;
  bool m_enableGamepad = true;
  JoySnapshot m_prevState = {};
  XTIME m_nextRepeatTime = 0;
  float m_repeatInterval = 0;
  XTIME m_timeNextUpdate = 0;
  uint32_t m_prevMediaKeys = 0;

  // Result flags of CheckSecretKeySequence.
  enum : int { keyEnter = 1, keyVerified = 2, keyExit = 4 };
  // Matches one character against the sequence; returns the flags above.
  int CheckSecretKeySequence(char ch);
  // Sends "OnKeyVerificationEnter", "OnKeyVerificationExit", "OnKeyVerified" for the flags set,
  // in that order.
  void ProcessSecretKeySequence(int nResult);

 private:
  void ProcessMediaKeys();
  void PollInto(JoySnapshot* pSnapshot);
  // Takes the sticks of the snapshot, the pad standing in for a centred left stick.
  void TakeMovement(const JoySnapshot& snapshot);
  void ProcessMovement(XTIME now);
  void ProcessButtons(const JoySnapshot& snapshot);
};

// Gives controller input to a node: null unbinds every joystick (the bound and the previous
// one), a Joystick node is bound, any other node is ignored.
void BindJoystick(CCorvaneNode* pNode);
