// Feeds arbitrary bytes to the XBX decoder. It may refuse them, but it must never read or
// write out of bounds, leak or end the program, and what it accepts must have a sane size.
#include "platform/diag_sink.h"
#include "render/xbx_texture.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  const int32_t cb = static_cast<int32_t>(size);
  XbxHeader header;
  std::string message;
  if (!XBX_ReadHeader(data, cb, &header, &message)) return 0;
  if (header.width < 1 || header.width > 4096 || header.height < 1 || header.height > 4096) std::abort();
  if (header.headerSize + static_cast<uint32_t>(header.cbData) > size) std::abort();
  // Decoding a 4096 x 4096 image per input would starve the search; the pixel paths do not
  // depend on the size beyond the table lengths, which smaller images cover.
  if (static_cast<uint64_t>(header.width) * header.height > (1u << 20)) return 0;
  XbxImage image;
  if (!XBX_DecodeImage(data, cb, &image, &message)) std::abort();
  if (image.width() != header.width || image.height() != header.height) std::abort();
  // Touch every output byte so the sanitizer sees the whole buffer.
  unsigned sum = 0;
  for (size_t i = 0; i < image.size(); ++i) sum += image.rgba()[i];
  (void)sum;
  return 0;
}
