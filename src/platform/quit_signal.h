// SIGTERM and SIGINT ask the program to end. The first one only raises a flag that the program
// looks at (the main loop ends after its frame, a running script stops at its next backward jump
// or call), so the program still shuts down in order and exits 0. A second one, once the flag is
// up, ends the process at once with the signal's default action: the way out when shutting
// down itself hangs.
//
// The main thread can be held up where it never looks at the flag (a write to an output nobody
// reads, a slow file system): a watchdog thread then ends the process with status 0 when the
// main loop has not come round within kQuitWatchdogSeconds of the first signal. Files written
// until then stay as they are (settings are written whole or not at all).
#pragma once

#include <csignal>

namespace platform {

constexpr double kQuitWatchdogSeconds = 5.0;

// Points both signals at the flag and starts the watchdog, which waits for the first of them.
// Safe to call more than once (the last flag and wait win; one watchdog serves them all).
void InstallQuitSignals(volatile std::sig_atomic_t* pFlag, double watchdogSeconds = kQuitWatchdogSeconds);

// The main loop has come round and seen the quit request: the orderly exit takes over and the
// watchdog stands down.
void QuitRequestSeen();

}  // namespace platform
