// Engine-wide state that the script runtime reads and the application core writes: the frame
// clock and the identity of the main thread.
#pragma once

#include "platform/win32types.h"

// Seconds of the engine clock.
typedef double XTIME;

// The clock of the current frame: 0 through start-up, then written once per frame by the
// application core's Advance. Every animation, sleep and timer reads it.
extern XTIME g_now;
XTIME CorvaneGetNow();

// The thread that owns the window, the scripts and every node. It starts as the thread that ran
// the static initialisers; the application core sets it again before start-up.
extern DWORD g_dwMainThreadId;
