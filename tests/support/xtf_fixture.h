// XTF fonts whose glyphs are plain rectangles of known sizes, so that a test can work out every
// vertex of a laid-out text from the layout rules alone.
#pragma once

#include "scene/xtf_file.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace support {

// A glyph: a rectangle of ink from the pen (0, 0) to (inkWidth, inkHeight), two triangles
// (0, 1, 2) and (0, 2, 3) over the corners (0, 0), (w, 0), (w, h), (0, h); or, with
// inkWidth 0, no triangles at all. The pen moves on by `advance`.
struct RectGlyph {
  float inkWidth = 0.8f;
  float inkHeight = 0.7f;
  float advance = 1.0f;
};

// The printable Latin-1 characters: {0x20, 95} and {0xA0, 96}, 191 glyphs.
const std::vector<CWCRange>& Latin1Ranges();

// The bytes of a font named `face` with those ranges; glyph i is glyphOf(i, character).
std::vector<uint8_t> RectangleFont(const std::string& face, const std::vector<CWCRange>& ranges,
                                   const std::function<RectGlyph(int glyphIndex, int character)>& glyphOf);
// The usual test font: every character a 0.8 x 0.7 rectangle advancing 1.0, except the space
// (and the no-break space), which has no triangles and advances 0.5.
std::vector<uint8_t> StandardRectangleFont(const std::string& face, const std::vector<CWCRange>& ranges = Latin1Ranges());

}  // namespace support
