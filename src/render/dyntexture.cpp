/*
 * Paints procedural textures. When a DynamicTexture is asked for its device texture and its frame
 * interval has passed, Update lets each child node paint palette indices into an 8-bit CSurfx.
 * PaletteToTexels then maps that surface through a 256-entry palette into the locked device
 * texture. The texture and the surface are created on the first update from the size property.
 * CPalette recomputes its entries from HSV formulas on every Advance and blends from the previous
 * formula after a timed change. CImageFader keeps two delta fields, one in use and one being
 * prepared for the next style, calculates them a few steps per call and fades the surface along
 * the finished one.
 */
#include "render/dyntexture.h"

#include "base/debug.h"
#include "platform/gl.h"
#include "render/gl_state.h"
#include "render/corvane.h"
#include "render/d3dx_mesh.h"
#include "render/surfx.h"
#include "render/surfx_vector.h"
#include "render/texture.h"

#include <algorithm>
#include <cstring>

namespace {

// Null for an empty slot or an object that is not a node, so Update skips it instead of casting
// it.
CCorvaneNode* NodeAt(const CNodeArray& nodes, int i) {
  CObject* p = nodes.GetNode(i);
  return (p && IsNode(p)) ? static_cast<CCorvaneNode*>(p) : nullptr;
}

// The formula or flow style after n. A script may store any int; the one after the largest is
// the smallest, which like every number outside the table is computed as 0.
int32_t NextStyle(int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u); }

}  // namespace

// Two routes to the same texels: the vector row routine takes three per-channel tables split from
// the palette, and the scalar loop takes a table of ready-made texels. Example: entry 0x00112233
// becomes red 0x11, green 0x22 and blue 0x33, and is written as the bytes 11 22 33 FF.
void PaletteToTexels(const CSurfx& surface, const uint32_t* palette, uint8_t* texels, int pitch, int width,
                     int height) {
  if (SurfxVectorPathsAvailable()) {
    uint8_t red[kPaletteEntries], green[kPaletteEntries], blue[kPaletteEntries];
    for (int k = 0; k < kPaletteEntries; ++k) {
      // The cast to a byte keeps only the low 8 bits of each shift, which drops the higher bytes
      // of the entry.
      red[k] = static_cast<uint8_t>(palette[k] >> 16);
      green[k] = static_cast<uint8_t>(palette[k] >> 8);
      blue[k] = static_cast<uint8_t>(palette[k]);
    }
    for (int y = 0; y < height; ++y)
      VectorPaletteRow(surface.m_pels + static_cast<size_t>(y) * surface.mBytesPerRow, red, green, blue,
                       texels + static_cast<size_t>(y) * pitch, width);
    return;
  }
  // Each entry once as the four texel bytes R, G, B, 255 in memory order, so a pixel is one
  // 32-bit store.
  uint32_t rgba[kPaletteEntries];
  for (int k = 0; k < kPaletteEntries; ++k) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(palette[k] >> 16), static_cast<uint8_t>(palette[k] >> 8),
                              static_cast<uint8_t>(palette[k]), 255};
    std::memcpy(&rgba[k], bytes, 4);
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = surface.m_pels + static_cast<size_t>(y) * surface.mBytesPerRow;
    uint8_t* texel = texels + static_cast<size_t>(y) * pitch;
    // Each source index is one byte and selects its texel; memcpy writes the four bytes with no
    // alignment requirement on the destination row.
    for (int x = 0; x < width; ++x) std::memcpy(texel + 4 * x, &rgba[src[x]], 4);
  }
}

// ---- DynamicTexture ---------------------------------------------------------------------------

const PRD CDynamicTexture::m_rgprd[] = {
    PRD_HEADER(CTexture::m_rgprd, "DynamicTexture"),
    PRD_ENTRY(CDynamicTexture, m_children, pt_children, "children"),
    PRD_ENTRY(CDynamicTexture, m_size, pt_integer, "size"),
    PRD_ENTRY(CDynamicTexture, m_erase, pt_boolean, "erase"),
    PRD_ENTRY(CDynamicTexture, m_fps, pt_number, "fps"),
    PRD_ENTRY(CDynamicTexture, m_palette, pt_node, "palette"),
    PRD_END,
};

CNodeClass CDynamicTexture::classCDynamicTexture("DynamicTexture", sizeof(CDynamicTexture),
                                                 &CDynamicTexture::CreateNode, &CTexture::classCTexture,
                                                 CDynamicTexture::m_rgprd);

CObject* CDynamicTexture::CreateNode() { return new CDynamicTexture; }

CDynamicTexture::~CDynamicTexture() {
  // Releases the reference on the palette node and deletes the surface, which this node allocated
  // itself in Update.
  if (m_palette) m_palette->Release();
  delete m_pSurfx;
  // The children go with their array, the texture with the base.
}

void CDynamicTexture::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  AdvanceHeld(m_palette, nSeconds);
  const int nChildren = m_children.GetLength();
  for (int i = 0; i < nChildren; ++i) AdvanceHeld(m_children.GetNode(i), nSeconds);
}

IDirect3DTexture8* CDynamicTexture::GetTextureSurface() {
  const XTIME now = CorvaneGetNow();
  // The update interval is 1 / fps seconds: at fps 15 with a last update at 10.0 s, the next
  // repaint comes on the first call after about 10.0667 s.
  if (now > m_lastUpdateTime + 1.0 / static_cast<double>(m_fps)) {
    // The time is stored before Update runs, and Update returns early if its own clock reading is
    // earlier than this value.
    m_lastUpdateTime = now;
    Update();
  }
  return m_pSurface;
}

bool CDynamicTexture::Create(int nWidth, int nHeight) {
  m_nImageWidth = nWidth;
  m_nImageHeight = nHeight;
  // Any previous texture is released first, so a failed Create leaves the node with none.
  if (m_pSurface) m_pSurface->Release();
  m_pSurface = nullptr;
  // The size comes from the scene: one the GL texture cannot take is refused before the texture's
  // memory, the surface and its flows (some 10 bytes a pixel more) are allocated for nothing.
  GLint largest = 0;
  // Without a GL context, largest stays 0 and the size check is skipped. Example: with a limit of
  // 4096, a size of 8192 is refused before anything is allocated.
  if (Render_HasGLContext()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  const bool tooLarge = largest > 0 && (nWidth > largest || nHeight > largest);
  if (tooLarge || D3DXCreateTexture(CorvaneGetD3DDev(), static_cast<UINT>(nWidth), static_cast<UINT>(nHeight), 1, 0, m_format,
                        D3DPOOL_MANAGED, &m_pSurface) != S_OK ||
      !m_pSurface) {
    m_pSurface = nullptr;
    Trace("\x01" "[Texture] CreateTexture(%d,%d) failed!\n", nWidth, nHeight);
    return false;
  }
  D3DLOCKED_RECT locked = {};
  if (m_pSurface->LockRect(0, &locked, nullptr, 0) == S_OK && locked.pBits) {
    // The clear covers Pitch bytes per row, so any padding past the visible width is zeroed as
    // well.
    std::memset(locked.pBits, 0, static_cast<size_t>(locked.Pitch) * static_cast<size_t>(nHeight));
    m_pSurface->UnlockRect(0);
  }
  // The image size is replaced by the size the device reports, and Update later uses it to bound
  // the rows it writes.
  CorvaneGetTextureSize(m_pSurface, m_nImageWidth, m_nImageHeight);
  NameSurfaceByClass();
  return true;
}

void CDynamicTexture::Update() {
  // A size below 1 never makes a texture, and a failed Create ends this repaint; the next due
  // update calls Create again.
  if (!m_pSurface && m_size >= 1 && !Create(m_size, m_size)) return;
  if (!m_pSurfx && m_size > 0) m_pSurfx = new CSurfx(m_size, m_size);
  // Nothing is painted unless both the texture and the surface exist and the clock has not fallen
  // behind the recorded update time.
  if (!m_pSurface || !m_pSurfx || CorvaneGetNow() < m_lastUpdateTime) return;

  CSurfx& surface = *m_pSurfx;
  // With erase set, every pixel becomes index 0 before the children paint; without it, they paint
  // over the previous picture.
  if (m_erase) std::memset(surface.m_pels, 0, static_cast<size_t>(surface.m_nWidth) * surface.m_nHeight);

  const int nChildren = m_children.GetLength();
  for (int i = 0; i < nChildren; ++i) {
    if (CCorvaneNode* pChild = NodeAt(m_children, i)) {
      // A reference is held across the call so the child stays alive for the whole of its own
      // render.
      pChild->AddRef();
      pChild->RenderDynamicTexture(&surface);
      pChild->Release();
    }
  }

  uint32_t defaultPalette[kPaletteEntries];
  const uint32_t* palette = nullptr;
  // The palette node is used only when it is a node and returns a non-null table; otherwise
  // MakePalette fills the local default.
  if (m_palette && IsNode(m_palette)) palette = static_cast<CCorvaneNode*>(m_palette)->GetPalette();
  if (!palette) {
    MakePalette(defaultPalette);
    palette = defaultPalette;
  }

  D3DLOCKED_RECT locked = {};
  const HRESULT hrLock = m_pSurface->LockRect(0, &locked, nullptr, 0);
  CORVANE_ASSERT_HR(hrLock);
  // Example of the bounds below: a 256-wide surface whose locked pitch is 512 bytes writes 128
  // pixels per row, and rows stop at the smaller of the surface height and the device-reported
  // height.
  if (hrLock == S_OK && locked.pBits) {
    // The texture was made with the surface's size; should the device have answered another,
    // only the part both cover is written.
    PaletteToTexels(surface, palette, static_cast<uint8_t*>(locked.pBits), locked.Pitch,
                    std::min(surface.m_nWidth, locked.Pitch / 4), std::min(surface.m_nHeight, m_nImageHeight));
  }
  CORVANE_ASSERT_HR(m_pSurface->UnlockRect(0));
}

// ---- Palette ----------------------------------------------------------------------------------

const PRD CPalette::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Palette"),
    PRD_ENTRY(CPalette, m_type, pt_integer, "type"),
    PRD_ENTRY(CPalette, m_changePeriod, pt_number, "changePeriod"),
    PRD_ENTRY(CPalette, m_changePeriodRandomness, pt_number, "changePeriodRandomness"),
    PRD_END,
};

CNodeClass CPalette::classCPalette("Palette", sizeof(CPalette), &CPalette::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                   CPalette::m_rgprd);

CObject* CPalette::CreateNode() { return new CPalette; }

void CPalette::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  const XTIME now = CorvaneGetNow();
  // A change needs a positive period. Each change schedules the next one after the period plus a
  // random extra, makes the current formula the blend source, moves to the next formula and
  // restarts the blend at 0.
  if (m_changePeriod > 0 && now > m_nextPaletteChangeTime) {
    m_nextPaletteChangeTime = now + m_changePeriod + rnd(m_changePeriodRandomness);
    m_nBlendPalette = m_type;
    m_type = NextStyle(m_type);
    m_nBlendPaletteAmount = 0;
    m_startBlendTime = now;
  }
  // Update runs before the amount is recomputed, so the first frame after a change uses amount 0
  // and shows the old formula unchanged.
  Update();
  if (m_nBlendPalette != -1) {
    // The amount is the elapsed time over the blend time: with the default 2 s, it is 0.25 at 0.5
    // s after the change, and at 1 or more the blend ends.
    m_nBlendPaletteAmount = static_cast<float>((now - m_startBlendTime) / m_timeToBlend);
    if (m_nBlendPaletteAmount >= 1) m_nBlendPalette = -1;
  }
}

void CPalette::Update() {
  const float t = static_cast<float>(CorvaneGetNow());
  const bool blending = m_nBlendPalette != -1;
  const float amount = m_nBlendPaletteAmount;
  float i = 0;
  // Entry k is evaluated at intensity k times kPaletteIntensityStep, with the current time as the
  // animation input.
  for (int k = 0; k < kPaletteEntries; ++k, i += kPaletteIntensityStep) {
    float H, S, V;
    GetHSV(m_type, i, t, H, S, V);
    m_type = g_nPalette;  // a formula number past 9 has become 0
    if (blending) {
      float oldH, oldS, oldV;
      GetHSV(m_nBlendPalette, i, t, oldH, oldS, oldV);
      // Each component is mixed linearly: with amount 0.25, the new formula gives a quarter and
      // the old one three quarters.
      H = amount * H + (1 - amount) * oldH;
      S = amount * S + (1 - amount) * oldS;
      V = amount * V + (1 - amount) * oldV;
    }
    HSV2RGB(H, S, V, m_palette[k]);
  }
}

void CPalette::RenderDynamicTexture(CSurfx* pSurface) {
  // With no rows there is nothing to paint, and height 0 would otherwise divide by zero. Example:
  // with height 128, row 64 gets index 128.
  if (!pSurface || pSurface->m_nHeight <= 0) return;
  for (int y = 0; y < pSurface->m_nHeight; ++y)
    std::memset(pSurface->Pixel(0, y), (y * 256 / pSurface->m_nHeight) & 0xFF, static_cast<size_t>(pSurface->m_nWidth));
}

// ---- ImageFader -------------------------------------------------------------------------------

const PRD CImageFader::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "ImageFader"),
    PRD_ENTRY(CImageFader, m_type, pt_integer, "type"),
    PRD_ENTRY(CImageFader, m_changePeriod, pt_number, "changePeriod"),
    PRD_ENTRY(CImageFader, m_changePeriodRandomness, pt_number, "changePeriodRandomness"),
    PRD_END,
};

CNodeClass CImageFader::classCImageFader("ImageFader", sizeof(CImageFader), &CImageFader::CreateNode,
                                         &CCorvaneNode::classCCorvaneNode, CImageFader::m_rgprd);

CObject* CImageFader::CreateNode() { return new CImageFader; }

std::unique_ptr<DeltaField> CImageFader::NewField(int style, const CSurfx* pSurface) const {
  // The style is set before Assign and SetSize, and the field takes the surface's size at the
  // moment it is created.
  auto field = std::make_unique<DeltaField>();
  field->m_nStyle = style;
  field->Assign();
  field->SetSize(pSurface->m_nWidth, pSurface->m_nHeight, false);
  return field;
}

void CImageFader::PromotePreparedField(const CSurfx* pSurface) {
  // The prepared field becomes the one in use when there is one; otherwise a field for the current
  // style is built on the spot.
  m_pDeltaField = m_pDeltaField2 ? std::move(m_pDeltaField2) : NewField(m_type, pSurface);
}

bool CImageFader::OnSetProperty(const PRD* pprd, const void* pvValue) {
  // The type property is recognised by the member's offset in the property entry; the base class
  // still stores the value.
  if (pprd->Offset() == offsetof(CImageFader, m_type)) {
    // Without a prepared flow the next update starts afresh with the new style.
    m_pDeltaField = std::move(m_pDeltaField2);
  }
  return CCorvaneNode::OnSetProperty(pprd, pvValue);
}

void CImageFader::RenderDynamicTexture(CSurfx* pSurface) {
  if (!pSurface) return;
  const XTIME now = CorvaneGetNow();
  if (!m_pDeltaField) {
    m_pDeltaField = NewField(m_type, pSurface);
    // Only this first schedule includes the random extra; later changes use the plain period, and
    // a period of 0 or less never changes the style.
    m_nextChangeTime = now + m_changePeriod + rnd(m_changePeriodRandomness);
  } else if (m_changePeriod > 0 && now >= m_nextChangeTime) {
    m_nextChangeTime = now + m_changePeriod;
    // The style advances before promotion, so it equals the prepared field's style: with type 3,
    // the fields for 3 in use and 4 prepared become type 4 in use, and a new prepared field for 5
    // follows.
    m_type = NextStyle(m_type);
    PromotePreparedField(pSurface);
  }
  if (!m_pDeltaField2) m_pDeltaField2 = NewField(NextStyle(m_type), pSurface);

  // While the flow in use is still being calculated, up to 10 steps run, the surface is not faded,
  // and m_type is set back to that flow's style.
  if (m_pDeltaField->IsCalculating()) {
    for (int i = 0; i < 10 && m_pDeltaField->CalcSome() > 0; ++i) {
    }
    m_type = m_pDeltaField->m_nStyle;
    return;
  }
  // Once the flow in use is ready, up to 5 steps per call go to the prepared flow, stopping early
  // when CalcSome returns 0 or less.
  if (m_pDeltaField2->IsCalculating()) {
    for (int i = 0; i < 5 && m_pDeltaField2->CalcSome() > 0; ++i) {
    }
  }
  // Fading only ever uses a flow whose calculation has finished.
  pSurface->Fade(m_pDeltaField->GetField());
}
