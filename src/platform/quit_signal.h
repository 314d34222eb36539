// SIGTERM, SIGHUP and SIGINT ask the program to end. The first one only raises a flag that the program
// looks at (the main loop ends after its frame, a running script stops at its next backward jump
// or call), so the program still shuts down in order and exits 0. A second one, once the flag is
// up (Ctrl+C pressed twice), ends the process with the signal's default action: the way out when
// shutting down itself hangs. It does so from the watchdog thread (below), once the action set
// with SetQuitWatchdogAction has run, so that nothing the action keeps is lost to the second
// press. A third signal (and any later one) does not wait for the watchdog, whose action may be
// stuck: its handler writes the emergency save (platform/emergency_save.h) itself unless it is
// written already (waiting a few seconds for a writer under way on another thread), and then
// ends the process with the signal. So a storm of signals, in any order, loses nothing that
// was made ready there.
//
// The main thread can be held up where it never looks at the flag (a write to an output nobody
// reads, a slow file system): a watchdog thread then ends the process with status 0 when the
// main loop has not come round within kQuitWatchdogSeconds of the first signal (1 when its
// action lost something). Files written until then stay as they are (settings are written whole
// or not at all); the action runs first, on the watchdog's thread (the XAP editor writes the
// text it has not saved to its recovery file there).
#pragma once

#include <csignal>
#include <string>

namespace platform {

constexpr double kQuitWatchdogSeconds = 5.0;

// Points the three signals at the flag and starts the watchdog, which waits for the first of
// them; a signal the parent left blocked is let through (a SIGHUP it left ignored stays
// ignored). Safe to call more than once (the last flag and wait win; one watchdog serves them
// all).
void InstallQuitSignals(volatile std::sig_atomic_t* pFlag, double watchdogSeconds = kQuitWatchdogSeconds);

// The first quit signal received (SIGTERM, SIGHUP or SIGINT), or 0 while none came: a quit
// asked for by a signal cannot wait for an answer from the user, one from the window can.
int QuitSignalReceived();

// What the watchdog does just before it ends the process (null: nothing). It runs on the
// watchdog's own thread while the main thread is stuck, so it may only use state it guards. The
// line it gives is said on standard error when that would not block; false when something it
// was to keep is lost (a watchdog that ends the process then ends it with status 1, not 0).
using QuitWatchdogAction = bool (*)(std::string* line);
void SetQuitWatchdogAction(QuitWatchdogAction action);

// The main loop has come round and seen the quit request: the orderly exit takes over and the
// watchdog only waits for a second signal.
void QuitRequestSeen();

// For tests: called on the watchdog's thread once it has said its action's line, just before it
// ends the process (null: nothing): the moment a storm's next signal may come.
void SetQuitWatchdogSaidForTest(void (*said)());

}  // namespace platform
