/*
 * Registers the Layer node class, handles its transparency property and draws it. Setting
 * transparency either sets m_alpha at once or hands it to a lerper that moves it over m_fade
 * seconds. Render reads m_alpha each frame and skips everything at 0. Otherwise DrawCurtain blends
 * a cached black quad over the view, then the children draw under a projection and view built from
 * the layer's own nodes. The saved transforms are put back afterwards. The quad's vertex buffer
 * lives in m_pVB and is rewritten whenever the view size changes.
 */
#include "scene/layer.h"

#include "render/corvane.h"
#include "render/view_quad.h"
#include "scene/camera.h"
#include "scene/navinfo.h"
#include "scene/viewpoint.h"
#include "script/lerper.h"

#include <cstddef>
#include <cstring>

// The header chains this table to the group's, so a Layer also takes every Group property; each
// entry ties a script name to a field offset and type.
const PRD CLayer::m_rgprd[] = {
    PRD_HEADER(CGroup::m_rgprd, "Layer"),
    PRD_ENTRY(CLayer, m_viewpoint, pt_node, "viewpoint"),
    PRD_ENTRY(CLayer, m_navigationInfo, pt_node, "navigationInfo"),
    PRD_ENTRY(CLayer, m_fade, pt_number, "fade"),
    PRD_ENTRY(CLayer, m_transparency, pt_number, "transparency"),
    PRD_END,
};

CNodeClass CLayer::classCLayer("Layer", sizeof(CLayer), &CLayer::CreateNode, &CGroup::classCGroup, CLayer::m_rgprd);

CObject* CLayer::CreateNode() { return new CLayer; }

CLayer::~CLayer() {
  if (m_viewpoint) m_viewpoint->Release();
  if (m_navigationInfo) m_navigationInfo->Release();
  if (m_pVB) m_pVB->Release();
}

bool CLayer::OnSetProperty(const PRD* pprd, const void* pvValue) {
  // A refused node returns false before the transparency branch runs.
  if (RefusesNodeCycle(this, pprd, pvValue, "Layer")) return false;
  if (pprd->Offset() == offsetof(CLayer, m_transparency)) {
    float transparency;
    // The new value is taken from pvValue, not read back from m_transparency.
    std::memcpy(&transparency, pvValue, sizeof(transparency));
    // Any lerper still moving this layer is dropped first, so a new change replaces a fade in
    // progress; for example, transparency 0.25 with fade 2 takes m_alpha to 0.75 over 2 s.
    CLerper::RemoveObject(this);
    if (m_fade > 0)
      new CLerper(this, &m_alpha, 1.0f - transparency, m_fade);  // the lerper list owns it
    else
      m_alpha = 1.0f - transparency;
  }
  return true;
}

void CLayer::Advance(float nSeconds) {
  CGroup::Advance(nSeconds);
  // The held nodes are not children, so they are advanced here, after the children.
  AdvanceHeld(m_navigationInfo, nSeconds);
  AdvanceHeld(m_viewpoint, nSeconds);
}

void CLayer::DrawCurtain() {
  IDirect3DDevice8* dev = CorvaneGetD3DDev();
  if (!dev) return;
  const float w = CorvaneGetViewWidth(), h = CorvaneGetViewHeight();
  if (!m_pVB || w != m_curtainWidth || h != m_curtainHeight) {
    // On failure nothing is drawn and the size is not recorded, so the next frame tries again.
    if (!WriteViewQuad(&m_pVB, w, h, 0xFF000000)) return;
    m_curtainWidth = w;
    m_curtainHeight = h;
  }

  CorvaneScreenPass pass;
  // Colour is the quad's diffuse black, and alpha is the diffuse 0xFF times the factor's alpha, so
  // the curtain's opacity is alphaByte.
  CorvaneSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  CorvaneSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  CorvaneSetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  CorvaneSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  CorvaneSetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  CorvaneSetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  CorvaneSetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  const DWORD alphaByte = ColorChannelByte(m_alpha);
  CorvaneSetRenderState(D3DRS_TEXTUREFACTOR, alphaByte << 24);
  CorvaneSetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // The curtain blends by its own alpha whatever blend the last draw left behind.
  CorvaneSetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  CorvaneSetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  CorvaneSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Stage 1 is switched off so only stage 0 feeds the blend.
  CorvaneSetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  CorvaneSetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  CorvaneSetStreamSource(0, m_pVB, sizeof(ColorVertex));
  CorvaneSetVertexShader(kColorVertexFVF);
  // A curtain whose alpha comes out 0 darkens nothing. Drawing it would change no pixel, but
  // the inspector would take the whole view for the layer wherever it is clicked.
  if (alphaByte == 0) return;
  CORVANE_ASSERT_HR(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
}

void CLayer::Render() {
  // A node of another kind in place of the viewpoint counts as none.
  if (!m_viewpoint || !m_viewpoint->IsKindOf(&CViewpoint::classCViewpoint)) {
    Trace("\x01[Layer] Layer is missing a viewpoint!\n");
    return;
  }
  // This test comes after the viewpoint check, so a layer missing its viewpoint is traced even
  // when hidden.
  if (m_alpha == 0.0f) return;
  DrawCurtain();

  // A navigation info of the wrong kind is traced and then treated as absent, leaving the default
  // planes.
  CNavigationInfo* pNavigationInfo = nullptr;
  if (m_navigationInfo) {
    if (m_navigationInfo->IsKindOf(&CNavigationInfo::classCNavigationInfo))
      pNavigationInfo = static_cast<CNavigationInfo*>(m_navigationInfo);
    else
      Trace("\x02[Layer] Layer with bogus NavigationInfo!\n");
  }

  D3DXMATRIX savedProjection, savedWorld, savedView;
  CorvaneGetTransform(D3DTS_PROJECTION, &savedProjection);
  CorvaneGetTransform(D3DTS_WORLD, &savedWorld);
  CorvaneGetTransform(D3DTS_VIEW, &savedView);

  const CViewpoint* pViewpoint = static_cast<CViewpoint*>(m_viewpoint);
  // The near plane is half the avatar's x size (0.5 gives 0.25), and a visibility limit of 0 keeps
  // the far plane at 1000.
  float nearPlane = 0.1f, farPlane = 1000.0f;
  if (pNavigationInfo) {
    nearPlane = pNavigationInfo->m_avatarSize.x / 2;
    if (pNavigationInfo->m_visibilityLimit != 0) farPlane = pNavigationInfo->m_visibilityLimit;
  }
  D3DXMatrixPerspectiveFovLH(&g_matProjection, pViewpoint->m_fieldOfView, CorvaneGetViewWidth() / CorvaneGetViewHeight(),
                             nearPlane, farPlane);
  CorvaneSetTransform(D3DTS_PROJECTION, &g_matProjection);

  D3DXVECTOR3 position;
  D3DXQUATERNION orientation;
  SceneToCameraPose(pViewpoint->m_position, pViewpoint->m_orientation, &position, &orientation);
  D3DXMATRIX cameraToWorld;
  ViewFromCameraPose(position, orientation, &cameraToWorld, &g_matView);
  CorvaneSetTransform(D3DTS_VIEW, &g_matView);

  // The world is pushed and set to identity, so children start from the layer's own camera space,
  // not the parent's transform.
  CorvanePushWorld();
  CorvaneIdentityWorld();
  CorvaneUpdateWorld();
  CGroup::Render();
  CorvanePopWorld();

  // The globals are restored as well as the device, so later code reading g_matProjection or
  // g_matView sees the frame's values again.
  g_matProjection = savedProjection;
  g_matView = savedView;
  CorvaneSetTransform(D3DTS_PROJECTION, &g_matProjection);
  CorvaneSetTransform(D3DTS_WORLD, &savedWorld);
  CorvaneSetTransform(D3DTS_VIEW, &g_matView);
}
