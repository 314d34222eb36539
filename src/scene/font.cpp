/*
 * Reads XTF font files and manages the table of known faces. A CFont opens from a file or from an
 * in-memory copy. ReadTables reads the header, the glyph-set block and the per-glyph records, and
 * refuses and closes the font at the first check that fails. Every later read goes through ReadAt,
 * which bounds each offset by the file size, and glyph shapes are read lazily by LoadGlyph and
 * cached until Close. GetFont scans the font folder on first use, looks a face up without regard
 * to case, falls back to entry 0, and opens the chosen font on demand.
 */
#include "scene/font.h"

#include "base/debug.h"
#include "base/engine_links.h"
#include "base/memutil.h"
#include "content/xboxfs.h"
#include "render/corvane.h"

#include <cstring>
#include <new>
#include <strings.h>

// Entry 0's names are string literals that CloseFontTable never frees; scanned entries hold copies
// that it does free.
CFontTableEntry g_fonts[kFontTableSize] = {{"Xbox", "xbox.xtf", {}}};
int g_nFontCount = 1;

namespace {

HANDLE OpenForRead(const char* path) {
  return CorvaneCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// ---- CFont ------------------------------------------------------------------------------------

bool CFont::Refuse(const char* szName, const std::string& reason) {
  // Two messages: the refusal, then the reason. Closing here leaves every failed open with the
  // font closed and its handle released.
  Trace("\x01" "[Font] Invalid font file: %s\n", szName);
  Trace("\x01" "[Font] %s: %s\n", szName, reason.c_str());
  Close();
  return false;
}

bool CFont::ReadAt(uint64_t offset, void* pOut, size_t cb) {
  // Nothing here can overflow: offset is checked first, then cb against the room left. With a
  // 100-byte file, offset 90 with cb 20 fails because 20 > 10.
  if (offset > m_cbFile || cb > m_cbFile - offset) return false;
  if (m_bFromBytes) {
    // memcpy is skipped for a zero count, since data() of an empty vector may be null.
    if (cb) std::memcpy(pOut, m_bytes.data() + offset, cb);
    return true;
  }
  LONG high = static_cast<LONG>(offset >> 32);
  // The 64-bit offset goes in as low and high halves; INVALID_SET_FILE_POINTER can also be a
  // genuine low half, so it counts as failure only when GetLastError reports an error.
  if (SetFilePointer(m_hFile, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS)
    return false;
  uint8_t* p = static_cast<uint8_t*>(pOut);
  while (cb > 0) {
    // Reads in pieces of at most 0x40000000 bytes so each count fits a DWORD; any short read fails
    // the whole request.
    const DWORD chunk = cb > 0x40000000u ? 0x40000000u : static_cast<DWORD>(cb);
    DWORD read = 0;
    if (!ReadFile(m_hFile, p, chunk, &read, nullptr) || read != chunk) return false;
    p += chunk;
    cb -= chunk;
  }
  return true;
}

bool CFont::Open(const char* szFile) {
  CORVANE_ASSERT(!IsOpen());
  // The assert flags misuse in debug builds; otherwise an open font is closed before it is
  // reopened.
  if (IsOpen()) Close();
  if (!szFile) return false;
  m_hFile = OpenForRead(szFile);
  if (m_hFile == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD low = GetFileSize(m_hFile, &high);
  // The same rule as for SetFilePointer: the invalid value is an error only when GetLastError says
  // so.
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    return false;
  }
  m_cbFile = (static_cast<uint64_t>(high) << 32) | low;
  m_bFromBytes = false;
  return ReadTables(szFile);
}

bool CFont::OpenBytes(const void* pData, size_t cbData, const char* szName) {
  CORVANE_ASSERT(!IsOpen());
  if (IsOpen()) Close();
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  // A null pointer copies nothing whatever cbData is, so the empty copy is then refused as not
  // XTF.
  m_bytes.assign(p, p + (p ? cbData : 0));
  m_cbFile = m_bytes.size();
  m_bFromBytes = true;
  return ReadTables(szName ? szName : "");
}

bool CFont::ReadTables(const char* szName) {
  m_name = szName;
  // A file shorter than the header is read as far as it goes (the rest stays zero).
  uint8_t head[kXtfHeadSize] = {};
  const size_t cbHead = m_cbFile < kXtfHeadSize ? static_cast<size_t>(m_cbFile) : kXtfHeadSize;
  XtfHead parsed;
  // ParseXtfHead always sees the full zero-padded buffer; a file under 4 bytes is refused whatever
  // the buffer parses to.
  if (!ReadAt(0, head, cbHead) || !ParseXtfHead(head, sizeof(head), &parsed) || cbHead < 4 ||
      parsed.magic != kXtfMagic)
    return Refuse(szName, "not an XTF file");
  // A file that starts like XTF but ends before the full header gets this more specific reason.
  if (cbHead < kXtfHeadSize) return Refuse(szName, "the file ends inside its header");
  // A header length other than the face-name size is reported but not refused.
  if (parsed.headerLength != kXtfFaceNameSize)
    ReportAssertFailure(__FILE__, __LINE__, "dwHeaderLength == sizeof(szFaceName)");

  uint8_t cbThisBytes[4];
  std::string error;
  // The block's first 4 bytes give its own length, little-endian.
  if (!ReadAt(kXtfHeadSize, cbThisBytes, 4)) return Refuse(szName, "the file ends before its glyph-set block");
  const uint32_t cbThis = XtfReadLE32(cbThisBytes);
  // CheckXtfBlockSize checks the length against the file size before that length sizes the buffer
  // below.
  if (!CheckXtfBlockSize(cbThis, m_cbFile, &error)) return Refuse(szName, error);
  std::vector<uint8_t> block(cbThis);
  CGlyphSet set;
  // The whole block, length field included, is read from the same offset and then parsed.
  if (!ReadAt(kXtfHeadSize, block.data(), block.size()) ||
      !ParseXtfGlyphSet(block.data(), block.size(), m_cbFile, &set, &error))
    return Refuse(szName, error.empty() ? std::string("the glyph-set block cannot be read") : error);

  // The records fit the file (checked above), so their count is bounded by its size.
  const size_t cGlyphs = set.cGlyphsSupported;
  std::vector<uint8_t> records(cGlyphs * kXtfGlyphRecordSize);
  // The records start right after the block, at kXtfHeadSize + cbThis.
  if (!ReadAt(kXtfHeadSize + cbThis, records.data(), records.size()))
    return Refuse(szName, "the glyph records cannot be read");

  // Nothing is allocated until every table has been read, so a refusal has no glyph arrays to free
  // and IsOpen stays false.
  m_pGlyphSet = new CGlyphSet(std::move(set));
  // At least one element, so both arrays exist even for a font with no glyphs; the loaded flags
  // start false.
  m_rgGlyphObjects = new CGlyphObject[cGlyphs ? cGlyphs : 1];
  m_rgGlyphLoaded = new bool[cGlyphs ? cGlyphs : 1]();
  for (size_t i = 0; i < cGlyphs; ++i) {
    const XtfGlyphRecord record = ParseXtfGlyphRecord(records.data() + i * kXtfGlyphRecordSize);
    m_rgGlyphObjects[i].m_metrics = record.metrics;
    m_rgGlyphObjects[i].m_dwShapeOffset = record.shapeOffset;
  }
  m_nShapeReads = 0;
  return true;
}

void CFont::Close() {
  // Shapes are deleted before m_pGlyphSet, whose count bounds this loop; deleting a null shape
  // does nothing.
  if (m_rgGlyphObjects && m_pGlyphSet) {
    for (uint32_t i = 0; i < m_pGlyphSet->cGlyphsSupported; ++i) delete m_rgGlyphObjects[i].m_pGlyphShape;
  }
  delete[] m_rgGlyphObjects;
  m_rgGlyphObjects = nullptr;
  delete[] m_rgGlyphLoaded;
  m_rgGlyphLoaded = nullptr;
  delete m_pGlyphSet;
  m_pGlyphSet = nullptr;
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  // shrink_to_fit gives back the copy's memory, not only its contents.
  m_bytes.clear();
  m_bytes.shrink_to_fit();
  m_bFromBytes = false;
  m_cbFile = 0;
}

bool CFont::LoadGlyph(int nGlyphIndex) {
  CORVANE_ASSERT(IsOpen());
  CORVANE_ASSERT(nGlyphIndex >= 0 && nGlyphIndex < GlyphCount());
  if (!IsOpen() || nGlyphIndex < 0 || nGlyphIndex >= GlyphCount()) return false;
  CGlyphObject& glyph = m_rgGlyphObjects[nGlyphIndex];
  // Each glyph is attempted once; later calls report the cached result, true only if a shape was
  // stored.
  if (m_rgGlyphLoaded[nGlyphIndex]) return glyph.m_pGlyphShape != nullptr;
  // Marked before reading, so a glyph that fails is never read again and counts only once in
  // m_nShapeReads.
  m_rgGlyphLoaded[nGlyphIndex] = true;
  ++m_nShapeReads;

  // Widened to 64 bits so adding the header and body sizes to it cannot wrap.
  const uint64_t offset = glyph.m_dwShapeOffset;
  std::string error;
  uint8_t headBytes[kXtfShapeHeadSize];
  XtfShapeHead head;
  std::vector<uint8_t> body;
  auto* shape = new CGlyphShape;
  bool ok = ReadAt(offset, headBytes, sizeof(headBytes));
  if (!ok) error = "its shape lies past the end of the file";
  if (ok) {
    head = ParseXtfShapeHead(headBytes);
    // The bounds are checked from the shape header before the body buffer is sized, so its counts
    // cannot ask for more than the file holds.
    ok = CheckXtfShapeBounds(offset, head, m_cbFile, &error);
  }
  if (ok) {
    // Two bytes per index plus kXtfVertexSize per vertex: 6 indices and 4 vertices need 12 + 4 ×
    // kXtfVertexSize bytes.
    body.resize(2 * size_t{head.indexCount} + kXtfVertexSize * head.vertexCount);
    ok = ReadAt(offset + kXtfShapeHeadSize, body.data(), body.size());
    if (!ok) error = "its shape cannot be read";
  }
  if (ok) ok = ParseXtfShapeBody(body.data(), head, &shape->m_indices, &shape->m_vertices, &error);
  if (!ok) {
    // The failure is traced once, and the glyph keeps no shape.
    Trace("\x01" "[Font] Invalid glyph %d in font file %s: %s\n", nGlyphIndex, m_name.c_str(), error.c_str());
    delete shape;
    return false;
  }
  shape->m_nIndexCount = head.indexCount;
  shape->m_nVertexCount = head.vertexCount;
  shape->m_nGlyphIndex = nGlyphIndex;
  glyph.m_pGlyphShape = shape;
  return true;
}

int CFont::FindGlyphIndex(uint16_t wch) const {
  if (!m_pGlyphSet) return -1;
  // A character in no range is looked up as 127 once; when 127 is in no range either, glyph 0.
  for (uint16_t code : {wch, static_cast<uint16_t>(127)}) {
    uint32_t base = 0;
    for (const CWCRange& range : m_pGlyphSet->ranges) {
      // Ranges sit end to end in glyph order, and base is the total of the earlier ranges: with
      // ranges at 32 (95 glyphs) and 160 (96 glyphs), 'A' (65) is glyph 33 and 161 is glyph 96.
      // The upper bound is computed in 32 bits, so a range ending at 0xFFFF does not wrap.
      if (code >= range.wcLow && code < static_cast<uint32_t>(range.wcLow) + range.cGlyphs)
        return static_cast<int>(base + (code - range.wcLow));
      base += range.cGlyphs;
    }
  }
  return 0;
}

// ---- The font table ---------------------------------------------------------------------------

void InitFontTable() {
  const std::string folder = EngineFontDir();
  WIN32_FIND_DATAA found;
  HANDLE hFind = XboxFS_FindFirstFileA((folder + "*.xtf").c_str(), &found);
  if (hFind == INVALID_HANDLE_VALUE) {
    Trace("\x01" "[Font] InitFontTable: No fonts!\n");
    return;
  }
  do {
    // Folders that match the pattern are skipped.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string path = folder + found.cFileName;
    // Once the table is full, each further file is traced and skipped, but the scan goes on.
    if (g_nFontCount >= kFontTableSize) {
      Trace("\x01" "[Font] InitFontTable: too many fonts!\n");
      continue;
    }
    HANDLE hFile = OpenForRead(path.c_str());
    if (hFile == INVALID_HANDLE_VALUE) continue;
    uint8_t head[kXtfHeadSize];
    DWORD read = 0;
    XtfHead parsed;
    // Only the header is read; a short file or a wrong magic is skipped without a message.
    if (ReadFile(hFile, head, sizeof(head), &read, nullptr) && read == sizeof(head) &&
        ParseXtfHead(head, sizeof(head), &parsed) && parsed.magic == kXtfMagic) {
      if (parsed.headerLength != kXtfFaceNameSize)
        ReportAssertFailure(__FILE__, __LINE__, "dwHeaderLength == sizeof(szFaceName)");
      // A second file of the built-in face is ignored: entry 0 already names it.
      if (parsed.faceName != g_fonts[0].m_szFaceName) {
        CFontTableEntry& entry = g_fonts[g_nFontCount++];
        entry.m_szFaceName = CopyText(parsed.faceName.c_str());
        entry.m_szFileName = CopyText(path.c_str());
      }
    }
    CloseHandle(hFile);
  } while (XboxFS_FindNextFileA(hFind, &found));
  XboxFS_FindClose(hFind);
}

CFont* GetFont(const char* szFaceName) {
  if (!szFaceName) szFaceName = "";
  // While the table holds only entry 0, every call scans again, including after a scan that found
  // nothing.
  if (g_nFontCount == 1) InitFontTable();

  CFontTableEntry* entry = nullptr;
  for (int i = 0; i < g_nFontCount && !entry; ++i)
    if (strcasecmp(g_fonts[i].m_szFaceName, szFaceName) == 0) entry = &g_fonts[i];
  if (!entry) {
    DebugTrace("Substituting font '%s' for '%s'\n", g_fonts[0].m_szFaceName, szFaceName);
    entry = &g_fonts[0];
  }

  if (!entry->m_font.IsOpen()) {
    // A name with a colon is used as a full path, which is how scanned entries are stored; any
    // other name, like entry 0's, is joined to the font folder.
    const std::string path = std::strchr(entry->m_szFileName, ':')
                                 ? std::string(entry->m_szFileName)
                                 : std::string(EngineFontDir()) + entry->m_szFileName;
    if (!entry->m_font.Open(path.c_str())) {
      Trace("\x01" "[Font] Cannot load font: %s\n", szFaceName);
      // Entry 0 is opened only when it is not open already; only its failure ends in null.
      if (!g_fonts[0].m_font.IsOpen() && !g_fonts[0].m_font.Open(g_fonts[0].m_szFileName)) {
        ReportAssertFailure(__FILE__, __LINE__, "FALSE");
        return nullptr;
      }
    }
  }
  return &entry->m_font;
}

const char* FaceFromFont(const char* szFont) {
  if (!szFont || strcasecmp(szFont, "body") == 0) return "XBox Book";
  if (strcasecmp(szFont, "heading") == 0) return "Xbox";
  return szFont;
}

void CloseFontTable() {
  for (int i = 0; i < g_nFontCount; ++i) {
    CFontTableEntry& entry = g_fonts[i];
    entry.m_font.Close();
    // Entry 0's names are literals and stay in place.
    if (i == 0) continue;
    delete[] entry.m_szFaceName;
    delete[] entry.m_szFileName;
    entry.m_szFaceName = nullptr;
    entry.m_szFileName = nullptr;
  }
  // The scanned entries are gone: a later GetFont scans the folder again.
  g_nFontCount = 1;
}
