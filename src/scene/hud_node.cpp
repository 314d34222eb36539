#include "scene/hud_node.h"

#include "render/corvane.h"
#include "render/texture_node.h"
#include "render/view_quad.h"
#include "script/lerper.h"

#include <cstddef>
#include <cstring>

// ---- HUD ----

const PRD CHud::m_rgprd[] = {
    PRD_HEADER(CGroup::m_rgprd, "HUD"),
    PRD_END,
};

CNodeClass CHud::classCHud("HUD", sizeof(CHud), &CHud::CreateNode, &CGroup::classCGroup, CHud::m_rgprd);

CObject* CHud::CreateNode() { return new CHud; }

void CHud::Render() {
  // The view size of this frame: after a resize the HUD covers the new view.
  const D3DXMATRIX savedProjection = g_matProjection, savedView = g_matView;
  D3DXMatrixOrthoLH(&g_matProjection, CorvaneGetViewWidth(), CorvaneGetViewHeight(), -10000.0f, 10000.0f);
  g_matView = g_matIdentity;
  CorvaneSetTransform(D3DTS_PROJECTION, &g_matProjection);
  CorvaneSetTransform(D3DTS_VIEW, &g_matView);

  DWORD lighting = 0;
  CorvaneGetRenderState(D3DRS_LIGHTING, &lighting);
  CorvaneSetRenderState(D3DRS_LIGHTING, 0);

  CorvanePushWorld();
  CorvaneIdentityWorld();
  CorvaneUpdateWorld();
  CorvaneSetRenderState(D3DRS_EDGEANTIALIAS, 0);
  CorvaneSetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);

  CGroup::Render();

  CorvanePopWorld();
  CorvaneSetRenderState(D3DRS_LIGHTING, lighting);
  g_matProjection = savedProjection;
  g_matView = savedView;
  CorvaneSetTransform(D3DTS_PROJECTION, &g_matProjection);
  CorvaneSetTransform(D3DTS_VIEW, &g_matView);
}

// ---- Picture ----

namespace {

// Vertex format 0x152: position, normal, diffuse colour, one pair of texture coordinates.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR color;
  float tu, tv;
};
static_assert(sizeof(LitVertex) == 36, "format 0x152 has 36-byte vertices");
constexpr DWORD kLitVertexFVF = 0x152;

}  // namespace

const PRD CPicture::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Picture"),
    PRD_ENTRY(CPicture, m_top, pt_number, "top"),
    PRD_ENTRY(CPicture, m_left, pt_number, "left"),
    PRD_ENTRY(CPicture, m_width, pt_number, "width"),
    PRD_ENTRY(CPicture, m_height, pt_number, "height"),
    PRD_ENTRY(CPicture, m_texture, pt_node, "texture"),
    PRD_ENTRY(CPicture, m_transparency, pt_number, "transparency"),
    PRD_ENTRY(CPicture, m_fade, pt_number, "fade"),
    PRD_ENTRY(CPicture, m_color, pt_color, "color"),
    PRD_END,
};

CNodeClass CPicture::classCPicture("Picture", sizeof(CPicture), &CPicture::CreateNode,
                                   &CCorvaneNode::classCCorvaneNode, CPicture::m_rgprd);

CObject* CPicture::CreateNode() { return new CPicture; }

CPicture::~CPicture() {
  if (m_pVB) m_pVB->Release();
  if (m_texture) m_texture->Release();
}

void CPicture::OnLoad() {
  // What the scene file wrote stands at once: with `fade` written before them, its writes of
  // the sides and of transparency started a glide and a fade, which would have moved the
  // picture from the defaults (and the sides would have lost their values below).
  CLerper::RemoveObject(this);
  if (m_bGliding) {
    m_left = m_endLeft;
    m_top = m_endTop;
    m_width = m_endWidth;
    m_height = m_endHeight;
  }
  m_alpha = 1.0f - m_transparency;
  StopGlide();
  CCorvaneNode::OnLoad();
}

void CPicture::StopGlide() {
  m_bGliding = false;
  m_startFadeTime = 0;
  m_startLeft = m_endLeft = m_left;
  m_startTop = m_endTop = m_top;
  m_startWidth = m_endWidth = m_width;
  m_startHeight = m_endHeight = m_height;
}

bool CPicture::OnSetProperty(const PRD* pprd, const void* pvValue) {
  if (RefusesNodeCycle(this, pprd, pvValue, "Picture")) return false;
  const size_t offset = pprd->Offset();
  float value = 0;
  if (pprd->nType == pt_number) std::memcpy(&value, pvValue, sizeof(value));

  if (offset == offsetof(CPicture, m_transparency)) {
    // A new fade replaces a running one (of two fades of one field the older would write last).
    CLerper::RemoveObject(this);
    if (m_fade != 0)
      new CLerper(this, &m_alpha, 1.0f - value, m_fade);  // the lerper list owns it
    else
      m_alpha = 1.0f - value;
    return true;
  }
  if (offset == offsetof(CPicture, m_fade)) {
    // A fade that is not a positive length counts as 0 (the transparency's fade lands at once
    // then too).
    // Stopped where it is: a later glide starts from here, not from the old ends.
    if (!(value > 0) && m_bGliding) StopGlide();
    CLerper::RemoveObject(this);
    return true;
  }

  struct Side {
    size_t offset;
    float CPicture::*field;
    float CPicture::*start;
    float CPicture::*end;
  };
  static const Side kSides[] = {
      {offsetof(CPicture, m_left), &CPicture::m_left, &CPicture::m_startLeft, &CPicture::m_endLeft},
      {offsetof(CPicture, m_top), &CPicture::m_top, &CPicture::m_startTop, &CPicture::m_endTop},
      {offsetof(CPicture, m_width), &CPicture::m_width, &CPicture::m_startWidth, &CPicture::m_endWidth},
      {offsetof(CPicture, m_height), &CPicture::m_height, &CPicture::m_startHeight, &CPicture::m_endHeight},
  };
  const Side* pChanged = nullptr;
  for (const Side& side : kSides)
    if (side.offset == offset) pChanged = &side;
  if (!pChanged) return true;

  // Every side starts from where it stands now; the others keep their ends, so a side that is
  // still on its way goes on there and a side at rest stays.
  for (const Side& side : kSides) this->*side.start = this->*side.field;
  this->*pChanged->end = value;
  if (!(m_fade > 0)) return true;
  m_startFadeTime = CorvaneGetNow();
  m_bGliding = true;
  return false;
}

void CPicture::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  AdvanceHeld(m_texture, nSeconds);
  if (!(m_fade > 0) || !m_bGliding) return;
  float t = static_cast<float>(CorvaneGetNow() - m_startFadeTime) / m_fade;
  if (!(t < 1.0f)) {  // also a NaN
    t = 1.0f;
    m_bGliding = false;
    m_startFadeTime = 0;
  }
  if (t < 0.0f) t = 0.0f;  // a clock set back
  m_left = m_endLeft * t + m_startLeft * (1 - t);
  m_top = m_endTop * t + m_startTop * (1 - t);
  m_width = m_endWidth * t + m_startWidth * (1 - t);
  m_height = m_endHeight * t + m_startHeight * (1 - t);
}

void PictureCorners(float left, float top, float width, float height, float viewWidth, float viewHeight, float tu,
                    float tv, PictureCorner out[4]) {
  const struct {
    float x, y, tu, tv;
  } corners[4] = {{left + width, top + height, tu, tv},
                  {left, top + height, 0, tv},
                  {left + width, top, tu, 0},
                  {left, top, 0, 0}};
  for (int i = 0; i < 4; ++i)
    out[i] = {corners[i].x - viewWidth / 2, -(corners[i].y - viewHeight / 2), corners[i].tu, corners[i].tv};
}

void CPicture::Render() {
  if (m_alpha <= 0) return;
  IDirect3DTexture8* pSurface = nullptr;
  if (m_texture) {
    pSurface = m_texture->GetTextureSurface();
    if (!pSurface) return;
  }
  IDirect3DDevice8* dev = CorvaneGetD3DDev();
  if (!dev) return;
  if (!m_pVB) {
    CorvaneCreateVertexBuffer(4 * sizeof(LitVertex), D3DUSAGE_WRITEONLY, kLitVertexFVF, D3DPOOL_MANAGED, &m_pVB);
    if (!m_pVB) return;
  }

  // A "Texture" (or derived) node knows the size of its image within the texture.
  CTexture* pTextureNode =
      m_texture && m_texture->IsKindOf(&CTexture::classCTexture) ? static_cast<CTexture*>(m_texture) : nullptr;
  float width = m_width, height = m_height;
  float texWidth = 0, texHeight = 0;
  if (pSurface) CorvaneGetTextureSize(pSurface, texWidth, texHeight);
  if (width < 0 || height < 0) {
    if (!pSurface) return;
    if (width < 0) width = texWidth;
    if (height < 0) height = texHeight;
    if (pTextureNode) {
      width = static_cast<float>(pTextureNode->m_nImageWidth);
      height = static_cast<float>(pTextureNode->m_nImageHeight);
    }
  }
  float tu = 1, tv = 1;
  if (pTextureNode && texWidth > 0 && texHeight > 0) {
    tu = static_cast<float>(pTextureNode->m_nImageWidth) / texWidth;
    tv = static_cast<float>(pTextureNode->m_nImageHeight) / texHeight;
  }

  PictureCorner corners[4];
  PictureCorners(m_left, m_top, width, height, CorvaneGetViewWidth(), CorvaneGetViewHeight(), tu, tv, corners);
  LitVertex vertices[4];
  for (int i = 0; i < 4; ++i)
    vertices[i] = {corners[i].x, corners[i].y, 0, corners[i].x, corners[i].y, 1, 0xFFFFFFFF, corners[i].tu, corners[i].tv};

  CorvaneSetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  CorvaneSetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  CorvaneSetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  CorvaneSetRenderState(D3DRS_TEXTUREFACTOR, ColorChannelByte(m_alpha) << 24 | ColorChannelByte(m_color.x) << 16 |
                                                 ColorChannelByte(m_color.y) << 8 | ColorChannelByte(m_color.z));
  if (pSurface) {
    CorvaneSetTexture(0, pSurface);
    CorvaneSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    CorvaneSetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    CorvaneSetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    CorvaneSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    CorvaneSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    CorvaneSetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    CorvaneSetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    CorvaneSetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  } else {
    CorvaneSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    CorvaneSetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    CorvaneSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    CorvaneSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  }
  CorvaneSetRenderState(D3DRS_EDGEANTIALIAS, 0);
  CorvaneSetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);

  BYTE* bytes = nullptr;
  HRESULT hr = m_pVB->Lock(0, sizeof(vertices), &bytes, 0);
  CORVANE_ASSERT_HR(hr);
  if (SUCCEEDED(hr) && bytes) {
    std::memcpy(bytes, vertices, sizeof(vertices));
    CORVANE_ASSERT_HR(m_pVB->Unlock());
    CorvaneSetStreamSource(0, m_pVB, sizeof(LitVertex));
    CorvaneSetVertexShader(kLitVertexFVF);
    CORVANE_ASSERT_HR(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
  }

  CorvaneSetTexture(0, nullptr);
  CorvaneSetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  CorvaneSetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  CorvaneSetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
}
