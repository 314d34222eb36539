// The device's draws, frame calls and draw records. Every draw derives the attribute layout
// from the current vertex format, sets the program's uniforms and textures, records itself
// for the inspector, points the attributes at its vertices and draws triangles.
//
// Vertex and index data can come from archive content, so a draw whose indices or vertices
// reach outside the buffers it names, or whose stride is shorter than its vertex format, is
// refused: GL would read beyond them. Each cause is said once per buffer (once for draws from
// caller memory), so that content drawn every frame names its fault without flooding the output.
#include "base/debug.h"
#include "platform/gl.h"
#include "render/gl_state.h"
#include "render/buffers.h"
#include "render/device.h"
#include "render/gl_program.h"
#include "render/texture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Bytes of one vertex the attributes read: the end of the last component that is fed.
UINT FedVertexSize(const FVFLayout& l) {
  // The end is overwritten by each later component present, so the result is where the last fed
  // component ends. With a 12-byte position, a float normal at 12, diffuse at 24 and texture
  // coordinates at 28, end goes 12, 24, 28, 36. Only 8 bytes past texOff are counted, which is one
  // pair of coordinates.
  UINT end = l.posSize;
  if (l.hasNormal) end = l.normalOff + 12;
  else if (l.hasPackedNormal) end = l.normalOff + 4;
  if (l.hasDiffuse) end = l.colorOff + 4;
  if (l.texCount > 0) end = l.texOff + 8;
  return end;
}

// Why a draw was refused; each is one bit of a buffer's (or the device's) reported causes.
enum RefusedCause : unsigned {
  // Each enumerator is a bit index: SayRefused shifts 1u by it. kStrideBelowFormat is bit 0 (mask
  // 1) and kIndexPastVertices is bit 4 (mask 16), so new causes must stay below 32 to fit the
  // DWORD masks.
  kStrideBelowFormat,
  kVerticesPastBuffer,
  kIndicesPastBuffer,
  kIndexBelowMinimum,
  kIndexPastVertices,
};

// A few pending errors at most: a lost context would report one forever.
void DrainGLErrors() {
  // Reads at most 8 errors and stops at the first GL_NO_ERROR, so a context that keeps reporting
  // an error cannot hold the loop.
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// At most 127 characters, always terminated.
void CopyName(char* dst, const char* src) {
  // dst must hold 128 bytes, as tex0Name and tex1Name do. A 200-character name keeps its first 127
  // characters and is terminated at dst[127]. src must not be null.
  size_t n = 0;
  while (n < 127 && src[n]) ++n;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

void IDirect3DDevice8::SayRefused(const char* draw, unsigned cause, DWORD* said, const char* format, ...) {
  // said is either a buffer's mask or m_refusalsSaidFromMemory. The first refusal with a given
  // cause sets its bit and reports; every later one with that bit returns before formatting
  // anything.
  const DWORD bit = 1u << cause;
  if (*said & bit) return;
  *said |= bit;
  char reason[200];
  va_list args;
  va_start(args, format);
  // The reason is cut to 199 characters. An encoding failure leaves it empty rather than
  // unterminated.
  if (std::vsnprintf(reason, sizeof(reason), format, args) < 0) reason[0] = 0;
  va_end(args);
  // The material being drawn helps find the content; "(none)" says nothing.
  const char* material = m_dbgMatName && std::strcmp(m_dbgMatName, kNoMaterialName) != 0 ? m_dbgMatName : nullptr;
  // The material is named only when one is set and its text differs from kNoMaterialName, so a
  // material literally called "(none)" is left out too.
  Trace("\x01[Draw] %s%s%s refused: %s; nothing drawn\n", draw, material ? " with material " : "",
        material ? material : "", reason);
}

// Every call re-specifies the whole shared dynamic buffer with the caller's bytes, starting at
// offset 0. The bind must come first because SetupVertexAttribsFor expects its buffer to be bound
// already.
void IDirect3DDevice8::StreamVertices(const FVFLayout& layout, const void* vertices, size_t bytes, UINT stride) {
  QOR_REQUIRE_GL_CONTEXT();
  glBindBuffer(GL_ARRAY_BUFFER, g_gl.dynamicVBO);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
  SetupVertexAttribsFor(g_gl.dynamicVBO, layout, stride, 0);
}

bool IDirect3DDevice8::DrawIndexed(D3DPRIMITIVETYPE type, UINT primitiveCount, const WORD* indices, UINT minIndex,
                                   GLuint staticIndexBuffer, size_t staticIndexOffset) {
  // Attributes already start at the base vertex, so with minIndex 0 index i names vertex i. That
  // means a triangle list can go to GL unchanged; every other case is rewritten into 32-bit
  // indices in m_indexScratch.
  if (type == D3DPT_TRIANGLELIST && minIndex == 0) {
    // The indices need no rewriting: draw them as they are, 16-bit.
    const GLsizei count = static_cast<GLsizei>(primitiveCount * 3);
    // A static buffer is drawn at byte offset startIndex * 2. Caller memory is copied into the
    // dynamic index buffer, so its indices begin at offset 0 and the offset is reset.
    if (staticIndexBuffer) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, staticIndexBuffer);
    } else {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_gl.dynamicIBO);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 2, indices, GL_STREAM_DRAW);
      staticIndexOffset = 0;
    }
    DrainGLErrors();
    // With an element buffer bound, the pointer argument is read as a byte offset into that
    // buffer.
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(staticIndexOffset));
    return true;
  }
  // On false nothing is drawn, and both callers then leave m_frameDrawCalls unchanged.
  if (!ExpandIndicesInto(type, primitiveCount, indices, minIndex, m_indexScratch)) return false;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_gl.dynamicIBO);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_indexScratch.size() * sizeof(UINT)),
               m_indexScratch.data(), GL_STREAM_DRAW);
  DrainGLErrors();
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_indexScratch.size()), GL_UNSIGNED_INT, nullptr);
  return true;
}

HRESULT IDirect3DDevice8::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                          UINT stride) {
  // A null vertex pointer, zero primitives, or a type that yields no vertices returns success
  // without drawing or reporting.
  if (!vertices || primitiveCount == 0) return S_OK;
  const FVFLayout layout = GetFVFLayout(m_fvf);
  const UINT numVertices = VerticesForPrimitives(type, primitiveCount);
  if (numVertices == 0) return S_OK;
  // For example, a stride of 24 against a format that feeds 28 bytes is refused. The cause is
  // reported once per device for draws from memory.
  if (stride < FedVertexSize(layout)) {
    SayRefused("DrawPrimitiveUP", kStrideBelowFormat, &m_refusalsSaidFromMemory,
               "a stride of %u bytes is shorter than the %u bytes of vertex format 0x%X", stride,
               FedVertexSize(layout), m_fvf);
    return S_OK;
  }

  // Without a GL context the device draws nothing and records nothing.
  if (!Render_HasGLContext()) return S_OK;
  // The record is taken before upload; it reads the caller's memory, not the GL buffer.
  SetupGLUniforms(layout);
  InspectorRecordDraw(numVertices, vertices, stride, layout);
  // The size_t product avoids 32-bit overflow. Three triangles as a list are 9 vertices, so a
  // stride of 32 sends 288 bytes.
  StreamVertices(layout, vertices, size_t(stride) * numVertices, stride);
  switch (type) {
    case D3DPT_TRIANGLELIST: glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(numVertices)); break;
    case D3DPT_TRIANGLESTRIP: glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(numVertices)); break;
    case D3DPT_TRIANGLEFAN: glDrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(numVertices)); break;
    // Any type other than the three triangle types reaches this branch and is drawn as a quad
    // list.
    default: {  // quad list: (b, b+1, b+2) and (b, b+2, b+3) for each quad
      // A zero result means the shared 16-bit quad indices are not available for this many quads.
      // The indices are then built here as 32-bit values.
      const GLuint quads = GLQuadIndexBuffer(primitiveCount);
      if (quads) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quads);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(primitiveCount * 6), GL_UNSIGNED_SHORT, nullptr);
      } else {
        m_indexScratch.resize(size_t(primitiveCount) * 6);
        for (UINT q = 0; q < primitiveCount; ++q) {
          // Quad 2 gives b = 8 and the indices 8, 9, 10, 8, 10, 11.
          const UINT b = 4 * q;
          UINT* o = &m_indexScratch[size_t(q) * 6];
          o[0] = b; o[1] = b + 1; o[2] = b + 2; o[3] = b; o[4] = b + 2; o[5] = b + 3;
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_gl.dynamicIBO);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_indexScratch.size() * sizeof(UINT)),
                     m_indexScratch.data(), GL_STREAM_DRAW);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_indexScratch.size()), GL_UNSIGNED_INT, nullptr);
      }
      break;
    }
  }
  // Only draws that reached GL are counted.
  ++m_frameDrawCalls;
  return S_OK;
}

HRESULT IDirect3DDevice8::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  // Draws from the stream buffer set by SetStreamSource; m_data is its CPU copy, which is used for
  // checks, the record and the fallback.
  IDirect3DVertexBuffer8* vb = m_streamVB;
  if (!vb || !vb->m_data || primitiveCount == 0) return S_OK;
  const UINT stride = m_streamStride;
  const FVFLayout layout = GetFVFLayout(m_fvf);
  const UINT numVertices = VerticesForPrimitives(type, primitiveCount);
  if (numVertices == 0) return S_OK;
  if (stride < FedVertexSize(layout)) {
    SayRefused("DrawPrimitive", kStrideBelowFormat, &vb->m_refusalsSaid,
               "a stride of %u bytes is shorter than the %u bytes of vertex format 0x%X", stride,
               FedVertexSize(layout), m_fvf);
    return S_OK;
  }
  // Checked in 64 bits. For example, startVertex 10 with 6 vertices at stride 32 needs 512 bytes,
  // so a 500-byte buffer is refused and the message reports 15 whole vertices.
  if ((uint64_t(startVertex) + numVertices) * stride > vb->m_size) {
    SayRefused("DrawPrimitive", kVerticesPastBuffer, &vb->m_refusalsSaid,
               "vertices %u to %llu reach past the end of a vertex buffer of %u bytes (%u vertices of %u bytes)",
               startVertex, static_cast<unsigned long long>(uint64_t(startVertex) + numVertices - 1), vb->m_size,
               vb->m_size / stride, stride);
    return S_OK;
  }

  const BYTE* first = static_cast<const BYTE*>(vb->m_data) + size_t(startVertex) * stride;
  // 16384 quads use 65536 vertices, the most 16-bit indices can name. Larger quad lists go through
  // DrawPrimitiveUP, which builds 32-bit indices from the CPU copy.
  if (type == D3DPT_QUADLIST && primitiveCount > 65536 / 4) {
    // Beyond the shared quad indices: the general path from memory.
    return DrawPrimitiveUP(type, primitiveCount, first, stride);
  }
  // Same pixels as drawing the CPU copy from memory, but from the buffer's own GL object so
  // an unchanged buffer is not sent again.
  // Without a GL context the device draws nothing and records nothing.
  if (!Render_HasGLContext()) return S_OK;
  SetupGLUniforms(layout);
  InspectorRecordDraw(numVertices, first, stride, layout);
  // The buffer's GL object is brought up to date from its CPU copy before it is bound.
  vb->EnsureUploaded();
  glBindBuffer(GL_ARRAY_BUFFER, vb->m_glBuffer);
  // The attribute offset makes startVertex vertex 0 for GL, so every draw below starts at 0.
  SetupVertexAttribsFor(vb->m_glBuffer, layout, stride, size_t(startVertex) * stride);
  switch (type) {
    case D3DPT_TRIANGLELIST: glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(numVertices)); break;
    case D3DPT_TRIANGLESTRIP: glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(numVertices)); break;
    case D3DPT_TRIANGLEFAN: glDrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(numVertices)); break;
    default:
      // Here the count is at most 16384 quads, as the test above ensures.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLQuadIndexBuffer(primitiveCount));
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(primitiveCount * 6), GL_UNSIGNED_SHORT, nullptr);
      break;
  }
  ++m_frameDrawCalls;
  return S_OK;
}

HRESULT IDirect3DDevice8::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                               UINT startIndex, UINT primitiveCount) {
  IDirect3DVertexBuffer8* vb = m_streamVB;
  IDirect3DIndexBuffer8* ib = m_streamIB;
  const UINT stride = m_streamStride;
  // A missing buffer or CPU copy, or a zero count, returns success silently.
  if (!vb || !vb->m_data || !ib || !ib->m_data || primitiveCount == 0 || numVertices == 0) return S_OK;
  const FVFLayout layout = GetFVFLayout(m_fvf);
  const UINT indexCount = IndicesForPrimitives(type, primitiveCount);
  if (indexCount == 0) return S_OK;
  static const char kDraw[] = "DrawIndexedPrimitive";
  if (stride < FedVertexSize(layout)) {
    SayRefused(kDraw, kStrideBelowFormat, &vb->m_refusalsSaid,
               "a stride of %u bytes is shorter than the %u bytes of vertex format 0x%X", stride,
               FedVertexSize(layout), m_fvf);
    return S_OK;
  }
  // The sum is taken in 64 bits so that a large startIndex cannot wrap past the check.
  if (uint64_t(startIndex) + indexCount > ib->IndexCount()) {
    SayRefused(kDraw, kIndicesPastBuffer, &ib->m_refusalsSaid,
               "indices %u to %llu reach past the end of an index buffer of %u indices", startIndex,
               static_cast<unsigned long long>(uint64_t(startIndex) + indexCount - 1), ib->IndexCount());
    return S_OK;
  }
  // Index i fetches vertex baseVertex + i - minIndex: every one must exist.
  WORD lowest = 0, highest = 0;
  // Only the indices this draw uses are scanned. For example, with minIndex 100 and base vertex 0,
  // a highest index of 130 names vertex 30, so the buffer needs at least 31 whole vertices.
  ib->IndexRange(startIndex, indexCount, &lowest, &highest);
  const uint64_t bufferVertices = vb->m_size / stride;
  if (lowest < minIndex) {
    SayRefused(kDraw, kIndexBelowMinimum, &ib->m_refusalsSaid, "index %u lies below the minimum index %u", lowest,
               minIndex);
    return S_OK;
  }
  // highest is at least lowest, which is at least minIndex, so the subtraction cannot wrap. Any
  // bytes past the last whole vertex do not count.
  if (uint64_t(m_baseVertex) + (highest - minIndex) >= bufferVertices) {
    SayRefused(kDraw, kIndexPastVertices, &ib->m_refusalsSaid,
               "index %u (base vertex %u, minimum index %u) names vertex %llu of a vertex buffer of %llu", highest,
               m_baseVertex, minIndex, static_cast<unsigned long long>(uint64_t(m_baseVertex) + (highest - minIndex)),
               static_cast<unsigned long long>(bufferVertices));
    return S_OK;
  }

  // Without a GL context the device draws nothing and records nothing.
  if (!Render_HasGLContext()) return S_OK;
  SetupGLUniforms(layout);
  // The record looks at the first numVertices vertices of the buffer, whatever the indices.
  InspectorRecordDraw(static_cast<UINT>(numVertices < bufferVertices ? numVertices : bufferVertices), vb->m_data,
                      stride, layout);
  // Both CPU copies are sent to GL as needed before either buffer is bound.
  vb->EnsureUploaded();
  ib->EnsureUploaded();
  glBindBuffer(GL_ARRAY_BUFFER, vb->m_glBuffer);
  // Starting the attributes at the base vertex leaves DrawIndexed only minIndex to subtract.
  SetupVertexAttribsFor(vb->m_glBuffer, layout, stride, size_t(m_baseVertex) * stride);
  const WORD* source = static_cast<const WORD*>(ib->m_data) + startIndex;
  // The byte offset is for 16-bit indices. The draw is counted only if DrawIndexed actually drew.
  if (DrawIndexed(type, primitiveCount, source, minIndex, ib->m_glBuffer, size_t(startIndex) * 2)) ++m_frameDrawCalls;
  return S_OK;
}

HRESULT IDirect3DDevice8::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                                 UINT primitiveCount, const void* indices, D3DFORMAT /*fmt*/,
                                                 const void* vertices, UINT stride) {
  // The index format argument is ignored: indices are always read as 16-bit WORDs.
  if (!indices || !vertices || primitiveCount == 0 || numVertices == 0) return S_OK;
  const FVFLayout layout = GetFVFLayout(m_fvf);
  const UINT indexCount = IndicesForPrimitives(type, primitiveCount);
  if (indexCount == 0) return S_OK;
  static const char kDraw[] = "DrawIndexedPrimitiveUP";
  if (stride < FedVertexSize(layout)) {
    SayRefused(kDraw, kStrideBelowFormat, &m_refusalsSaidFromMemory,
               "a stride of %u bytes is shorter than the %u bytes of vertex format 0x%X", stride,
               FedVertexSize(layout), m_fvf);
    return S_OK;
  }
  const WORD* source = static_cast<const WORD*>(indices);
  // Every index must lie in [minIndex, minIndex + numVertices). With minIndex 4 and 10 vertices,
  // indices 4 to 13 pass and 14 is refused. The first test keeps the unsigned subtraction in the
  // second from wrapping.
  for (UINT i = 0; i < indexCount; ++i) {
    if (source[i] < minIndex) {
      SayRefused(kDraw, kIndexBelowMinimum, &m_refusalsSaidFromMemory, "index %u lies below the minimum index %u",
                 source[i], minIndex);
      return S_OK;
    }
    if (UINT(source[i]) - minIndex >= numVertices) {
      SayRefused(kDraw, kIndexPastVertices, &m_refusalsSaidFromMemory,
                 "index %u (minimum index %u) names vertex %u of the %u given", source[i], minIndex,
                 UINT(source[i]) - minIndex, numVertices);
      return S_OK;
    }
  }

  // Without a GL context the device draws nothing and records nothing.
  if (!Render_HasGLContext()) return S_OK;
  SetupGLUniforms(layout);
  // Only numVertices vertices are copied from the given pointer. The checks above keep every
  // index, less minIndex, inside them.
  StreamVertices(layout, vertices, size_t(numVertices) * stride, stride);
  // No draw record: text meshes drawn this way are not pickable.
  if (DrawIndexed(type, primitiveCount, source, minIndex, 0, 0)) ++m_frameDrawCalls;
  return S_OK;
}

// ---- Frame ----

HRESULT IDirect3DDevice8::Clear(DWORD, const void*, DWORD flags, D3DCOLOR color, float z, DWORD) {
  // Without a GL context, Clear does nothing.
  if (!Render_HasGLContext()) return S_OK;
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    // D3DCOLOR is 0xAARRGGBB. For example, 0x80FF0000 clears to red 1, green 0, blue 0, alpha
    // 128/255 (about 0.502).
    glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>(color >> 24) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    glClearDepth(z);
    // glClear obeys the depth write mask, so writes are forced on here and restored from
    // m_zWriteEnable after the clear.
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (mask) {
    // As Direct3D's, a clear reaches the viewport alone (GL's would reach the whole target).
    GLint viewport[4] = {0, 0, 0, 0}, scissor[4] = {0, 0, 0, 0};
    // The caller's scissor box and enable state are saved and put back, so the clear leaves the
    // scissor as it found it.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    const bool scissored = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    glEnable(GL_SCISSOR_TEST);
    glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
    glClear(mask);
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    if (!scissored) glDisable(GL_SCISSOR_TEST);
  }
  if (flags & D3DCLEAR_ZBUFFER) glDepthMask(m_zWriteEnable ? GL_TRUE : GL_FALSE);
  return S_OK;
}

HRESULT IDirect3DDevice8::BeginScene() {
  // Records and the draw count restart with each scene, so the inspector and the counter cover one
  // frame.
  InspectorBeginFrame();
  m_frameDrawCalls = 0;
  return S_OK;
}

HRESULT IDirect3DDevice8::EndScene() {
  // EndScene only counts frames; GL needs nothing here.
  ++m_frameNumber;
  return S_OK;
}

HRESULT IDirect3DDevice8::Present(const void*, const void*, void*, const void*) {
  // Hit-tests the mouse against the finished frame's records. With the inspector off or no
  // records, m_inspectorHitID keeps its last value.
  if (m_inspectorEnabled && m_drawRecordCount > 0) m_inspectorHitID = InspectorHitTest(m_mouseX, m_mouseY);
  return S_OK;
}

// ---- Draw records ----

void IDirect3DDevice8::InspectorRecordDraw(UINT numVertices, const void* vertices, UINT stride,
                                           const FVFLayout& layout) {
  // Past 2048 draws in a frame, further draws go unrecorded without notice.
  if (!m_inspectorEnabled || m_drawRecordCount >= kMaxDrawRecords) return;
  if (!vertices || numVertices == 0 || stride == 0) return;
  // Pre-transformed positions are taken as window pixels directly.
  const bool preTransformed = layout.hasRHW;

  DrawRecord& r = m_drawRecords[m_drawRecordCount];
  r.matName = m_dbgMatName;
  r.sceneNode = m_inspectorCurrentNode;
  // Decided again from the same state, so the record shows the colour choice SetupGLUniforms made
  // for this draw.
  const DrawUniforms drawn = DecideDrawUniforms(layout);
  r.colorSource = drawn.colorSource;
  r.fragColorOp = drawn.fragColorOp;
  r.texFactor = m_texFactor;
  r.matDiffuse = m_matDiffuse;
  r.tex0Name[0] = 0;
  r.tex1Name[0] = 0;
  r.tex0W = r.tex0H = 0;
  if (m_textures[0]) {
    CopyName(r.tex0Name, m_textures[0]->m_srcName);
    r.tex0W = m_textures[0]->m_width;
    r.tex0H = m_textures[0]->m_height;
  }
  if (m_textures[1]) CopyName(r.tex1Name, m_textures[1]->m_srcName);

  // If every vertex is skipped, min stays above max. The record then never contains a point, and
  // InspectorHitTest passes over it.
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  GLint viewport[4] = {0, 0, 0, 0};
  // Only the viewport's size is used; its origin is not added to the box.
  glGetIntegerv(GL_VIEWPORT, viewport);
  const float W = static_cast<float>(viewport[2]);
  const float H = static_cast<float>(viewport[3]);
  // Brings m_matWVP up to date before it is read below.
  UpdateWVP();
  const BYTE* base = static_cast<const BYTE*>(vertices);
  for (UINT i = 0; i < numVertices; ++i) {
    float p[3];
    // Reads the first three floats of each vertex, so the position must be at offset 0. memcpy
    // avoids an unaligned float read.
    std::memcpy(p, base + size_t(i) * stride, sizeof(p));
    float sx, sy;
    if (preTransformed) {
      sx = p[0];
      sy = p[1];
    } else {
      const D3DXMATRIX& m = m_matWVP;
      // Row vector times matrix, using columns 1, 2 and 4 to get clip x, y and w.
      const float cx = p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41;
      const float cy = p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42;
      const float cw = p[0] * m._14 + p[1] * m._24 + p[2] * m._34 + m._44;
      // A w below 0.001 also keeps the division below from blowing up.
      if (cw < 0.001f) continue;  // behind the eye
      sx = (0.5f + 0.5f * cx / cw) * W;
      // Y is flipped to point downwards. cx/cw = 0 with W 800 gives sx 400, and cy/cw = 1 gives sy
      // 0 (the top edge).
      sy = (1.0f - (0.5f * cy / cw + 0.5f)) * H;
    }
    if (sx < minX) minX = sx;
    if (sy < minY) minY = sy;
    if (sx > maxX) maxX = sx;
    if (sy > maxY) maxY = sy;
  }
  r.screenMinX = minX;
  r.screenMinY = minY;
  r.screenMaxX = maxX;
  r.screenMaxY = maxY;
  ++m_drawRecordCount;
}

bool IDirect3DDevice8::RecordContains(const DrawRecord& r, int x, int y) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  // Bounds are inclusive, and the box must be at least 4 pixels each way, so a box 3 pixels wide
  // is never hit.
  return r.screenMinX <= fx && fx <= r.screenMaxX && r.screenMinY <= fy && fy <= r.screenMaxY &&
         r.screenMaxX - r.screenMinX >= 4.0f && r.screenMaxY - r.screenMinY >= 4.0f;
}

int IDirect3DDevice8::InspectorHitTest(int x, int y) {
  m_inspectorHitID = -1;
  m_inspectorText[0] = 0;
  // Searching from the newest record picks the draw made last, which lies on top.
  for (int i = m_drawRecordCount - 1; i >= 0; --i) {
    const DrawRecord& r = m_drawRecords[i];
    if (!RecordContains(r, x, y)) continue;
    const bool hasTex1 = r.tex1Name[0] != 0;
    // The text is cut to 511 characters. A null material shows as "(none)".
    std::snprintf(m_inspectorText, sizeof(m_inspectorText), "Material: %s | Tex0: %s (%ux%u)%s%s",
                  r.matName ? r.matName : "(none)", r.tex0Name[0] ? r.tex0Name : "(none)", r.tex0W, r.tex0H,
                  hasTex1 ? " | Tex1: " : "", hasTex1 ? r.tex1Name : "");
    m_inspectorHitID = i;
    return i;
  }
  // When nothing contains the point, the ID stays -1 and the text stays empty.
  return -1;
}
