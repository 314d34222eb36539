// How a loop with a window waits between frames, for the program's frame and the start-up
// chooser's own loop (which is why it stands here, below the program).
#pragma once

#include "host/host_frame.h"

#include <SDL.h>

namespace host {

// Whether nobody can see `window` as it is now, with SDL's current driver and QOR_HEADLESS.
bool WindowUnseen(SDL_Window* window);

// Waits until an event is queued (it stays there for the next frame), a quit is requested or
// `seconds` have passed.
void WaitForInput(double seconds);

// What a loop does after its swap: at the idle rate it waits for input, else the pacer's sleep.
void SleepAfterFrame(FramePacer& pacer, IdleDrawRate& idle, SDL_Window* window, bool busy);

}  // namespace host
