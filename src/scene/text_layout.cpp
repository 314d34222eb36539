// The layout of text into a mesh of glyph triangles.
//
// Text is 8-bit: each byte is one character, looked up in the font by its unsigned value. Lines
// end at a line feed, a carriage return, or a carriage return followed by a line feed. A tab
// splits a line into two columns: column 2 is right-aligned so that it ends at the layout width
// (with no width, at x = 0). A title run is a segment that starts with "*" at the start of a
// line or right after a tab and whose last character before the next tab, line end or the
// text's end is another "*"; it is drawn in the title colour without its two asterisks.
//
// The pen starts at (0, 0) and each line goes down: 1.0 after a title line, a carriage return,
// a wrapped line and in two-column text, 1.5 after a line feed in single-column text (a
// paragraph gap). With a width, column 1 wraps at the last space before the width; a word with
// no space before it on its line is not broken and the line fades out over its last unit
// instead. bDoNotBreak keeps the text on one line (tabs and line breaks are then ordinary
// characters) and fades it out over the last unit of the width.
//
// The layout runs twice over the text: a measuring pass counts vertices and triangles and
// finds the column widths, the building pass fills a mesh of exactly that size.
#include "scene/font.h"
#include "scene/text_layout.h"

#include "base/debug.h"
#include "render/corvane.h"
#include "render/d3dx_mesh.h"
#include "scene/text_handover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static_assert(kTextColorNormal == 0xFFFFFFFFu && kTextColorTitle == 0xFFFFFF7Fu, "text colours");
static_assert(sizeof(TEXTVERTEX) == 28, "a text vertex is 28 bytes");

float smoothstep(float a, float b, float x) {
  if (x >= b) return 1.0f;
  if (!(x >= a)) return 0.0f;
  const float t = (x - a) / (b - a);
  return t * t * (3.0f - 2.0f * t);
}

namespace {

constexpr double kPi = 3.14159265358979323846;

DWORD WithAlpha(DWORD color, int alpha) { return (color & 0x00FFFFFFu) | static_cast<DWORD>(alpha & 0xFF) << 24; }

}  // namespace

void HorizontalFade(TEXTVERTEX* verts, int nVertexCount, float nStart, float nEnd, bool bRight) {
  for (int i = 0; i < nVertexCount; ++i) {
    const float s = smoothstep(0.0f, 1.0f, (verts[i].x - nStart) / (nEnd - nStart));
    const float alpha = static_cast<float>(verts[i].color >> 24);
    verts[i].color = WithAlpha(verts[i].color, static_cast<int>(alpha * (bRight ? 1.0f - s : s)));
  }
}

void FadeRightEdge(TEXTVERTEX* verts, int nVertexCount, float nStart, float nEnd) {
  HorizontalFade(verts, nVertexCount, nStart, nEnd, true);
}

void VerticalFade(TEXTVERTEX* verts, int nVertexCount, float nTop, float nBottom, float nScroll) {
  for (int i = 0; i < nVertexCount; ++i) {
    const float b = verts[i].y + nScroll;
    float a;
    if (!(b >= nBottom && b <= nTop)) a = 0.0f;
    else if (b > nTop - 1.0f) a = 1.0f - (b - (nTop - 1.0f));
    else if (b < nBottom + 1.0f) a = 1.0f - ((nBottom + 1.0f) - b);
    else a = 1.0f;
    verts[i].color = WithAlpha(verts[i].color, static_cast<int>(255.0f * smoothstep(0.0f, 1.0f, a)));
  }
}

void CFont::CreateCursorMesh(uint16_t* indices, int nCurIndex, TEXTVERTEX* verts, int nCurVertex, float x, float y,
                             bool visible) {
  const int alpha = visible ? static_cast<int>(255.0 * std::fabs(std::sin(2.0 * kPi * CorvaneGetNow()))) : 0;
  const DWORD color = WithAlpha(kTextColorNormal, alpha);
  const float corners[4][2] = {{x, y - 0.1f}, {x + 0.1f, y - 0.1f}, {x + 0.1f, y + 0.75f}, {x, y + 0.75f}};
  for (int k = 0; k < 4; ++k) verts[nCurVertex + k] = {corners[k][0], corners[k][1], 0.0f, 0.0f, 0.0f, 1.0f, color};
  const uint16_t v = static_cast<uint16_t>(nCurVertex);
  const uint16_t quad[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                            v, static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3)};
  std::memcpy(indices + nCurIndex, quad, sizeof(quad));
}

namespace {

bool EndsSegment(char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; }

// A title run starts at i: "*", then the segment up to the next tab, line end or the text's end
// ends in another "*".
bool IsTitleRunAt(const char* p, int i, int n) {
  if (i >= n || p[i] != '*') return false;
  int end = i + 1;
  while (end < n && !EndsSegment(p[end])) ++end;
  return end - i >= 2 && p[end - 1] == '*';
}

// The "*" at i closes a title run: it is the last character or a tab or line end follows it.
bool IsClosingStar(const char* p, int i, int n) { return p[i] == '*' && (i + 1 == n || EndsSegment(p[i + 1])); }

// What the measuring pass finds.
struct TextMeasure {
  uint32_t nVertices = 0;
  uint32_t nTriangles = 0;
  float maxCol1 = 0;
  float maxCol2 = 0;
  bool twoColumn = false;
};

}  // namespace

void CFont::CreateTextMesh(const char* pchText, int nChars, ID3DXMesh** ppMesh, D3DXVECTOR3* pMin, D3DXVECTOR3* pMax,
                           float nFormatWidth, bool bDoNotBreak, float scale) {
  if (!m_pGlyphSet || !pchText || !ppMesh) return;
  const char* p = pchText;
  // Title runs are found in the whole text, also when it is cut: both passes then see the same runs.
  const int nText = nChars < 0 ? static_cast<int>(std::strlen(pchText)) : nChars;
  int n = nText;
  const int nGlyphs = GlyphCount();
  // The glyph of a character, loaded; null when the font has none that it can draw.
  auto shapeOf = [&](char ch, int* pIndex) -> const CGlyphShape* {
    const int g = FindGlyphIndex(static_cast<unsigned char>(ch));
    *pIndex = g;
    if (g < 0 || g >= nGlyphs || !LoadGlyph(g)) return nullptr;
    return m_rgGlyphObjects[g].m_pGlyphShape;
  };
  // The cursor takes four vertices more; keep room for them so that every index stays 16-bit.
  const uint32_t vertexLimit = kMaxTextVertices - (g_nTextChar >= 0 ? 4 : 0);

  // ---- Measuring pass ----
  TextMeasure m;
  {
    float col[2] = {0, 0};
    int column = 0;
    bool title = false;
    int i = 0;
    auto beginLine = [&]() {
      column = 0;
      col[0] = col[1] = 0;
      title = false;
      if (IsTitleRunAt(p, i, n)) {
        title = true;
        ++i;
      }
    };
    auto endLine = [&]() {
      m.maxCol1 = std::max(m.maxCol1, col[0]);
      m.maxCol2 = std::max(m.maxCol2, col[1]);
    };
    beginLine();
    while (i < n) {
      const char ch = p[i];
      if (!bDoNotBreak && (ch == '\n' || ch == '\r')) {
        endLine();
        i += (ch == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
        beginLine();
        continue;
      }
      if (title && IsClosingStar(p, i, n)) {
        // The run is over: on an unbroken line no tab or line end follows to say so.
        title = false;
        ++i;
        continue;
      }
      if (!bDoNotBreak && ch == '\t') {
        title = false;
        column = 1;
        m.twoColumn = true;
        ++i;
        if (IsTitleRunAt(p, i, n)) {
          title = true;
          ++i;
        }
        continue;
      }
      int g;
      if (const CGlyphShape* shape = shapeOf(ch, &g)) {
        if (m.nVertices + shape->m_nVertexCount > vertexLimit) {
          DebugTrace("CreateTextMesh: too much text!\n");
          n = i;
          break;
        }
        col[column] += m_rgGlyphObjects[g].m_metrics.gmfCellIncX;
        m.nVertices += shape->m_nVertexCount;
        m.nTriangles += shape->m_nIndexCount / 3;
      }
      ++i;
    }
    endLine();
  }
  const bool bCursor = g_nTextChar >= 0 && g_nTextChar <= n;
  if (bCursor) {
    m.nVertices += 4;
    m.nTriangles += 2;
  }
  if (m.nTriangles == 0) return;

  const float formatWidth = nFormatWidth > 0 ? nFormatWidth : 0.0f;
  const float col2Start = formatWidth - m.maxCol2;
  float col1Width = m.maxCol1;
  bool fading = false;
  if (nFormatWidth > 0) {
    if (!m.twoColumn) {
      col1Width = nFormatWidth;
      fading = bDoNotBreak;
    } else if (nFormatWidth < m.maxCol1 + m.maxCol2) {
      col1Width = col2Start;
      fading = true;
    } else {
      fading = bDoNotBreak;
    }
  }

  ID3DXMesh* pMesh = nullptr;
  if (FAILED(CorvaneCreateMeshFVF(m.nTriangles, m.nVertices, 1, kTextVertexFVF, &pMesh)) || !pMesh) return;
  *ppMesh = pMesh;
  BYTE* pbIndices = nullptr;
  BYTE* pbVertices = nullptr;
  pMesh->LockIndexBuffer(0, &pbIndices);
  pMesh->LockVertexBuffer(0, &pbVertices);
  uint16_t* const indices = reinterpret_cast<uint16_t*>(pbIndices);
  TEXTVERTEX* const verts = reinterpret_cast<TEXTVERTEX*>(pbVertices);

  // ---- Building pass ----
  const uint32_t capVertices = m.nVertices, capIndices = 3 * m.nTriangles;
  uint32_t nv = 0, ni = 0;
  float penX = 0, penY = 0;
  DWORD color = kTextColorNormal;
  bool cursorPlaced = false;
  bool stop = false;
  auto fits = [&](uint32_t vertices, uint32_t idx) { return nv + vertices <= capVertices && ni + idx <= capIndices; };
  auto placeCursor = [&](float x, float y, bool visible) {
    if (cursorPlaced || !fits(4, 6)) return;
    CreateCursorMesh(indices, static_cast<int>(ni), verts, static_cast<int>(nv), x, y, visible);
    nv += 4;
    ni += 6;
    cursorPlaced = true;
  };
  // Characters that draw no glyph (tabs, line ends, the asterisks of title runs, characters the
  // font cannot draw) still carry the cursor when it stands on them.
  auto skip = [&](int& i, int count) {
    if (bCursor && g_nTextChar >= i && g_nTextChar < i + count) placeCursor(penX, penY, true);
    i += count;
  };

  // Per line.
  uint32_t lineFirst = 0;
  int column = 0;
  float end = col1Width;
  float col2Width = 0;
  int64_t col2First = -1;
  bool titleLine = false;
  int breakAt = -1;
  uint32_t breakNv = 0, breakNi = 0;
  DWORD breakColor = color;
  auto startLine = [&](int& i, bool paragraph) {
    lineFirst = nv;
    column = 0;
    end = col1Width;
    col2Width = 0;
    col2First = -1;
    breakAt = -1;
    if (paragraph) {
      titleLine = false;
      if (IsTitleRunAt(p, i, nText)) {
        color = kTextColorTitle;
        titleLine = true;
        skip(i, 1);
      }
    }
  };
  auto finishLine = [&]() {
    if (bDoNotBreak) {
      if (fading) FadeRightEdge(verts + lineFirst, static_cast<int>(nv - lineFirst), end - 1, end);
      return;
    }
    if (col2First >= 0) {
      const float shift = m.maxCol2 - col2Width;
      for (uint32_t k = static_cast<uint32_t>(col2First); k < nv; ++k) verts[k].x += shift;
    } else if (fading) {
      // Column 1 of a two-column line was faded at its tab already.
      FadeRightEdge(verts + lineFirst, static_cast<int>(nv - lineFirst), end - 1, end);
    }
  };

  int i = 0;
  startLine(i, true);
  while (!stop) {
    const bool atEnd = i >= n;
    const char ch = atEnd ? '\r' : p[i];
    if (atEnd || (!bDoNotBreak && (ch == '\n' || ch == '\r'))) {
      finishLine();
      if (atEnd) break;
      const int count = (ch == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
      const bool lineFeed = ch == '\n';
      skip(i, count);
      penY -= (lineFeed && !titleLine && !m.twoColumn) ? 1.5f : 1.0f;
      penX = 0;
      startLine(i, true);
      continue;
    }
    if (!bDoNotBreak && ch == '\t') {
      if (fading) FadeRightEdge(verts + lineFirst, static_cast<int>(nv - lineFirst), end - 2, end);
      skip(i, 1);
      column = 1;
      col2First = nv;
      if (IsTitleRunAt(p, i, nText)) {
        color = kTextColorTitle;
        titleLine = true;
        skip(i, 1);
      }
      end = m.maxCol2;
      penX = col2Start;
      continue;
    }
    if (color == kTextColorTitle && IsClosingStar(p, i, nText)) {
      color = kTextColorNormal;
      skip(i, 1);
      continue;
    }
    int g;
    const CGlyphShape* shape = shapeOf(ch, &g);
    if (!shape) {
      skip(i, 1);
      continue;
    }
    const CGlyphMetrics& metrics = m_rgGlyphObjects[g].m_metrics;
    if (nFormatWidth > 0 && !bDoNotBreak && !IsBreakChar(ch) && column == 0 && penX + metrics.gmfCellIncX > nFormatWidth) {
      if (breakAt >= 0) {
        // Back to the last space: what came after it starts the next line.
        nv = breakNv;
        ni = breakNi;
        color = breakColor;
        if (bCursor && g_nTextChar >= breakAt) cursorPlaced = false;
        i = breakAt;
        penY -= 1.0f;
        penX = 0;
        startLine(i, false);
        continue;
      }
      fading = true;
    }
    if (!fits(shape->m_nVertexCount, shape->m_nIndexCount)) {
      stop = true;
      break;
    }
    const float f = g >= kSmallGlyphIndex ? 0.9f : 1.0f;
    const uint16_t base = static_cast<uint16_t>(nv);
    for (uint16_t index : shape->m_indices) indices[ni++] = static_cast<uint16_t>(base + index);
    for (const CGlyphVertex& v : shape->m_vertices)
      verts[nv++] = {penX + v.x * f, penY + v.y * f, 0.0f, 0.0f, 0.0f, 1.0f, color};
    if (bCursor && i == g_nTextChar) placeCursor(penX, penY, true);
    penX += metrics.gmfCellIncX * f;
    if (column == 1) col2Width += metrics.gmfCellIncX;
    ++i;
    if (IsBreakChar(ch)) {
      breakAt = i;
      breakNv = nv;
      breakNi = ni;
      breakColor = color;
    }
  }
  if (!stop && bCursor && g_nTextChar == n) placeCursor(penX, penY, penX < kCursorVisibleLimit);

  for (uint32_t k = 0; k < nv; ++k) {
    verts[k].x *= scale;
    verts[k].y *= scale;
    verts[k].z *= scale;
  }
  // A building pass that stopped for want of room, or left room unfilled, disagrees with the
  // measuring pass.
  if (stop || nv != capVertices || ni != capIndices) {
    ReportAssertFailure(__FILE__, __LINE__, "nCurVertex == nVertexCount && nCurIndex == nIndexCount");
    // Draw only what was filled.
    pMesh->m_numVerts = nv;
    pMesh->m_numFaces = ni / 3;
  }
  if (pMin && pMax) D3DXComputeBoundingBox(verts, nv, kTextVertexFVF, pMin, pMax);
  pMesh->UnlockIndexBuffer();
  pMesh->UnlockVertexBuffer();
}
