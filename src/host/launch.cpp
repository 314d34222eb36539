#include "host/launch.h"

#include "base/engine_globals.h"
#include "host/audio_sdl.h"
#include "host/host_frame.h"
#include "host/host_state.h"
#include "platform/diag_sink.h"
#include "platform/process.h"
#include "platform/quit_signal.h"
#include "script/runner.h"
#include "script/title_launch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

LaunchWindowHooks g_launchWindowHooks = {};

namespace {

// The wait for a game is cut into steps; the window's events are drained between them.
constexpr int kWaitStepMs = 100;
// How long a game that must end (the dashboard is quitting) gets before it is killed.
constexpr int kEndGameGraceMs = 1000;

// Processes started without waiting; reaped once they have ended.
std::vector<int>& DetachedChildren() {
  static std::vector<int> s_children;
  return s_children;
}

void ReapDetachedChildren() {
  std::vector<int>& children = DetachedChildren();
  children.erase(std::remove_if(children.begin(), children.end(),
                                [](int pid) { return platform::WaitForChild(pid, 0, nullptr, nullptr) != 0; }),
                 children.end());
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

enum class QuitAsked { No, ByWindow, BySignal };

// Empties the window's event queue; says whether it held a request to quit or a signal asked.
QuitAsked DrainEventsForQuit() {
  bool quit = g_bQuitRequested != 0;
  if (g_launchWindowHooks.drainQuitEvents && g_launchWindowHooks.drainQuitEvents()) quit = true;
  if (platform::QuitSignalReceived() != 0) return QuitAsked::BySignal;
  return quit ? QuitAsked::ByWindow : QuitAsked::No;
}

// The program ends here, while a script is running: nothing may unwind through it. Output is
// flushed first so the last lines are not lost.
[[noreturn]] void EndProgram(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  diag::FlushError();
  std::_Exit(status);
}

int StartProgram(const std::vector<std::string>& args, bool newGroup, std::string* error) {
  if (args.empty() || args[0].empty()) {
    *error = "the launch command names no program";
    return -1;
  }
  platform::SpawnOptions options;
  options.searchPath = true;
  options.newGroup = newGroup;
  return platform::SpawnChild(args[0], args, options, error);
}

}  // namespace

bool IsUrl(const char* sz) {
  if (!sz) return false;
  const char* p = sz;
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') ++p;
  return p > sz && std::strncmp(p, "://", 3) == 0;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  const size_t n = line.size();
  size_t i = 0;
  while (i < n && IsBlank(line[i])) ++i;
  if (i >= n) return args;

  // The program: quotes only group, backslashes are plain characters.
  std::string program;
  bool quoted = false;
  for (; i < n && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else {
      program += line[i];
    }
  }
  args.push_back(program);

  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '\\') {
        size_t backslashes = 0;
        while (i < n && line[i] == '\\') {
          ++backslashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(backslashes, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += line[i++];
    }
    args.push_back(arg);
  }
  return args;
}

std::string QuoteCommandLineArgument(const std::string& arg) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they are plain.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');  // before the closing quote
  out += '"';
  return out;
}

std::vector<std::string> LaunchArguments(const char* szLaunch) {
  if (!szLaunch || !*szLaunch) return {};
  if (IsUrl(szLaunch)) return {"xdg-open", szLaunch};
  return SplitCommandLine(szLaunch);
}

void DesktopLaunchGame(const char* szLaunch) {
  if (!szLaunch || !*szLaunch) return;
  LaunchLine("[launch] Starting game: %s\n", szLaunch);
  DashAudio_MuteAll();

  const std::vector<std::string> args = LaunchArguments(szLaunch);
  std::string error;
  const int pid = StartProgram(args, false, &error);
  if (pid < 0) {
    LaunchLine("[launch] Could not start the game %s: %s\n", args.empty() ? szLaunch : args[0].c_str(), error.c_str());
    if (!g_audioMuted) DashAudio_UnmuteAll();
    return;
  }

  if (g_launchWindowHooks.hide) g_launchWindowHooks.hide();
  LaunchLine("[launch] Game PID %d -- dashboard hidden, waiting...\n", pid);
  for (;;) {
    int status = 0;
    std::string waitError;
    const int ended = platform::WaitForChild(pid, kWaitStepMs, &status, &waitError);
    if (ended > 0) break;
    if (ended < 0) {
      LaunchLine("[launch] Cannot wait for the game: %s\n", waitError.c_str());
      break;
    }
    const QuitAsked quit = DrainEventsForQuit();
    if (quit == QuitAsked::No) continue;
    const UnsavedTextHooks& unsaved = g_unsavedTextHooks;
    if (quit == QuitAsked::BySignal || !unsaved.mayQuit || unsaved.mayQuit()) {
      LaunchLine("[launch] Quit while the game runs -- ending the game and the dashboard\n");
      platform::EndChild(pid, kEndGameGraceMs);
      // Nobody can be asked about the XAP editor's text that is not saved: it is kept aside, and
      // text that could be kept nowhere never ends with status 0.
      const bool kept = quit != QuitAsked::BySignal || !unsaved.saveForRecovery || unsaved.saveForRecovery();
      EndProgram(kept ? 0 : 1);
    }
    // The XAP editor holds text that is not saved: the game ends, the dashboard comes back and
    // the editor asks what to do with the text (and quits itself once answered).
    LaunchLine("[launch] Quit while the game runs -- ending the game; the XAP editor asks about its unsaved text\n");
    g_bQuitRequested = 0;
    platform::EndChild(pid, kEndGameGraceMs);
    if (g_launchWindowHooks.show) g_launchWindowHooks.show();
    if (!g_audioMuted) DashAudio_UnmuteAll();
    return;
  }

  LaunchLine("[launch] Game exited -- restarting\n");
  // A new run ends this one: the XAP editor's text that is not saved would go with it. The
  // editor asks what to do with it (and asks for the restart itself); this run goes on.
  if (g_unsavedTextHooks.mayRestart && !g_unsavedTextHooks.mayRestart()) {
    LaunchLine("[launch] Restart held back: the XAP editor has changes that are not saved\n");
  } else if (host::StartNewRunAfterTitle()) {
    EndProgram(0);
  }
  // No new run was started: this one goes on instead of leaving no dashboard at all.
  if (g_launchWindowHooks.show) g_launchWindowHooks.show();
  if (!g_audioMuted) DashAudio_UnmuteAll();
}

bool DesktopLaunch(const char* szLaunch, std::string* error) {
  ReapDetachedChildren();
  std::string reason;
  if (!szLaunch || !*szLaunch) {
    if (error) *error = "nothing to launch";
    return false;
  }
  LaunchLine("[launch] %s\n", szLaunch);
  const std::vector<std::string> args = LaunchArguments(szLaunch);
  const int pid = StartProgram(args, true, &reason);
  if (pid < 0) {
    LaunchLine("[launch] Could not start %s: %s\n", args.empty() ? szLaunch : args[0].c_str(), reason.c_str());
    if (error) *error = reason;
    return false;
  }
  DetachedChildren().push_back(pid);
  return true;
}

void RequestDesktopRestart() {
  g_desktopRestartRequested = true;
  g_desktopRestartMuted = g_audioMuted;
}

void RequestDesktopQuit() {
  if (g_launchWindowHooks.requestQuit) g_launchWindowHooks.requestQuit();
}

void InstallDesktopLauncher() { g_pfnDesktopLaunchGame = &DesktopLaunchGame; }
