// The built-in script functions, recognised by name before any script function is looked up,
// so no class can hide them.
#include "base/debug.h"
#include "platform/diag_sink.h"
#include "script/runner.h"
#include "script/script_text.h"
#include "script/string_object.h"
#include "script/title_launch.h"
#include "script/values.h"

#include <cstring>
#include <string>

namespace {

// None is what a lookup gives for a name that is no built-in.
enum class BuiltIn { None, EnableInput, Eval, Launch, DebugBreak, Alert, Log };

struct BuiltInName {
  const char* szName;
  BuiltIn id;
};

constexpr BuiltInName kBuiltIns[] = {
    {"EnableInput", BuiltIn::EnableInput}, {"eval", BuiltIn::Eval},   {"launch", BuiltIn::Launch},
    {"DebugBreak", BuiltIn::DebugBreak},   {"alert", BuiltIn::Alert}, {"log", BuiltIn::Log},
};

// The lengths let through are those of the six names: log 3, eval 4, alert 5, launch 6, DebugBreak
// 10, EnableInput 11. Names then compare byte for byte, case included, and pchName needs no
// terminating zero.
BuiltIn FindBuiltIn(const char* pchName, int cchName) {
  // Every call by name asks first: names of other lengths are turned away at once.
  if (cchName != 3 && cchName != 4 && cchName != 5 && cchName != 6 && cchName != 10 && cchName != 11)
    return BuiltIn::None;
  for (const BuiltInName& b : kBuiltIns)
    if (std::strlen(b.szName) == static_cast<size_t>(cchName) && std::memcmp(b.szName, pchName, static_cast<size_t>(cchName)) == 0)
      return b.id;
  return BuiltIn::None;
}

// What Trace holds of one line (511 characters with its line feed) and what an alert's tag
// leaves of it.
constexpr size_t kLogTextBytes = 510;
constexpr size_t kAlertTextBytes = 502;

}  // namespace

bool CRunner::IsBuiltIn(const char* pchName, int cchName) { return FindBuiltIn(pchName, cchName) != BuiltIn::None; }

// Returns false, touching no argument, for a name that is no built-in; otherwise true even after
// an error report, with every argument released and pRetObj left null, as no built-in yields a
// value.
bool CRunner::ExecuteBuiltIn(const char* pchName, int cchName, int nParam, CObject** rgParam, CObject*& pRetObj) {
  pRetObj = nullptr;
  const BuiltIn id = FindBuiltIn(pchName, cchName);
  if (id == BuiltIn::None) return false;

  // The values are used; the call consumes the arguments.
  for (int i = 0; i < nParam; ++i) rgParam[i] = Dereference(rgParam[i]);
  CObject* pSelf = m_pSelf;

  switch (id) {
    case BuiltIn::EnableInput: {
      if (nParam != 1) {
        Error("Invalid parameter");
        break;
      }
      float f;
      if (!GetNumber(rgParam[0], &f)) {
        Error("illegal null parameter");
        break;
      }
      // Any nonzero number turns input on: 0.5 enables it, 0 disables it.
      g_bInputEnable = f != 0;
      break;
    }
    case BuiltIn::Eval: {
      if (nParam != 1) {
        Error("Bad eval");
        break;
      }
      std::string text;
      // Nothing runs when the argument gives no text or there is no current object to run it on.
      if (ArgText(rgParam[0], &text) && pSelf) ExecuteScript(pSelf, text.c_str());
      break;
    }
    case BuiltIn::Launch: {
      if (nParam != 1 && nParam != 2) {
        Error("Bad launch");
        break;
      }
      std::string titlePath;
      std::string folder;
      if (!ArgText(rgParam[0], &titlePath) || (nParam == 2 && !ArgText(rgParam[1], &folder))) break;
      // With one argument the folder comes from the title path; a second argument is taken as the
      // folder as it stands.
      if (nParam == 1 && !TitleFolderOf(titlePath, &folder)) {
        Error("Bad launch: no folder in the title path %s", titlePath.c_str());
        break;
      }
      LaunchTitle(titlePath, folder);
      break;
    }
    case BuiltIn::DebugBreak: {
      static const char kLine[] = "[DebugBreak] Script called DebugBreak()\n";
      // The size less one leaves out the array's terminating zero; flushing makes the line appear
      // at once.
      diag::WriteError(kLine, sizeof(kLine) - 1);
      diag::FlushError();
      break;
    }
    case BuiltIn::Alert: {
      if (nParam != 1) {
        Error("Bad alert");
        break;
      }
      std::string text;
      // The text is an argument of "%s", so a percent sign in it is printed rather than read as a
      // format.
      if (ArgText(rgParam[0], &text)) Alert("%s", Utf8FromScriptText(text, kAlertTextBytes).c_str());
      break;
    }
    case BuiltIn::Log: {
      if (nParam != 1) {
        Error("Bad log!");
        break;
      }
      std::string text;
      if (ArgText(rgParam[0], &text)) Trace("%s\n", Utf8FromScriptText(text, kLogTextBytes).c_str());
      break;
    }
    case BuiltIn::None:
      break;
  }
  // Every case, those that broke on an error included, ends here; the slots are cleared so the
  // caller finds nothing left to release.
  for (int i = 0; i < nParam; ++i) {
    if (rgParam[i]) rgParam[i]->Release();
    rgParam[i] = nullptr;
  }
  return true;
}
