#include "host/sdl_platform.h"

#include "platform/diag_sink.h"

#include <SDL.h>

DWORD GetTickCount() { return static_cast<DWORD>(SDL_GetTicks64()); }

void OutputDebugStringA(const char* text) { diag::WriteDebugger(text); }
