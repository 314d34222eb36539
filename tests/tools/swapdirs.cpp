// Swaps two names back and forth as fast as it can (renameat2 with RENAME_EXCHANGE), for tests
// that show nothing leaves a folder while one of its folders keeps trading places with a link
// out of it. Runs until it is killed, or for the seconds given as a third argument.
//
//   swapdirs A B [SECONDS]
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: swapdirs A B [SECONDS]\n");
    return 2;
  }
  const double seconds = argc > 3 ? std::atof(argv[3]) : 0.0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (unsigned long n = 0;; ++n) {
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0 && errno != ENOENT) {
      std::fprintf(stderr, "swapdirs: %s <-> %s: %s\n", argv[1], argv[2], std::strerror(errno));
      return 1;
    }
    if (seconds > 0 && (n & 255) == 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      if ((now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9 >= seconds) return 0;
    }
  }
}
