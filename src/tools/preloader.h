// The start-up chooser: before the dashboard starts it asks, in a small full-window screen of its
// own (its own event and draw loop, Dear ImGui over the window's GL context), whether to run in
// dashboard mode (the scene from the XIP archives, as on the console) or development mode (the
// scene from the extracted start-up class, edited live in the XAP editor). For development mode
// it can first unpack every archive of "xboxfs/Q/Xips" into folders of plain files
// (tools/xip_extract.h), one archive a frame while a progress screen shows.
//
// The desktop setting "StartupMode" (or --dashboard, --development, --preview) answers the
// question without asking; "Remember my choice" saves the answer there.
//
// `PreloaderChooser` holds the screens' state and draws one frame's content between ImGui's
// NewFrame and Render, so the screens run in any ImGui context; RunPreloader owns the loop.
#pragma once

#include "tools/xip_extract.h"

#include <imgui.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

// True for development mode, false for dashboard mode. With g_startupMode 1 or 2 it answers at
// once; otherwise it runs the chooser until a mode is chosen. Closing the window (or a quit
// signal) sets g_bQuitRequested and returns false: the program then ends with status 0. With
// QOR_EXIT_AFTER_FRAMES=N in the environment the chooser ends that way after N frames.
bool RunPreloader(SDL_Window* window);
// Dashboard mode, chosen in the chooser or by the settings, could not start: its start-up class
// does not compile. The chooser comes up again and says why (`failure`: the file, line and
// message) with "Development Mode" focused, which opens the XAP editor on that line; "<< Back"
// (or Escape) leads to the main screen, where "Dashboard Mode" tries again (the file mended
// meanwhile). True for development mode, false for dashboard mode; a closed window ends it as
// RunPreloader's does.
bool RunPreloaderAfterFailure(SDL_Window* window, const std::string& failure);

// Whether an event of the chooser's loop ends the program: a quit asked of it, its window
// (`windowId`) closed, or Ctrl+Q pressed, as everywhere else.
bool PreloaderEventQuits(const SDL_Event& event, Uint32 windowId);

// A large button of the chooser in `color` (hovered and pressed lighter), `width` wide, with
// the description centred below it when not empty. True when pressed, by the mouse, by Space or
// by Return while it has the keyboard focus. With `takeFocus` it takes the keyboard focus, its
// focus frame shown.
bool PreloaderButton(const char* label, const char* description, float width, const ImVec4& color,
                     bool takeFocus = false);

// The chooser's background glow is drawn as one layer: a disc of rings, each with the colour and
// opacity of the circles over it (the glow's look is circles of radius 4 to 300, 4 apart, drawn
// largest first, each a little more opaque the smaller it is), blended from ring to ring.
// `rings[k]` lies in the middle of the band between radius 4k and 4k + 4 (k from 0), with the
// colour (not premultiplied) that those circles give together at the `pulse` (0.35 to 0.65).
// `text` cut into lines no wider than `width` (as `measure` gives a line's width) at its spaces
// only, so a file name ("Q:\Xips\default.xap") stays whole on its line; a word wider than a
// line is cut after its last "\" or "/" that fits, else after its last character that fits.
// The spaces a line ends at are dropped; line breaks in the text are kept.
std::vector<std::string> WrapAtSpaces(const std::string& text, float width,
                                      const std::function<float(const std::string&)>& measure);

constexpr int kGlowRings = 75;
constexpr int kGlowStep = 4;
constexpr int kGlowSegments = 64;
struct GlowRing {
  float radius;
  ImU32 color;
};
void BackgroundGlowRings(float pulse, GlowRing (&rings)[kGlowRings]);

class PreloaderChooser {
 public:
  enum Screen { kMain = 0, kDevelopment = 1, kExtracting = 2, kExtractionDone = 3, kStartFailed = 4 };

  // `xipFolder`: the host folder whose archives are extracted ("xboxfs/Q/Xips").
  explicit PreloaderChooser(const std::string& xipFolder);

  // One frame: the background glow and the chooser window for a display of the ImGui IO's size.
  // Escape on the development and done screens goes back to the main screen. On the extracting
  // screen each frame unpacks one archive. The keyboard works the screens (with ImGui's keyboard
  // navigation on, as the program sets it): each screen's first button has the focus when it
  // comes up, however it was reached (by keys or a click), the arrows, Tab and Shift+Tab move it,
  // and Return or Space presses it (Return as the input pacer hands it to ImGui).
  void DrawFrame();
  // Shows why dashboard mode could not start (the failure screen) and waits for a new choice.
  void ShowStartFailure(const std::string& failure);
  // Whether DrawFrame draws the background glow: left out while nobody can see the window.
  void SetBackgroundGlow(bool on) { m_glow = on; }

  bool Chosen() const { return m_chosen; }
  bool Development() const { return m_development; }
  Screen CurrentScreen() const { return m_screen; }
  bool Remember() const { return m_remember; }
  bool HasExtracted() const { return m_hasExtracted; }
  const std::string& Status() const { return m_status; }
  // The extraction ended with a failure (its status says which).
  bool ExtractionFailed() const { return m_extractionFailed; }

 private:
  void Choose(bool development, bool store);
  void DrawHeader(float contentWidth);
  void DrawMain(float width);
  void DrawDevelopment(float width);
  void DrawExtracting(float width);
  void DrawDone(float width);
  void DrawStartFailed(float width);
  bool BackButton();
  // True once each time screen `drawn` comes up (its first button then takes the keyboard
  // focus); false while another screen is current.
  bool ScreenComesUp(Screen drawn);

  std::string m_xipFolder;
  Screen m_screen = kMain;
  bool m_remember = false;
  bool m_development = false;
  bool m_chosen = false;
  std::string m_status;
  bool m_hasExtracted = false;
  bool m_extractionFailed = false;
  bool m_extractingShown = false;  // the extracting screen has been drawn with the current status
  int m_focusedScreen = -1;  // the screen whose first button was last given the focus
  float m_time = 0.0f;  // animation time: +0.016 a frame
  bool m_glow = true;
  XipFolderExtraction m_extraction;
};
