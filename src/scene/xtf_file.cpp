/*
 * Reads and writes the XTF font layout. Reading is split into steps, each relying on the checks
 * before it: ParseXtfHead for the first 40 bytes, ParseXtfGlyphSet for the block after them (which
 * also checks the block and the record area against the file size), ParseXtfGlyphRecord for each
 * record, then for each shape ParseXtfShapeHead, CheckXtfShapeBounds and ParseXtfShapeBody. The
 * record and shape-head readers check nothing, so their bytes must already be known to lie in the
 * file. BuildXtfFile writes the same layout, filling each record once its shape's offset is known.
 */
#include "scene/xtf_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Low byte first: the bytes 0x34 0x12 give 0x1234.
uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t ReadLE32(const uint8_t* p) { return XtfReadLE32(p); }

// The bits are built byte by byte and then copied into the float, so the result does not depend on
// the host's byte order or on alignment.
float ReadF32(const uint8_t* p) {
  const uint32_t bits = ReadLE32(p);
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

void PutLE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutF32(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  PutLE32(out, bits);
}

// Every format here uses %llu, so each number is passed as unsigned long long; a longer message is
// cut at 199 characters. Always false, so callers can return its result.
bool Fail(std::string* error, const char* format, unsigned long long a = 0, unsigned long long b = 0,
          unsigned long long c = 0) {
  if (error) {
    char line[200];
    std::snprintf(line, sizeof(line), format, a, b, c);
    *error = line;
  }
  return false;
}

}  // namespace

bool ParseXtfHead(const uint8_t* data, size_t size, XtfHead* out) {
  // Only the length is checked; magic and headerLength are returned for the caller to compare.
  if (!data || size < kXtfHeadSize) return false;
  out->magic = ReadLE32(data);
  out->headerLength = ReadLE32(data + 4);
  const char* name = reinterpret_cast<const char*>(data + 8);
  // strnlen keeps an unterminated name from reading past the 32-byte field.
  out->faceName.assign(name, strnlen(name, kXtfFaceNameSize));
  return true;
}

bool CheckXtfBlockSize(uint32_t cbThis, uint64_t fileSize, std::string* error) {
  if (cbThis < kXtfGlyphSetFixedSize)
    return Fail(error, "glyph-set block of %llu bytes is shorter than its %llu-byte fixed part", cbThis,
                kXtfGlyphSetFixedSize);
  // The sum is 64-bit, so a cbThis near 2^32 cannot wrap: with a 100-byte file, cbThis 61 gives
  // 101 and fails.
  if (kXtfHeadSize + uint64_t{cbThis} > fileSize)
    return Fail(error, "glyph-set block of %llu bytes runs past the end of the %llu-byte file", cbThis, fileSize);
  return true;
}

bool ParseXtfGlyphSet(const uint8_t* block, size_t blockSize, uint64_t fileSize, CGlyphSet* out,
                      std::string* error) {
  if (!block || blockSize < kXtfGlyphSetFixedSize)
    return Fail(error, "glyph-set block of %llu bytes is shorter than its %llu-byte fixed part", blockSize,
                kXtfGlyphSetFixedSize);
  CGlyphSet set;
  set.cbThis = ReadLE32(block);
  set.flAccel = ReadLE32(block + 4);
  set.cGlyphsSupported = ReadLE32(block + 8);
  set.cRanges = ReadLE32(block + 12);
  // The caller must pass exactly the cbThis bytes the block claims.
  if (set.cbThis != blockSize) return Fail(error, "glyph-set block says %llu bytes, %llu given", set.cbThis, blockSize);
  if (!CheckXtfBlockSize(set.cbThis, fileSize, error)) return false;
  // With cbThis 24 there is room for two ranges: 16 + 2 x 4 = 24.
  if (kXtfGlyphSetFixedSize + uint64_t{set.cRanges} * kXtfRangeSize > set.cbThis)
    return Fail(error, "%llu ranges do not fit a glyph-set block of %llu bytes", set.cRanges, set.cbThis);

  uint64_t total = 0;
  set.ranges.resize(set.cRanges);
  for (uint32_t i = 0; i < set.cRanges; ++i) {
    const uint8_t* r = block + kXtfGlyphSetFixedSize + i * kXtfRangeSize;
    set.ranges[i] = {ReadLE16(r), ReadLE16(r + 2)};
    total += set.ranges[i].cGlyphs;
  }
  // Fewer characters than records is accepted; the extra records are still counted below.
  if (total > set.cGlyphsSupported)
    return Fail(error, "the ranges cover %llu characters but there are only %llu glyphs", total, set.cGlyphsSupported);
  // Records start right after the block: cbThis 24 and 3 glyphs end at 40 + 24 + 3 x 28 = 148.
  const uint64_t recordsEnd = kXtfHeadSize + uint64_t{set.cbThis} + uint64_t{set.cGlyphsSupported} * kXtfGlyphRecordSize;
  if (recordsEnd > fileSize)
    return Fail(error, "%llu glyph records end at byte %llu, past the end of the %llu-byte file", set.cGlyphsSupported,
                recordsEnd, fileSize);
  *out = std::move(set);
  return true;
}

XtfGlyphRecord ParseXtfGlyphRecord(const uint8_t* r) {
  XtfGlyphRecord g;
  g.metrics.gmfBlackBoxX = ReadF32(r);
  g.metrics.gmfBlackBoxY = ReadF32(r + 4);
  g.metrics.gmfptGlyphOrigin.x = ReadF32(r + 8);
  g.metrics.gmfptGlyphOrigin.y = ReadF32(r + 12);
  g.metrics.gmfCellIncX = ReadF32(r + 16);
  g.metrics.gmfCellIncY = ReadF32(r + 20);
  // Not checked here; the shape it names must pass CheckXtfShapeBounds first.
  g.shapeOffset = ReadLE32(r + 24);
  return g;
}

XtfShapeHead ParseXtfShapeHead(const uint8_t* data) { return {ReadLE16(data), ReadLE16(data + 2)}; }

bool CheckXtfShapeBounds(uint64_t offset, const XtfShapeHead& head, uint64_t fileSize, std::string* error) {
  if (head.indexCount % 3 != 0) return Fail(error, "shape at %llu has %llu indices, not whole triangles", offset, head.indexCount);
  // Offset 148 with 3 indices and 3 vertices ends at 148 + 4 + 6 + 24 = 182.
  const uint64_t end = offset + kXtfShapeHeadSize + uint64_t{head.indexCount} * 2 + uint64_t{head.vertexCount} * kXtfVertexSize;
  if (end > fileSize) return Fail(error, "shape at %llu ends at byte %llu, past the end of the %llu-byte file", offset, end, fileSize);
  return true;
}

bool ParseXtfShapeBody(const uint8_t* body, const XtfShapeHead& head, std::vector<uint16_t>* indices,
                       std::vector<CGlyphVertex>* vertices, std::string* error) {
  indices->resize(head.indexCount);
  for (uint32_t i = 0; i < head.indexCount; ++i) {
    (*indices)[i] = ReadLE16(body + 2 * i);
    // Each index is checked as it is read; with a vertex count of 0 any index fails. On failure
    // the index vector is left partly filled and the vertex vector untouched.
    if ((*indices)[i] >= head.vertexCount)
      return Fail(error, "index %llu names vertex %llu of %llu", i, (*indices)[i], head.vertexCount);
  }
  // The vertices follow the indices with no padding; the byte-wise reads need no alignment.
  const uint8_t* v = body + 2 * size_t{head.indexCount};
  vertices->resize(head.vertexCount);
  for (uint32_t i = 0; i < head.vertexCount; ++i)
    (*vertices)[i] = {ReadF32(v + kXtfVertexSize * i), ReadF32(v + kXtfVertexSize * i + 4)};
  return true;
}

std::vector<uint8_t> BuildXtfFile(const std::string& faceName, const std::vector<CWCRange>& ranges,
                                  const std::vector<XtfGlyphSource>& glyphs, uint32_t flAccel) {
  size_t total = 0;
  for (const CWCRange& r : ranges) total += r.cGlyphs;
  // Each range's characters take glyphs in order, so the counts must match exactly.
  if (total != glyphs.size()) return {};

  std::vector<uint8_t> out;
  PutLE32(out, kXtfMagic);
  PutLE32(out, kXtfFaceNameSize);
  char name[kXtfFaceNameSize] = {};
  // At most 31 bytes are copied into the zeroed field, so a NUL always ends the name.
  std::memcpy(name, faceName.data(), std::min(faceName.size(), size_t{kXtfFaceNameSize - 1}));
  out.insert(out.end(), name, name + kXtfFaceNameSize);

  // Two ranges give 16 + 2 x 4 = 24.
  const uint32_t cbThis = static_cast<uint32_t>(kXtfGlyphSetFixedSize + kXtfRangeSize * ranges.size());
  PutLE32(out, cbThis);
  PutLE32(out, flAccel);
  PutLE32(out, static_cast<uint32_t>(glyphs.size()));
  PutLE32(out, static_cast<uint32_t>(ranges.size()));
  for (const CWCRange& r : ranges) {
    PutLE16(out, r.wcLow);
    PutLE16(out, r.cGlyphs);
  }

  const size_t recordsAt = out.size();
  // The records are reserved as zeros here because each one needs the offset of a shape not yet
  // written.
  out.resize(recordsAt + kXtfGlyphRecordSize * glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const XtfGlyphSource& g = glyphs[i];
    std::vector<uint8_t> record;
    PutF32(record, g.metrics.gmfBlackBoxX);
    PutF32(record, g.metrics.gmfBlackBoxY);
    PutF32(record, g.metrics.gmfptGlyphOrigin.x);
    PutF32(record, g.metrics.gmfptGlyphOrigin.y);
    PutF32(record, g.metrics.gmfCellIncX);
    PutF32(record, g.metrics.gmfCellIncY);
    // The shape starts at the current end of the output, where its head is appended next.
    PutLE32(record, static_cast<uint32_t>(out.size()));
    std::copy(record.begin(), record.end(), out.begin() + static_cast<std::ptrdiff_t>(recordsAt + kXtfGlyphRecordSize * i));

    // Head, indices, then vertices, the order ParseXtfShapeBody reads.
    PutLE16(out, static_cast<uint16_t>(g.indices.size()));
    PutLE16(out, static_cast<uint16_t>(g.vertices.size()));
    for (uint16_t index : g.indices) PutLE16(out, index);
    for (const CGlyphVertex& v : g.vertices) {
      PutF32(out, v.x);
      PutF32(out, v.y);
    }
  }
  return out;
}
