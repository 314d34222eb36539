// Scene node classes for tests only: "TestProbe" records where it is drawn and advanced, and
// "TestQuad" draws a flat square in one colour through the device, so grouping and camera
// nodes can be tested without the shape nodes.
#pragma once

#include "base/d3dx_math.h"
#include "script/node_base.h"

#include <string>
#include <vector>

namespace scenenodes {

// Registers the classes below (a second call does nothing).
void Require();

}  // namespace scenenodes

// One draw of a probe: its id, the world matrix and the effect alpha in force, and the icon
// image named for the icon materials then (g_szCurTitleImage; empty when none).
struct ProbeDraw {
  int id;
  D3DXMATRIX world;
  float effectAlpha;
  std::string titleImage;
};

// "TestProbe": property "id" (integer). Every draw is recorded in c_draws (cleared by tests);
// every advance counts in m_nAdvances.
class CTestProbe : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCTestProbe; }
  void Advance(float nSeconds) override;
  void Render() override;

  static CObject* CreateNode();
  static CNodeClass classCTestProbe;
  static const PRD m_rgprd[];
  static std::vector<ProbeDraw> c_draws;

  int32_t m_id = 0;
  int m_nAdvances = 0;
};

// Where a probe's draws put a point given in its local frame (p x world).
D3DXVECTOR3 ProbePoint(const ProbeDraw& draw, const D3DXVECTOR3& local);

// "TestQuad": properties "color" (vec3, 0 to 1 per channel; default white) and "size" (number,
// default 1). Draws the square [-size/2, size/2] x [-size/2, size/2] of the local z = 0 plane
// with lighting, culling and texturing off, its alpha the effect alpha, blended over what is
// there.
class CTestQuad : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCTestQuad; }
  void Render() override;

  static CObject* CreateNode();
  static CNodeClass classCTestQuad;
  static const PRD m_rgprd[];

  D3DXVECTOR3 m_color{1, 1, 1};
  float m_size = 1;
};
