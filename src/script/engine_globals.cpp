#include "script/engine_globals.h"

#include "platform/win32sys.h"

XTIME g_now = 0;

XTIME CorvaneGetNow() { return g_now; }

DWORD g_dwMainThreadId = GetCurrentThreadId();
