// Engine-wide state every subsystem reads and the application core writes: the main thread,
// the engine clock, the engine's random numbers and the pending restart. (The device, the world
// stack and the view belong to the graphics facade, render/corvane.h, which includes this.)
#pragma once

#include "platform/win32types.h"

// Seconds of the engine clock.
typedef double XTIME;

// The thread that owns the window, the scripts and every node. It starts as the thread that ran
// the static initialisers; the application core sets it again before start-up.
extern DWORD g_dwMainThreadId;

// Engine clock of the current frame, seconds (0 through start-up; written only by the
// application core's Advance).
extern XTIME g_now;
inline XTIME CorvaneGetNow() { return g_now; }

// A restart of the program is pending (the host sets it when the restart is asked for); a title
// launch then stops.
extern bool g_desktopRestartRequested;

// ---- Numbers ----
// The engine's own pseudo-random generator, 0 to 32767: x = x * 214013 + 2531011, result
// (x >> 16) & 0x7FFF, starting from seed 1. The host C library's rand() reaches 2^31 - 1, which
// would break every caller that divides by 32767.
int CorvaneRand();
void CorvaneSeedRand(unsigned seed);
// A value in [0, n]: CorvaneRand() * n / 32767, in single precision.
float rnd(float n);
// n when n > 0, else 0.
inline float pos(float n) { return n > 0 ? n : 0.0f; }
// n - floor(n): the fractional part, in [0, 1) for finite n.
float wrap(float n);
