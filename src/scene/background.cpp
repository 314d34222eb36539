/*
 * Keeps the bound background and draws its backdrop. Each new Background node binds itself when
 * none is bound, and a later write of isBound true moves the binding, so g_pBackground names one
 * node at a time. Advance builds a four-vertex quad the size of the view in a managed vertex
 * buffer and rewrites it only when the view size changes. RenderBackdrop then draws that quad
 * textured with the backdrop node's surface. RenderBackdrop draws nothing until some Advance has
 * created the buffer.
 */
#include "scene/background.h"

#include "render/buffers.h"
#include "render/corvane.h"
#include "render/device.h"
#include "render/fvf.h"

#include <cstddef>
#include <cstring>

// Set by Bind and cleared only by the destructor of the node it points to.
CBackground* g_pBackground = nullptr;

// Property table: the header links the inherited CCorvaneNode entries, and each entry ties a
// script name to a member's offset and type; OnSetProperty matches entries by that offset.
const PRD CBackground::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Background"),
    PRD_ENTRY(CBackground, m_skyColor, pt_vec3, "skyColor"),
    PRD_ENTRY(CBackground, m_backdrop, pt_node, "backdrop"),
    PRD_ENTRY(CBackground, m_isBound, pt_boolean, "isBound"),
    PRD_END,
};

CNodeClass CBackground::classCBackground("Background", sizeof(CBackground), &CBackground::CreateNode,
                                         &CCorvaneNode::classCCorvaneNode, CBackground::m_rgprd);

namespace {

constexpr DWORD kBackdropFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 0x112

// Field order must follow the FVF bits: position, normal, then one 2D texture coordinate, 8 floats
// in all.
struct BackdropVertex {
  float x, y, z;
  float nx, ny, nz;
  float tu, tv;
};
static_assert(sizeof(BackdropVertex) == 32, "the backdrop's format 0x112 has 32-byte vertices");

// The quad sits on the near plane of the backdrop's orthographic pass, so nothing drawn later
// in that pass can be behind it.
constexpr float kBackdropZ = -10000.0f;

}  // namespace

CObject* CBackground::CreateNode() { return new CBackground; }

CBackground::CBackground() {
  // Only the first background binds itself; later ones stay unbound until isBound is written true.
  if (!g_pBackground) Bind();
}

// Releases the buffer and the backdrop reference, and unbinds itself so g_pBackground never points
// at a freed node; no other background is bound in its place.
CBackground::~CBackground() {
  if (m_pVB) m_pVB->Release();
  if (m_backdrop) m_backdrop->Release();
  if (g_pBackground == this) g_pBackground = nullptr;
}

bool CBackground::OnSetProperty(const PRD* pprd, const void* pvValue) {
  // Only a true isBound calls Bind; a false one is stored without touching g_pBackground.
  if (pprd->Offset() == offsetof(CBackground, m_isBound) && *static_cast<const unsigned char*>(pvValue) != 0) Bind();
  return true;
}

void CBackground::Bind() {
  // The previous holder's flag is cleared first so at most one node reports isBound true.
  if (g_pBackground) g_pBackground->m_isBound = false;
  g_pBackground = this;
  m_isBound = true;
}

void CBackground::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  // The backdrop is advanced only when it is a node; any other object is left alone.
  if (m_backdrop && IsNode(m_backdrop)) static_cast<CCorvaneNode*>(m_backdrop)->Advance(nSeconds);
  // Without a device no buffer can be made, so the quad waits for a later frame.
  if (!CorvaneGetD3DDev()) return;
  if (m_pVB && m_quadWidth == g_nViewWidth && m_quadHeight == g_nViewHeight) return;

  if (!m_pVB) {
    CorvaneCreateVertexBuffer(4 * sizeof(BackdropVertex), D3DUSAGE_WRITEONLY, kBackdropFVF, D3DPOOL_MANAGED, &m_pVB);
    // A failed creation leaves m_pVB null, so the next Advance tries again.
    if (!m_pVB) return;
  }
  // The normal fields carry (x, y, 1); lighting is off while the quad draws.
  const float w = g_nViewWidth, h = g_nViewHeight;
  // Strip order is right-bottom, left-bottom, right-top, left-top, centred on the origin, with
  // texture v running downwards; a 640 by 480 view gives corners at x = ±320 and y = ±240, with
  // texture (0,0) at (-320, 240).
  const BackdropVertex quad[4] = {
      {w / 2, -h / 2, kBackdropZ, w / 2, -h / 2, 1, 1, 1},
      {-w / 2, -h / 2, kBackdropZ, -w / 2, -h / 2, 1, 0, 1},
      {w / 2, h / 2, kBackdropZ, w / 2, h / 2, 1, 1, 0},
      {-w / 2, h / 2, kBackdropZ, -w / 2, h / 2, 1, 0, 0},
  };
  BYTE* bytes = nullptr;
  HRESULT hr = m_pVB->Lock(0, sizeof(quad), &bytes, 0);
  CORVANE_ASSERT_HR(hr);
  // On a failed lock the stored size stays old, so the next Advance writes the quad again.
  if (FAILED(hr) || !bytes) return;
  std::memcpy(bytes, quad, sizeof(quad));
  CORVANE_ASSERT_HR(m_pVB->Unlock());
  // Recorded only after a successful write; this is what the early return compares against.
  m_quadWidth = g_nViewWidth;
  m_quadHeight = g_nViewHeight;
}

void CBackground::RenderBackdrop() {
  CORVANE_ASSERT(m_backdrop != NULL);
  IDirect3DDevice8* dev = CorvaneGetD3DDev();
  // Each precondition is checked again at run time, so a missing backdrop, device, buffer or
  // surface just skips the draw.
  if (!m_backdrop || !IsNode(m_backdrop) || !dev || !m_pVB) return;
  IDirect3DTexture8* texture = static_cast<CCorvaneNode*>(m_backdrop)->GetTextureSurface();
  if (!texture) return;

  CorvaneSetTexture(0, texture);
  // Stage 1 is cleared so no earlier texture mixes into the quad.
  CorvaneSetTexture(1, nullptr);

  CorvaneScreenPass pass;

  // These four render states are read before being changed and written back after the draw.
  DWORD lighting = 0, alphaBlend = 0, cull = 0, zWrite = 0;
  CorvaneGetRenderState(D3DRS_LIGHTING, &lighting);
  CorvaneGetRenderState(D3DRS_ALPHABLENDENABLE, &alphaBlend);
  CorvaneGetRenderState(D3DRS_CULLMODE, &cull);
  CorvaneGetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
  CorvaneSetRenderState(D3DRS_LIGHTING, 0);
  CorvaneSetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  CorvaneSetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  CorvaneSetRenderState(D3DRS_ZWRITEENABLE, 0);

  // Colour and alpha both come from the texture alone, not modulated by vertex or material colour.
  CorvaneSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  CorvaneSetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  CorvaneSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  CorvaneSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  // No texture transform, and coordinates are taken from the vertex's own set 0.
  CorvaneSetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  CorvaneSetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);

  CorvaneSetStreamSource(0, m_pVB, sizeof(BackdropVertex));
  CorvaneSetVertexShader(kBackdropFVF);
  // Two triangles from the four strip vertices.
  CORVANE_ASSERT_HR(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));

  CorvaneSetRenderState(D3DRS_LIGHTING, lighting);
  CorvaneSetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend);
  CorvaneSetRenderState(D3DRS_CULLMODE, cull);
  CorvaneSetRenderState(D3DRS_ZWRITEENABLE, zWrite);
}
