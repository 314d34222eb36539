// The material registry and the MaxMaterial node. Material_Init creates the 133 named recipes
// (matinfo.h) in a fixed order, colours them from the current skin's settings file, and sorts
// them by name; a skin change re-colours them in place, so MaxMaterial nodes keep their cached
// recipes. A MaxMaterial ("MaxMaterial", a Material) names the recipe its shape draws with.
//
// Skin colours: every skin-coloured recipe reads the section named exactly like it ("Color"
// for the solid, backing and modulate kinds; "ColorA" side and "ColorB" front for the falloff
// family and the glows); the three key recipes share the section "Keyboard" ("ColorA" to
// "ColorD"). A missing section is looked up in "default"; a missing key reads as empty text,
// which gives a colour with alpha 0.
#pragma once

#include "base/engine_globals.h"
#include "scene/matinfo.h"
#include "scene/shape.h"

// Parses "r, g, b, a" (decimal, each but the last followed directly by a comma, optional
// blanks after each comma). The alpha is 0 when fewer than four numbers are given; so are the
// components that are missing.
void GetRGBAValues(const char* szText, CustomColor* pColor);

// false: build, colour and sort the registry (once per run); true: re-colour it from the
// current skin (Material_Reload).
void Material_Init(bool bReloadSkinXBX);
// Re-colours every skin-coloured recipe in place; nothing happens without a skin settings file.
void Material_Reload();
// The recipe of exactly that name (letter case included), or null.
CMatInfo* LookupMatInfo(const char* szName);

// Forgets every recipe (part of Scene_Reset; Material_Init builds the registry again).
void Material_Reset();

class CMaxMaterial : public CMaterial {
 public:
  ~CMaxMaterial() override;
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCMaxMaterial; }
  // A new name drops the cached recipe; "param" is kept as a double.
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // Runs the named recipe (the Material colours are not used).
  void Render() override;
  // Recipes that move "param" (the glow fade) write it here, so scripts read what it holds.
  void SetParam(XTIME param);

  static CObject* CreateNode();
  static CNodeClass classCMaxMaterial;
  static const PRD m_rgprd[];

  char* m_name = nullptr;
  XTIME m_param = 0;
  CMatInfo* m_pMatInfo = nullptr;
  // The "param" property as scripts read it (single precision); m_param is the value in use.
  float m_paramProperty = 0;
};
