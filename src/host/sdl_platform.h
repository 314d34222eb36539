// Win32-shaped calls of the console code, answered by the steady clock and the diagnostics sinks.
#pragma once

#include "platform/win32types.h"

// Milliseconds since the program first asked (early in its start), wrapping like the console's.
// Counting from start-up rather than from boot keeps the single-precision engine clock fine:
// g_now = ticks / 1000 in float loses milliseconds only after 4.6 hours of running.
DWORD GetTickCount();

// The console's debugger output: the "[InitSkin] ..."-style lines, silent by default.
void OutputDebugStringA(const char* text);
