// A tool window as the program lists it: one row of the table app/tool_windows.cpp holds, which
// the hotkeys, the Tools menu, the Keyboard Shortcuts window, the frame's tool windows and the
// program's end all read. The menu bar gets the table from the program's frame as a parameter.
#pragma once

#include <SDL.h>

#include <string>

// What a window holding work the user has not saved (the XAP editor's text) answers before the
// program lets go of it. Each may be null where the window never holds such work.
struct UnsavedWorkQuestion {
  // Before a restart and before a quit: false holds it back (the window then asks the user,
  // and asks for the restart or the quit again itself once answered).
  bool (*mayRestart)();
  bool (*mayQuit)();
  // Where nobody can be asked (a quit signal): the work goes to its recovery file; false when it
  // could be kept nowhere.
  bool (*saveForRecovery)();
  // The same from the quit watchdog's thread while the main thread is stuck; `line` gets the
  // line to say (empty when nothing was kept now).
  bool (*saveForRecoveryFromWatchdog)(std::string* line);
};

struct ToolWindow {
  // Its item in the Tools menu, and what the Keyboard Shortcuts window says its key does.
  const char* name;
  // Its hotkey (held modifiers do not matter) and how the menus write it ("F3").
  SDL_Keycode key;
  const char* keys;
  // Listed in the Tools menu only in development (under "Development").
  bool development;
  // Set while the window is open: the menu's tick; its close box clears it.
  bool* open;
  // What the hotkey and the menu item do; null flips `open`.
  void (*toggle)();
  // Draws the window in the tools' frame, every frame; returns at once while it is closed.
  void (*draw)();
  // At the program's end, before Dear ImGui and the scene go; null when there is nothing to do.
  void (*shutDown)();
  // Null when the window never holds unsaved work.
  const UnsavedWorkQuestion* unsaved;
};

// The table as the program hands it on: `count` rows from `rows`, in the order the Tools menu
// lists them and the frame draws them.
struct ToolWindowTable {
  const ToolWindow* rows;
  int count;
  const ToolWindow* begin() const { return rows; }
  const ToolWindow* end() const { return rows + count; }
};

// Opens or closes the window as its hotkey and its menu item do.
void ToggleToolWindow(const ToolWindow& tool);
