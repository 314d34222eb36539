// png2xbx: writes a picture (PNG, JPEG or BMP) as an XBX texture the console's way: one level of
// swizzled 32-bit pixels (format code 6, bytes B, G, R, A), built by the test support's XBX writer,
// which shares nothing with the engine's decoder. The sample tree's pictures are made with it.
//
//   png2xbx IN OUT.xbx
//
// The sides must be powers of two. Exit status 0 on success; 1 when IN cannot be read or
// decoded, has sides that are not powers of two, or OUT cannot be written; 2 for bad usage.
#include "platform/file.h"
#include "support/xbx_writer.h"

#include <stb/stb_image.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: png2xbx IN OUT.xbx\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(argv[1], &bytes, static_cast<uint64_t>(std::numeric_limits<int>::max()))) {
    std::fprintf(stderr, "png2xbx: cannot read %s\n", argv[1]);
    return 1;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!rgba) {
    std::fprintf(stderr, "png2xbx: %s is not a picture: %s\n", argv[1], stbi_failure_reason());
    return 1;
  }
  if (!PowerOfTwo(w) || !PowerOfTwo(h)) {
    stbi_image_free(rgba);
    std::fprintf(stderr, "png2xbx: %s is %d x %d; the sides must be powers of two\n", argv[1], w, h);
    return 1;
  }
  support::Bytes bgra(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < bgra.size(); i += 4) {
    bgra[i] = rgba[i + 2];
    bgra[i + 1] = rgba[i + 1];
    bgra[i + 2] = rgba[i];
    bgra[i + 3] = rgba[i + 3];
  }
  stbi_image_free(rgba);
  support::XbxParts parts;
  parts.formatCode = 6;
  parts.width = static_cast<uint32_t>(w);
  parts.height = static_cast<uint32_t>(h);
  parts.pixels = support::SwizzlePixels(bgra, parts.width, parts.height, 4);
  const support::Bytes xbx = support::MakeXbx(parts);
  FILE* out = std::fopen(argv[2], "wb");
  bool written = out && std::fwrite(xbx.data(), 1, xbx.size(), out) == xbx.size();
  if (out && std::fclose(out) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "png2xbx: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
