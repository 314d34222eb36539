// Feeds arbitrary bytes to the XTF font reader and lays a text of every character out with
// whatever it accepted. The reader may refuse the file or drop glyphs, but it must never read or
// write out of bounds, leak or end the program; every mesh it lays out must index only its own
// vertices, and the layout's two passes must agree on the mesh's size. The file's flAccel word,
// which the reader keeps without reading it, chooses the layout: its low byte is the width in
// quarter lines (0 none), bit 8 keeps lines unbroken, bits 16 to 23 place the cursor (255 none).
#include "base/engine_globals.h"
#include "platform/diag_sink.h"
#include "render/d3dx_mesh.h"
#include "scene/font.h"
#include "scene/text_handover.h"
#include "scene/text_layout.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string FuzzText() {
  std::string text = "*Title*\tColumn two\r\nA line of words that wraps somewhere\n**\n*\n";
  for (int c = 0; c < 256; ++c) text += static_cast<char>(c);
  text += " end\t*x*";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  static diag::Capture* s_quiet = new diag::Capture();
  static const std::string s_text = FuzzText();
  s_quiet->Clear();

  CFont font;
  if (!font.OpenBytes(data, size, "fuzz.xtf")) {
    if (font.IsOpen()) std::abort();
    return 0;
  }
  for (int g = 0; g < font.GlyphCount(); ++g) {
    if (font.LoadGlyph(g) != (font.Glyph(g).m_pGlyphShape != nullptr)) std::abort();
  }
  const uint32_t flAccel = font.m_pGlyphSet->flAccel;
  const float width = static_cast<float>(flAccel & 0xFF) / 4;
  const bool noBreak = (flAccel >> 8) & 1;
  const int cursor = static_cast<int>((flAccel >> 16) & 0xFF);
  g_nTextChar = cursor == 255 ? -1 : cursor;
  g_now = 0.25;
  ID3DXMesh* mesh = nullptr;
  D3DXVECTOR3 min, max;
  font.CreateTextMesh(s_text.data(), static_cast<int>(s_text.size()), &mesh, &min, &max, width, noBreak, 1.0f);
  g_nTextChar = -1;
  // The measuring pass must count exactly what the building pass fills.
  if (s_quiet->error().find("nCurVertex == nVertexCount") != std::string::npos) std::abort();
  if (!mesh) return 0;
  BYTE* pi = nullptr;
  mesh->LockIndexBuffer(0, &pi);
  const uint16_t* indices = reinterpret_cast<const uint16_t*>(pi);
  if (mesh->GetNumVertices() > kMaxTextVertices) std::abort();
  for (DWORD i = 0; i < 3 * mesh->GetNumFaces(); ++i)
    if (indices[i] >= mesh->GetNumVertices()) std::abort();
  mesh->Release();
  return 0;
}
