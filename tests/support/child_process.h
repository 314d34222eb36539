// For a child process a test waits for (a death test's child): a deadline of its own, so that
// code under test that leaves it waiting (a watchdog never woken, a wait for itself) fails the
// test on that deadline, saying so, instead of hanging until ctest's timeout ends the whole test
// program and the fixture folders it would have removed stay behind; and a file size limit, for
// a signal that comes at a known point of a write, on the writing thread.
#pragma once

#include <sys/resource.h>

namespace support {

constexpr unsigned kChildDeadlineSeconds = 20;
// The status a child ends with when its deadline passes.
constexpr int kChildMissedDeadline = 99;

// From now on the calling process ends with kChildMissedDeadline and the line "the child did not
// end within its deadline of N s" after `seconds`. For the child only: it takes SIGALRM.
void EndChildAfter(unsigned seconds = kChildDeadlineSeconds);

// The size a file may grow to (RLIM_INFINITY: any): a write past it fails with EFBIG and raises
// SIGXFSZ on its thread, handled by `handler` (which may lift the limit). Safe in a handler.
void LimitFileSize(rlim_t bytes);
void OnFileSizeLimit(void (*handler)(int));

}  // namespace support
