// The program's tool windows, one row each (tools/tool_window.h): the title maker, the hard-disk
// browser, the inspector and the XAP editor. Their hotkeys, the Tools menu, the Keyboard
// Shortcuts window, the tools' frame, the questions before a restart or a quit and the
// program's end all read this one table; a new tool window is a row here and files of its own
// in tools/.
#pragma once

#include "tools/tool_window.h"

#include <string>

// The rows, in the order the Tools menu lists them and the tools' frame draws them.
ToolWindowTable ToolWindows();

// Toggles the windows whose hotkey this is; false when none has it.
bool ToolWindows_HandleHotkey(SDL_Keycode key);
// Draws every window (each returns at once while closed), in the table's order.
void ToolWindows_Draw();
// At the program's end: each window's shut-down, in the table's order.
void ToolWindows_ShutDown();

// The windows' answers together, asked in the table's order; the first that holds the restart or
// the quit back asks its question and the rest are not asked yet. What g_unsavedTextHooks
// (host/host_state.h) and the quit watchdog call.
bool ToolWindows_MayRestart();
bool ToolWindows_MayQuit();
// False when some window's work could be kept nowhere.
bool ToolWindows_SaveForRecovery();
bool ToolWindows_SaveForRecoveryFromWatchdog(std::string* line);
