#include "render/resources.h"

#include "base/debug.h"
#include "platform/gl.h"
#include "render/gl_state.h"
#include "render/buffers.h"
#include "render/device.h"
#include "render/gl_program.h"
#include "render/texture.h"

#include <cstdlib>

namespace {
int s_failNextAllocations = 0;
}

void* AllocCpuCopy(size_t bytes, bool zeroed) {
  if (s_failNextAllocations > 0) {
    --s_failNextAllocations;
    return nullptr;
  }
  if (bytes == 0) bytes = 1;
  return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}

void FreeCpuCopy(void* p) { std::free(p); }

void FailNextCpuCopyAllocationsForTest(int count) { s_failNextAllocations = count; }

void ReuploadAllGLResources() {
  QOR_REQUIRE_GL_CONTEXT();
  for (IDirect3DTexture8* t = IDirect3DTexture8::s_firstTex; t; t = t->m_nextTex) {
    // The names belonged to the old context, which took the objects with it.
    t->m_glTexture = 0;
    if (t->m_pixels && t->m_width && t->m_height) t->CreateGLTexture();
  }
  for (IDirect3DVertexBuffer8* b = IDirect3DVertexBuffer8::s_firstVB; b; b = b->m_nextVB) {
    b->m_glBuffer = 0;
    glGenBuffers(1, &b->m_glBuffer);
    b->m_glDirty = true;
  }
  for (IDirect3DIndexBuffer8* b = IDirect3DIndexBuffer8::s_firstIB; b; b = b->m_nextIB) {
    b->m_glBuffer = 0;
    glGenBuffers(1, &b->m_glBuffer);
    b->m_glDirty = true;
  }
  InvalidateGLStateCache();
  // The new context starts from GL's defaults; the device's states hold until content sets them
  // again, so they are given to it now.
  IDirect3DDevice8::ApplyAllRenderStatesToGL();
  Trace("[GL] Re-uploaded all resources after context reset\n");
}
