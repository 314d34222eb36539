// XTF fonts and the font table. A font (CFont) reads its tables when it opens and keeps its file
// open: each glyph's triangles are read on the glyph's first use and then kept until the font
// closes. The font table knows ten faces: entry 0 is built in (face "Xbox", file "xbox.xtf"),
// the others come from a scan of the font folder the first time a face is asked for.
//
// Font files are outside input (the format and its checks: scene/xtf_file.h). A file whose
// tables do not add up is refused as a whole ("Invalid font file: <path>"); a glyph whose shape
// does not fit the file is treated as absent and draws nothing.
//
// Main thread only.
#pragma once

#include "platform/win32types.h"
#include "scene/xtf_file.h"

#include <cstdint>
#include <string>
#include <vector>

class ID3DXMesh;
struct D3DXVECTOR3;
struct TEXTVERTEX;

// A glyph's triangles, in font units.
struct CGlyphShape {
  uint16_t m_nIndexCount = 0;
  uint16_t m_nVertexCount = 0;
  std::vector<uint16_t> m_indices;
  std::vector<CGlyphVertex> m_vertices;
  int m_nGlyphIndex = -1;
};

struct CGlyphObject {
  CGlyphMetrics m_metrics{};
  // Null until the glyph is loaded, and for a glyph whose shape the file does not hold.
  CGlyphShape* m_pGlyphShape = nullptr;
  uint32_t m_dwShapeOffset = 0;  // where the shape is in the file
};

class CFont {
 public:
  CFont() = default;
  ~CFont() { Close(); }
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;

  // Opens a console path and reads the font's tables. False, with the file closed, when it
  // cannot be opened or is not a font file whose tables fit it.
  bool Open(const char* szFile);
  // The same for a file's bytes already in memory (the font keeps a copy); `szName` names it in
  // messages.
  bool OpenBytes(const void* pData, size_t cbData, const char* szName);
  // Frees every glyph and closes the file; a closed font can be opened again.
  void Close();
  bool IsOpen() const { return m_pGlyphSet != nullptr; }

  // Reads the glyph's shape on its first use. False for an index outside the font and for a
  // glyph whose shape the file does not hold (checked once; the glyph then stays absent).
  bool LoadGlyph(int nGlyphIndex);
  // The glyph index of a character: its place in the ranges, else the glyph of character 127,
  // else glyph 0. -1 while the font is closed. Ends for every code.
  int FindGlyphIndex(uint16_t wch) const;
  static bool IsBreakChar(char ch) { return ch == ' '; }
  int GlyphCount() const { return m_pGlyphSet ? static_cast<int>(m_pGlyphSet->cGlyphsSupported) : 0; }
  // The glyph object of a valid index; the shape is there after LoadGlyph succeeded.
  const CGlyphObject& Glyph(int nGlyphIndex) const { return m_rgGlyphObjects[nGlyphIndex]; }
  // Shapes read from the file so far (each glyph at most once).
  int ShapeReads() const { return m_nShapeReads; }

  // Lays out nChars characters of pchText (-1: up to the NUL) into a new mesh of TEXTVERTEX
  // (format 0x52) stored in *ppMesh, with its bounding box in *pMin and *pMax when both are
  // given. nFormatWidth <= 0 means no width; bDoNotBreak keeps every line whole; every
  // coordinate is multiplied by scale. Leaves *ppMesh alone when the font is closed or the text
  // gives no triangles. (The layout rules: scene/text_layout.cpp.)
  void CreateTextMesh(const char* pchText, int nChars, ID3DXMesh** ppMesh, D3DXVECTOR3* pMin, D3DXVECTOR3* pMax,
                      float nFormatWidth, bool bDoNotBreak, float scale);
  // Writes the text cursor's quad (4 vertices, 2 triangles) at indices[nCurIndex] and
  // verts[nCurVertex], its foot at (x, y). It blinks once a second while visible.
  static void CreateCursorMesh(uint16_t* indices, int nCurIndex, TEXTVERTEX* verts, int nCurVertex, float x, float y,
                               bool visible);

  HANDLE m_hFile = INVALID_HANDLE_VALUE;
  CGlyphSet* m_pGlyphSet = nullptr;
  CGlyphObject* m_rgGlyphObjects = nullptr;
  bool* m_rgGlyphLoaded = nullptr;

 private:
  bool ReadTables(const char* szName);
  bool ReadAt(uint64_t offset, void* pOut, size_t cb);
  bool Refuse(const char* szName, const std::string& reason);

  std::vector<uint8_t> m_bytes;  // the file's bytes when opened from memory
  bool m_bFromBytes = false;
  uint64_t m_cbFile = 0;
  std::string m_name;
  int m_nShapeReads = 0;
};

struct CFontTableEntry {
  const char* m_szFaceName = nullptr;
  const char* m_szFileName = nullptr;
  CFont m_font;
};

constexpr int kFontTableSize = 10;
extern CFontTableEntry g_fonts[kFontTableSize];
// Used entries, 1 (the built-in one) at start.
extern int g_nFontCount;

// Adds the fonts of the font folder (g_sFontDir + "*.xtf") to the table, in the folder's order.
void InitFontTable();
// The open font of a face (letter case ignored); an unknown face is substituted by entry 0 with
// "Substituting font '<entry 0>' for '<face>'". A font that cannot be opened is returned
// unopened (it lays out nothing); null only when neither it nor entry 0 opens.
CFont* GetFont(const char* szFaceName);
// The Text node's font property as a face name: null or "body" give "XBox Book", "heading"
// gives "Xbox" (letter case ignored); anything else is the face name itself.
const char* FaceFromFont(const char* szFont);
// Closes every font and forgets the scanned entries (Text_Exit, scene/text.h, calls it at
// shut-down); a later GetFont scans the folder again.
void CloseFontTable();
