// Feeds arbitrary bytes to the disc-image reader. The input is the image from its volume
// descriptor on (byte 0x10000); the 64 KiB before it, which the reader never looks at, read as
// zeros, so every mutation lands on bytes that matter. The reader must never read or write out
// of bounds, allocate without bound or end the program, and what it accepts must be sane.
#include "disk/xiso.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XisoSource source;
  source.size = kXisoVolumeDescriptorOffset + size;
  source.read = [data](uint64_t offset, void* buffer, size_t count) {
    // Checked by the reader: offset + count <= source.size.
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0 && offset < kXisoVolumeDescriptorOffset) {
      *out++ = 0;
      ++offset;
      --count;
    }
    if (count > 0) std::memcpy(out, data + (offset - kXisoVolumeDescriptorOffset), count);
    return true;
  };
  XisoTitleInfo info = XisoGetTitleInfoFromSource(source);
  if (!info.valid && info.titleImageRGBA) std::abort();
  if (std::memchr(info.titleName, 0, sizeof(info.titleName)) == nullptr) std::abort();
  if (info.titleImageRGBA) {
    if (info.titleImageWidth != 128 || info.titleImageHeight != 128) std::abort();
    unsigned sum = 0;
    for (size_t i = 0; i < 128u * 128u * 4u; ++i) sum += info.titleImageRGBA[i];
    (void)sum;
  }
  XisoFreeTitleInfo(&info);
  return 0;
}
