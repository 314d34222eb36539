// Running a peer program from a test: an argument vector (no shell), the program found on PATH.
#pragma once

#include <string>
#include <vector>

namespace support {

// True when the program exits with status 0. With `stdoutPath` its standard output goes to
// that file.
bool RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath = "");

}  // namespace support
