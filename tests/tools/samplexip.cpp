// samplexip: writes the start-up archive of the sample tree, "Q:\Xips\default.xip", with the
// test writer. The program opens that archive before anything else; the sample's start-up
// class stays a plain file beside it so that it can be edited, so the archive holds only a
// short text entry.
//
//   samplexip OUT
//
// The committed sample/xboxfs/Q/Xips/default.xip is this tool's output; a test checks that
// the two still agree.
#include "support/xip_writer.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: samplexip OUT\n");
    return 2;
  }
  support::XipWriter w;
  w.AddRaw("sample.txt", "Start-up archive of the QOR Desktop sample tree.\n");
  const support::Bytes bytes = w.Build();
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::fprintf(stderr, "samplexip: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "samplexip: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
