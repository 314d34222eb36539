/*
 * Implements the vertex and index buffers. Each holds a CPU copy that Lock hands out pointers
 * into, and EnsureUploaded sends it to its GL buffer only after Lock has marked it dirty. Both
 * kinds link into a static list on construction. Each destructor makes the device forget the
 * buffer, deletes the GL name when a context exists, frees the copy and unlinks. Release deletes
 * the object at a count of zero. The index buffer caches the bounds of the last range it scanned
 * until the next Lock.
 */
#include "render/buffers.h"

#include "platform/gl.h"
#include "render/device.h"
#include "render/gl_program.h"
#include "render/gl_state.h"
#include "render/resources.h"

IDirect3DVertexBuffer8* IDirect3DVertexBuffer8::s_firstVB = nullptr;
IDirect3DIndexBuffer8* IDirect3DIndexBuffer8::s_firstIB = nullptr;

namespace {

// The GL name is generated even for an empty buffer. Data is sent only when the buffer is dirty
// and nonempty, so a zero-size buffer stays dirty.
void Upload(GLenum target, GLuint& name, bool& dirty, UINT size, const void* data) {
  QOR_REQUIRE_GL_CONTEXT();
  if (name == 0) glGenBuffers(1, &name);
  if (dirty && size != 0) {
    glBindBuffer(target, name);
    glBufferData(target, size, data, GL_STATIC_DRAW);
    dirty = false;
  }
}

}  // namespace

// ---- Vertex buffers ----

IDirect3DVertexBuffer8::IDirect3DVertexBuffer8(UINT length) : m_size(length) {
  m_data = AllocCpuCopy(length, true);
  LinkResource(&s_firstVB, this, &IDirect3DVertexBuffer8::m_nextVB, &IDirect3DVertexBuffer8::m_ppLinkVB);
}

IDirect3DVertexBuffer8::~IDirect3DVertexBuffer8() {
  IDirect3DDevice8::ForgetVertexBuffer(this);
  if (m_glBuffer && Render_HasGLContext()) {
    glDeleteBuffers(1, &m_glBuffer);
    // The name may come back for another buffer, which the attribute cache must not mistake
    // for this one.
    InvalidateGLStateCache();
  }
  FreeCpuCopy(m_data);
  UnlinkResource(this, &IDirect3DVertexBuffer8::m_nextVB, &IDirect3DVertexBuffer8::m_ppLinkVB);
}

ULONG IDirect3DVertexBuffer8::Release() {
  if (--m_ref <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(m_ref);
}

HRESULT IDirect3DVertexBuffer8::Lock(UINT offset, UINT /*size*/, BYTE** out, DWORD /*flags*/) {
  *out = static_cast<BYTE*>(m_data) + offset;
  m_glDirty = true;
  return S_OK;
}

void IDirect3DVertexBuffer8::EnsureUploaded() { Upload(GL_ARRAY_BUFFER, m_glBuffer, m_glDirty, m_size, m_data); }

// ---- Index buffers ----

IDirect3DIndexBuffer8::IDirect3DIndexBuffer8(UINT length) : m_size(length) {
  m_data = AllocCpuCopy(length, false);
  LinkResource(&s_firstIB, this, &IDirect3DIndexBuffer8::m_nextIB, &IDirect3DIndexBuffer8::m_ppLinkIB);
}

IDirect3DIndexBuffer8::~IDirect3DIndexBuffer8() {
  IDirect3DDevice8::ForgetIndexBuffer(this);
  if (m_glBuffer && Render_HasGLContext()) glDeleteBuffers(1, &m_glBuffer);
  FreeCpuCopy(m_data);
  UnlinkResource(this, &IDirect3DIndexBuffer8::m_nextIB, &IDirect3DIndexBuffer8::m_ppLinkIB);
}

ULONG IDirect3DIndexBuffer8::Release() {
  if (--m_ref <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(m_ref);
}

HRESULT IDirect3DIndexBuffer8::Lock(UINT offset, UINT /*size*/, BYTE** out, DWORD /*flags*/) {
  *out = static_cast<BYTE*>(m_data) + offset;
  m_glDirty = true;
  m_range.valid = false;
  return S_OK;
}

void IDirect3DIndexBuffer8::EnsureUploaded() {
  // The element-array binding is part of whatever vertex array is bound; the indexed draw
  // binds the device's own before it calls this.
  Upload(GL_ELEMENT_ARRAY_BUFFER, m_glBuffer, m_glDirty, m_size, m_data);
}

void IDirect3DIndexBuffer8::IndexRange(UINT first, UINT count, WORD* lowest, WORD* highest) {
  // Rescans only when first or count differ from the cached pair. An empty range leaves lo at
  // 0xFFFF, above hi at 0.
  if (!(m_range.valid && m_range.first == first && m_range.count == count)) {
    const WORD* s = static_cast<const WORD*>(m_data) + first;
    WORD lo = 0xFFFF, hi = 0;
    for (UINT i = 0; i < count; ++i) {
      if (s[i] < lo) lo = s[i];
      if (s[i] > hi) hi = s[i];
    }
    m_range = {true, first, count, lo, hi};
  }
  *lowest = m_range.lowest;
  *highest = m_range.highest;
}
