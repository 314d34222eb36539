// xaprun: runs a XAP start-up class without a window, for behaviour, event and end-to-end tests.
//
//   xaprun [--frames N] [--dt SECONDS] FILE
//
// Run from the folder that holds "xboxfs/". The desktop settings are loaded first, as the
// program loads them ("xboxfs/C/QOR Configs/desktop.ini"), so a script can see the disk image
// QcowPath names. FILE is read from the host and compiled as the
// start-up class "Q:\Xips\default.xap"; its root instance is created and gets "initialize";
// then the running lerpers and the root advance N frames (default 1), the engine clock starting
// at 0 and stepping by SECONDS (default 1/60) per frame. Diagnostics go to standard error as the
// program writes them.
// Exit status 0, or 1 when the class failed to load (2 for bad usage).
#include "archive/archive_register.h"
#include "base/debug.h"
#include "host/host_register.h"
#include "host/desktop_settings.h"
#include "render/corvane.h"
#include "render/render_register.h"
#include "scene/scene_register.h"
#include "script/class.h"
#include "script/instance.h"
#include "script/lerper.h"
#include "script/lexer.h"
#include "script/runner.h"
#include "script/script_register.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: xaprun [--frames N] [--dt SECONDS] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The classes a script may name, down to the host's services; no window, so no window layer.
  Script_Register();
  Render_Register();
  Archive_Register();
  Scene_Register();
  Host_Register();
  long nFrames = 1;
  double dt = 1.0 / 60.0;
  const char* szFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      char* pEnd;
      nFrames = std::strtol(argv[++i], &pEnd, 10);
      if (*pEnd || nFrames < 0) return Usage();
    } else if (std::strcmp(argv[i], "--dt") == 0 && i + 1 < argc) {
      char* pEnd;
      dt = std::strtod(argv[++i], &pEnd);
      if (*pEnd || !(dt >= 0)) return Usage();
    } else if (!szFile && argv[i][0] != '-') {
      szFile = argv[i];
    } else {
      return Usage();
    }
  }
  if (!szFile) return Usage();

  std::ifstream in(szFile, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "xaprun: cannot open %s\n", szFile);
    return 1;
  }
  // In blocks, not character by character: a long class reads in a moment.
  std::string text;
  in.seekg(0, std::ios::end);
  if (in.tellg() > 0) text.reserve(static_cast<size_t>(in.tellg()));
  in.seekg(0, std::ios::beg);
  in.clear();
  char block[1 << 16];
  while (in.read(block, sizeof(block)) || in.gcount() > 0) text.append(block, static_cast<size_t>(in.gcount()));

  static const char kStartupClass[] = "Q:\\Xips\\default.xap";
  LoadDesktopSettings();
  g_now = 0;
  Class_Init();
  CClass* pClass = new CClass;
  if (!pClass->ParseFile(kStartupClass, text.c_str())) {
    if (!g_bParseError) Alert("%s\n\nCannot open file.", kStartupClass);
    pClass->Release();
    Class_Exit();
    return 1;
  }
  CObject* pRoot = pClass->CreateNode();
  CallFunction(pRoot, "initialize");

  XTIME previous = 0;
  for (long k = 0; k < nFrames; ++k) {
    // The clock as the application core keeps it: seconds in single precision.
    g_now = static_cast<float>(static_cast<double>(k) * dt);
    float delta = static_cast<float>(g_now - previous);
    if (delta == 0) delta = 0.001f;
    previous = g_now;
    CLerper::AdvanceAll();
    static_cast<CCorvaneNode*>(pRoot)->Advance(delta);
  }

  pRoot->Release();
  pClass->Release();
  CLerper::RemoveAll();
  Class_Exit();
  return 0;
}
