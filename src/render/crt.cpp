/*
 * Holds the CRT effect's one global state and runs its capture-then-blit pass. InitCRTShader
 * builds the program, an empty vertex array and an off-screen frame buffer with a colour texture
 * and a depth render buffer on the current context, and CRT_ResizeFBO gives both new storage when
 * the size changes. Each frame CRT_BeginCapture records the bound draw frame buffer and redirects
 * drawing into the capture one. CRT_EndAndBlit then rebinds the recorded frame buffer and draws
 * one window-covering triangle through the fragment shader, feeding every parameter from
 * kCRTParameters. The parameter accessors reach g_crt's fields through that table's member
 * pointers.
 */
#include "render/crt.h"

#include "base/debug.h"
#include "platform/gl.h"
#include "render/gl_state.h"
#include "render/gl_program.h"

#include <cmath>

CRTState g_crt;

// Expanded from the same X-macro as the CRTParameter enum, so entry i describes enumerator i.
// #uniform gives the name string that glGetUniformLocation looks up, and &CRTState::uniform is the
// field that stores the location it returns.
const CRTParameterInfo kCRTParameters[kCRTParameterCount] = {
#define QOR_CRT_INFO(name, field, key, uniform, low, high) \
  {key, &CRTState::field, #uniform, &CRTState::uniform, low, high},
    QOR_CRT_PARAMETERS(QOR_CRT_INFO)
#undef QOR_CRT_INFO
};

namespace {

// The frame buffer CRT_BeginCapture found bound: where the blit draws.
GLint s_targetFramebuffer = 0;

// v_TexCoord maps clip space -1..1 to 0..1. Vertex 1 at (3, -1) gets (2, 0), so the part of the
// triangle inside the window spans exactly 0..1 on both axes.
const char kVertexShader[] = R"(#version 150
out vec2 v_TexCoord;
void main() {
  // Vertices 0, 1, 2 give (-1, -1), (3, -1) and (-1, 3): one triangle over the whole window.
  float x = float((gl_VertexID & 1) << 2) - 1.0;
  float y = float((gl_VertexID & 2) << 1) - 1.0;
  gl_Position = vec4(x, y, 0.0, 1.0);
  v_TexCoord = vec2((x + 1.0) / 2.0, (y + 1.0) / 2.0);
}
)";

// Each stage runs only when its parameter is above 0. Curvature pushes uv outward by c·|c|²·0.3·k:
// at a corner c = (0.5, 0.5), and with curvature 0.4 uv becomes 1.03, which is outside and so
// black. Bleed shifts red right and blue left by colorBleed pixels. Scanlines complete one sine
// period every 2 rows. The mask dims two of the three channels in each column of 3. Flicker is ±3%
// times the amount. The vignette base is 1 at the centre (0.25·0.25·16) and 0 at the edges.
const char kFragmentShader[] = R"(#version 150
in vec2 v_TexCoord;
out vec4 fragColor;
uniform sampler2D u_SceneTex;
uniform vec2 u_Resolution;
uniform float u_Time;
uniform float u_ScanlineIntensity;
uniform float u_Curvature;
uniform float u_PhosphorMask;
uniform float u_Vignette;
uniform float u_Bloom;
uniform float u_Flicker;
uniform float u_ColorBleed;
uniform float u_Brightness;
void main() {
  vec2 uv = v_TexCoord;
  vec2 R = u_Resolution;
  if (u_Curvature > 0.0) {
    vec2 c = uv - 0.5;
    uv = uv + c * dot(c, c) * (u_Curvature * 0.3);
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {
      fragColor = vec4(0.0, 0.0, 0.0, 1.0);
      return;
    }
  }
  vec3 color;
  if (u_ColorBleed > 0.0) {
    float o = u_ColorBleed / R.x;
    color.r = texture(u_SceneTex, vec2(uv.x + o, uv.y)).r;
    color.g = texture(u_SceneTex, uv).g;
    color.b = texture(u_SceneTex, vec2(uv.x - o, uv.y)).b;
  } else {
    color = texture(u_SceneTex, uv).rgb;
  }
  if (u_Bloom > 0.0) {
    vec2 d = vec2(1.5 / R.x, 1.5 / R.y);
    vec3 average = (texture(u_SceneTex, uv + vec2(d.x, d.y)).rgb + texture(u_SceneTex, uv + vec2(-d.x, d.y)).rgb +
                    texture(u_SceneTex, uv + vec2(d.x, -d.y)).rgb + texture(u_SceneTex, uv + vec2(-d.x, -d.y)).rgb) /
                   4.0;
    color = mix(color, max(color, average), u_Bloom);
  }
  if (u_ScanlineIntensity > 0.0) {
    float s = pow(sin(uv.y * R.y * 3.14159) * 0.5 + 0.5, 1.5);
    color *= mix(1.0, s, u_ScanlineIntensity * 0.5);
  }
  if (u_PhosphorMask > 0.0) {
    float m = u_PhosphorMask * 0.5;
    int column = int(gl_FragCoord.x) % 3;
    if (column == 0) color *= vec3(1.0, 1.0 - m, 1.0 - m);
    else if (column == 1) color *= vec3(1.0 - m, 1.0, 1.0 - m);
    else color *= vec3(1.0 - m, 1.0 - m, 1.0);
  }
  if (u_Flicker > 0.0) color *= 1.0 - u_Flicker * 0.03 * sin(u_Time * 15.0);
  if (u_Vignette > 0.0) {
    vec2 v = uv * (1.0 - uv);
    color *= pow(v.x * v.y * 16.0, u_Vignette * 0.3);
  }
  color *= u_Brightness;
  fragColor = vec4(color, 1.0);
}
)";

// Reads the 2D texture bound on the active unit, so that a caller can put it back after binding
// its own.
GLint BoundTexture2D() {
  GLint texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  return texture;
}

// Acts on whatever texture is bound to GL_TEXTURE_2D. Null data leaves the contents undefined, and
// a second call on the same texture replaces its storage, which is how CRT_ResizeFBO resizes.
void AllocateColorTexture(int width, int height) {
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

// Puts back the render buffer binding it found, so callers need not track it.
void AllocateDepthBuffer(GLuint buffer, int width, int height) {
  GLint previous = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
  glBindRenderbuffer(GL_RENDERBUFFER, buffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
}

void SetEnabledState(GLenum state, bool enabled) {
  if (enabled) glEnable(state); else glDisable(state);
}

}  // namespace

bool CRT_IsEnabled() { return g_crt.enabled; }
void CRT_SetEnabled(bool enabled) { g_crt.enabled = enabled; }

// Any integer cast to CRTParameter outside 0..kCRTParameterCount-1 gives null. Otherwise the
// table's member pointer selects the field inside g_crt.
float* CRT_ParameterField(CRTParameter parameter) {
  if (parameter < 0 || parameter >= kCRTParameterCount) return nullptr;
  return &(g_crt.*kCRTParameters[parameter].field);
}

float CRT_GetParameter(CRTParameter parameter) {
  const float* field = CRT_ParameterField(parameter);
  return field ? *field : 0.0f;
}

void CRT_SetParameter(CRTParameter parameter, float value) {
  float* field = CRT_ParameterField(parameter);
  // isfinite keeps NaN and infinities out of the shader. Nothing here clamps to the slider range.
  if (field && std::isfinite(value)) *field = value;
}

// fbo stays 0 when InitCRTShader fails, so a failed context is never treated as active even while
// enabled.
bool CRT_IsActive() { return g_crt.enabled && g_crt.fbo != 0; }

bool InitCRTShader(int width, int height) {
  QOR_REQUIRE_GL_CONTEXT();
  const GLuint program = BuildGLProgram("CRT", kVertexShader, kFragmentShader, nullptr);
  if (!program) return false;
  g_crt.program = program;
  g_crt.u_SceneTex = glGetUniformLocation(program, "u_SceneTex");
  g_crt.u_Resolution = glGetUniformLocation(program, "u_Resolution");
  g_crt.u_Time = glGetUniformLocation(program, "u_Time");
  // A uniform the compiler removed gets location -1, and glUniform1f on -1 does nothing, so an
  // unused parameter is harmless.
  for (const CRTParameterInfo& p : kCRTParameters) g_crt.*p.location = glGetUniformLocation(program, p.uniform);

  // The vertex array stays empty, since positions come from gl_VertexID, but drawing still needs
  // one bound.
  glGenVertexArrays(1, &g_crt.quadVAO);

  // The current bindings are saved before binding the new objects, because both binds change
  // global state that the caller's rendering relies on.
  GLint previousFramebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
  const GLint previousTexture = BoundTexture2D();
  GLuint fbo = 0, texture = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  AllocateColorTexture(width, height);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  GLuint depth = 0;
  glGenRenderbuffers(1, &depth);
  AllocateDepthBuffer(depth, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  // Completeness has to be checked while the new frame buffer is still bound, before the previous
  // one is restored.
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
  if (!complete) {
    // A broken frame buffer is not kept: without one the main loop draws straight to the window.
    Trace("[CRT] FBO not complete!\n");
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
    glDeleteRenderbuffers(1, &depth);
    g_crt.fbo = 0;
    g_crt.colorTex = 0;
    g_crt.depthBuffer = 0;
    return false;
  }
  // The new names are stored only on success, so g_crt never points at deleted objects.
  g_crt.fbo = fbo;
  g_crt.colorTex = texture;
  g_crt.depthBuffer = depth;
  g_crt.texW = width;
  g_crt.texH = height;
  return true;
}

void CRT_ResizeFBO(int width, int height) {
  // Returns before any GL call when there is no capture texture or the size is below 1, for
  // example 0 x 0 from a minimised window.
  if (!g_crt.colorTex || width < 1 || height < 1) return;
  QOR_REQUIRE_GL_CONTEXT();
  if (width == g_crt.texW && height == g_crt.texH) return;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // An oversized request keeps the old size rather than allocating storage the driver cannot give.
  if (width > maxSize || height > maxSize) return;
  const GLint previousTexture = BoundTexture2D();
  glBindTexture(GL_TEXTURE_2D, g_crt.colorTex);
  AllocateColorTexture(width, height);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
  // The depth buffer is resized with the colour texture so both attachments keep one size. The
  // frame buffer keeps its attachments because the names themselves are unchanged.
  AllocateDepthBuffer(g_crt.depthBuffer, width, height);
  g_crt.texW = width;
  g_crt.texH = height;
}

void CRT_BeginCapture() {
  if (!g_crt.fbo) return;
  QOR_REQUIRE_GL_CONTEXT();
  // The binding is saved rather than assumed to be 0, so the blit returns to whatever frame buffer
  // was bound before the capture.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s_targetFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, g_crt.fbo);
}

void CRT_EndAndBlit(float time) {
  if (!g_crt.fbo || !g_crt.program) return;
  QOR_REQUIRE_GL_CONTEXT();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(s_targetFramebuffer));
  // The viewport uses the capture size, which matches the window while CRT_ResizeFBO is kept in
  // step with it.
  glViewport(0, 0, g_crt.texW, g_crt.texH);

  // What the blit changes, to put back afterwards.
  const bool depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
  const bool blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  const bool cullFace = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
  GLint polygonMode[2] = {GL_FILL, GL_FILL};
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  GLint activeTexture = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  GLint program = 0, vertexArray = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  glActiveTexture(GL_TEXTURE0);
  // Read after switching to unit 0, so the saved value is the unit-0 binding that the blit
  // replaces.
  const GLint texture0 = BoundTexture2D();

  // Depth, blending and culling as the scene left them could reject or mix the full-window
  // triangle, so they are off for the draw.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  // The wireframe switches apply to the scene, not to the picture of it.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

  glUseProgram(g_crt.program);
  // Sampler unit 0 matches the glActiveTexture(GL_TEXTURE0) call above.
  glUniform1i(g_crt.u_SceneTex, 0);
  glUniform2f(g_crt.u_Resolution, static_cast<float>(g_crt.texW), static_cast<float>(g_crt.texH));
  glUniform1f(g_crt.u_Time, time);
  for (const CRTParameterInfo& p : kCRTParameters) glUniform1f(g_crt.*p.location, g_crt.*p.field);
  glBindTexture(GL_TEXTURE_2D, g_crt.colorTex);
  glBindVertexArray(g_crt.quadVAO);
  glDrawArrays(GL_TRIANGLES, 0, 3);

  glBindVertexArray(static_cast<GLuint>(vertexArray));
  glUseProgram(static_cast<GLuint>(program));
  // Must run while unit 0 is still active, before the saved active unit is restored on the next
  // line.
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture0));
  glActiveTexture(static_cast<GLenum>(activeTexture));
  // GL_POLYGON_MODE reads the front mode first; both faces share one mode here.
  glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[0]));
  SetEnabledState(GL_DEPTH_TEST, depthTest);
  SetEnabledState(GL_BLEND, blend);
  SetEnabledState(GL_CULL_FACE, cullFace);
  // The program, vertex array and texture changed outside the device's tracking, so its cached
  // view is cleared.
  InvalidateGLStateCache();
}
