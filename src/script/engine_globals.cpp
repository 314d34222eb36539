/*
 * Holds the one definition of the main-thread id the runtime reads.
 */
#include "script/engine_globals.h"

#include "platform/win32sys.h"

DWORD g_dwMainThreadId = GetCurrentThreadId();
