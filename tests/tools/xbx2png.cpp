// xbx2png: decodes an XBX texture (or any raw XPR0 resource bytes) with the engine's decoder
// and writes its top level as a PNG.
//
//   xbx2png IN OUT.png
//
// Exit status 0 on success; 1 with the decoder's message when IN is not a decodable texture
// or a file cannot be read or written; 2 for bad usage.
#include "platform/file.h"
#include "render/xbx_texture.h"

#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xbx2png IN OUT.png\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(argv[1], &bytes, 1u << 30)) {
    std::fprintf(stderr, "xbx2png: cannot read %s\n", argv[1]);
    return 1;
  }
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    std::fprintf(stderr, "xbx2png: %s is too large\n", argv[1]);
    return 1;
  }
  XbxImage image;
  std::string message;
  if (!XBX_DecodeImage(bytes.data(), static_cast<int32_t>(bytes.size()), &image, &message)) {
    if (message.empty()) message = "xbx2png: not an XBX texture (too short or out of memory)\n";
    std::fputs(message.c_str(), stderr);
    return 1;
  }
  const int w = static_cast<int>(image.width()), h = static_cast<int>(image.height());
  if (!stbi_write_png(argv[2], w, h, 4, image.rgba(), w * 4)) {
    std::fprintf(stderr, "xbx2png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
