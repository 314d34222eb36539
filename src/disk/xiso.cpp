// Xbox disc images (XDVDFS): the root directory, the default.xbe's title ID and name and its
// title image.
#include "disk/xiso.h"

#include "platform/file.h"

#include <stb/stb_image_write.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Only these 20 bytes are compared, with memcmp, so the literal's terminator is never matched
// against the disc.
constexpr char kVolumeSignature[] = "MICROSOFT*XBOX*MEDIA";  // 20 bytes, no terminator on disc
constexpr size_t kVolumeSignatureLength = 20;
// The fixed part of a directory entry: left-subtree offset at byte 0, start sector at 4, file size
// at 8, name length at 13. The name follows immediately.
constexpr size_t kDirEntryHeader = 14;
constexpr uint16_t kDirSectorPadding = 0xFFFF;
// Both magics are compared with the first four bytes read as a little-endian value.
constexpr uint32_t kXbeMagic = 0x48454258;  // "XBEH"
constexpr uint32_t kXprMagic = 0x30525058;  // "XPR0"
// Only this much of the section header is read, and the offset of the pixels sits at byte 8.
constexpr size_t kXprHeaderBytes = 36;
constexpr size_t kSectionHeaderBytes = 56;
// Sections without this flag bit are never considered as the title image.
constexpr uint32_t kSectionInsertedFile = 0x8;
// Forty units take 80 bytes. They start 12 bytes into the certificate, so they end well inside its
// 464 bytes.
constexpr size_t kTitleNameUnits = 40;

// Executable header and certificate fields (byte offsets).
constexpr size_t kXbeBase = 260;
constexpr size_t kXbeImageHeaderSize = 272;  // where the certificate lies in the file
constexpr size_t kXbeSectionCount = 284;
constexpr size_t kXbeSectionHeaders = 288;
constexpr size_t kXbeHeaderBytes = 292;      // the fields read above end here
constexpr size_t kCertTitleId = 8;
constexpr size_t kCertTitleName = 12;
// Section header fields.
constexpr size_t kSecFlags = 0;
// The raw address is the section's file offset, counted from the start of the executable. The name
// address is a virtual address, and subtracting the base value turns it into an offset in the
// bytes read.
constexpr size_t kSecRawAddress = 12;
constexpr size_t kSecRawSize = 16;
constexpr size_t kSecNameAddress = 20;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Reads `count` bytes at `offset` when they lie inside the image.
bool IsoRead(const XisoSource& source, uint64_t offset, void* buffer, uint64_t count) {
  if (count == 0) return true;
  // The check compares count with size minus offset, not offset plus count, so it cannot overflow.
  // A zero count succeeds even past the end.
  if (offset > source.size || count > source.size - offset) return false;
  // A source without a read function fails every non-empty read.
  return source.read && source.read(offset, buffer, static_cast<size_t>(count));
}

// Expands one RGB 5:6:5 colour to 8 bits per channel (integer division, alpha 255).
void Expand565(uint16_t c, uint8_t rgba[4]) {
  // Integer scaling maps the field maximum to 255. For example, a red value of 16 gives 16 × 255 /
  // 31 = 131.
  rgba[0] = static_cast<uint8_t>(((c >> 11) & 31) * 255 / 31);
  rgba[1] = static_cast<uint8_t>(((c >> 5) & 63) * 255 / 63);
  rgba[2] = static_cast<uint8_t>((c & 31) * 255 / 31);
  rgba[3] = 255;
}

// The title name: UTF-16 units, at most 40, up to a 0 unit; units above 127 become '?';
// trailing blanks go.
void CopyTitleName(const uint8_t* units, char* out, size_t outSize) {
  size_t n = 0;
  // The n + 1 < outSize test keeps room for the terminator, so outSize must be at least 1.
  for (size_t i = 0; i < kTitleNameUnits && n + 1 < outSize; ++i) {
    uint16_t u = U16(units + 2 * i);
    if (u == 0) break;
    out[n++] = u > 127 ? '?' : static_cast<char>(u);
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = '\0';
}

// The "$$XTIMAGE" section of the executable (`exe`, its first bytes as read) whose file
// offset in the image is `exeOffset`: decodes its title image into `info` when it holds one.
void ReadTitleImage(const XisoSource& source, uint64_t exeOffset, const std::vector<uint8_t>& exe, XisoTitleInfo* info) {
  const uint64_t have = exe.size();
  const uint64_t base = U32(&exe[kXbeBase]);
  const uint64_t count = U32(&exe[kXbeSectionCount]);
  const uint64_t headersAddress = U32(&exe[kXbeSectionHeaders]);
  if (headersAddress < base) return;
  const uint64_t headers = headersAddress - base;
  // All of the section headers must lie in the bytes already read. The product fits in 64 bits
  // even for a section count of 2^32 − 1.
  if (count * kSectionHeaderBytes + headers > have) return;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* sh = &exe[headers + i * kSectionHeaderBytes];
    if ((U32(sh + kSecFlags) & kSectionInsertedFile) == 0) continue;
    const uint64_t nameAddress = U32(sh + kSecNameAddress);
    if (nameAddress < base || nameAddress - base >= have) continue;
    const uint64_t nameOffset = nameAddress - base;
    const void* end = std::memchr(&exe[nameOffset], 0, have - nameOffset);
    if (!end || std::strcmp(reinterpret_cast<const char*>(&exe[nameOffset]), "$$XTIMAGE") != 0) continue;
    // The first title image section decides, whether or not it holds an image.
    const uint64_t rawOffset = exeOffset + U32(sh + kSecRawAddress);
    const uint64_t rawSize = U32(sh + kSecRawSize);
    // The whole section must lie inside the image, and it must be at least as large as the header
    // read from it.
    if (rawSize < kXprHeaderBytes || rawOffset > source.size || rawSize > source.size - rawOffset) return;
    uint8_t header[kXprHeaderBytes];
    if (!IsoRead(source, rawOffset, header, sizeof(header)) || U32(header) != kXprMagic) return;
    const uint64_t pixelsAt = U32(header + 8);
    // The section must hold 8192 bytes of pixels after pixelsAt. Otherwise the image is left out,
    // but the result can still be valid.
    if (pixelsAt > rawSize || rawSize - pixelsAt < kXisoTitleImageBytes) return;
    std::vector<uint8_t> blocks(kXisoTitleImageBytes);
    if (!IsoRead(source, rawOffset + pixelsAt, blocks.data(), blocks.size())) return;
    info->titleImageRGBA = DecodeDXT1(blocks.data(), kXisoTitleImageSide, kXisoTitleImageSide);
    // The width and height stay 0 when decoding could not allocate memory.
    if (info->titleImageRGBA) info->titleImageWidth = info->titleImageHeight = kXisoTitleImageSide;
    return;
  }
}

bool HasPngExtension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  // Only the last dot counts, and mixed case such as ".Png" is written as JPEG.
  return dot && (std::strcmp(dot, ".png") == 0 || std::strcmp(dot, ".PNG") == 0);
}

// An stb_image_write callback that appends each chunk of encoded output to the vector passed as
// context.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool FindDefaultXbe(const XisoSource& source, uint64_t offset, uint64_t size, uint64_t* fileOffset,
                    uint32_t* fileSize) {
  // The size cap is enforced before allocating, since the size comes from the image.
  if (size > kXisoDirectoryLimit) return false;
  std::vector<uint8_t> dir;
  dir.resize(static_cast<size_t>(size));
  if (!IsoRead(source, offset, dir.data(), size)) return false;
  uint64_t p = 0;
  while (p + kDirEntryHeader <= size) {
    const uint8_t* e = &dir[p];
    // No entry crosses a sector: mastering fills the rest of a sector with 0xFF, which reads as
    // a left-subtree offset of 0xFFFF. The next entry starts on the next sector.
    if (U16(e) == kDirSectorPadding) {
      // This jumps to the next sector boundary. Offsets are relative to a directory that starts on
      // a sector, so p = 2000 goes to 2048, and p = 2048 goes to 4096.
      p = (p / kXisoSectorSize + 1) * kXisoSectorSize;
      continue;
    }
    const uint64_t n = e[13];
    // A zero-length name, or a name running past the directory, ends the search with failure
    // rather than skipping the entry.
    if (n == 0 || p + kDirEntryHeader + n > size) return false;
    // Only 11-character names can spell default.xbe.
    if (n == 11) {
      char name[12];
      for (int i = 0; i < 11; ++i) name[i] = static_cast<char>(std::tolower(e[kDirEntryHeader + i]));
      name[11] = '\0';
      if (std::strcmp(name, "default.xbe") == 0) {
        *fileOffset = static_cast<uint64_t>(U32(e + 4)) * kXisoSectorSize;
        *fileSize = U32(e + 8);
        return true;
      }
    }
    // The entry length of 14 + n is rounded up to a multiple of 4. For example, n = 11 gives 25
    // bytes, rounded up to 28.
    p += (n + 17) & ~static_cast<uint64_t>(3);
    // Zero fill is skipped in 4-byte steps, stopping at the first position where the next five
    // bytes are not all zero.
    while (p + kDirEntryHeader <= size && dir[p] == 0 && dir[p + 1] == 0 && dir[p + 2] == 0 && dir[p + 3] == 0 &&
           dir[p + 4] == 0)
      p += 4;
  }
  return false;
}

void DecodeDXT1Block(const uint8_t* block, uint8_t* out, size_t stride) {
  const uint16_t c0 = U16(block), c1 = U16(block + 2);
  uint8_t colors[4][4];
  Expand565(c0, colors[0]);
  Expand565(c1, colors[1]);
  for (int ch = 0; ch < 3; ++ch) {
    const int a = colors[0][ch], b = colors[1][ch];
    // The raw 16-bit values choose the mode. If c1 < c0, there are four opaque colours, with two
    // at thirds between the endpoints; for a channel of 255 and 0 these are 170 and 85. Otherwise
    // there are three colours plus transparent black.
    if (c1 < c0) {
      colors[2][ch] = static_cast<uint8_t>((2 * a + b) / 3);
      colors[3][ch] = static_cast<uint8_t>((a + 2 * b) / 3);
    } else {
      colors[2][ch] = static_cast<uint8_t>((a + b) / 2);
      colors[3][ch] = 0;
    }
  }
  colors[2][3] = 255;
  colors[3][3] = c1 < c0 ? 255 : 0;
  const uint32_t bits = U32(block + 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) std::memcpy(out + y * stride + 4 * x, colors[(bits >> (2 * (4 * y + x))) & 3], 4);
}

uint8_t* DecodeDXT1(const uint8_t* data, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  const size_t stride = static_cast<size_t>(width) * 4;
  auto* pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(height), stride));
  if (!pixels) return nullptr;
  // The block counts round down. A width of 130 gives 32 block columns, and the last 2 pixel
  // columns stay zero from calloc.
  const int blocksX = width / 4, blocksY = height / 4;
  for (int by = 0; by < blocksY; ++by)
    for (int bx = 0; bx < blocksX; ++bx)
      DecodeDXT1Block(data + 8 * (static_cast<size_t>(bx) + static_cast<size_t>(by) * blocksX),
                      pixels + static_cast<size_t>(4 * by) * stride + 16 * static_cast<size_t>(bx), stride);
  return pixels;
}

XisoTitleInfo XisoGetTitleInfoFromSource(const XisoSource& source) {
  XisoTitleInfo info;
  // Zeroing the result up front means every early return gives valid false, a null image and sizes
  // of 0.
  std::memset(&info, 0, sizeof(info));
  uint8_t volume[kXisoSectorSize];
  if (!IsoRead(source, kXisoVolumeDescriptorOffset, volume, sizeof(volume))) return info;
  if (std::memcmp(volume, kVolumeSignature, kVolumeSignatureLength) != 0) return info;
  // The descriptor gives the root directory's sector number at byte 20 and its size in bytes at
  // byte 24.
  const uint64_t rootOffset = static_cast<uint64_t>(U32(volume + 20)) * kXisoSectorSize;
  const uint64_t rootSize = U32(volume + 24);
  uint64_t exeOffset = 0;
  uint32_t exeSize = 0;
  if (!FindDefaultXbe(source, rootOffset, rootSize, &exeOffset, &exeSize)) return info;
  // At most the read limit is taken, because the title image is read separately straight from the
  // source.
  const uint64_t readSize = exeSize < kXisoExecutableReadLimit ? exeSize : kXisoExecutableReadLimit;
  // The fields read from the executable header end at byte 292, so anything shorter cannot hold
  // them.
  if (readSize < kXbeHeaderBytes) return info;
  std::vector<uint8_t> exe(static_cast<size_t>(readSize));
  if (!IsoRead(source, exeOffset, exe.data(), readSize)) return info;
  if (U32(exe.data()) != kXbeMagic) return info;
  const uint64_t cert = U32(&exe[kXbeImageHeaderSize]);
  // The whole certificate must lie inside the bytes read. The 64-bit sum cannot overflow for any
  // 32-bit offset.
  if (cert + kXbeCertificateBytes > readSize) return info;
  info.titleId = U32(&exe[cert + kCertTitleId]);
  CopyTitleName(&exe[cert + kCertTitleName], info.titleName, sizeof(info.titleName));
  ReadTitleImage(source, exeOffset, exe, &info);
  // The result is valid once the ID and name are read, with or without a title image.
  info.valid = true;
  return info;
}

XisoTitleInfo XisoGetTitleInfoFromMemory(const uint8_t* data, size_t size) {
  XisoSource source;
  // Null data is treated as an empty image. Every non-empty read then fails the bounds check
  // before the memcpy runs.
  source.size = data ? size : 0;
  source.read = [data](uint64_t offset, void* buffer, size_t count) {
    std::memcpy(buffer, data + offset, count);
    return true;
  };
  return XisoGetTitleInfoFromSource(source);
}

XisoTitleInfo XisoGetTitleInfo(const char* isoPath) {
  XisoTitleInfo info;
  std::memset(&info, 0, sizeof(info));
  if (!isoPath) return info;
  platform::File file;
  platform::FileInfo stat;
  // Only regular files are read, and their size comes from the open handle.
  if (!file.Open(isoPath, platform::OpenMode::Read) || !platform::Stat(file, &stat) || !stat.isRegular) return info;
  XisoSource source;
  source.size = stat.size;
  // The lambda captures the local file by reference, which works because the source is used only
  // inside this call.
  source.read = [&file](uint64_t offset, void* buffer, size_t count) { return file.ReadExactAt(offset, buffer, count); };
  return XisoGetTitleInfoFromSource(source);
}

bool XisoSaveTitleImage(const XisoTitleInfo* info, const char* outputPath) {
  if (!info || !info->titleImageRGBA || info->titleImageWidth <= 0 || info->titleImageHeight <= 0 || !outputPath)
    return false;
  const int w = info->titleImageWidth, h = info->titleImageHeight;
  std::vector<uint8_t> encoded;
  const int ok = HasPngExtension(outputPath)
                     ? stbi_write_png_to_func(AppendBytes, &encoded, w, h, 4, info->titleImageRGBA, 4 * w)
                     : stbi_write_jpg_to_func(AppendBytes, &encoded, w, h, 4, info->titleImageRGBA, 90);
  // Encoding happens entirely in memory first, and empty output counts as failure, so a file is
  // only written when there is something to write.
  return ok != 0 && !encoded.empty() && platform::WriteFileAtomically(outputPath, encoded.data(), encoded.size());
}

void XisoFreeTitleInfo(XisoTitleInfo* info) {
  if (!info) return;
  std::free(info->titleImageRGBA);
  // A second call frees nothing, because the pointer has been set to null.
  info->titleImageRGBA = nullptr;
}
