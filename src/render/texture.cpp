/*
 * Textures keep their pixels in a CPU copy and mirror them into at most one GL texture.
 * Construction links a texture into the live list, and destruction takes it off every device slot
 * before freeing its GL name and copy. LockRect allocates the copy on first use. UnlockRect then
 * uploads it, creating the GL name on the first upload or replacing its one level in place after
 * that. CreateFromRGBA fills the copy in one step, and the surface type only reports a fixed
 * description.
 */
#include "render/texture.h"

#include "platform/gl.h"
#include "render/device.h"
#include "render/gl_state.h"
#include "render/resources.h"

#include <climits>
#include <cstring>

IDirect3DTexture8* IDirect3DTexture8::s_firstTex = nullptr;

namespace {
// What a lock of a zero-size texture writes to: one pixel, which is what GetLevelDesc
// reports for it.
BYTE s_emptyLockScratch[4];
}  // namespace

// The pitch is computed in 64 bits and must fit the int m_pitch. A width of 600,000,000 gives a
// pitch of 2,400,000,000, over INT_MAX, so the result is 0. A zero size also yields 0, which is
// why callers reject zero sizes first.
size_t TextureCopyBytes(UINT width, UINT height) {
  const uint64_t pitch = uint64_t(width) * 4;
  if (pitch > uint64_t(INT_MAX)) return 0;
  const uint64_t bytes = pitch * height;
  if (bytes > uint64_t(SIZE_MAX) / 2) return 0;
  return static_cast<size_t>(bytes);
}

IDirect3DTexture8::IDirect3DTexture8() {
  LinkResource(&s_firstTex, this, &IDirect3DTexture8::m_nextTex, &IDirect3DTexture8::m_ppLinkTex);
}

// ForgetTexture runs first, so no device slot keeps pointing at a texture whose GL name and pixels
// are about to go.
IDirect3DTexture8::~IDirect3DTexture8() {
  IDirect3DDevice8::ForgetTexture(this);
  // A name made in a context that is gone went with it.
  if (m_glTexture && Render_HasGLContext()) glDeleteTextures(1, &m_glTexture);
  FreeCpuCopy(m_pixels);
  UnlinkResource(this, &IDirect3DTexture8::m_nextTex, &IDirect3DTexture8::m_ppLinkTex);
}

// The destructor is private, so reaching zero here is the only way a texture is destroyed.
ULONG IDirect3DTexture8::Release() {
  if (--m_ref <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(m_ref);
}

// The level is ignored because a texture has only level 0.
HRESULT IDirect3DTexture8::GetLevelDesc(UINT /*level*/, D3DSURFACE_DESC* out) {
  out->Width = m_width ? m_width : 1;
  out->Height = m_height ? m_height : 1;
  out->Format = D3DFMT_A8R8G8B8;
  return S_OK;
}

HRESULT IDirect3DTexture8::LockRect(UINT /*level*/, D3DLOCKED_RECT* out, const void* /*rect*/, DWORD /*flags*/) {
  // The copy is allocated on the first lock. For example, 256 x 128 gives 131,072 bytes with a
  // pitch of 1024. On failure m_pixels stays null, so a later lock tries again.
  if (!m_pixels && m_width && m_height) {
    const size_t bytes = TextureCopyBytes(m_width, m_height);
    m_pixels = bytes ? static_cast<BYTE*>(AllocCpuCopy(bytes, true)) : nullptr;
    if (!m_pixels) {
      out->Pitch = 0;
      out->pBits = nullptr;
      return E_OUTOFMEMORY;
    }
    m_pitch = static_cast<int>(m_width * 4);
  }
  if (m_pixels) {
    out->Pitch = m_pitch;
    out->pBits = m_pixels;
  } else {
    // Every zero-size texture shares this one scratch pixel, so writes to it are never kept.
    out->Pitch = 4;
    out->pBits = s_emptyLockScratch;
  }
  return S_OK;
}

// Callers must have m_pixels and a nonzero size. m_glSampler records the same values passed to
// glTexParameteri, so later draws can tell which parameters need changing.
void IDirect3DTexture8::CreateGLTexture() {
  QOR_REQUIRE_GL_CONTEXT();
  glGenTextures(1, &m_glTexture);
  glBindTexture(GL_TEXTURE_2D, m_glTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  m_glSampler[0] = m_glSampler[1] = GL_REPEAT;
  m_glSampler[2] = m_glSampler[3] = GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Rows are width x 4 bytes, so an alignment of 4 never adds padding between rows of the copy.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, m_pixels);
}

// A texture that was never given pixels, or has no size, has nothing to send.
HRESULT IDirect3DTexture8::UnlockRect(UINT /*level*/) {
  if (!m_pixels || !m_width || !m_height) return S_OK;
  // Without a context the CPU copy is all there is; the first draw with a context uploads it.
  if (!Render_HasGLContext()) return S_OK;
  if (m_glTexture) {
    glBindTexture(GL_TEXTURE_2D, m_glTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), GL_RGBA,
                    GL_UNSIGNED_BYTE, m_pixels);
  } else {
    CreateGLTexture();
  }
  return S_OK;
}

// rgba must hold width x height x 4 bytes. The fields are set only after the copy succeeds, so a
// false return leaves the texture unchanged.
bool IDirect3DTexture8::CreateFromRGBA(UINT width, UINT height, const BYTE* rgba) {
  if (!rgba || !width || !height) return false;
  const size_t bytes = TextureCopyBytes(width, height);
  BYTE* pixels = bytes ? static_cast<BYTE*>(AllocCpuCopy(bytes, false)) : nullptr;
  if (!pixels) return false;
  std::memcpy(pixels, rgba, bytes);
  m_width = width;
  m_height = height;
  m_pitch = static_cast<int>(width * 4);
  m_pixels = pixels;
  // Without a context the pixels wait in the CPU copy for the first draw that binds them.
  if (Render_HasGLContext()) CreateGLTexture();
  return true;
}

// The size is fixed whatever the window's real size.
HRESULT IDirect3DSurface8::GetDesc(D3DSURFACE_DESC* out) {
  out->Width = 640;
  out->Height = 480;
  out->Format = D3DFMT_A8R8G8B8;
  return S_OK;
}

ULONG IDirect3DSurface8::Release() {
  if (--m_ref <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(m_ref);
}
