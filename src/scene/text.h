// The Text node ("Text"): a string drawn as glyph triangles in one of the font table's faces, as
// the geometry of a Shape (the material comes from the shape's appearance). The mesh is laid
// out on the first draw after anything changed: a property other than `scroll`, the language
// (with `translate` on), the time of a "<clock>" text, or a text handed over by the on-screen
// keyboard (scene/text_handover.h).
//
// A text taller than its box (`height` lines) is clipped with soft fades at the top and bottom
// and, with a `scrollRate`, scrolls up after `scrollDelay` seconds, its start coming round
// again 1.5 lines after its end.
//
// GetTextNode keeps ten Text nodes for native code that draws short texts without a scene node
// of its own.
#pragma once

#include "base/d3dx_math.h"
#include "base/engine_globals.h"
#include "script/node_base.h"

class ID3DXMesh;
class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;

class CTextNode : public CCorvaneNode {
 public:
  ~CTextNode() override;
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCTextNode; }
  // Every property but `scroll` drops the mesh and restarts scrolling.
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // Scrolls the text while it is taller than its box.
  void Advance(float nSeconds) override;
  void Render() override;

  // The laid-out mesh, or null (built by the next Render).
  ID3DXMesh* Mesh() const { return m_pMesh; }
  // Drops the mesh (and its device copies); the next Render lays the text out again.
  void DropMesh();
  // Replaces the text without the property protocol (scrolling goes on).
  void ReplaceText(const char* szText);

  static CObject* CreateNode();
  static CNodeClass classCTextNode;
  static const PRD m_rgprd[];

  char* m_text = nullptr;
  char* m_font = nullptr;
  char* m_justify = nullptr;
  float m_deviation = 0.01f;  // stored; nothing reads it
  float m_extrusion = 1.0f;   // stored; nothing reads it
  float m_width = 0;          // lines; 0 no limit; negative: that width without line breaking
  bool m_translate = true;
  float m_height = 0;  // box height in lines; 0 no box
  float m_scroll = 0;  // lines
  float m_scrollRate = 0;  // box heights per second
  float m_scrollDelay = 0;  // seconds
  ID3DXMesh* m_pMesh = nullptr;
  // Device copies of the mesh as it was laid out, drawn while the text is not clipped: a text
  // that stays the same is then not sent to the device again every frame.
  IDirect3DVertexBuffer8* m_pVB = nullptr;
  IDirect3DIndexBuffer8* m_pIB = nullptr;
  D3DXVECTOR3 m_bboxMin{0, 0, 0};
  D3DXVECTOR3 m_bboxMax{0, 0, 0};
  // The language the mesh was laid out for: the language tables' change counter
  // (g_nLanguageSerial), which also moves when the loaded table is reloaded.
  uint32_t m_nLanguage = 0;
  XTIME m_timeToScroll = 0;  // 0 while the scroll delay is not running
};

// A Text node of the cache for that text (exact) and width, laid out without translation. The
// cache owns it: draw it at once and keep no reference. When all ten are in use the least
// recently used one is destroyed to make room.
CTextNode* GetTextNode(const char* szText, float nWidth);
// Destroys every cached Text node.
void ClearTextCache();

// Shut-down: closes every font, forgets the scanned font entries and empties the text cache.
void Text_Exit();
