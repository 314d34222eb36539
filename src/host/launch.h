// Starting titles and URLs, and starting the program over.
//
// On the console the dashboard hands the machine to a game and is started again when the game
// ends. Here a game runs as a separate process while the dashboard's window is hidden; when the
// game ends a fresh copy of the program starts in preview mode and this one ends. No launch
// goes through a shell: a URL is handed to "xdg-open" as one argument, and a command line is
// split into an argument vector by the quoting rules Windows programs read their command lines
// with (launch commands in game libraries and shortcut files are written that way), then
// started directly. Whatever a path or an argument holds (";", "&&", "$(...)", back-quotes)
// reaches the program unchanged and runs nothing else.
#pragma once

#include <string>
#include <vector>

// What the launcher does to the program's window while a title runs, installed by the program
// (App_InstallWindowHooks); without a window hiding and showing do nothing and there are no
// events to drain.
struct LaunchWindowHooks {
  void (*hide)();
  void (*show)();
  // Empties the window's event queue; true when it held a request to quit or a close.
  bool (*drainQuitEvents)();
  // Puts a request to quit into the window's event queue (the main loop takes it next frame).
  void (*requestQuit)();
  // Where the window is and its size, which a new run takes over; false without a window or
  // for one in full screen (which the new run's arguments make again).
  bool (*placement)(int* x, int* y, int* width, int* height);
};
extern LaunchWindowHooks g_launchWindowHooks;

// A scheme of at least one letter, digit, "+", "-" or "." followed by "://".
bool IsUrl(const char* sz);

// Splits a command line the way a Windows program's start-up code does:
// - arguments are separated by blanks (spaces, tabs) outside double quotes;
// - the first argument, the program, ends at the first blank outside quotes; its quotes are
//   removed and its backslashes are plain characters ("C:\Games\x.exe", "/home/me/My Game/run");
// - in the other arguments 2n backslashes before a quote give n backslashes and the quote
//   opens or closes a quoted part; 2n+1 backslashes before a quote give n backslashes and a
//   literal quote; backslashes before anything else stay as they are;
// - inside a quoted part, two quotes in a row give one literal quote and the part goes on;
// - "" alone is an empty argument.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// One argument (not the program) in double quotes, written so that SplitCommandLine reads it
// back unchanged: a quote is escaped and the backslashes before a quote (or before the
// closing quote) are doubled. Blanks, ";", "$( )" and the like stay inside the one argument.
std::string QuoteCommandLineArgument(const std::string& arg);

// The argument vector a launch command runs as: {"xdg-open", url} for a URL, else the split
// command line (empty when the text holds no program).
std::vector<std::string> LaunchArguments(const char* szLaunch);

// Starts a title (the script built-in "launch" calls it through g_pfnDesktopLaunchGame):
// mutes the audio, starts the program, hides the window and waits, draining the window's events
// every 100 ms. A quit (the window closing, SIGTERM, SIGHUP, SIGINT) during the wait ends the
// game and then the program with status 0; a signal first has the XAP editor's unsaved text
// written to its recovery file. A quit from the window while the editor holds unsaved text
// ends the game only: the window shows again and the editor asks what to do with the text. When the game has ended, a new run of the program starts
// with "--preview" and this one ends with status 0.
// Returns only when something failed, after "[launch] ..." on standard error: a game that could
// not be started (the window stays, the audio is unmuted unless the user had muted it), or a new
// run that could not be started after the game (the window is shown again and the dashboard
// goes on).
void DesktopLaunchGame(const char* szLaunch);

// Opens a URL or starts a command line without waiting (the title maker's "Test Launch").
// Prints "[launch] <text>" to standard error. True when the process started; false with the
// reason in *error (also printed) when it did not or the text is empty. Children that have
// ended are reaped on the next call.
bool DesktopLaunch(const char* szLaunch, std::string* error = nullptr);

// Asks for the in-place restart (the menu's restart entry, Ctrl+R): at the start of the next
// frame the program replaces itself with a new run of the same arguments plus "--preview".
void RequestDesktopRestart();
// Asks the program to quit as the window's close box does (Ctrl+Q, File > Quit): a quit event
// for the main loop. Nothing while SDL's events are not running.
void RequestDesktopQuit();

// Points the script built-in's launcher (g_pfnDesktopLaunchGame) at DesktopLaunchGame. The
// program does this at start-up; tests that must not start processes leave it unset.
void InstallDesktopLauncher();
