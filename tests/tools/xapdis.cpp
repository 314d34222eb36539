// xapdis: compiles a XAP class file and prints both of its bytecodes (the construction bytecode
// and every script function), then the classes it defined or imported.
//
//   xapdis [--addresses] FILE
//
// Exit status 0 when the file compiled without syntax errors, 1 otherwise, 2 for bad usage.
#include "archive/archive_register.h"
#include "host/host_register.h"
#include "render/render_register.h"
#include "scene/scene_register.h"
#include "script/class.h"
#include "script/script_register.h"
#include "support/test_nodes.h"
#include "support/xap_disasm.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  bool bAddresses = false;
  const char* szFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--addresses") == 0)
      bAddresses = true;
    else if (!szFile)
      szFile = argv[i];
    else
      szFile = nullptr, i = argc;
  }
  if (!szFile) {
    std::fprintf(stderr, "usage: xapdis [--addresses] FILE\n");
    return 2;
  }
  std::ifstream in(szFile, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "xapdis: cannot open %s\n", szFile);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Every class a scene file may name, down to the host's services, as xaprun has them.
  Script_Register();
  Render_Register();
  Archive_Register();
  Scene_Register();
  Host_Register();
  testnodes::Require();
  Class_Init();
  CClass* pClass = new CClass;
  const bool bOk = pClass->ParseFile(szFile, text.c_str());
  std::string listing = DisassembleClass(pClass, bAddresses);
  listing += DisassembleClassTable(bAddresses);
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  pClass->Release();
  Class_Exit();
  return bOk ? 0 : 1;
}
