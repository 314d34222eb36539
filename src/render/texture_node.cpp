/*
 * Implements the Texture and ImageTexture nodes. Their property tables and node classes register
 * each type and its script fields. A Texture holds one reference to its device surface. Every
 * ImageTexture links itself into a static list so FlushAll can drop all surfaces at once. Setting
 * url marks an ImageTexture dirty, and the next GetTextureSurface call fetches the image from the
 * texture cache.
 */
#include "render/texture_node.h"

#include "base/debug.h"
#include "render/corvane.h"
#include "render/texture.h"
#include "render/texture_cache.h"

#include <cstdio>

// ---- Texture ----------------------------------------------------------------------------------

const PRD CTexture::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Texture"),
    PRD_ENTRY(CTexture, m_repeatS, pt_boolean, "repeatS"),
    PRD_ENTRY(CTexture, m_repeatT, pt_boolean, "repeatT"),
    PRD_ENTRY(CTexture, m_titleImage, pt_boolean, "titleImage"),
    PRD_END,
};

CNodeClass CTexture::classCTexture("Texture", sizeof(CTexture), &CTexture::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                   CTexture::m_rgprd);

CObject* CTexture::CreateNode() { return new CTexture; }

CTexture::~CTexture() {
  // The node holds one reference to its surface, whether Create made it or Load took it, and gives
  // it back here.
  if (m_pSurface) m_pSurface->Release();
}

IDirect3DTexture8* CTexture::GetTextureSurface() { return m_pSurface; }

bool CTexture::Create(int nWidth, int nHeight) {
  m_nImageWidth = nWidth;
  m_nImageHeight = nHeight;
  // The old surface is released before the new one is made, so when creation fails m_pSurface ends
  // null rather than keeping the old surface.
  if (m_pSurface) m_pSurface->Release();
  int w = nWidth, h = nHeight;
  m_pSurface = CreateTexture(w, h, m_format);
  if (!m_pSurface) {
    Trace("\x01" "[Texture] CreateTexture(%d,%d) failed!\n", nWidth, nHeight);
    return false;
  }
  NameSurfaceByClass();
  return true;
}

void CTexture::NameSurfaceByClass() {
  const CNodeClass* cls = GetNodeClass();
  if (m_pSurface && cls && cls->m_szClassName)
    std::snprintf(m_pSurface->m_srcName, sizeof(m_pSurface->m_srcName), "%s", cls->m_szClassName);
}

// ---- ImageTexture -----------------------------------------------------------------------------

CImageTexture* CImageTexture::c_pFirstImageTexture = nullptr;

const PRD CImageTexture::m_rgprd[] = {
    PRD_HEADER(CTexture::m_rgprd, "ImageTexture"),
    PRD_ENTRY(CImageTexture, m_url, pt_string, "url"),
    PRD_ENTRY(CImageTexture, m_alpha, pt_boolean, "alpha"),
    PRD_ENTRY(CImageTexture, m_fromfile, pt_boolean, "fromfile"),
    PRD_END,
};

CNodeClass CImageTexture::classCImageTexture("ImageTexture", sizeof(CImageTexture), &CImageTexture::CreateNode,
                                             &CTexture::classCTexture, CImageTexture::m_rgprd);


CObject* CImageTexture::CreateNode() { return new CImageTexture; }

CImageTexture::CImageTexture() {
  // Each new image texture is pushed at the head of the static list that FlushAll walks.
  m_pNextImageTexture = c_pFirstImageTexture;
  c_pFirstImageTexture = this;
}

CImageTexture::~CImageTexture() {
  // Walking a pointer to each link lets the head and inner links be unlinked the same way, with no
  // previous node to track.
  for (CImageTexture** link = &c_pFirstImageTexture; *link; link = &(*link)->m_pNextImageTexture) {
    if (*link == this) {
      *link = m_pNextImageTexture;
      break;
    }
  }
  delete[] m_url;
}

bool CImageTexture::OnSetProperty(const PRD* pprd, const void* pvValue) {
  // Entry 0 is the header, so entry 1 is "url"; the match is by entry address.
  if (pprd == &m_rgprd[1]) m_bDirty = true;  // "url"
  return CTexture::OnSetProperty(pprd, pvValue);
}

IDirect3DTexture8* CImageTexture::GetTextureSurface() {
  if (m_bDirty && m_url) {
    // Dirty is cleared before loading. A URL that fails to load leaves the node without a surface
    // and is not retried on each call, only after url is set again or FlushAll runs.
    m_bDirty = false;
    Load(m_url);
  }
  return m_pSurface;
}

void CImageTexture::Load(const char* szURL) {
  if (m_pSurface) m_pSurface->Release();
  m_pSurface = nullptr;
  // A miss or a slot with no texture leaves the surface null.
  TXTCACHE* slot = FindTexture(szURL, false, 0, 0, false);
  if (!slot || !slot->m_pTexture) return;
  m_pSurface = slot->m_pTexture;
  // The node's own reference, given back in Load, FlushAll or the destructor.
  m_pSurface->AddRef();
  CorvaneGetTextureSize(m_pSurface, m_nImageWidth, m_nImageHeight);
}

void CImageTexture::FlushAll() {
  for (CImageTexture* p = c_pFirstImageTexture; p; p = p->m_pNextImageTexture) {
    // The dirty mark makes the next GetTextureSurface call load the URL again.
    if (p->m_pSurface) p->m_pSurface->Release();
    p->m_pSurface = nullptr;
    p->m_bDirty = true;
  }
}
