/*
 * Builds texture-resource bytes for test fixtures from small little-endian helpers. MakeXbx writes
 * the header words, pads with zeros to headerSize and appends the pixel bytes as given. The layout
 * functions and the DXT block packers produce those pixel bytes, and GetU32 reads back what PutU32
 * writes.
 */
#include "support/xbx_writer.h"

#include "support/temp_files.h"


namespace support {

void PutU16(Bytes& out, size_t offset, uint16_t value) {
  if (out.size() < offset + 2) out.resize(offset + 2);
  out[offset] = static_cast<uint8_t>(value);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(Bytes& out, size_t offset, uint32_t value) {
  if (out.size() < offset + 4) out.resize(offset + 4);
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void AppendU16(Bytes& out, uint16_t value) { PutU16(out, out.size(), value); }
void AppendU32(Bytes& out, uint32_t value) { PutU32(out, out.size(), value); }

uint32_t GetU32(const Bytes& in, size_t offset) {
  uint32_t v = 0;
  // at() throws std::out_of_range instead of reading past the end; bytes 01 02 03 04 read back as
  // 0x04030201.
  for (int i = 3; i >= 0; --i) v = (v << 8) | in.at(offset + i);
  return v;
}

Bytes MakeXbx(const XbxParts& parts) {
  Bytes out;
  const uint32_t headerSize = parts.headerSize;
  AppendU32(out, 0x30525058);  // "XPR0"
  AppendU32(out, headerSize + static_cast<uint32_t>(parts.pixels.size()));
  AppendU32(out, headerSize);
  AppendU32(out, (parts.resourceType & 7) << 16 | 1);  // Common: type and a reference count
  AppendU32(out, 0);                                 // Data
  AppendU32(out, 0);                                 // Lock
  uint32_t format = (parts.formatCode & 0xFF) << 8 | 0x29;  // low bits: context and dimension
  uint32_t size = 0;
  if (parts.explicitSize) {
    // Width and height are stored minus one in 12-bit fields: 256 x 64 gives 255 | 63 << 12 =
    // 0x3F0FF, and a side of 0 wraps to 0xFFF.
    size = ((parts.width - 1) & 0xFFF) | ((parts.height - 1) & 0xFFF) << 12;
  } else {
    format |= (parts.log2Width & 15) << 20 | (parts.log2Height & 15) << 24;
  }
  AppendU32(out, format);
  // The words so far take 28 bytes, and a header under 32 bytes gets no Size word. The resize
  // below also cuts off any word past headerSize, so a headerSize of 20 keeps five words.
  if (headerSize >= 32) AppendU32(out, size);
  out.resize(headerSize, 0);
  out.insert(out.end(), parts.pixels.begin(), parts.pixels.end());
  return out;
}

uint32_t CeilLog2(uint32_t side) {
  uint32_t log = 0;
  while ((1ull << log) < side) ++log;
  return log;
}

uint32_t MortonIndex(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const uint32_t lw = CeilLog2(w), lh = CeilLog2(h);
  const uint32_t shared = lw < lh ? lw : lh;
  uint32_t index = 0;
  for (uint32_t k = 0; k < shared; ++k) {
    index |= ((x >> k) & 1) << (2 * k);
    index |= ((y >> k) & 1) << (2 * k + 1);
  }
  // For example, with a 4 x 2 image, shared is 1. Point (3, 1) puts x bit 0 and y bit 0 into bits
  // 0-1, giving 3. The rest of x, which is 1, then goes above them, giving index 7.
  const uint32_t rest = lw > lh ? (x >> shared) : (y >> shared);
  return index | rest << (2 * shared);
}

Bytes SwizzlePixels(const Bytes& rowMajor, uint32_t w, uint32_t h, uint32_t bpp) {
  const size_t cells = (size_t{1} << CeilLog2(w)) * (size_t{1} << CeilLog2(h));
  Bytes out(cells * bpp, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t b = 0; b < bpp; ++b)
        out.at(size_t{MortonIndex(x, y, w, h)} * bpp + b) = rowMajor.at((size_t{y} * w + x) * bpp + b);
  return out;
}

Bytes PitchLinearPixels(const Bytes& rowMajor, uint32_t w, uint32_t h, uint32_t bpp) {
  size_t pitch = size_t{w} * bpp;
  // Rounds each row up to 64 bytes: 10 pixels of 4 bytes take 40 bytes and pad to 64, and the
  // padding stays zero.
  pitch = (pitch + 63) / 64 * 64;
  Bytes out(pitch * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (size_t i = 0; i < size_t{w} * bpp; ++i) out.at(y * pitch + i) = rowMajor.at(y * size_t{w} * bpp + i);
  return out;
}

namespace {
uint32_t PackIndices2(const uint8_t indices[16]) {
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= uint32_t{indices[i] & 3u} << (2 * i);
  return bits;
}
void AppendColorBlock(Bytes& out, uint16_t c0, uint16_t c1, const uint8_t indices[16]) {
  AppendU16(out, c0);
  AppendU16(out, c1);
  AppendU32(out, PackIndices2(indices));
}
}  // namespace

Bytes Dxt1Block(uint16_t c0, uint16_t c1, const uint8_t indices[16]) {
  Bytes out;
  AppendColorBlock(out, c0, c1, indices);
  return out;
}

Bytes Dxt3Block(const uint8_t alpha4[16], uint16_t c0, uint16_t c1, const uint8_t indices[16]) {
  Bytes out;
  for (int row = 0; row < 4; ++row) {
    uint16_t v = 0;
    for (int x = 0; x < 4; ++x) v |= uint16_t((alpha4[row * 4 + x] & 15) << (4 * x));
    AppendU16(out, v);
  }
  AppendColorBlock(out, c0, c1, indices);
  return out;
}

Bytes Dxt5Block(uint8_t a0, uint8_t a1, const uint8_t alphaIndices[16], uint16_t c0, uint16_t c1,
                const uint8_t indices[16]) {
  Bytes out{a0, a1};
  uint64_t bits = 0;
  // Sixteen 3-bit indices make 48 bits, written as six bytes, lowest first, after the two
  // endpoints.
  for (int i = 0; i < 16; ++i) bits |= uint64_t{alphaIndices[i] & 7u} << (3 * i);
  for (int i = 0; i < 6; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  AppendColorBlock(out, c0, c1, indices);
  return out;
}

Bytes PseudoRandomBytes(size_t count, uint32_t seed) {
  Bytes out(count);
  // A zero state would stay zero under xorshift, so seed 0 is replaced; each byte is the top 8
  // bits of the state.
  uint32_t s = seed ? seed : 0x9E3779B9u;
  for (size_t i = 0; i < count; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    out[i] = static_cast<uint8_t>(s >> 24);
  }
  return out;
}

void WriteBinaryFile(const std::string& path, const Bytes& bytes) {
  WriteTextFile(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace support
