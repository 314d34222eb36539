// Running a peer program from a test: an argument vector (no shell), the program found on PATH.
#pragma once

#include <string>
#include <vector>

namespace support {

// True when the program exits with status 0. With `stdoutPath` its standard output goes to
// that file.
bool RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath = "");

// The same, collecting what it wrote to standard output and standard error (each when given).
bool RunProgramCapture(const std::vector<std::string>& args, std::string* output, std::string* errors = nullptr);

// A program that keeps running while the object lives: its standard input is a pipe the test
// writes lines into, its output goes to a file the test can read. The destructor closes the
// input and waits for the program (killing it when it does not end within 10 s).
class BackgroundProgram {
 public:
  explicit BackgroundProgram(const std::vector<std::string>& args);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Started() const { return m_pid > 0; }
  void WriteLine(const std::string& line);
  std::string Output() const;
  // Waits up to `seconds` for `text` to appear in the output.
  bool WaitForOutput(const std::string& text, double seconds);
  // Closes the input and waits for the program to end; returns its exit status (-1 unknown).
  int Finish();

 private:
  int m_pid = -1;
  int m_input = -1;
  std::string m_outputPath;
};

}  // namespace support
