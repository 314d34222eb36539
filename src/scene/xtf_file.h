// The XTF font file (little-endian), its byte layout defined once for the reader, the writer and
// the tools:
//
//   0   4          magic 0x30465458 ("XTF0")
//   4   4          header length: the size of the face-name field, 32
//   8   32         face name, NUL-terminated
//   40  cbThis     glyph-set block: cbThis (this word included), flAccel, cGlyphsSupported,
//                  cRanges, then cRanges x {wcLow u16, cGlyphs u16}; glyph indices are given to
//                  the ranges in this order
//   40 + cbThis    cGlyphsSupported glyph records of 28 bytes: ink box width and height, ink
//                  box origin x and y (its top-left corner), advance x and y (f32 each), then the
//                  u32 file offset of the glyph's shape
//   shape          u16 index count, u16 vertex count, the indices (u16, a triangle list), the
//                  vertices (x, y as two f32)
//
// Glyph coordinates are in units where one line of text is 1.0 high, with the baseline at y = 0.
//
// Font files are outside input: the parsers below check every count and offset against the
// bytes there are before anything is used, and refuse what does not fit with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kXtfMagic = 0x30465458;  // "XTF0"
constexpr uint32_t kXtfFaceNameSize = 32;
constexpr size_t kXtfHeadSize = 8 + kXtfFaceNameSize;  // magic, header length, face name
constexpr size_t kXtfGlyphSetFixedSize = 16;           // cbThis, flAccel, cGlyphsSupported, cRanges
constexpr size_t kXtfRangeSize = 4;
constexpr size_t kXtfGlyphRecordSize = 28;
constexpr size_t kXtfShapeHeadSize = 4;
constexpr size_t kXtfVertexSize = 8;

struct CWCRange {
  uint16_t wcLow;    // first character code
  uint16_t cGlyphs;  // consecutive characters
};

struct CGlyphVertex {
  float x, y;
};

struct CGlyphMetrics {
  float gmfBlackBoxX, gmfBlackBoxY;  // size of the ink box
  CGlyphVertex gmfptGlyphOrigin;     // top-left corner of the ink box, from the pen
  float gmfCellIncX, gmfCellIncY;    // advance to the next glyph
};

inline uint32_t XtfReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The start of a font file: magic, header length and face name (cut at its first NUL, at most 32
// characters). False when fewer than kXtfHeadSize bytes are given.
struct XtfHead {
  uint32_t magic = 0;
  uint32_t headerLength = 0;
  std::string faceName;
};
bool ParseXtfHead(const uint8_t* data, size_t size, XtfHead* out);

// The glyph-set block: its size, the flags (kept, not read), the glyph count and the ranges.
struct CGlyphSet {
  uint32_t cbThis = 0;
  uint32_t flAccel = 0;
  uint32_t cGlyphsSupported = 0;
  uint32_t cRanges = 0;
  std::vector<CWCRange> ranges;
};

// Reads the glyph-set block from `block` (the cbThis bytes at offset 40) and checks it against a
// file of `fileSize` bytes: the block holds its fixed part and every range it claims, the ranges
// give out no more glyphs than there are records, and the records fit the file after the block.
// False with the reason (one line) otherwise.
bool ParseXtfGlyphSet(const uint8_t* block, size_t blockSize, uint64_t fileSize, CGlyphSet* out,
                      std::string* error);
// The block size a file claims, read from the 4 bytes at offset 40: checked so that the block
// holds at least its fixed part and lies inside the file.
bool CheckXtfBlockSize(uint32_t cbThis, uint64_t fileSize, std::string* error);

// One 28-byte glyph record.
struct XtfGlyphRecord {
  CGlyphMetrics metrics{};
  uint32_t shapeOffset = 0;
};
XtfGlyphRecord ParseXtfGlyphRecord(const uint8_t* record);

// The two counts at a shape's offset.
struct XtfShapeHead {
  uint16_t indexCount = 0;
  uint16_t vertexCount = 0;
};
// Checks a shape at `offset` in a file of `fileSize` bytes: its head and the indices and vertices
// it claims lie inside the file, and its indices make whole triangles. False with the reason.
bool CheckXtfShapeBounds(uint64_t offset, const XtfShapeHead& head, uint64_t fileSize, std::string* error);
XtfShapeHead ParseXtfShapeHead(const uint8_t* data);
// Reads the indices and vertices that follow a shape's head (`body` holds 2 x indexCount +
// 8 x vertexCount bytes) and checks that every index names a vertex.
bool ParseXtfShapeBody(const uint8_t* body, const XtfShapeHead& head, std::vector<uint16_t>* indices,
                       std::vector<CGlyphVertex>* vertices, std::string* error);

// A glyph to write: its metrics and its triangles.
struct XtfGlyphSource {
  CGlyphMetrics metrics{};
  std::vector<uint16_t> indices;
  std::vector<CGlyphVertex> vertices;
};
// The bytes of a font file: the face name (cut to 31 characters), the ranges in order and one
// glyph per character they cover, in range order. Empty when the glyph count does not match
// the ranges.
std::vector<uint8_t> BuildXtfFile(const std::string& faceName, const std::vector<CWCRange>& ranges,
                                  const std::vector<XtfGlyphSource>& glyphs, uint32_t flAccel = 0);
