// "OverlayAlert": the scripts' way to raise an on-screen alert. Here it writes the text to
// standard error as an "[Alert]" line and draws nothing.
#pragma once

#include "script/native.h"
#include "script/node_base.h"

class COverlayAlert : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCOverlayAlert; }

  // Script method: one "[Alert] text" line; nothing for a null or empty text.
  void Show(const char* szText);

  static CObject* CreateNode();
  static CNodeClass classCOverlayAlert;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];
};
