/*
 * Defines two node classes used only by tests and registers them with the script node system. Each
 * class pairs a property table, naming the fields scripts may set, with a static CNodeClass
 * holding its name, size, factory and parent class. CTestProbe's Render draws nothing; it appends
 * its id, the current world matrix, the effect alpha and the current title image to the shared
 * c_draws list. CTestQuad's Render sets the device state it relies on and draws a two-triangle
 * strip.
 */
#include "support/scene_nodes.h"

#include "render/corvane.h"
#include "render/device.h"
#include "render/falloff.h"
#include "render/fvf.h"
#include "scene/matinfo.h"

namespace scenenodes {
// Must run before a script creates "TestProbe" or "TestQuad" nodes.
void Require() {
  CTestProbe::classCTestProbe.Register();
  CTestQuad::classCTestQuad.Register();
}
}  // namespace scenenodes

// Shared by every probe instance; tests clear it between runs.
std::vector<ProbeDraw> CTestProbe::c_draws;

// The table starts from CCorvaneNode's, so probes keep the base node's properties and add "id".
const PRD CTestProbe::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "TestProbe"),
    PRD_ENTRY(CTestProbe, m_id, pt_integer, "id"),
    PRD_END,
};

CNodeClass CTestProbe::classCTestProbe("TestProbe", sizeof(CTestProbe), &CTestProbe::CreateNode,
                                       &CCorvaneNode::classCCorvaneNode, CTestProbe::m_rgprd);

CObject* CTestProbe::CreateNode() { return new CTestProbe; }

// The base Advance runs first so the node's own per-frame work is unchanged; the counter only
// records how often the probe was advanced.
void CTestProbe::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  ++m_nAdvances;
}

void CTestProbe::Render() {
  // The world matrix is copied by value, so later changes to the world stack do not alter recorded
  // draws; a null title image is stored as an empty string.
  c_draws.push_back({m_id, *CorvaneGetWorld(), g_nEffectAlpha, g_szCurTitleImage ? g_szCurTitleImage : ""});
}

// Multiplies p as a row vector by the world matrix, with the translation in the fourth row: with
// an identity matrix whose _41, _42, _43 are 1, 2, 3, the origin maps to (1, 2, 3).
D3DXVECTOR3 ProbePoint(const ProbeDraw& draw, const D3DXVECTOR3& p) {
  const D3DXMATRIX& m = draw.world;
  return D3DXVECTOR3(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
                     p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
}

const PRD CTestQuad::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "TestQuad"),
    PRD_ENTRY(CTestQuad, m_color, pt_vec3, "color"),
    PRD_ENTRY(CTestQuad, m_size, pt_number, "size"),
    PRD_END,
};

CNodeClass CTestQuad::classCTestQuad("TestQuad", sizeof(CTestQuad), &CTestQuad::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CTestQuad::m_rgprd);

CObject* CTestQuad::CreateNode() { return new CTestQuad; }

namespace {

struct QuadVertex {
  float x, y, z;
  D3DCOLOR color;
};

// Clamps to 0..1, then scales and rounds to 0..255: 0.5 gives 0.5 * 255 + 0.5 = 128.
DWORD Channel(float c) { return static_cast<DWORD>(c <= 0 ? 0 : c >= 1 ? 255 : c * 255 + 0.5f); }

}  // namespace

void CTestQuad::Render() {
  IDirect3DDevice8* dev = CorvaneGetD3DDev();
  if (!dev) return;
  // Alpha comes from the effect alpha and red, green, blue from m_color, packed as A R G B bytes
  // from high to low.
  const D3DCOLOR color = (Channel(g_nEffectAlpha) << 24) | (Channel(m_color.x) << 16) | (Channel(m_color.y) << 8) |
                         Channel(m_color.z);
  const float h = m_size / 2;
  // The order (-h,-h), (h,-h), (-h,h), (h,h) gives two triangles covering the square; with culling
  // off, their winding does not matter.
  const QuadVertex strip[4] = {{-h, -h, 0, color}, {h, -h, 0, color}, {-h, h, 0, color}, {h, h, 0, color}};
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Stage 0 passes the vertex diffuse colour and alpha straight through, and disabling stage 1
  // keeps any later stage from changing them.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // This vertex format must match QuadVertex's layout: three floats, then a packed colour.
  dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(QuadVertex));
}
