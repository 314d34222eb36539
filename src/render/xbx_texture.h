// The console's texture resource container "XPR0" (".xbx" and ".xt" files and the texture
// records of XIP archives), decoded to 8-bit RGBA. The decoder keeps no state, caches nothing
// and never touches the file system: bytes in, pixels out. Only the top mip level is read;
// further levels, cube faces and slices in the data are ignored.
//
// Layout (little-endian 32-bit words):
//   0 magic "XPR0"   4 total size   8 header size (offset of the pixel data)
//  12 Common (bits 16-18: resource type, 4 = texture)   16 Data, 20 Lock (not read)
//  24 Format (bits 8-15 format code, 20-23 log2 width, 24-27 log2 height)
//  28 Size (0, or bits 0-11 width - 1 and 12-23 height - 1)
#pragma once

#include "platform/win32types.h"

#include <cstddef>
#include <cstdint>
#include <string>

class IDirect3DTexture8;

constexpr DWORD XPR0_MAGIC = 0x30525058;  // "XPR0"

// How one source pixel of a format code becomes R, G, B, A.
// The per-pixel conversions (every one but Grey and the block formats), for code that picks a
// template instance by conversion.
#define XBOX_PIXEL_CONVS(X) X(L8) X(I8) X(A1R5G5B5) X(X1R5G5B5) X(A4R4G4B4) X(R5G6B5) X(A8R8G8B8) \
  X(X8R8G8B8) X(A8) X(L8A8)

enum class XboxPixelConv : uint8_t {
  L8,        // L -> (L, L, L, 255); also palette indices, read as luminance
  I8,        // v -> (v, v, v, v)
  A1R5G5B5,  // alpha 255 when bit 15 is set, else 0
  X1R5G5B5,  // bit 15 ignored, alpha 255
  A4R4G4B4,  // every nibble x 17
  R5G6B5,    // alpha 255
  A8R8G8B8,  // bytes B, G, R, A
  X8R8G8B8,  // bytes B, G, R, ignored; alpha 255
  A8,        // a -> (255, 255, 255, a)
  L8A8,      // byte 0 luminance, byte 1 alpha
  Grey,      // not interpreted: mid grey (128, 128, 128, 255)
  DXT1,      // block-compressed; decoded a whole block at a time
  DXT3,
  DXT5,
};

// The conversion table: for every format code the conversion and the bytes per source pixel.
// Codes above the table's last row are uninterpreted 4-byte formats.
#define XBX_FORMAT_TABLE(X) \
  X(0, 1, L8)           \
  X(1, 1, I8)           \
  X(2, 2, A1R5G5B5)     \
  X(3, 2, X1R5G5B5)     \
  X(4, 2, A4R4G4B4)     \
  X(5, 2, R5G6B5)       \
  X(6, 4, A8R8G8B8)     \
  X(7, 4, X8R8G8B8)     \
  X(8, 4, Grey)         \
  X(9, 4, Grey)         \
  X(10, 4, Grey)        \
  X(11, 1, L8)          \
  X(12, 4, DXT1)        \
  X(13, 4, Grey)        \
  X(14, 4, DXT3)        \
  X(15, 4, DXT5)        \
  X(16, 4, Grey)        \
  X(17, 2, R5G6B5)      \
  X(18, 4, A8R8G8B8)    \
  X(19, 1, L8)          \
  X(20, 4, Grey)        \
  X(21, 4, Grey)        \
  X(22, 2, Grey)        \
  X(23, 2, Grey)        \
  X(24, 4, Grey)        \
  X(25, 1, A8)          \
  X(26, 2, L8A8)        \
  X(27, 1, I8)          \
  X(28, 2, X1R5G5B5)    \
  X(29, 2, A4R4G4B4)    \
  X(30, 4, X8R8G8B8)

// Codes 12, 14 and 15 are block-compressed; every code above 15 is linear (rows one after
// another, each padded to 64 bytes); the rest are swizzled (Morton order).
bool XboxFormatIsDXT(DWORD fmt);
bool XboxFormatIsLinear(DWORD fmt);
DWORD XboxBytesPerPixel(DWORD fmt);
XboxPixelConv XboxFormatConversion(DWORD fmt);
// Converts one source pixel (XboxBytesPerPixel bytes) of a non-block format to R, G, B, A.
void XboxConvertPixel(DWORD fmt, const BYTE* src, BYTE* rgba);

// Which bits of a swizzled pixel index come from x and which from y. Starting at the lowest
// bit, x and y bits alternate (x first, when the width exceeds 1) until the shorter side runs
// out; the remaining bits belong to the longer side. Sizes that are not powers of two get
// masks wide enough for the next power of two.
struct XboxSwizzler {
  DWORD m_MaskU = 0;
  DWORD m_MaskV = 0;

  void Init(DWORD width, DWORD height);
  // The swizzled index of pixel (x, y), walking the masks bit by bit.
  DWORD Swizzle(DWORD x, DWORD y) const;
  // Scatters the bits of `value` into the positions of `mask`, lowest first.
  static DWORD Deposit(DWORD value, DWORD mask);
};

// One 8-byte colour block into 4x4 RGBA pixels; `stride` is the byte distance between the
// output rows. Three-colour mode (c0 <= c1 and no `hasAlpha`) gives transparent black for
// index 3.
void DXT_DecodeColorBlock(const BYTE* block, BYTE* outRGBA, int stride, bool hasAlpha);
// Whole images of w x h pixels from srcSize bytes into dst (w x h x 4 bytes, zeroed by the
// caller). Decoding stops at the first block that would run past srcSize; partial blocks at
// the right and bottom edges are clipped.
void DXT_DecompressDXT1(const BYTE* src, BYTE* dst, int w, int h, int srcSize);
void DXT_DecompressDXT3(const BYTE* src, BYTE* dst, int w, int h, int srcSize);
void DXT_DecompressDXT5(const BYTE* src, BYTE* dst, int w, int h, int srcSize);

// A decoded top level: width x height pixels, 4 bytes R, G, B, A each, rows top to bottom.
class XbxImage {
 public:
  XbxImage() = default;
  ~XbxImage() { Reset(); }
  XbxImage(const XbxImage&) = delete;
  XbxImage& operator=(const XbxImage&) = delete;

  void Reset();
  // A zeroed buffer; false when it cannot be allocated.
  bool Allocate(DWORD width, DWORD height);

  DWORD width() const { return m_width; }
  DWORD height() const { return m_height; }
  const BYTE* rgba() const { return m_rgba; }
  BYTE* rgba() { return m_rgba; }
  size_t size() const { return static_cast<size_t>(m_width) * m_height * 4; }
  // Hands the pixels over; the caller frees them with free().
  BYTE* Detach();

 private:
  DWORD m_width = 0;
  DWORD m_height = 0;
  BYTE* m_rgba = nullptr;
};

// The fields of the resource header as read, with the derived sizes.
struct XbxHeader {
  DWORD totalSize = 0;
  DWORD headerSize = 0;
  DWORD common = 0;
  DWORD format = 0;
  DWORD size = 0;
  DWORD formatCode = 0;
  DWORD width = 0;
  DWORD height = 0;
  int32_t cbData = 0;
};

// Checks the resource and works out its format and size without decoding. On failure
// `message` holds the decoder's diagnostic line (empty for the silent failures: no bytes or
// fewer than 12).
bool XBX_ReadHeader(const BYTE* pbContent, int32_t cbContent, XbxHeader* out, std::string* message);
// Decodes the top level. False with the diagnostic line in `message` (possibly empty) when
// the bytes are not a texture resource or the pixels cannot be allocated. Pixel data shorter
// than the image leaves the missing pixels transparent black; an unknown format code gives a
// mid-grey image of the stated size.
bool XBX_DecodeImage(const BYTE* pbContent, int32_t cbContent, XbxImage* out, std::string* message);

// Decodes the resource into a new device texture (reference count 1, owned by the caller), or
// null. The decoder's diagnostic line goes to the error stream; when the device cannot take
// the pixels, "[XBX] Failed to create SDL texture" follows. The caller keeps its bytes.
IDirect3DTexture8* XBX_ParseTexture(const BYTE* pbContent, int32_t cbContent);
