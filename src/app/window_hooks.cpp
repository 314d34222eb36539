/*
 * Supplies SDL and the program's window to the joystick and launch layers through their hook
 * tables. App_InstallWindowHooks fills g_joyDeviceHooks with SDL controller and keyboard
 * functions, and g_launchWindowHooks with hide, show, event draining, quit posting and window
 * placement. Each wrapper first checks that the window or the needed SDL subsystem exists, so the
 * hooks do nothing harmful when called without a window.
 */
#include "app/window_hooks.h"

#include "host/host_state.h"
#include "host/joystick.h"
#include "host/launch.h"

#include <SDL.h>

namespace {

// Keyboard input focus specifically; with no window this is false.
bool WindowHasFocus() {
  return g_pSDLWindow && (SDL_GetWindowFlags(g_pSDLWindow) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Consumes every pending event, not only quit events, and reports whether a quit or a window close
// was among them; before video is initialised it polls nothing and reports false.
bool DrainQuitEvents() {
  bool quit = false;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) quit = true;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
  }
  return quit;
}

// Reports nothing for a fullscreen or absent window, so callers only get a placement that can be
// restored as a window.
bool WindowPlacement(int* x, int* y, int* width, int* height) {
  if (!g_pSDLWindow || (SDL_GetWindowFlags(g_pSDLWindow) & SDL_WINDOW_FULLSCREEN)) return false;
  SDL_GetWindowPosition(g_pSDLWindow, x, y);
  SDL_GetWindowSize(g_pSDLWindow, width, height);
  return true;
}

}  // namespace

void App_InstallWindowHooks() {
  // The entries follow the hook struct's field order; the last, nested group is the keyboard's
  // state, focus and modifier functions.
  g_joyDeviceHooks = {&SDL_NumJoysticks,
                      &SDL_IsGameController,
                      &SDL_GameControllerOpen,
                      &SDL_GameControllerClose,
                      &SDL_GameControllerGetAttached,
                      &SDL_GameControllerName,
                      &SDL_GameControllerGetButton,
                      &SDL_GameControllerGetAxis,
                      {&SDL_GetKeyboardState, &WindowHasFocus, &SDL_GetModState}};
  g_launchWindowHooks = {[] {
                           if (g_pSDLWindow) SDL_HideWindow(g_pSDLWindow);
                         },
                         [] {
                           if (g_pSDLWindow) SDL_ShowWindow(g_pSDLWindow);
                         },
                         &DrainQuitEvents,
                         [] {
                           // Posts a synthetic quit so the main loop sees it like a user's close;
                           // skipped when the events subsystem is not initialised.
                           if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
                           SDL_Event quit = {};
                           quit.type = SDL_QUIT;
                           SDL_PushEvent(&quit);
                         },
                         &WindowPlacement};
}
