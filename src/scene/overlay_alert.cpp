/*
 * Defines the "OverlayAlert" node, whose single script method "Show" writes the alert text as a
 * trace line and draws nothing.
 */
#include "scene/overlay_alert.h"

#include "base/debug.h"

const PRD COverlayAlert::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "OverlayAlert"),
    PRD_END,
};

const FND COverlayAlert::c_rgfnd[] = {
    FND_ENTRY(COverlayAlert, Show, sig_void_sz, "Show"),
    FND_END,
};

CNodeClass COverlayAlert::classCOverlayAlert("OverlayAlert", sizeof(COverlayAlert), &COverlayAlert::CreateNode,
                                             &CCorvaneNode::classCCorvaneNode, COverlayAlert::m_rgprd);

CObject* COverlayAlert::CreateNode() { return new COverlayAlert; }

void COverlayAlert::Show(const char* szText) {
  if (szText && *szText) Trace("[Alert] %s\n", szText);
}
