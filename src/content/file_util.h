// Content URLs and the small path functions every loader uses.
//
// URL forms: "" (no content); "string:" + text (literal content, prefix in any case); "file:"
// + path (the same as the path); a console path ("Q:\Xips\x.xap", "Q:/Xips/"); two
// backslashes at the start (used as it is); anything else is relative to the folder of the
// current file URL `g_szCurDir`, each leading "../" or "..\" climbing one folder. Text after
// the first "?" is ignored. "/" and "\" are interchangeable; cleaning gives "\".
//
// Every function that writes into a caller's buffer takes its capacity and fails (leaving the
// empty text) instead of cutting: a cut path could name another file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t CURDIR_CAPACITY = 1024;

// The URL relative URLs resolve against: the file being loaded ("Q:/Xips/default.xap" at start).
extern char g_szCurDir[CURDIR_CAPACITY];

// The application folder relative URLs fall back to. The graphics facade installs its
// accessor; until then (and when it answers null) the dashboard drive "Q:\" is used.
extern const char* (*g_pfnGetAppDir)();
const char* ContentAppDir();

// True for a URL that begins with "string:" in any letter case.
bool IsStringURL(const char* url);
// True for a URL with a colon as its second character or two backslashes at the start (a
// console drive path or a network-style path); everything else resolves against g_szCurDir.
bool IsAbsoluteFetchURL(const char* url);

// The URL without a leading "file:" (any case), "/" turned into "\", cut at the first "?".
std::string CleanFilePath(const char* url);
bool CleanFilePath(char* out, size_t capacity, const char* url);

// folder + "\" (unless the folder is empty or ends in "\") + file. `out` may be `folder`.
bool MakePath(char* out, size_t capacity, const char* folder, const char* file);

// Resolves `url` against the file URL `base`. Unchanged when the URL has a colon anywhere or
// two leading backslashes, or when the base is null or has neither colon nor "/". False (and
// an empty result) when "../" would climb above the base's first folder: that would leave the
// drive and give a path without a drive.
bool MakeAbsoluteURL2(std::string* out, const char* base, const char* url);
bool MakeAbsoluteURL2(char* out, size_t capacity, const char* base, const char* url);
// Resolves g_szCurDir against the application folder, then `url` against that.
bool MakeAbsoluteURL(std::string* out, const char* url);
bool MakeAbsoluteURL(char* out, size_t capacity, const char* url);

// Makes the resolved URL the current file URL when it is absolute (has a colon or two
// leading backslashes); otherwise g_szCurDir stays as it is.
void UpdateCurDirFromFile(const char* url);

// True when the path's attributes can be read through the virtual drive. Paths of 260 or
// more characters are not looked at and give false.
bool DoesFileExist(const char* path);

// The desktop's own settings and list files (games.ini, Icons.ini, settings files) are small:
// a few hundred kilobytes at their fullest.
constexpr uint64_t kMaxSettingsFileBytes = uint64_t{4} << 20;

// The whole host file when it holds at most `maxBytes`. A larger one is refused unread with the
// trace line "<tag> Refusing <path>: <size> bytes, more than the <max> such a file may hold\n",
// so a huge or sparse file neither ends the program nor stalls it.
bool ReadWholeHostFile(const char* tag, const std::string& hostPath, std::vector<uint8_t>* bytes,
                       uint64_t maxBytes = kMaxSettingsFileBytes);
