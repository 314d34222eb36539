// The order in which the window's input reaches Dear ImGui, for the program's frame and the
// start-up chooser's own loop (which is why it stands here, below the program).
#pragma once

#include <SDL.h>

#include <functional>

namespace host {

// Dear ImGui 1.86 samples keys and mouse buttons once a frame: a key pressed and released
// between two frames (a quick tap during a slow frame, or keys sent by a tool) would never be
// seen as pressed, two taps of one key or two clicks in one frame would look like one, and
// within a frame the code view takes the keys before the typed characters and both before the
// mouse, all with the modifiers as they are at the end of the frame. The pacer keeps input in
// its order across frames: each key and each mouse button changes at most once a frame, no key
// change follows typed characters, no modifier changes after a key was pressed, and keyboard and
// mouse button events do not follow each other within a frame. An event that would break this, and
// every key, text and button event after it, is held back; the loop hands them over in the next
// frame, in their order. Key repeats change nothing and pass unless events are being held back;
// keys that only type a character (no Ctrl, Alt or Windows key) act through their text and pass
// as well, so typing is not slowed to a character a frame.
// A release of a key that went down in an earlier frame is never held back: a release acts on
// nothing, and only a modifier's would change what the frame's events before it mean (ImGui reads
// the modifiers as they are at the frame's end). So a key is down for ImGui only while it was down
// when the frame's input was taken.
// ImGui 1.86 also reads the mouse position as it is when the frame starts, not where a button
// went down or up: after the back end's new frame, `ApplyToFrame` puts it where this frame's last
// admitted button event happened, so a click followed by a quick move still lands where it was
// made. Without a button event it puts it where the window's last mouse motion was: the SDL back
// end asks for the pointer's global position, which X servers report anew only after a physical
// device moved, so a pointer moved otherwise (xdotool, remote desktops) would hover nothing.
// ImGui counts how long a key has been held by adding the frame's io.DeltaTime at each new frame
// and repeats a held key once that passes io.KeyRepeatDelay (the keyboard navigation a little
// sooner); the back end's DeltaTime is the time between new frames, which includes the work each
// frame does after its input was taken. A frame slow in that part (a rebuilt scene's first frame)
// made a key tapped for 0.15 s count as held for the whole slow frame and act twice or more.
// `ApplyToFrame` makes DeltaTime the time between this frame's input and the one before it: a key
// seen down at two inputs was really held at least that long, so it repeats only once it has
// been held longer than the repeat delay, whatever the frames' length.
class ImGuiInputPacer {
 public:
  void BeginFrame();
  // False for an event to hold back until the next frame.
  bool Admit(const SDL_Event& event);
  // Polls every pending event: BeginFrame, then each event the pacer admits goes to `handle`,
  // and the held-back ones go back to the front of SDL's queue for the next frame. The input is
  // taken when the last poll finds the queue empty (NoteInputTaken with the steady clock's time).
  void PollEvents(const std::function<void(const SDL_Event&)>& handle);
  // When the frame's input was taken, in seconds.
  void NoteInputTaken(double seconds);
  // After the back end's new frame, before ImGui's: the mouse position and the time step above
  // (1/60 s before two inputs have been taken).
  void ApplyToFrame() const;

 private:
  bool Hold();

  bool m_keyDown[SDL_NUM_SCANCODES] = {};  // as the admitted events left each key
  bool m_keyChanged[SDL_NUM_SCANCODES] = {};
  bool m_buttonChanged[8] = {};
  bool m_textSeen = false;
  bool m_pressSeen = false;  // a key other than a modifier went down
  bool m_keyboardSeen = false;
  bool m_mouseSeen = false;
  bool m_holding = false;
  int m_buttonX = 0, m_buttonY = 0;  // where the last admitted button event happened
  // Where the last motion event put the mouse, while it is over the window (or held by it).
  bool m_motionValid = false;
  int m_motionX = 0, m_motionY = 0;
  double m_inputTaken = -1.0, m_previousInputTaken = -1.0;  // seconds; -1: not yet
};
// Dear ImGui 1.86 presses the item the keys highlighted with Space alone: its keyboard
// navigation takes Return for "text input" (start typing into a field), which a button, a
// checkbox or a menu item ignores. Return and the keypad's Enter press it as Space does, wherever
// Space does: fed to ImGui as its "activate" input while either is down, besides what ImGui makes
// of Return itself (a field being typed into still takes it as the end of its text). Call after
// the back end's new frame, before ImGui's (ApplyToFrame does).
void FeedReturnAsActivate();
// ImGui's modifier flags as a key event had them: SDL's current modifier state is already that
// of the last event taken from the system, which a held-back release or a quick chord is not.
void ApplyKeyEventModifiers(const SDL_Event& event);

}  // namespace host
