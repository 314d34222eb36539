// SIGTERM and SIGINT ask the program to end. The first one only raises a flag that the program
// looks at (the main loop ends after its frame, a running script stops at its next backward jump
// or call), so the program still shuts down in order and exits 0. A second one, once the flag is
// up, ends the process at once with the signal's default action: the way out when shutting
// down itself hangs.
#pragma once

#include <csignal>

namespace platform {

// Points both signals at the flag. Safe to call more than once (the last flag wins).
void InstallQuitSignals(volatile std::sig_atomic_t* pFlag);

}  // namespace platform
