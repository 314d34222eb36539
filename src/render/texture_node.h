// Texture nodes: "Texture", the base with the common settings (a plain Texture node has no
// image of its own; dynamic textures derive from it and create their surface), and
// "ImageTexture", which loads an image by URL through the texture cache at its first use and
// again after its URL changes or the cache is flushed.
#pragma once

#include "base/d3d8_types.h"
#include "script/node_base.h"

class IDirect3DTexture8;

class CTexture : public CCorvaneNode {
 public:
  CTexture() = default;
  ~CTexture() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCTexture; }
  // The node's surface (borrowed); null until one is created or loaded.
  IDirect3DTexture8* GetTextureSurface() override;
  // Records the requested size and creates the surface in m_format; false (traced) when the
  // device cannot make it.
  virtual bool Create(int nWidth, int nHeight);
  // A surface the node made itself comes from no file: the draw records name it by the node's
  // class ("DynamicTexture"), as the inspector's details do.
  void NameSurfaceByClass();

  static CObject* CreateNode();
  static CNodeClass classCTexture;
  static const PRD m_rgprd[];

  bool m_repeatS = true;
  bool m_repeatT = true;
  bool m_titleImage = false;
  D3DFORMAT m_format = D3DFMT_A8R8G8B8;
  IDirect3DTexture8* m_pSurface = nullptr;
  int m_nImageWidth = 0;
  int m_nImageHeight = 0;
};

class CImageTexture : public CTexture {
 public:
  CImageTexture();
  ~CImageTexture() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCImageTexture; }
  // Setting "url" marks the node dirty; the value is stored as usual.
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // Loads the image first when the node is dirty and has a URL.
  IDirect3DTexture8* GetTextureSurface() override;
  // Takes the URL's texture from the texture cache (a synchronous load on a miss) with a
  // reference of its own, so that eviction from the cache does not take it away.
  void Load(const char* szURL);

  // Releases every image texture's surface and marks it dirty (the cache was flushed).
  static void FlushAll();

  static CObject* CreateNode();
  static CNodeClass classCImageTexture;
  static const PRD m_rgprd[];
  static CImageTexture* c_pFirstImageTexture;

  char* m_url = nullptr;
  bool m_alpha = false;
  bool m_fromfile = false;
  bool m_bDirty = true;
  CImageTexture* m_pNextImageTexture = nullptr;
};
