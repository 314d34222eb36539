// Engine-wide state the script runtime reads and the application core writes. (The frame clock,
// g_now and CorvaneGetNow, belongs to the graphics facade: render/corvane.h.)
#pragma once

#include "platform/win32types.h"

// The thread that owns the window, the scripts and every node. It starts as the thread that ran
// the static initialisers; the application core sets it again before start-up.
extern DWORD g_dwMainThreadId;
