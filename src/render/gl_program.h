// The one GLSL program every device draw goes through: it emulates the two texture stages,
// the texture factor, the material colour, the falloff vertex effect, spherical environment
// mapping, the alpha test, pre-transformed vertices and packed normals. This file owns the GL
// objects of the device (g_gl), their construction and the cache of uniform values and
// attribute bindings that lets a draw skip the GL calls that would change nothing.
#pragma once

#include "base/d3d8_types.h"

#include <cstddef>

// The program's uniforms, in the order of their location fields in GLState.
#define QOR_GL_UNIFORMS(X) \
  X(u_WVP)                 \
  X(u_WorldView)           \
  X(u_FalloffFront)        \
  X(u_FalloffDelta)        \
  X(u_NormalInv)           \
  X(u_TFactor)             \
  X(u_MatDiffuse)          \
  X(u_VertexMode)          \
  X(u_ColorSource)         \
  X(u_AlphaSource)         \
  X(u_AlphaMul)            \
  X(u_NormalType)          \
  X(u_Tex0)                \
  X(u_Tex1)                \
  X(u_FragColorOp)         \
  X(u_FragAlphaOp)         \
  X(u_HasTex1)             \
  X(u_Tex1AlphaOp)         \
  X(u_Tex1ColorOp)         \
  X(u_EnvMapMode)          \
  X(u_ViewportSize)        \
  X(u_AlphaRef)

enum GLUniformSlot : int {
#define QOR_GL_UNIFORM_SLOT(name) kSlot_##name,
  QOR_GL_UNIFORMS(QOR_GL_UNIFORM_SLOT)
#undef QOR_GL_UNIFORM_SLOT
  kGLUniformCount
};

// Fixed attribute locations (a_PackedNrm gets whatever the linker assigns).
constexpr GLint kAttribPosition = 0;
constexpr GLint kAttribNormal = 1;
constexpr GLint kAttribDiffuse = 3;
constexpr GLint kAttribTexCoord = 4;

// All zero until InitGLShaders; the main loop zeroes it before rebuilding after a GL context
// re-creation.
struct GLState {
  GLuint program;
  GLuint vao;
  GLuint dynamicVBO;  // vertices drawn from memory
  GLuint dynamicIBO;  // expanded 32-bit indices
  GLuint whiteTex;    // 1 x 1 opaque white, bound wherever no texture applies
#define QOR_GL_UNIFORM_FIELD(name) GLint name;
  QOR_GL_UNIFORMS(QOR_GL_UNIFORM_FIELD)
#undef QOR_GL_UNIFORM_FIELD
  GLint a_Position;
  GLint a_Normal;
  GLint a_PackedNrm;  // may be -1
  GLint a_Diffuse;
  GLint a_TexCoord;
  // Static 16-bit quad-list indices (0 1 2 0 2 3, 4 5 6 4 6 7, ...) shared by every quad
  // draw; grown on demand.
  GLuint quadIBO;
  UINT quadIBOQuads;
};
extern GLState g_gl;

// Builds g_gl on the current context. False on a compile or link error (printed as
// "[GL] ... error: %s").
bool InitGLShaders();

// Compiles a vertex and a fragment shader and links them into a program whose fragment output
// "fragColor" is colour 0; `bindLocations` (may be null) binds attribute locations before the
// link. A compile or link error is traced as "[TAG] Vertex shader error: ...",
// "[TAG] Fragment shader error: ..." or "[TAG] Link error: ..." and leaves no GL object behind: 0.
GLuint BuildGLProgram(const char* tag, const char* vertexSource, const char* fragmentSource,
                      void (*bindLocations)(GLuint program));

// The viewport size pre-transformed vertices are mapped with. Remembered, so a program
// rebuilt on a new context gets the same size again.
void SetGLViewportSize(float width, float height);

// Forgets what the cache believes about the program's uniform values, the vertex array's
// attribute bindings and the constant attribute values. Code outside the device that changes
// any of them (sets uniforms of g_gl.program, re-points the device's vertex array, sets
// generic attribute constants) must call it before the device draws again.
void InvalidateGLStateCache();

// The location of a uniform of g_gl.program (-1 when the linker removed it).
GLint GLUniformLocation(GLUniformSlot slot);

// Uniform setters that skip the GL call when the value is already in the program. A location
// of -1 (removed by the linker) is ignored.
void GLSetUniformInt(GLUniformSlot slot, int value);
void GLSetUniformFloat(GLUniformSlot slot, float value);
void GLSetUniformVec2(GLUniformSlot slot, float x, float y);
void GLSetUniformVec4(GLUniformSlot slot, const float* v);
void GLSetUniformMatrix(GLUniformSlot slot, const float* m16, bool transpose);

// Vertex-attribute bindings are skipped when the buffer, offset, stride and layout equal the
// previous draw's. Returns true when the caller must (re)specify them, and records the new key.
struct FVFLayout;
bool GLAttribBindingChanged(GLuint buffer, size_t offset, UINT stride, const FVFLayout& layout);

// The element-array buffer of quad-list indices covering at least `quads` quads (at most
// 16384, the reach of 16-bit indices); 0 when more are asked for.
GLuint GLQuadIndexBuffer(UINT quads);
