/*
 * Assembles an Xbox disc image in memory: first the executable, with header fields, a certificate,
 * section headers and names and optionally the XPR0 title image; then a root directory whose
 * entries get their sectors only once the directory's own size is known; finally the image of
 * 0x10000 zero bytes, the volume descriptor in the next sector, the directory, stub files and the
 * executable. PutBytes grows its target as needed, so every writer can place a field at any offset
 * without sizing the buffer first. BuildXiso records in XisoLayout the byte offset of each part as
 * it places it.
 */
#include "support/xiso_fixture.h"

#include <cstring>

namespace support {

namespace {

constexpr uint64_t kSector = 2048;
constexpr uint32_t kBase = 0x10000;
constexpr uint32_t kSectionHeaders = 0x360;  // after the certificate's 464 bytes
constexpr uint32_t kSectionNames = 0x3D0;
// The title image's raw offset is also the executable buffer's starting size, so the image lands
// just after the first 4096 bytes.
constexpr uint32_t kImageRaw = 0x1000;

void PutBytes(std::vector<uint8_t>* bytes, uint64_t offset, const void* data, size_t size) {
  // Growing fills with zeros, so any gap left before a later field reads as zero.
  if (bytes->size() < offset + size) bytes->resize(offset + size);
  std::memcpy(bytes->data() + offset, data, size);
}

// RoundUp(19, 4) is 20 and RoundUp(2049, 2048) is 4096; a value already on a boundary stays.
uint64_t RoundUp(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

// One root directory entry (14 bytes and the name), padded to 4 bytes. With `padFF`, an entry
// that would cross a sector starts the next one, and the gap and the padding are 0xFF.
void AddEntry(std::vector<uint8_t>* dir, const std::string& name, uint32_t sector, uint32_t size, uint64_t* at,
              bool padFF) {
  const uint8_t pad = padFF ? 0xFF : 0;
  // "default.xbe" has 11 characters, so its entry takes RoundUp(14 + 11, 4) = 28 bytes.
  const uint64_t length = RoundUp(14 + name.size(), 4);
  // This compares the sectors of the entry's first and last byte: with 2040 bytes used, a 28-byte
  // entry would end at byte 2067 in sector 1, so the directory is first padded to 2048.
  if (padFF && dir->size() / kSector != (dir->size() + length - 1) / kSector)
    dir->resize(RoundUp(dir->size(), kSector), pad);
  const uint64_t p = dir->size();
  // The caller keeps this offset to patch the sector field once the directory's length fixes where
  // the files go.
  if (at) *at = p;
  dir->resize(p + length, pad);
  PutU16(dir, p, 0);
  PutU16(dir, p + 2, 0);
  PutU32(dir, p + 4, sector);
  PutU32(dir, p + 8, size);
  (*dir)[p + 12] = 0x80;  // attributes: a normal file
  (*dir)[p + 13] = static_cast<uint8_t>(name.size());
  std::memcpy(dir->data() + p + 14, name.data(), name.size());
}

}  // namespace

void PutU16(std::vector<uint8_t>* bytes, uint64_t offset, uint16_t value) {
  // Low byte first, so 0x1234 is stored as 34 12.
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  PutBytes(bytes, offset, b, 2);
}

void PutU32(std::vector<uint8_t>* bytes, uint64_t offset, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24)};
  PutBytes(bytes, offset, b, 4);
}

// One 16-bit unit per byte, taken by value with no decoding.
std::vector<uint16_t> Utf16(const std::string& ascii) { return std::vector<uint16_t>(ascii.begin(), ascii.end()); }

std::vector<uint8_t> PatternDxt1() {
  // 8192 bytes hold 1024 blocks of 8: two 16-bit colours, then four bytes of indices.
  std::vector<uint8_t> blocks(8192);
  uint32_t x = 12345;
  for (size_t b = 0; b < 1024; ++b) {
    uint32_t words[2];
    for (uint32_t& w : words) {
      // Each word mixes two steps of a fixed congruential sequence seeded with 12345, so every
      // call returns the same blocks.
      x = x * 1103515245u + 12345u;
      w = x;
      x = x * 1103515245u + 12345u;
      w ^= x >> 16;
    }
    uint16_t c0 = static_cast<uint16_t>(words[0]), c1 = static_cast<uint16_t>(words[0] >> 16);
    const bool threeColour = b % 4 == 3;
    // Blocks with b % 4 == 3 need c0 <= c1 and the rest c0 > c1; a swap happens when the
    // comparison already matches the other mode, e.g. c0 5, c1 9 in block 0 become 9, 5.
    if ((c0 > c1) == threeColour) std::swap(c0, c1);
    // Equal colours would count as three-colour mode, so four-colour blocks move c0 one above c1.
    if (c0 == c1 && !threeColour) c0 = static_cast<uint16_t>(c1 + 1);
    PutU16(&blocks, 8 * b, c0);
    PutU16(&blocks, 8 * b + 2, c1);
    PutU32(&blocks, 8 * b + 4, words[1]);
  }
  return blocks;
}

std::vector<uint8_t> BuildTitleImageXpr(const std::vector<uint8_t>& dxt1, uint32_t headerSize) {
  std::vector<uint8_t> xpr(headerSize, 0);
  PutU32(&xpr, 0, 0x30525058);                                 // "XPR0"
  // With the default 0x40 header and 8192 bytes of blocks this is 8256.
  PutU32(&xpr, 4, static_cast<uint32_t>(headerSize + dxt1.size()));  // total size
  PutU32(&xpr, 8, headerSize);                                 // where the pixels begin
  PutU32(&xpr, 12, 0x00040001);                                // a texture, one reference
  // Format: DXT1 (code 12), 2^7 x 2^7, one level, two dimensions.
  PutU32(&xpr, 24, (7u << 24) | (7u << 20) | (1u << 16) | (12u << 8) | (2u << 4) | 1u);
  xpr.insert(xpr.end(), dxt1.begin(), dxt1.end());
  return xpr;
}

std::vector<uint8_t> BuildDxt1Dds(const std::vector<uint8_t>& dxt1, int width, int height) {
  // The 4-byte signature plus the 124-byte header make 128 bytes before the blocks.
  std::vector<uint8_t> dds(128, 0);
  std::memcpy(dds.data(), "DDS ", 4);
  PutU32(&dds, 4, 124);                                  // header size
  PutU32(&dds, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
  PutU32(&dds, 12, static_cast<uint32_t>(height));
  PutU32(&dds, 16, static_cast<uint32_t>(width));
  // The linear size is the whole block data, 8192 bytes for the default pattern.
  PutU32(&dds, 20, static_cast<uint32_t>(dxt1.size()));
  PutU32(&dds, 76, 32);   // pixel format size
  PutU32(&dds, 80, 0x4);  // a four-character code follows
  std::memcpy(dds.data() + 84, "DXT1", 4);
  PutU32(&dds, 108, 0x1000);  // a texture
  dds.insert(dds.end(), dxt1.begin(), dxt1.end());
  return dds;
}

std::vector<uint8_t> BuildXiso(const XisoRecipe& recipe, XisoLayout* layout) {
  XisoLayout l;
  // An empty recipe.dxt1 selects the fixed pattern, so default images are identical from run to
  // run.
  const std::vector<uint8_t> dxt1 = recipe.dxt1.empty() ? PatternDxt1() : recipe.dxt1;

  // The executable: header, certificate, section headers and names, then the image section.
  std::vector<uint8_t> xbe(kImageRaw, 0);
  std::memcpy(xbe.data(), "XBEH", 4);
  PutU32(&xbe, 260, kBase);
  PutU32(&xbe, 264, kImageRaw);
  const std::vector<uint8_t> xpr = BuildTitleImageXpr(dxt1, recipe.xprHeaderSize);
  // This field is written as the image section's end within the file, 0x1000 + 8256 with the
  // defaults.
  PutU32(&xbe, 268, static_cast<uint32_t>(kImageRaw + xpr.size()));
  PutU32(&xbe, 272, recipe.certificateOffset);
  PutU32(&xbe, 280, kBase + recipe.certificateOffset);
  // The count includes the image section's header only when it is written.
  PutU32(&xbe, 284, recipe.withImage ? 2 : 1);
  PutU32(&xbe, 288, kBase + kSectionHeaders);
  const uint64_t cert = recipe.certificateOffset;
  // With the default 0x178 the 464 bytes end at 0x348, before the section headers at 0x360; a
  // certificate moved further out grows the buffer here.
  if (xbe.size() < cert + 464) xbe.resize(cert + 464, 0);
  PutU32(&xbe, cert + 0, 464);
  PutU32(&xbe, cert + 8, recipe.titleId);
  // At most 40 units are written; a longer name is cut.
  for (size_t i = 0; i < recipe.titleName.size() && i < 40; ++i) PutU16(&xbe, cert + 12 + 2 * i, recipe.titleName[i]);
  PutU32(&xbe, cert + 160, 0x80000007);  // game region, just to fill a field
  // Section 0: code; section 1: the title image.
  std::memcpy(xbe.data() + kSectionNames, ".text", 6);
  std::memcpy(xbe.data() + kSectionNames + 8, "$$XTIMAGE", 10);
  PutU32(&xbe, kSectionHeaders + 0, 0x6);
  PutU32(&xbe, kSectionHeaders + 20, kBase + kSectionNames);
  if (recipe.withImage) {
    // The second section header starts 56 bytes after the first.
    const uint64_t h = kSectionHeaders + 56;
    PutU32(&xbe, h + 0, recipe.imageSectionFlags);
    PutU32(&xbe, h + 4, 0x20000);
    PutU32(&xbe, h + 8, static_cast<uint32_t>(xpr.size()));
    PutU32(&xbe, h + 12, kImageRaw);
    PutU32(&xbe, h + 16, static_cast<uint32_t>(xpr.size()));
    PutU32(&xbe, h + 20, kBase + kSectionNames + 8);
    PutBytes(&xbe, kImageRaw, xpr.data(), xpr.size());
  }
  // Padding enlarges the size stored in the executable's directory entry and XisoLayout's xbeSize.
  xbe.resize(xbe.size() + recipe.xbePadding, 0);

  // Image: the volume descriptor at sector 32, the root directory from sector 33, then the
  // files, each starting on a sector.
  std::vector<uint8_t> dir;
  const uint32_t rootSector = 33;
  std::vector<uint64_t> entries;
  // Each extra file gets size 16, the length of the text later written into its sector, and a
  // sector patched once the directory is complete.
  for (const std::string& name : recipe.filesBefore) {
    entries.push_back(0);
    // The pointer to back() is used only inside this call, before another push_back can move the
    // vector.
    AddEntry(&dir, name, 0, 16, &entries.back(), recipe.padSectorsWithFF);
  }
  uint64_t xbeEntry = 0;
  AddEntry(&dir, recipe.xbeName, 0, static_cast<uint32_t>(xbe.size()), &xbeEntry, recipe.padSectorsWithFF);
  // The directory fills whole sectors, so the first file starts on the sector after it.
  dir.resize(RoundUp(dir.size(), kSector), recipe.padSectorsWithFF ? 0xFF : 0);
  std::vector<uint32_t> otherSectors;
  // A one-sector directory at 33 puts the first extra file at 34 and the executable after all of
  // them.
  uint32_t nextSector = rootSector + static_cast<uint32_t>(dir.size() / kSector);
  for (uint64_t entry : entries) {
    otherSectors.push_back(nextSector);
    // The entry's sector field sits 4 bytes into the entry.
    PutU32(&dir, entry + 4, nextSector++);
  }
  const uint32_t xbeSector = nextSector;
  PutU32(&dir, xbeEntry + 4, xbeSector);

  // 0x10000 zero bytes are sectors 0 to 31, so the appended descriptor lands at sector 32.
  std::vector<uint8_t> image(0x10000, 0);
  std::vector<uint8_t> volume(kSector, 0);
  std::memcpy(volume.data(), "MICROSOFT*XBOX*MEDIA", 20);
  PutU32(&volume, 20, rootSector);
  // The directory size is in bytes and already a multiple of 2048.
  PutU32(&volume, 24, static_cast<uint32_t>(dir.size()));
  std::memcpy(volume.data() + 0x7EC, "MICROSOFT*XBOX*MEDIA", 20);  // the closing signature
  image.insert(image.end(), volume.begin(), volume.end());
  l.rootDirectory = rootSector * kSector;
  l.rootSize = static_cast<uint32_t>(dir.size());
  l.xbeEntry = l.rootDirectory + xbeEntry;
  // Sector 33 begins at 67584, exactly where the image ends at this point, so PutBytes appends the
  // directory.
  PutBytes(&image, l.rootDirectory, dir.data(), dir.size());
  for (uint32_t s : otherSectors) {
    const char text[16] = "not the game...";
    PutBytes(&image, s * kSector, text, sizeof(text));
  }
  l.xbe = xbeSector * kSector;
  l.xbeSize = static_cast<uint32_t>(xbe.size());
  PutBytes(&image, l.xbe, xbe.data(), xbe.size());
  // The executable's end is padded with zeros to a whole sector.
  image.resize(RoundUp(image.size(), kSector), 0);
  l.certificate = l.xbe + cert;
  l.sectionHeaders = l.xbe + kSectionHeaders;
  // Without an image section both of its layout fields stay 0.
  l.imageSection = recipe.withImage ? l.xbe + kImageRaw : 0;
  l.imageSectionSize = recipe.withImage ? static_cast<uint32_t>(xpr.size()) : 0;
  if (layout) *layout = l;
  return image;
}

}  // namespace support
