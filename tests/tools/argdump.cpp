// Test tool: reports how it was started. Prints "arg <text>" for every argument after the
// program name and "fd <n>" for every open descriptor above 2 (none should have leaked in).
// With "--out FILE" as the first arguments the report goes into FILE (written whole, then
// renamed into place) instead of standard output. An argument "--cwd" is reported as
// "cwd <working directory>" instead.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  int first = 1;
  const char* outPath = nullptr;
  if (argc >= 3 && std::strcmp(argv[1], "--out") == 0) {
    outPath = argv[2];
    first = 3;
  }
  std::string report;
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cwd") == 0) {
      char here[4096];
      report += std::string("cwd ") + (getcwd(here, sizeof(here)) ? here : "?") + "\n";
    } else {
      report += std::string("arg ") + argv[i] + "\n";
    }
  }
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (struct dirent* e = readdir(dir)) {
      char* end = nullptr;
      long fd = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end || fd < 3 || fd == own) continue;
      report += "fd " + std::to_string(fd) + "\n";
    }
    closedir(dir);
  }
  if (!outPath) {
    std::fputs(report.c_str(), stdout);
    return 0;
  }
  std::string tmp = std::string(outPath) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return 1;
  std::fputs(report.c_str(), f);
  std::fclose(f);
  return std::rename(tmp.c_str(), outPath) == 0 ? 0 : 1;
}
