// mkxtf: makes an XTF font file from a TrueType (or any FreeType-readable) font.
//
//   mkxtf [--range LOW:COUNT]... FONT FACE OUT.xtf
//
// Each --range adds COUNT consecutive characters from LOW (decimal or 0x hexadecimal) in the
// order given; without any, the printable Latin-1 characters: 0x20:95 and 0xA0:96 (191 glyphs).
// FACE is the face name written into the file (at most 31 characters).
//
// Each glyph's outline is read unscaled and unhinted and scaled so that one line of text (the
// font's ascender minus its descender) is 1.0 high, with the baseline at y = 0. Curves are
// flattened into line segments that stay within a thousandth of a line of the curve, and the GLU
// tessellator triangulates the contours with the nonzero winding rule, triangles only. The glyph
// record holds the exact ink box of the outline (width, height, top-left corner) and the advance.
// A character the font does not have gets the font's missing-glyph shape, as FreeType gives it.
//
// Exit status 0; 1 when the font cannot be read, a glyph cannot be triangulated or the file
// cannot be written (the reason on standard error); 2 for bad usage.
#include "scene/xtf_file.h"

#include <GL/glu.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace {

// How far a flattened curve may stray from the true curve, in lines.
constexpr double kFlatness = 0.001;
constexpr int kMaxSegmentsPerCurve = 64;

int Usage() {
  std::fprintf(stderr, "usage: mkxtf [--range LOW:COUNT]... FONT FACE OUT.xtf\n");
  return 2;
}

bool ParseRange(const char* text, CWCRange* out) {
  char* end = nullptr;
  const unsigned long low = std::strtoul(text, &end, 0);
  if (end == text || *end != ':') return false;
  const char* countText = end + 1;
  const unsigned long count = std::strtoul(countText, &end, 0);
  if (end == countText || *end || count == 0 || low > 0xFFFF || count > 0x10000 - low) return false;
  out->wcLow = static_cast<uint16_t>(low);
  out->cGlyphs = static_cast<uint16_t>(count);
  return true;
}

struct Point {
  double x, y;
};

// The outline of one glyph as closed polygons, in lines.
class Flattener {
 public:
  explicit Flattener(double scale) : m_scale(scale) {}

  std::vector<std::vector<Point>> contours;

  static int MoveTo(const FT_Vector* to, void* user) {
    auto* self = static_cast<Flattener*>(user);
    self->contours.emplace_back();
    self->Add(self->ToPoint(to));
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    auto* self = static_cast<Flattener*>(user);
    self->Add(self->ToPoint(to));
    return 0;
  }
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* self = static_cast<Flattener*>(user);
    const Point p0 = self->Last(), p1 = self->ToPoint(control), p2 = self->ToPoint(to);
    // A quadratic's distance from its chords of n equal steps is at most |p0 - 2p1 + p2| / (4n^2).
    const double dd = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    const int n = Segments(dd / 4);
    for (int k = 1; k <= n; ++k) {
      const double t = static_cast<double>(k) / n, u = 1 - t;
      self->Add({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
    }
    return 0;
  }
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* self = static_cast<Flattener*>(user);
    const Point p0 = self->Last(), p1 = self->ToPoint(c1), p2 = self->ToPoint(c2), p3 = self->ToPoint(to);
    // A cubic's second derivative is at most 6 max(|p0 - 2p1 + p2|, |p1 - 2p2 + p3|), so its
    // distance from the chords of n steps is at most 3/4 of that maximum over n^2.
    const double a = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    const double b = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
    const int n = Segments(0.75 * std::max(a, b));
    for (int k = 1; k <= n; ++k) {
      const double t = static_cast<double>(k) / n, u = 1 - t;
      const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      self->Add({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
    }
    return 0;
  }

  // Drops repeated points and each contour's closing repeat of its start; contours of fewer than
  // three points enclose nothing.
  void Finish() {
    std::vector<std::vector<Point>> kept;
    for (std::vector<Point>& c : contours) {
      while (c.size() > 1 && Same(c.front(), c.back())) c.pop_back();
      if (c.size() >= 3) kept.push_back(std::move(c));
    }
    contours.swap(kept);
  }

 private:
  static int Segments(double errorTimesNSquared) {
    const int n = static_cast<int>(std::ceil(std::sqrt(errorTimesNSquared / kFlatness)));
    return std::clamp(n, 1, kMaxSegmentsPerCurve);
  }
  static bool Same(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
  Point ToPoint(const FT_Vector* v) const { return {v->x * m_scale, v->y * m_scale}; }
  Point Last() const { return contours.back().back(); }
  void Add(const Point& p) {
    if (contours.empty()) contours.emplace_back();
    if (contours.back().empty() || !Same(contours.back().back(), p)) contours.back().push_back(p);
  }

  double m_scale;
};

// Triangulates closed polygons with the GLU tessellator (nonzero winding, triangles only).
class Triangulator {
 public:
  bool Run(const std::vector<std::vector<Point>>& contours, XtfGlyphSource* out, std::string* error) {
    m_vertices.clear();
    m_triangleCorners.clear();
    m_error = 0;
    GLUtesselator* tess = gluNewTess();
    if (!tess) {
      *error = "the GLU tessellator cannot be created";
      return false;
    }
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess, 0, 0, 1);
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(&Begin));
    // With an edge-flag callback the tessellator gives separate triangles only (no fans or strips).
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<_GLUfuncptr>(&EdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&VertexData));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&CombineData));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&ErrorData));
    gluTessBeginPolygon(tess, this);
    for (const std::vector<Point>& contour : contours) {
      gluTessBeginContour(tess);
      for (const Point& p : contour) {
        TessVertex& v = NewVertex(p.x, p.y);
        gluTessVertex(tess, v.xyz, &v);
      }
      gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (m_error) {
      *error = std::string("GLU tessellator: ") + reinterpret_cast<const char*>(gluErrorString(m_error));
      return false;
    }
    if (m_triangleCorners.size() % 3 != 0) {
      *error = "the tessellator gave an incomplete triangle";
      return false;
    }
    // Keep only the vertices the triangles use, in the order of first use.
    std::vector<int> remap(m_vertices.size(), -1);
    out->indices.clear();
    out->vertices.clear();
    for (int corner : m_triangleCorners) {
      if (remap[corner] < 0) {
        remap[corner] = static_cast<int>(out->vertices.size());
        out->vertices.push_back({static_cast<float>(m_vertices[corner].xyz[0]), static_cast<float>(m_vertices[corner].xyz[1])});
      }
      out->indices.push_back(static_cast<uint16_t>(remap[corner]));
    }
    if (out->vertices.size() > 0xFFFF || out->indices.size() > 0xFFFF) {
      *error = "the glyph needs more than 65535 vertices or indices";
      return false;
    }
    return true;
  }

 private:
  struct TessVertex {
    GLdouble xyz[3];
    int index;
  };

  TessVertex& NewVertex(double x, double y) {
    m_vertices.push_back({{x, y, 0.0}, static_cast<int>(m_vertices.size())});
    return m_vertices.back();
  }

  static void Begin(GLenum) {}
  static void EdgeFlag(GLboolean) {}
  static void VertexData(void* vertex, void* polygon) {
    static_cast<Triangulator*>(polygon)->m_triangleCorners.push_back(static_cast<TessVertex*>(vertex)->index);
  }
  static void CombineData(GLdouble coords[3], void* [4], GLfloat [4], void** out, void* polygon) {
    *out = &static_cast<Triangulator*>(polygon)->NewVertex(coords[0], coords[1]);
  }
  static void ErrorData(GLenum error, void* polygon) { static_cast<Triangulator*>(polygon)->m_error = error; }

  std::deque<TessVertex> m_vertices;  // a deque keeps the addresses the tessellator holds
  std::vector<int> m_triangleCorners;
  GLenum m_error = 0;
};

bool MakeGlyph(FT_Face face, unsigned code, double scale, XtfGlyphSource* out, std::string* error) {
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (FT_Error e = FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
    *error = "FreeType cannot load the glyph (error " + std::to_string(e) + ")";
    return false;
  }
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
    *error = "the glyph is not an outline";
    return false;
  }
  out->metrics = {};
  out->metrics.gmfCellIncX = static_cast<float>(slot->metrics.horiAdvance * scale);
  out->metrics.gmfCellIncY = 0.0f;
  out->indices.clear();
  out->vertices.clear();
  if (slot->outline.n_points == 0) return true;

  FT_BBox box;
  FT_Outline_Get_BBox(&slot->outline, &box);
  out->metrics.gmfBlackBoxX = static_cast<float>((box.xMax - box.xMin) * scale);
  out->metrics.gmfBlackBoxY = static_cast<float>((box.yMax - box.yMin) * scale);
  out->metrics.gmfptGlyphOrigin = {static_cast<float>(box.xMin * scale), static_cast<float>(box.yMax * scale)};

  Flattener flattener(scale);
  FT_Outline_Funcs funcs = {};
  funcs.move_to = &Flattener::MoveTo;
  funcs.line_to = &Flattener::LineTo;
  funcs.conic_to = &Flattener::ConicTo;
  funcs.cubic_to = &Flattener::CubicTo;
  if (FT_Error e = FT_Outline_Decompose(&slot->outline, &funcs, &flattener)) {
    *error = "FreeType cannot walk the outline (error " + std::to_string(e) + ")";
    return false;
  }
  flattener.Finish();
  if (flattener.contours.empty()) return true;
  Triangulator triangulator;
  return triangulator.Run(flattener.contours, out, error);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<CWCRange> ranges;
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--range") == 0) {
      CWCRange range;
      if (i + 1 >= argc || !ParseRange(argv[++i], &range)) return Usage();
      ranges.push_back(range);
    } else if (argv[i][0] == '-' && argv[i][1]) {
      return Usage();
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() != 3) return Usage();
  const char* fontPath = positional[0];
  const std::string faceName = positional[1];
  const char* outPath = positional[2];
  if (faceName.empty() || faceName.size() >= kXtfFaceNameSize) return Usage();
  if (ranges.empty()) ranges = {{0x20, 95}, {0xA0, 96}};

  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) {
    std::fprintf(stderr, "mkxtf: FreeType cannot start\n");
    return 1;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(library, fontPath, 0, &face)) {
    std::fprintf(stderr, "mkxtf: cannot read the font %s\n", fontPath);
    FT_Done_FreeType(library);
    return 1;
  }
  const long lineHeight = static_cast<long>(face->ascender) - face->descender;
  if (!FT_IS_SCALABLE(face) || lineHeight <= 0) {
    std::fprintf(stderr, "mkxtf: %s is not an outline font with a line height\n", fontPath);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 1;
  }
  const double scale = 1.0 / static_cast<double>(lineHeight);

  std::vector<XtfGlyphSource> glyphs;
  int status = 0;
  for (const CWCRange& range : ranges) {
    for (unsigned k = 0; k < range.cGlyphs && status == 0; ++k) {
      const unsigned code = range.wcLow + k;
      XtfGlyphSource glyph;
      std::string error;
      if (!MakeGlyph(face, code, scale, &glyph, &error)) {
        std::fprintf(stderr, "mkxtf: character 0x%04X of %s: %s\n", code, fontPath, error.c_str());
        status = 1;
      }
      glyphs.push_back(std::move(glyph));
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (status) return status;

  // Written beside the target and renamed into place, so a build never sees half a font.
  const std::vector<uint8_t> bytes = BuildXtfFile(faceName, ranges, glyphs);
  const std::string temporary = std::string(outPath) + ".part";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (bytes.empty() || !out || std::rename(temporary.c_str(), outPath) != 0) {
    std::fprintf(stderr, "mkxtf: cannot write %s\n", outPath);
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
