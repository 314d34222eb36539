/*
 * Turns each character of the given ranges, in range order, into one glyph source by calling a
 * per-glyph callback, and passes the whole list with the ranges to BuildXtfFile, so font glyph i
 * is the i-th character counted across all ranges.
 */
#include "support/xtf_fixture.h"

namespace support {

const std::vector<CWCRange>& Latin1Ranges() {
  // Built once on first call and shared by every caller.
  static const std::vector<CWCRange> ranges = {{0x20, 95}, {0xA0, 96}};
  return ranges;
}

std::vector<uint8_t> RectangleFont(const std::string& face, const std::vector<CWCRange>& ranges,
                                   const std::function<RectGlyph(int glyphIndex, int character)>& glyphOf) {
  std::vector<XtfGlyphSource> glyphs;
  for (const CWCRange& range : ranges) {
    for (int k = 0; k < range.cGlyphs; ++k) {
      // The glyph index is the number already made: with Latin1Ranges, 0xA0 becomes glyph 95.
      const RectGlyph rect = glyphOf(static_cast<int>(glyphs.size()), range.wcLow + k);
      XtfGlyphSource glyph;
      glyph.metrics.gmfCellIncX = rect.advance;
      // An ink width of 0 or less leaves the glyph's metrics and geometry unset and gives it only
      // an advance.
      if (rect.inkWidth > 0) {
        const float w = rect.inkWidth, h = rect.inkHeight;
        glyph.metrics.gmfBlackBoxX = w;
        glyph.metrics.gmfBlackBoxY = h;
        glyph.metrics.gmfptGlyphOrigin = {0.0f, h};
        glyph.vertices = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        glyph.indices = {0, 1, 2, 0, 2, 3};
      }
      glyphs.push_back(glyph);
    }
  }
  return BuildXtfFile(face, ranges, glyphs);
}

std::vector<uint8_t> StandardRectangleFont(const std::string& face, const std::vector<CWCRange>& ranges) {
  return RectangleFont(face, ranges, [](int, int character) {
    RectGlyph glyph;
    // Only the space and the no-break space are changed; every other character keeps RectGlyph's
    // defaults.
    if (character == ' ' || character == 0xA0) {
      glyph.inkWidth = 0;
      glyph.advance = 0.5f;
    }
    return glyph;
  });
}

}  // namespace support
