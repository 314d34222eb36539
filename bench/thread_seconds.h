// CPU time of the calling thread, in seconds: what the frame benchmarks measure, so work on
// other threads and time spent waiting for the GPU do not count.
#pragma once

#include <ctime>

inline double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
