// Builds XBX texture resources ("XPR0") for tests, written from the format description with
// explicit little-endian writes and sharing nothing with the decoder: the header, swizzled
// (Morton order) and linear (64-byte pitch) pixel layouts, and DXT1/3/5 blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& out, size_t offset, uint16_t value);
void PutU32(Bytes& out, size_t offset, uint32_t value);
void AppendU16(Bytes& out, uint16_t value);
void AppendU32(Bytes& out, uint32_t value);
uint32_t GetU32(const Bytes& in, size_t offset);

struct XbxParts {
  uint32_t formatCode = 6;
  uint32_t width = 1;
  uint32_t height = 1;
  // true: the Size word carries the size; false: Size is 0 and the log2 fields of the Format
  // word do (log2Width/log2Height are written as given).
  bool explicitSize = true;
  uint32_t log2Width = 0;
  uint32_t log2Height = 0;
  uint32_t resourceType = 4;  // Common bits 16-18
  uint32_t headerSize = 32;   // the pixel data begin here; the gap is zero-filled
  Bytes pixels;               // the pixel data as stored
};

// The whole resource: 12-byte XPR header, the five resource words, padding, the pixels.
Bytes MakeXbx(const XbxParts& parts);

// Size of a power-of-two side that holds `side` pixels (1, 2, 4 ...), and its log2.
uint32_t CeilLog2(uint32_t side);

// The swizzled index of (x, y) for a w x h image, computed as an interleave: the low
// min(log2 w, log2 h) bits of x and y alternate with x in bit 0 (y in bit 0 when the width
// is 1), and the remaining high bits of the longer side follow above them.
uint32_t MortonIndex(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Stores row-major pixels (w x h, bpp bytes each) in swizzled order; the result covers the
// power-of-two rounded area, with unused cells zero.
Bytes SwizzlePixels(const Bytes& rowMajor, uint32_t w, uint32_t h, uint32_t bpp);
// Stores row-major pixels as linear rows padded to a multiple of 64 bytes.
Bytes PitchLinearPixels(const Bytes& rowMajor, uint32_t w, uint32_t h, uint32_t bpp);

// DXT blocks. `indices` are the 16 two-bit colour indices (and three-bit alpha indices for
// DXT5) in pixel order (y * 4 + x).
Bytes Dxt1Block(uint16_t c0, uint16_t c1, const uint8_t indices[16]);
Bytes Dxt3Block(const uint8_t alpha4[16], uint16_t c0, uint16_t c1, const uint8_t indices[16]);
Bytes Dxt5Block(uint8_t a0, uint8_t a1, const uint8_t alphaIndices[16], uint16_t c0, uint16_t c1,
                const uint8_t indices[16]);

// Deterministic pseudo-random bytes (xorshift) for fixtures and benchmarks.
Bytes PseudoRandomBytes(size_t count, uint32_t seed);

// Writes bytes to a file, creating its folders.
void WriteBinaryFile(const std::string& path, const Bytes& bytes);

}  // namespace support
