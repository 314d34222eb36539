/*
 * Resolves content URLs against the current file URL and the application folder, cleans them into
 * drive paths, and copies results into callers' buffers. MakeAbsoluteURL first resolves g_szCurDir
 * against the application folder, then the URL against that result. UpdateCurDirFromFile stores an
 * absolute result back as the new base. CopyOut is the only route into a fixed buffer: it fails
 * and empties the buffer rather than cut a path.
 */
#include "content/file_util.h"

#include "base/debug.h"
#include "content/xboxfs.h"
#include "platform/file.h"
#include "platform/win32file.h"
#include "platform/win32types.h"

#include <cerrno>
#include <cstring>

char g_szCurDir[CURDIR_CAPACITY] = "Q:/Xips/default.xap";

const char* (*g_pfnGetAppDir)() = nullptr;

namespace {

bool PrefixNoCase(const char* text, const char* prefix) {
  // Only the text's letters are lowered, so the prefix must be given in lower case; a text shorter
  // than the prefix stops at its NUL, which never equals a prefix character.
  for (; *prefix; ++text, ++prefix) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool CopyOut(char* out, size_t capacity, const std::string& text) {
  if (!out || capacity == 0) return false;
  // The NUL needs a byte too, so capacity 4 holds at most "abc"; a four-character text fails.
  if (text.size() >= capacity) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool StartsWithTwoBackslashes(const char* url) { return url[0] == '\\' && url[1] == '\\'; }

// The last separator of either kind: a URL that was resolved once may mix "/" and "\".
size_t LastSeparator(const std::string& text) { return text.find_last_of("/\\"); }

}  // namespace

const char* ContentAppDir() {
  const char* dir = g_pfnGetAppDir ? g_pfnGetAppDir() : nullptr;
  return dir ? dir : "Q:\\";
}

bool IsStringURL(const char* url) { return url && PrefixNoCase(url, "string:"); }

bool IsAbsoluteFetchURL(const char* url) {
  if (!url) return false;
  // The NUL test keeps url[1] from being read past the end of an empty URL.
  return StartsWithTwoBackslashes(url) || (url[0] != '\0' && url[1] == ':');
}

std::string CleanFilePath(const char* url) {
  std::string out;
  if (!url) return out;
  if (PrefixNoCase(url, "file:")) url += 5;
  // For example, "file:Q:/Xips/a.xap?x=1" becomes "Q:\Xips\a.xap".
  for (; *url && *url != '?'; ++url) out += *url == '/' ? '\\' : *url;
  return out;
}

bool CleanFilePath(char* out, size_t capacity, const char* url) {
  return CopyOut(out, capacity, CleanFilePath(url));
}

bool MakePath(char* out, size_t capacity, const char* folder, const char* file) {
  std::string result = folder ? folder : "";
  if (!result.empty() && result.back() != '\\') result += '\\';
  result += file ? file : "";
  return CopyOut(out, capacity, result);
}

bool MakeAbsoluteURL2(std::string* out, const char* base, const char* url) {
  out->clear();
  if (!url) url = "";
  // A base without a colon or "/", such as "default.xap", gives no folder, so the URL is returned
  // as it is.
  if (std::strchr(url, ':') || StartsWithTwoBackslashes(url) || !base ||
      (!std::strchr(base, ':') && !std::strchr(base, '/'))) {
    *out = url;
    return true;
  }
  std::string copy = base;
  size_t sep = LastSeparator(copy);
  if (sep == std::string::npos) return false;  // "Q:" alone: no folder to put the URL in
  const char* rest = url;
  // Base "Q:/Xips/default.xap" with "../Skins/a.ini": the first cut leaves "Q:/Xips" and the rest
  // "Skins/a.ini"; the final cut leaves "Q:", giving "Q:/Skins/a.ini".
  while (rest[0] == '.' && rest[1] == '.' && (rest[2] == '/' || rest[2] == '\\')) {
    copy.resize(sep);
    sep = LastSeparator(copy);
    rest += 3;
    if (sep == std::string::npos) return false;  // above the drive: refused, not guessed
  }
  copy.resize(sep);
  *out = copy + "/" + rest;
  return true;
}

bool MakeAbsoluteURL2(char* out, size_t capacity, const char* base, const char* url) {
  std::string result;
  if (!MakeAbsoluteURL2(&result, base, url)) {
    CopyOut(out, capacity, "");
    return false;
  }
  return CopyOut(out, capacity, result);
}

bool MakeAbsoluteURL(std::string* out, const char* url) {
  std::string current;
  // The default base "Q:/Xips/default.xap" has a colon, so this step returns it unchanged.
  if (!MakeAbsoluteURL2(&current, ContentAppDir(), g_szCurDir)) {
    out->clear();
    return false;
  }
  return MakeAbsoluteURL2(out, current.c_str(), url);
}

bool MakeAbsoluteURL(char* out, size_t capacity, const char* url) {
  std::string result;
  if (!MakeAbsoluteURL(&result, url)) {
    CopyOut(out, capacity, "");
    return false;
  }
  return CopyOut(out, capacity, result);
}

void UpdateCurDirFromFile(const char* url) {
  std::string result;
  if (!MakeAbsoluteURL(&result, url)) return;
  bool absolute = result.find(':') != std::string::npos || StartsWithTwoBackslashes(result.c_str());
  // A result of 1024 or more characters is dropped, leaving the old base in place.
  if (absolute && result.size() < CURDIR_CAPACITY) std::memcpy(g_szCurDir, result.c_str(), result.size() + 1);
}

bool DoesFileExist(const char* path) {
  if (!path || std::strlen(path) >= static_cast<size_t>(MAX_PATH)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  return XboxFS_GetFileAttributesExA(path, GetFileExInfoStandard, &data) != FALSE;
}

bool ReadWholeHostFile(const char* tag, const std::string& hostPath, std::vector<uint8_t>* bytes, uint64_t maxBytes) {
  uint64_t size = 0;
  if (XboxFS_ReadHostFile(hostPath, bytes, maxBytes, &size)) return true;
  // The refusal is traced only when errno is EFBIG after the failed read; any other failure
  // returns false with no trace line.
  if (errno == EFBIG)
    Trace("%s Refusing %s: %llu bytes, more than the %llu such a file may hold\n", tag, hostPath.c_str(),
          static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxBytes));
  return false;
}
