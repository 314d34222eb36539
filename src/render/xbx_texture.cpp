// The XPR0 texture decoder: headers checked, swizzled and compressed formats decoded to RGBA.
#include "render/xbx_texture.h"

#include "base/debug.h"
#include "render/texture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// StorePixel copies a packed word byte by byte, so R lands in byte 0 only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are assembled little-endian");

namespace {

struct FormatRow {
  uint8_t bytes;
  XboxPixelConv conv;
};

// One row per format code from XBX_FORMAT_TABLE, so kFormatRows[code] gives that code's byte count
// and conversion.
constexpr FormatRow kFormatRows[] = {
#define XBX_FORMAT_ROW(code, bytes, conv) {bytes, XboxPixelConv::conv},
    XBX_FORMAT_TABLE(XBX_FORMAT_ROW)
#undef XBX_FORMAT_ROW
};
constexpr DWORD kFormatRowCount = sizeof(kFormatRows) / sizeof(kFormatRows[0]);

// The rows must stand in code order, one per code from 0, since the code indexes them.
constexpr DWORD kFormatCodes[] = {
#define XBX_FORMAT_CODE(code, bytes, conv) code,
    XBX_FORMAT_TABLE(XBX_FORMAT_CODE)
#undef XBX_FORMAT_CODE
};
// Checked at compile time: the i-th code must equal i, so a reordered or skipped row fails to
// build instead of misindexing.
constexpr bool RowsInCodeOrder() {
  for (DWORD i = 0; i < kFormatRowCount; ++i)
    if (kFormatCodes[i] != i) return false;
  return true;
}
static_assert(RowsInCodeOrder(), "format rows must stand in code order");

// The top byte is widened to DWORD before shifting so a value of 128 or more is not shifted into
// the sign bit of int.
inline DWORD ReadU32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
inline DWORD ReadU16(const BYTE* p) { return p[0] | (p[1] << 8); }

// Channel expansion: v x 255 / 31, v x 255 / 63 (truncating) and v x 17.
struct ExpandTables {
  BYTE five[32];
  BYTE six[64];
  // Filled at compile time: five[31] = 255, five[16] = 4080 / 31 = 131, six[32] = 8160 / 63 = 129,
  // so zero stays 0 and full scale becomes 255.
  constexpr ExpandTables() : five(), six() {
    for (int v = 0; v < 32; ++v) five[v] = static_cast<BYTE>(v * 255 / 31);
    for (int v = 0; v < 64; ++v) six[v] = static_cast<BYTE>(v * 255 / 63);
  }
};
constexpr ExpandTables kExpand;

// R sits in the low byte, so the stored bytes read R, G, B, A.
inline DWORD PackRGBA(DWORD r, DWORD g, DWORD b, DWORD a) { return r | (g << 8) | (b << 16) | (a << 24); }

template <XboxPixelConv C>
inline DWORD Convert(const BYTE* s) {
  // C is a template argument, so each instance keeps only its own case; Grey and any other
  // unlisted conversion reach the default.
  switch (C) {
    case XboxPixelConv::L8:
      return PackRGBA(s[0], s[0], s[0], 255);
    case XboxPixelConv::I8:
      // Multiplying by 0x01010101 copies the byte into all four channels, e.g. 0x40 gives
      // 0x40404040.
      return s[0] * 0x01010101u;
    case XboxPixelConv::A1R5G5B5: {
      DWORD w = ReadU16(s);
      // Example: 0xFC00 has bit 15 set, red field 31, green and blue 0, so it becomes opaque (255,
      // 0, 0).
      return PackRGBA(kExpand.five[(w >> 10) & 31], kExpand.five[(w >> 5) & 31], kExpand.five[w & 31],
                      (w & 0x8000) ? 255 : 0);
    }
    case XboxPixelConv::X1R5G5B5: {
      DWORD w = ReadU16(s);
      return PackRGBA(kExpand.five[(w >> 10) & 31], kExpand.five[(w >> 5) & 31], kExpand.five[w & 31], 255);
    }
    case XboxPixelConv::A4R4G4B4: {
      DWORD w = ReadU16(s);
      // Each nibble times 17 spans 0..255: 15 gives 255, 8 gives 136.
      return PackRGBA(((w >> 8) & 15) * 17, ((w >> 4) & 15) * 17, (w & 15) * 17, ((w >> 12) & 15) * 17);
    }
    case XboxPixelConv::R5G6B5: {
      DWORD w = ReadU16(s);
      return PackRGBA(kExpand.five[(w >> 11) & 31], kExpand.six[(w >> 5) & 63], kExpand.five[w & 31], 255);
    }
    case XboxPixelConv::A8R8G8B8:
      // Source bytes lie in memory as B, G, R, A, so bytes 0 and 2 trade places.
      return PackRGBA(s[2], s[1], s[0], s[3]);
    case XboxPixelConv::X8R8G8B8:
      return PackRGBA(s[2], s[1], s[0], 255);
    case XboxPixelConv::A8:
      return PackRGBA(255, 255, 255, s[0]);
    case XboxPixelConv::L8A8:
      return PackRGBA(s[0], s[0], s[0], s[1]);
    default:
      return PackRGBA(128, 128, 128, 255);
  }
}

inline void StorePixel(BYTE* dst, DWORD rgba) { std::memcpy(dst, &rgba, 4); }

// Swizzled pixels: the index of (x, y) is the deposit of x's bits into the U mask OR the
// deposit of y's bits into the V mask, so one table per axis replaces the per-bit walk.
template <XboxPixelConv C>
void DecodeSwizzled(const BYTE* src, size_t cbData, DWORD bpp, DWORD width, DWORD height, BYTE* out) {
  // Example 4 x 2: Init gives U mask 0b101 and V mask 0b010, so pixel (3, 1) reads index 5 | 2 =
  // 7.
  XboxSwizzler sw;
  sw.Init(width, height);
  std::vector<DWORD> tabU(width), tabV(height);
  for (DWORD x = 0; x < width; ++x) tabU[x] = XboxSwizzler::Deposit(x, sw.m_MaskU);
  for (DWORD y = 0; y < height; ++y) tabV[y] = XboxSwizzler::Deposit(y, sw.m_MaskV);
  // A pixel is read only when all its bytes lie inside the data.
  const size_t pixelsPresent = cbData / bpp;
  for (DWORD y = 0; y < height; ++y) {
    const DWORD v = tabV[y];
    BYTE* row = out + static_cast<size_t>(y) * width * 4;
    for (DWORD x = 0; x < width; ++x) {
      const size_t index = tabU[x] | v;
      // An index at or past pixelsPresent would read past cbData. Such pixels are skipped and keep
      // the zeros Allocate gave them: transparent black.
      if (index < pixelsPresent) StorePixel(row + x * 4, Convert<C>(src + index * bpp));
    }
  }
}

// Linear pixels: rows of width x bytes, each padded to a multiple of 64 bytes.
template <XboxPixelConv C>
void DecodeLinear(const BYTE* src, size_t cbData, DWORD bpp, DWORD width, DWORD height, BYTE* out) {
  // Rounds the row's byte length up to 64: width 10 at 2 bytes (20) gives a pitch of 64, width 40
  // at 4 bytes (160) gives 192.
  const size_t pitch = (static_cast<size_t>(width) * bpp + 63) & ~static_cast<size_t>(63);
  for (DWORD y = 0; y < height; ++y) {
    const size_t rowStart = y * pitch;
    // Data that ends before this row starts ends the decode; the remaining rows stay transparent
    // black.
    if (rowStart >= cbData) break;
    // Pixels of this row whose bytes are all present.
    const size_t present = (cbData - rowStart) / bpp;
    // A row cut short by the end of the data keeps only its whole pixels.
    const DWORD count = present < width ? static_cast<DWORD>(present) : width;
    const BYTE* s = src + rowStart;
    BYTE* row = out + static_cast<size_t>(y) * width * 4;
    for (DWORD x = 0; x < count; ++x) StorePixel(row + x * 4, Convert<C>(s + x * bpp));
  }
}

using PixelDecoder = void (*)(const BYTE*, size_t, DWORD, DWORD, DWORD, BYTE*);

template <XboxPixelConv C>
PixelDecoder PickDecoder(bool linear) {
  // Returns the address of one template instance, so the conversion is chosen once per image
  // rather than per pixel.
  return linear ? &DecodeLinear<C> : &DecodeSwizzled<C>;
}

PixelDecoder DecoderFor(XboxPixelConv conv, bool linear) {
  switch (conv) {
#define XBX_CONV_CASE(name) \
  case XboxPixelConv::name: \
    return PickDecoder<XboxPixelConv::name>(linear);
    XBOX_PIXEL_CONVS(XBX_CONV_CASE)
#undef XBX_CONV_CASE
    default:
      // Grey and the block conversions land here; XBX_DecodeImage handles the block conversions
      // before calling this.
      return PickDecoder<XboxPixelConv::Grey>(linear);
  }
}

// --- DXT ----------------------------------------------------------------------------------

// The four colours of a colour block as packed RGBA words.
inline void ColorPalette(const BYTE* block, bool hasAlpha, DWORD pal[4]) {
  const DWORD c0 = ReadU16(block), c1 = ReadU16(block + 2);
  // The 5-6-5 endpoint colours are expanded with the same tables as R5G6B5 pixels.
  const DWORD r0 = kExpand.five[c0 >> 11], g0 = kExpand.six[(c0 >> 5) & 63], b0 = kExpand.five[c0 & 31];
  const DWORD r1 = kExpand.five[c1 >> 11], g1 = kExpand.six[(c1 >> 5) & 63], b1 = kExpand.five[c1 & 31];
  pal[0] = PackRGBA(r0, g0, b0, 255);
  pal[1] = PackRGBA(r1, g1, b1, 255);
  // Four-colour mode applies when c0 > c1 or the block has separate alpha (DXT3, DXT5). Example:
  // reds 255 and 0 give (510 + 1) / 3 = 170 and 256 / 3 = 85.
  if (c0 > c1 || hasAlpha) {
    pal[2] = PackRGBA((2 * r0 + r1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * b0 + b1 + 1) / 3, 255);
    pal[3] = PackRGBA((r0 + 2 * r1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (b0 + 2 * b1 + 1) / 3, 255);
  } else {
    pal[2] = PackRGBA((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
    // Three-colour mode: index 2 is the midpoint and index 3 is all zero, i.e. transparent black.
    pal[3] = 0;
  }
}

// Writes the 4x4 colour pixels of a block; `alpha` (16 values) replaces their alpha when given.
inline void WriteColorBlock(const BYTE* colorBlock, bool hasAlpha, const BYTE* alpha, BYTE* out, size_t stride) {
  DWORD pal[4];
  ColorPalette(colorBlock, hasAlpha, pal);
  // Two index bits per pixel, row by row, the first pixel in the lowest bits; the loop shifts by 2
  // after each pixel.
  DWORD bits = ReadU32(colorBlock + 4);
  for (int y = 0; y < 4; ++y) {
    BYTE* row = out + y * stride;
    for (int x = 0; x < 4; ++x, bits >>= 2) {
      DWORD px = pal[bits & 3];
      // Keeps R, G, B of the palette entry and puts the block's own alpha in the top byte.
      if (alpha) px = (px & 0x00FFFFFFu) | (static_cast<DWORD>(alpha[y * 4 + x]) << 24);
      StorePixel(row + x * 4, px);
    }
  }
}

inline void Dxt3Alpha(const BYTE* block, BYTE alpha[16]) {
  for (int y = 0; y < 4; ++y) {
    // One 16-bit word per row, four bits per pixel from the low nibble up, each expanded by 17.
    DWORD row = ReadU16(block + 2 * y);
    for (int x = 0; x < 4; ++x) alpha[y * 4 + x] = static_cast<BYTE>(((row >> (4 * x)) & 15) * 17);
  }
}

inline void Dxt5Alpha(const BYTE* block, BYTE alpha[16]) {
  const DWORD a0 = block[0], a1 = block[1];
  BYTE table[8];
  table[0] = static_cast<BYTE>(a0);
  table[1] = static_cast<BYTE>(a1);
  // a0 > a1 selects eight interpolated values; otherwise there are six steps plus a fixed 0 and
  // 255. Example: a0 = 255, a1 = 0 gives table[2] = 1530 / 7 = 218.
  if (a0 > a1) {
    for (DWORD k = 0; k < 6; ++k) table[2 + k] = static_cast<BYTE>(((6 - k) * a0 + (k + 1) * a1) / 7);
  } else {
    for (DWORD k = 0; k < 4; ++k) table[2 + k] = static_cast<BYTE>(((4 - k) * a0 + (k + 1) * a1) / 5);
    table[6] = 0;
    table[7] = 255;
  }
  uint64_t bits = 0;
  // The six index bytes form one 48-bit number; each pixel takes the next three bits, the first
  // pixel the lowest.
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i, bits >>= 3) alpha[i] = table[bits & 7];
}

enum class DxtKind { DXT1, DXT3, DXT5 };

template <DxtKind K>
void DecompressDxt(const BYTE* src, BYTE* dst, int w, int h, int srcSize) {
  // Invalid arguments leave dst untouched.
  if (!src || !dst || w <= 0 || h <= 0 || srcSize <= 0) return;
  // A DXT1 block is one 8-byte colour block. DXT3 and DXT5 put 8 alpha bytes before the colour
  // block, hence 16 bytes and colorBlock = block + 8.
  constexpr size_t blockBytes = K == DxtKind::DXT1 ? 8 : 16;
  // Partial blocks round up: a 6-pixel-wide image has 2 blocks per row.
  const size_t blocksPerRow = (static_cast<size_t>(w) + 3) / 4;
  const size_t blockRows = (static_cast<size_t>(h) + 3) / 4;
  const size_t stride = static_cast<size_t>(w) * 4;
  const size_t available = static_cast<size_t>(srcSize) / blockBytes;  // whole blocks present
  size_t blockIndex = 0;
  for (size_t by = 0; by < blockRows; ++by) {
    for (size_t bx = 0; bx < blocksPerRow; ++bx, ++blockIndex) {
      // Blocks are stored row-major, so blockIndex counts them in storage order and the first
      // incomplete block ends the decode.
      if (blockIndex >= available) return;  // every later pixel stays transparent black
      const BYTE* block = src + blockIndex * blockBytes;
      BYTE alpha[16];
      const BYTE* alphaOrNull = nullptr;
      const BYTE* colorBlock = block;
      if (K == DxtKind::DXT3) {
        Dxt3Alpha(block, alpha);
        alphaOrNull = alpha;
        colorBlock = block + 8;
      } else if (K == DxtKind::DXT5) {
        Dxt5Alpha(block, alpha);
        alphaOrNull = alpha;
        colorBlock = block + 8;
      }
      const size_t px = bx * 4, py = by * 4;
      BYTE* out = dst + py * stride + px * 4;
      // A block wholly inside the image is written straight into dst.
      if (px + 4 <= static_cast<size_t>(w) && py + 4 <= static_cast<size_t>(h)) {
        WriteColorBlock(colorBlock, K != DxtKind::DXT1, alphaOrNull, out, stride);
        continue;
      }
      // An edge block: decode into scratch and keep the part inside the image.
      BYTE scratch[64];
      WriteColorBlock(colorBlock, K != DxtKind::DXT1, alphaOrNull, scratch, 16);
      // Example: width 6, second block at px 4 gives cols = 2, so two of its four columns are
      // copied. In scratch, 16 bytes is one 4-pixel row.
      const size_t cols = static_cast<size_t>(w) - px < 4 ? static_cast<size_t>(w) - px : 4;
      const size_t rows = static_cast<size_t>(h) - py < 4 ? static_cast<size_t>(h) - py : 4;
      for (size_t y = 0; y < rows; ++y) std::memcpy(out + y * stride, scratch + y * 16, cols * 4);
    }
  }
}

// Side of the image from a log2 field: 2^0 .. 2^12; larger exponents give 1.
DWORD SideFromLog2(DWORD exponent) {
  static const DWORD exptbl[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
  // The exponent field has four bits, so 13 to 15 give a side of 1.
  return exponent < sizeof(exptbl) / sizeof(exptbl[0]) ? exptbl[exponent] : 1;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  // Longer messages are cut at 255 characters; vsnprintf always terminates the buffer.
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

}  // namespace

bool XboxFormatIsDXT(DWORD fmt) { return fmt == 12 || fmt == 14 || fmt == 15; }
bool XboxFormatIsLinear(DWORD fmt) { return fmt > 15; }

// Codes past the table count as 4 bytes per pixel, with the Grey conversion below.
DWORD XboxBytesPerPixel(DWORD fmt) { return fmt < kFormatRowCount ? kFormatRows[fmt].bytes : 4; }

XboxPixelConv XboxFormatConversion(DWORD fmt) {
  return fmt < kFormatRowCount ? kFormatRows[fmt].conv : XboxPixelConv::Grey;
}

// Block conversions have no per-pixel case and fall through to Grey, giving mid grey.
void XboxConvertPixel(DWORD fmt, const BYTE* src, BYTE* rgba) {
  DWORD px;
  switch (XboxFormatConversion(fmt)) {
#define XBX_CONV_CASE(name)                      \
  case XboxPixelConv::name:                      \
    px = Convert<XboxPixelConv::name>(src);      \
    break;
    XBOX_PIXEL_CONVS(XBX_CONV_CASE)
#undef XBX_CONV_CASE
    default:
      px = Convert<XboxPixelConv::Grey>(src);
      break;
  }
  StorePixel(rgba, px);
}

void XboxSwizzler::Init(DWORD width, DWORD height) {
  m_MaskU = 0;
  m_MaskV = 0;
  DWORD bit = 1;
  // Each round gives one bit to x, then one to y, while 2^k is below that side. It stops when
  // neither takes a bit or after 32 bits, when bit shifts out to 0. Example: width 5 has i = 1, 2,
  // 4 below it, so x gets three bits, enough for 8.
  for (uint64_t i = 1; bit != 0; i <<= 1) {
    bool added = false;
    if (i < width) {
      m_MaskU |= bit;
      bit <<= 1;
      added = true;
    }
    if (bit != 0 && i < height) {
      m_MaskV |= bit;
      bit <<= 1;
      added = true;
    }
    if (!added) break;
  }
}

DWORD XboxSwizzler::Swizzle(DWORD x, DWORD y) const {
  const DWORD all = m_MaskU | m_MaskV;
  DWORD index = 0;
  // b is 64-bit, so the walk ends even when bit 31 is in a mask; each mask bit takes the next
  // lowest bit of x or y.
  for (uint64_t b = 1; b <= all; b <<= 1) {
    if (m_MaskU & b) {
      if (x & 1) index |= static_cast<DWORD>(b);
      x >>= 1;
    }
    if (m_MaskV & b) {
      if (y & 1) index |= static_cast<DWORD>(b);
      y >>= 1;
    }
  }
  return index;
}

DWORD XboxSwizzler::Deposit(DWORD value, DWORD mask) {
  DWORD result = 0;
  for (DWORD m = mask; m != 0 && value != 0; m &= m - 1, value >>= 1)
    if (value & 1) result |= m & (~m + 1);  // the lowest remaining bit of the mask
  return result;
}

void DXT_DecodeColorBlock(const BYTE* block, BYTE* outRGBA, int stride, bool hasAlpha) {
  WriteColorBlock(block, hasAlpha, nullptr, outRGBA, static_cast<size_t>(stride));
}

void DXT_DecompressDXT1(const BYTE* src, BYTE* dst, int w, int h, int srcSize) {
  DecompressDxt<DxtKind::DXT1>(src, dst, w, h, srcSize);
}
void DXT_DecompressDXT3(const BYTE* src, BYTE* dst, int w, int h, int srcSize) {
  DecompressDxt<DxtKind::DXT3>(src, dst, w, h, srcSize);
}
void DXT_DecompressDXT5(const BYTE* src, BYTE* dst, int w, int h, int srcSize) {
  DecompressDxt<DxtKind::DXT5>(src, dst, w, h, srcSize);
}

void XbxImage::Reset() {
  // free of a null pointer does nothing, so Reset on an empty image is harmless.
  std::free(m_rgba);
  m_rgba = nullptr;
  m_width = m_height = 0;
}

bool XbxImage::Allocate(DWORD width, DWORD height) {
  Reset();
  // calloc zeroes the buffer. Pixels the decoders skip or never reach therefore stay transparent
  // black.
  m_rgba = static_cast<BYTE*>(std::calloc(static_cast<size_t>(width) * height, 4));
  if (!m_rgba) return false;
  m_width = width;
  m_height = height;
  return true;
}

BYTE* XbxImage::Detach() {
  BYTE* p = m_rgba;
  m_rgba = nullptr;
  m_width = m_height = 0;
  return p;
}

bool XBX_ReadHeader(const BYTE* pbContent, int32_t cbContent, XbxHeader* out, std::string* message) {
  if (message) message->clear();
  // Fewer than 12 bytes cannot hold the magic and both sizes; this failure leaves no message.
  if (!pbContent || cbContent < 12) return false;
  const DWORD magic = ReadU32(pbContent);
  if (magic != XPR0_MAGIC) {
    if (message) *message = Format("[XBX] Bad magic: 0x%08X (expected 0x%08X)\n", magic, XPR0_MAGIC);
    return false;
  }
  XbxHeader h;
  h.totalSize = ReadU32(pbContent + 4);
  h.headerSize = ReadU32(pbContent + 8);
  // A header size below 12 wraps in the unsigned subtraction and becomes negative as a 32-bit
  // signed value, so the check below rejects it.
  const int32_t cbHeaders = static_cast<int32_t>(h.headerSize - 12);
  h.cbData = static_cast<int32_t>(h.totalSize - h.headerSize);
  const DWORD content = static_cast<DWORD>(cbContent);
  // cbHeaders >= 16 means headerSize >= 28, covering the words up to Format. content < headerSize
  // is tested first, so headerSize + cbData stays below 2^32 and cannot wrap.
  if (cbHeaders < 16 || h.cbData <= 0 || content < h.headerSize || content < h.headerSize + static_cast<DWORD>(h.cbData)) {
    if (message)
      *message = Format("[XBX] Invalid sizes: totalSize=%u headerSize=%u cbContent=%d cbHeaders=%d cbData=%d\n",
                        h.totalSize, h.headerSize, cbContent, cbHeaders, h.cbData);
    return false;
  }
  // From here the content holds at least the 28 header bytes and the whole pixel data.
  h.common = ReadU32(pbContent + 12);
  // Bits 16-18 hold the resource type, and only type 4 (texture) passes.
  if ((h.common & 0x70000) != 0x40000) {
    if (message) *message = Format("[XBX] Not a texture resource (Common=0x%08X)\n", h.common);
    return false;
  }
  h.format = ReadU32(pbContent + 24);
  // The Size word sits at offset 28, which a 28-byte header leaves to the pixel data; it is
  // read only when the content reaches that far, and counts as 0 otherwise.
  h.size = content >= 32 ? ReadU32(pbContent + 28) : 0;
  // The format code is bits 8-15 and indexes the format table.
  h.formatCode = (h.format >> 8) & 0xFF;
  if (h.size != 0) {
    // Each side is stored minus one in a 12-bit field: 255 | (127 << 12) gives 256 x 128.
    h.width = (h.size & 0xFFF) + 1;
    h.height = ((h.size >> 12) & 0xFFF) + 1;
  } else {
    h.width = SideFromLog2((h.format >> 20) & 15);
    h.height = SideFromLog2((h.format >> 24) & 15);
  }
  *out = h;
  return true;
}

bool XBX_DecodeImage(const BYTE* pbContent, int32_t cbContent, XbxImage* out, std::string* message) {
  // Cleared first so out is empty after any failure.
  out->Reset();
  XbxHeader h;
  if (!XBX_ReadHeader(pbContent, cbContent, &h, message)) return false;
  if (!out->Allocate(h.width, h.height)) return false;
  const BYTE* data = pbContent + h.headerSize;
  const DWORD fmt = h.formatCode;
  const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
  // Block formats decode whole blocks and return here.
  switch (XboxFormatConversion(fmt)) {
    case XboxPixelConv::DXT1:
      DXT_DecompressDXT1(data, out->rgba(), w, ht, h.cbData);
      return true;
    case XboxPixelConv::DXT3:
      DXT_DecompressDXT3(data, out->rgba(), w, ht, h.cbData);
      return true;
    case XboxPixelConv::DXT5:
      DXT_DecompressDXT5(data, out->rgba(), w, ht, h.cbData);
      return true;
    default:
      break;
  }
  // Every other code, Grey included, goes through the per-pixel decoder chosen by conversion and
  // by linear or swizzled layout.
  DecoderFor(XboxFormatConversion(fmt), XboxFormatIsLinear(fmt))(data, static_cast<size_t>(h.cbData),
                                                                   XboxBytesPerPixel(fmt), h.width, h.height,
                                                                   out->rgba());
  return true;
}

IDirect3DTexture8* XBX_ParseTexture(const BYTE* pbContent, int32_t cbContent) {
  XbxImage image;
  std::string message;
  if (!XBX_DecodeImage(pbContent, cbContent, &image, &message)) {
    if (!message.empty()) Trace("%s", message.c_str());
    return nullptr;
  }
  // nothrow new returns null on allocation failure instead of throwing.
  IDirect3DTexture8* texture = new (std::nothrow) IDirect3DTexture8();
  if (!texture || !texture->CreateFromRGBA(image.width(), image.height(), image.rgba())) {
    Trace("[XBX] Failed to create SDL texture\n");
    // Drops the texture's only reference; the decoded pixels in image are freed when it leaves
    // scope.
    if (texture) texture->Release();
    return nullptr;
  }
  return texture;
}
