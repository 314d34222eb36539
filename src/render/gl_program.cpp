// The one GLSL program every device draw goes through: its source, compilation and uniforms.
#include "render/gl_program.h"

#include "base/debug.h"
#include "platform/gl.h"
#include "render/gl_state.h"
#include "render/fvf.h"

#include <cstring>
#include <vector>

// Shared GL objects and uniform locations: InitGLShaders fills them, and every setter reads them.
GLState g_gl = {};

namespace {

// Vertex mode 1 maps pixel coordinates to clip space: on a 640 x 480 viewport, pixel (0, 0) goes
// to (-1, 1) and (320, 240) to (0, 0). Colour source 0 computes falloff from |dot(n, p)| of the
// transformed normal and the view-space position, so a surface facing the eye gets front + delta
// and one seen edge-on gets front. Environment mapping replaces the texture coordinates with the
// normal's x and y mapped to 0..1, so (1, 0, 0) reads (1, 0.5).
const char* const kVertexShader = R"(#version 150
in vec4 a_Position;
in vec3 a_Normal;
in uint a_PackedNrm;
in vec4 a_Diffuse;
in vec2 a_TexCoord;

uniform mat4 u_WVP;
uniform mat4 u_WorldView;
uniform vec4 u_FalloffFront;
uniform vec4 u_FalloffDelta;
uniform mat4 u_NormalInv;
uniform vec4 u_TFactor;
uniform vec4 u_MatDiffuse;
uniform int u_VertexMode;
uniform int u_ColorSource;
uniform int u_AlphaSource;
uniform float u_AlphaMul;
uniform int u_NormalType;
uniform int u_EnvMapMode;
uniform vec2 u_ViewportSize;

out vec4 v_Color;
out vec2 v_TexCoord;

// x and y are signed 11-bit values scaled by 1023, z a signed 10-bit value scaled by 511.
vec3 UnpackNormal(uint p) {
  int x = int(p & 0x7FFu);
  if (x >= 1024) x -= 2048;
  int y = int((p >> 11) & 0x7FFu);
  if (y >= 1024) y -= 2048;
  int z = int((p >> 22) & 0x3FFu);
  if (z >= 512) z -= 1024;
  return vec3(float(x) / 1023.0, float(y) / 1023.0, float(z) / 511.0);
}

void main() {
  vec4 pos = vec4(a_Position.xyz, 1.0);
  if (u_VertexMode == 1) {
    // Pixels from the top-left corner; z and rhw are not used.
    gl_Position = vec4(a_Position.x / (u_ViewportSize.x * 0.5) - 1.0,
                       1.0 - a_Position.y / (u_ViewportSize.y * 0.5), 0.0, 1.0);
  } else {
    // The row-major device matrix arrives untransposed, so this is the row-vector product.
    vec4 clip = u_WVP * pos;
    clip.z = 2.0 * clip.z - clip.w;  // 0..1 depth to GL's -w..w
    gl_Position = clip;
  }

  vec3 normal = vec3(0.0, 0.0, 1.0);
  if (u_NormalType == 1) normal = a_Normal;
  else if (u_NormalType == 2) normal = UnpackNormal(a_PackedNrm);

  vec4 falloff = vec4(0.5);
  if (u_ColorSource == 0 && u_VertexMode == 0) {
    vec3 p = (u_WorldView * pos).xyz;
    vec3 n = (u_NormalInv * vec4(normal, 0.0)).xyz;
    float lp = length(p);
    if (lp > 1e-6) p /= lp;
    float ln = length(n);
    if (ln > 1e-6) n /= ln;
    float d = abs(dot(n, p));
    falloff = clamp(u_FalloffFront + u_FalloffDelta * d, 0.0, 1.0);
  }

  // A D3DCOLOR is stored little-endian: the bytes arrive as B, G, R, A.
  vec4 diffuse = a_Diffuse.zyxw;
  vec4 color;
  if (u_ColorSource == 0) color = falloff;
  else if (u_ColorSource == 1) color = diffuse;
  else if (u_ColorSource == 2) color = u_TFactor;
  else if (u_ColorSource == 3) color = vec4(1.0);
  else color = u_MatDiffuse;

  float alpha = color.a;
  if (u_AlphaSource == 1) alpha = u_TFactor.a;
  else if (u_AlphaSource == 2) alpha = diffuse.a;
  else if (u_AlphaSource == 3) alpha = 1.0;
  alpha *= u_AlphaMul;

  v_Color = vec4(color.rgb, alpha);
  v_TexCoord = a_TexCoord;
  if (u_EnvMapMode == 1 && u_VertexMode == 0) {
    v_TexCoord = normalize((u_NormalInv * vec4(normal, 0.0)).xyz).xy * 0.5 + 0.5;
  }
}
)";

// Colour op 0 takes the vertex colour, 1 the texture, 2 their product, and any other value their
// sum; alpha ops 0, 1 and the rest likewise take vertex, texture or product. The second stage
// multiplies alpha and adds clamped colour only when u_HasTex1 is set, and fragments are discarded
// only when the alpha reference is positive.
const char* const kFragmentShader = R"(#version 150
in vec4 v_Color;
in vec2 v_TexCoord;

uniform sampler2D u_Tex0;
uniform sampler2D u_Tex1;
uniform int u_FragColorOp;
uniform int u_FragAlphaOp;
uniform int u_HasTex1;
uniform int u_Tex1AlphaOp;
uniform int u_Tex1ColorOp;
uniform float u_AlphaRef;

out vec4 fragColor;

void main() {
  vec4 tex = texture(u_Tex0, v_TexCoord);
  vec3 color;
  if (u_FragColorOp == 0) color = v_Color.rgb;
  else if (u_FragColorOp == 1) color = tex.rgb;
  else if (u_FragColorOp == 2) color = v_Color.rgb * tex.rgb;
  else color = v_Color.rgb + tex.rgb;  // the target's range clamps it

  float alpha;
  if (u_FragAlphaOp == 0) alpha = v_Color.a;
  else if (u_FragAlphaOp == 1) alpha = tex.a;
  else alpha = v_Color.a * tex.a;

  if (u_HasTex1 != 0) {
    vec4 tex1 = texture(u_Tex1, v_TexCoord);
    if (u_Tex1AlphaOp == 1) alpha *= tex1.a;
    if (u_Tex1ColorOp == 1) color = clamp(color + tex1.rgb, 0.0, 1.0);
  }
  // The alpha function render state is not honoured: the test always keeps alpha >= ref.
  if (u_AlphaRef > 0.0 && alpha < u_AlphaRef) discard;
  fragColor = vec4(color, alpha);
}
)";

// Generated from QOR_GL_UNIFORMS in the same order as the member table in UniformLocationField, so
// index i names the uniform whose location that member holds.
const char* const kUniformNames[kGLUniformCount] = {
#define QOR_GL_UNIFORM_NAME(name) #name,
    QOR_GL_UNIFORMS(QOR_GL_UNIFORM_NAME)
#undef QOR_GL_UNIFORM_NAME
};

GLint* UniformLocationField(GLUniformSlot slot) {
  // Pointers to GLState members, one per slot, let a slot number address its location inside g_gl.
  static GLint GLState::*const fields[kGLUniformCount] = {
#define QOR_GL_UNIFORM_MEMBER(name) &GLState::name,
      QOR_GL_UNIFORMS(QOR_GL_UNIFORM_MEMBER)
#undef QOR_GL_UNIFORM_MEMBER
  };
  return &(g_gl.*fields[slot]);
}

// What the program currently holds, so that unchanged uniforms are not sent again.
struct UniformShadow {
  bool known;
  float f[16];
  int i;
};
UniformShadow s_uniforms[kGLUniformCount];

// The attribute setup of the last check; a change only in the specular offset, or in a texture
// count above 1, leaves the key equal.
struct AttribKey {
  bool known;
  GLuint buffer;
  size_t offset;
  UINT stride;
  UINT posSize;
  bool normal, packed, diffuse, tex;
  UINT normalOff, colorOff, texOff;
};
AttribKey s_attribs;

// Kept here so that a rebuilt program gets the last size; it is 640 x 480 until SetGLViewportSize
// is called.
float s_viewportW = 640.0f;
float s_viewportH = 480.0f;

// Returns 0 on failure, after tracing the log (cut to 1023 characters) and deleting the shader.
GLuint CompileShader(GLenum kind, const char* source, const char* what, const char* tag) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {0};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    Trace("[%s] %s shader error: %s\n", tag, what, log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Compares bytes and returns true when the slot already holds exactly these values; otherwise it
// records them and returns false, so the caller must send them.
bool ShadowMatches(GLUniformSlot slot, const float* v, int count) {
  UniformShadow& s = s_uniforms[slot];
  if (s.known && std::memcmp(s.f, v, sizeof(float) * count) == 0) return true;
  s.known = true;
  std::memcpy(s.f, v, sizeof(float) * count);
  return false;
}

}  // namespace

// After this, the next set of each uniform and the next attribute check both report a change.
void InvalidateGLStateCache() {
  s_attribs.known = false;
  for (UniformShadow& u : s_uniforms) u.known = false;
}

GLint GLUniformLocation(GLUniformSlot slot) { return *UniformLocationField(slot); }

void GLSetUniformInt(GLUniformSlot slot, int value) {
  const GLint loc = *UniformLocationField(slot);
  // An absent uniform (location -1) sends nothing and leaves the shadow untouched.
  if (loc < 0) return;
  UniformShadow& s = s_uniforms[slot];
  if (s.known && s.i == value) return;
  s.known = true;
  s.i = value;
  glUniform1i(loc, value);
}

void GLSetUniformFloat(GLUniformSlot slot, float value) {
  const GLint loc = *UniformLocationField(slot);
  if (loc < 0 || ShadowMatches(slot, &value, 1)) return;
  glUniform1f(loc, value);
}

void GLSetUniformVec2(GLUniformSlot slot, float x, float y) {
  const GLint loc = *UniformLocationField(slot);
  const float v[2] = {x, y};
  if (loc < 0 || ShadowMatches(slot, v, 2)) return;
  glUniform2f(loc, x, y);
}

void GLSetUniformVec4(GLUniformSlot slot, const float* v) {
  const GLint loc = *UniformLocationField(slot);
  if (loc < 0 || ShadowMatches(slot, v, 4)) return;
  glUniform4fv(loc, 1, v);
}

void GLSetUniformMatrix(GLUniformSlot slot, const float* m16, bool transpose) {
  const GLint loc = *UniformLocationField(slot);
  // The transpose flag is not part of the shadow; only the 16 values decide whether the matrix is
  // sent.
  if (loc < 0 || ShadowMatches(slot, m16, 16)) return;
  glUniformMatrix4fv(loc, 1, transpose ? GL_TRUE : GL_FALSE, m16);
}

// Always records the new binding, and returns true when it differs from the previous one or when
// none is known.
bool GLAttribBindingChanged(GLuint buffer, size_t offset, UINT stride, const FVFLayout& l) {
  AttribKey k = {};
  k.known = true;
  k.buffer = buffer;
  k.offset = offset;
  k.stride = stride;
  k.posSize = l.posSize;
  k.normal = l.hasNormal;
  k.packed = l.hasPackedNormal;
  k.diffuse = l.hasDiffuse;
  k.tex = l.texCount > 0;
  k.normalOff = l.normalOff;
  k.colorOff = l.colorOff;
  k.texOff = l.texOff;
  const AttribKey& o = s_attribs;
  const bool same = o.known && o.buffer == k.buffer && o.offset == k.offset && o.stride == k.stride &&
                    o.posSize == k.posSize && o.normal == k.normal && o.packed == k.packed &&
                    o.diffuse == k.diffuse && o.tex == k.tex && o.normalOff == k.normalOff &&
                    o.colorOff == k.colorOff && o.texOff == k.texOff;
  s_attribs = k;
  return !same;
}

GLuint GLQuadIndexBuffer(UINT quads) {
  QOR_REQUIRE_GL_CONTEXT();
  constexpr UINT kMaxQuads = 65536 / 4;
  // 16-bit indices cap the buffer at 16384 quads, whose last vertex 65535 still fits in a WORD;
  // without a vertex array there is nothing to attach the buffer to, so 0 is returned.
  if (quads > kMaxQuads || g_gl.vao == 0) return 0;
  if (g_gl.quadIBO != 0 && g_gl.quadIBOQuads >= quads) return g_gl.quadIBO;
  // Capacity starts at 256 or at the current size and doubles: a request for 300 quads builds 512,
  // and one for 10000 builds 16384.
  UINT capacity = g_gl.quadIBOQuads ? g_gl.quadIBOQuads : 256;
  while (capacity < quads) capacity *= 2;
  if (capacity > kMaxQuads) capacity = kMaxQuads;
  std::vector<WORD> indices(static_cast<size_t>(capacity) * 6);
  for (UINT q = 0; q < capacity; ++q) {
    const WORD b = static_cast<WORD>(4 * q);
    WORD* o = &indices[static_cast<size_t>(q) * 6];
    // Each quad (b, b+1, b+2, b+3) becomes the triangles (b, b+1, b+2) and (b, b+2, b+3).
    o[0] = b;
    o[1] = static_cast<WORD>(b + 1);
    o[2] = static_cast<WORD>(b + 2);
    o[3] = b;
    o[4] = static_cast<WORD>(b + 2);
    o[5] = static_cast<WORD>(b + 3);
  }
  if (g_gl.quadIBO == 0) glGenBuffers(1, &g_gl.quadIBO);
  // The element-array binding belongs to the vertex array, which is bound here.
  glBindVertexArray(g_gl.vao);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_gl.quadIBO);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(WORD)),
               indices.data(), GL_STATIC_DRAW);
  g_gl.quadIBOQuads = capacity;
  return g_gl.quadIBO;
}

void SetGLViewportSize(float width, float height) {
  s_viewportW = width;
  s_viewportH = height;
  // The size is stored even without a program or context, so that InitGLShaders sends it later.
  if (g_gl.program == 0 || !Render_HasGLContext()) return;
  // glUniform writes to the program in use, so this program is made current first.
  glUseProgram(g_gl.program);
  GLSetUniformVec2(kSlot_u_ViewportSize, width, height);
}

GLuint BuildGLProgram(const char* tag, const char* vertexSource, const char* fragmentSource,
                      void (*bindLocations)(GLuint program)) {
  const GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource, "Vertex", tag);
  if (!vs) return 0;
  const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragmentSource, "Fragment", tag);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // Attribute and output bindings take effect only when the program is linked, so they are set
  // before glLinkProgram.
  if (bindLocations) bindLocations(program);
  glBindFragDataLocation(program, 0, "fragColor");
  glLinkProgram(program);
  // The shader objects are only needed for the link; GL frees them with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char log[1024] = {0};
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    Trace("[%s] Link error: %s\n", tag, log);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

bool InitGLShaders() {
  QOR_REQUIRE_GL_CONTEXT();
  // A new program (possibly on a new context) holds none of the values the cache remembers.
  InvalidateGLStateCache();

  g_gl.program = BuildGLProgram("GL", kVertexShader, kFragmentShader, [](GLuint program) {
    glBindAttribLocation(program, kAttribPosition, "a_Position");
    glBindAttribLocation(program, kAttribNormal, "a_Normal");
    glBindAttribLocation(program, kAttribDiffuse, "a_Diffuse");
    glBindAttribLocation(program, kAttribTexCoord, "a_TexCoord");
  });
  if (g_gl.program == 0) return false;
  glUseProgram(g_gl.program);

  // Each location is looked up by name; a uniform absent from the linked program gets -1, and its
  // setter then does nothing.
  for (int i = 0; i < kGLUniformCount; ++i) {
    *UniformLocationField(static_cast<GLUniformSlot>(i)) = glGetUniformLocation(g_gl.program, kUniformNames[i]);
  }
  g_gl.a_Position = kAttribPosition;
  g_gl.a_Normal = kAttribNormal;
  g_gl.a_Diffuse = kAttribDiffuse;
  g_gl.a_TexCoord = kAttribTexCoord;
  // The packed normal has no fixed binding, so its location is queried and may be -1.
  g_gl.a_PackedNrm = glGetAttribLocation(g_gl.program, "a_PackedNrm");

  // The two samplers read texture units 0 and 1.
  GLSetUniformInt(kSlot_u_Tex0, 0);
  GLSetUniformInt(kSlot_u_Tex1, 1);

  // The vertex array stays bound after this, and the quad index buffer later attaches to it.
  glGenVertexArrays(1, &g_gl.vao);
  glBindVertexArray(g_gl.vao);
  glGenBuffers(1, &g_gl.dynamicVBO);
  glGenBuffers(1, &g_gl.dynamicIBO);

  // A 1 x 1 opaque white texture with nearest filtering and a single level, which GL treats as
  // complete without mipmaps.
  const unsigned char white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  glGenTextures(1, &g_gl.whiteTex);
  glBindTexture(GL_TEXTURE_2D, g_gl.whiteTex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);

  // Standard alpha blending is on; depth testing and face culling start off.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CW);  // clockwise triangles are front faces, as on the console

  // Since the cache was just invalidated, every default below is sent: colour and alpha source 3
  // make vertices opaque white, and fragment ops 0 take the vertex colour.
  GLSetUniformFloat(kSlot_u_AlphaMul, 1.0f);
  GLSetUniformInt(kSlot_u_VertexMode, 0);
  GLSetUniformInt(kSlot_u_ColorSource, 3);
  GLSetUniformInt(kSlot_u_AlphaSource, 3);
  GLSetUniformInt(kSlot_u_NormalType, 0);
  GLSetUniformInt(kSlot_u_FragColorOp, 0);
  GLSetUniformInt(kSlot_u_FragAlphaOp, 0);
  GLSetUniformInt(kSlot_u_HasTex1, 0);
  GLSetUniformInt(kSlot_u_Tex1AlphaOp, 0);
  // The size the device was created with survives a rebuild on a new context (640 x 480
  // before any device exists).
  GLSetUniformVec2(kSlot_u_ViewportSize, s_viewportW, s_viewportH);
  return true;
}
