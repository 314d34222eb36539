// Screen-space nodes: "HUD", a group whose children draw over the 3-D scene with an
// orthographic projection the size of the view and the camera switched off, and "Picture", a
// flat rectangle given in pixels from the top-left corner of the view, textured by a texture
// node or filled with a colour, whose transparency fades and whose place and size glide to new
// values over `fade` seconds.
#pragma once

#include "base/engine_globals.h"
#include "render/d3d8_sdl.h"
#include "script/group.h"

class CHud : public CGroup {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCHud; }
  // The children in view pixels, without lighting; the scene's projection and view are put
  // back afterwards.
  void Render() override;

  static CObject* CreateNode();
  static CNodeClass classCHud;
  static const PRD m_rgprd[];
};

class CPicture : public CCorvaneNode {
 public:
  CPicture() = default;
  ~CPicture() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCPicture; }
  // transparency fades the opacity (over `fade` seconds when fade is not 0); fade 0 stops a
  // glide; left, top, width and height glide there over `fade` seconds (the property then
  // reads the way there), or are stored at once when fade is 0.
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // At the end of the node in the scene file: what the file wrote stands at once, and glides
  // start from there.
  void OnLoad() override;
  // Its behaviour, the texture node's advance, then the glide.
  void Advance(float nSeconds) override;
  void Render() override;

  static CObject* CreateNode();
  static CNodeClass classCPicture;
  static const PRD m_rgprd[];

  float m_left = 0;
  float m_top = 0;
  float m_width = -1;   // negative: from the texture
  float m_height = -1;
  CCorvaneNode* m_texture = nullptr;
  float m_transparency = 0;
  float m_fade = 0;
  D3DXVECTOR3 m_color{1, 1, 1};
  float m_alpha = 1;  // the opacity now
  XTIME m_startFadeTime = 0;
  // A glide runs (kept apart from its start time: a glide may start at clock 0).
  bool m_bGliding = false;
  // The glide moves every side from where it stood when the glide started to its end.
  float m_startLeft = 0, m_endLeft = 0;
  float m_startTop = 0, m_endTop = 0;
  float m_startWidth = -1, m_endWidth = -1;
  float m_startHeight = -1, m_endHeight = -1;
  IDirect3DVertexBuffer8* m_pVB = nullptr;

 private:
  // Ends a glide with every side where it stands, as start and end of the next one.
  void StopGlide();
};

// The four corners of a picture in view-centred coordinates (x right, y up, as the HUD's
// projection takes them), in triangle-strip order: bottom right, bottom left, top right, top
// left; and their texture coordinates.
struct PictureCorner {
  float x, y;
  float tu, tv;
};
void PictureCorners(float left, float top, float width, float height, float viewWidth, float viewHeight, float tu,
                    float tv, PictureCorner out[4]);
