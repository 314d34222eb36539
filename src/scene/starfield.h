// Painters for dynamic textures: "StarField", a flight through points that brighten as they
// approach, and "DotField", a wandering grid of dots. Placed among a DynamicTexture's children
// they draw palette indices into its 8-bit surface at every texture update and move their
// content in Advance.
#pragma once

#include "base/d3dx_math.h"
#include "base/engine_globals.h"
#include "script/node_base.h"

#include <cstdint>
#include <vector>

class CStarField : public CCorvaneNode {
 public:
  CStarField() = default;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCStarField; }
  // Every star of the first `stars` comes `speed` x elapsed closer; one that arrives (depth 0
  // or less) is born again at a random place between depths 1.5 and 2.5.
  void Advance(float nSeconds) override;
  // Each star in front of the viewer lights its projected pixel with the low 8 bits of
  // 255 x (2 - depth); a star that projects outside the surface is born again at the next
  // Advance.
  void RenderDynamicTexture(CSurfx* pSurface) override;

  static CObject* CreateNode();
  static CNodeClass classCStarField;
  static const PRD m_rgprd[];

  // The most stars a field keeps (12 MiB of positions): a larger `stars` moves and draws this
  // many, so a scene cannot make the program allocate gigabytes for a texture of a few pixels.
  static constexpr int32_t kMaxStars = 1 << 20;

  int32_t m_stars = 20;
  float m_speed = 1;
  // The stars made so far: grown to `stars` (new ones at the viewer, so they are born at the
  // next Advance), never shrunk.
  std::vector<D3DXVECTOR3> m_rgstar;

 private:
  int ActiveStars();
  bool m_bReportedTooMany = false;
};

class CDotField : public CCorvaneNode {
 public:
  CDotField() = default;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCDotField; }
  // Moves the grid by its velocity: (hSpeed, vSpeed) when either is set, otherwise a random
  // direction and a new spacing (eased in over a second) every 10 to 15 seconds.
  void Advance(float nSeconds) override;
  // Sets a dot (index 255) every `spacing` pixels, the grid shifted by its offset.
  void RenderDynamicTexture(CSurfx* pSurface) override;

  static CObject* CreateNode();
  static CNodeClass classCDotField;
  static const PRD m_rgprd[];

  // The spacing the grid is drawn and moved with: `spacing`, but never below a small positive
  // minimum (a spacing of 0 or less would divide by zero and paint outside the surface).
  float EffectiveSpacing() const;

  float m_spacing = 8;
  float m_hSpeed = 0;
  float m_vSpeed = 0;
  float m_xOff = 0, m_yOff = 0;  // the grid's offset, a fraction of one cell (0 <= value < 1)
  float m_xVel = 0, m_yVel = 0;  // pixels per second
  float m_targetSpacing = 0, m_prevSpacing = 0;
  XTIME m_nextChange = 0, m_lastChange = 0;
};

constexpr float kMinDotSpacing = 0.01f;
