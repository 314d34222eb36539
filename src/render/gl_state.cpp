#include "render/gl_state.h"

#include "platform/gl.h"

#include <cstdio>
#include <cstdlib>

namespace {
bool s_hasContext = false;
int s_glVersion = 0;  // as the loader gives it: major * 10000 + minor
}  // namespace

void Render_SetGLContext(bool current) { s_hasContext = current; }

bool Render_HasGLContext() { return s_hasContext; }

bool Render_LoadGL(void* (*getProcAddress)(const char* name)) {
  s_glVersion = gladLoadGL(reinterpret_cast<GLADloadfunc>(getProcAddress));
  return s_glVersion != 0;
}

const char* Render_GLDriverLacks() {
  // The compatibility fallback asks for 3.0; everything the device calls is core there except
  // the base-vertex draw, which 3.2 made core.
  if (!GLAD_GL_VERSION_3_0) return "OpenGL 3.0";
  if (!GLAD_GL_VERSION_3_2 && !GLAD_GL_ARB_draw_elements_base_vertex) return "glDrawElementsBaseVertex";
  return nullptr;
}

#if defined(QOR_CHECK_GL_CONTEXT)
void Render_GLContextMissing(const char* file, int line) {
  std::fprintf(stderr, "[ASSERT] %s:%d: a GL call without a GL context\n", file, line);
  std::fflush(stderr);
  std::abort();
}
#endif

#if defined(QOR_CHECK_GL_CONTEXT) && defined(GLAD_OPTION_GL_DEBUG)
namespace {

void BeforeGLCall(const char* name, GLADapiproc, int, ...) {
  if (s_hasContext) return;
  std::fprintf(stderr, "[ASSERT] %s: a GL call without a GL context\n", name);
  std::fflush(stderr);
  std::abort();
}

// Nothing after the call: the generated default would read and print glGetError, which the
// program and its tests read themselves.
void AfterGLCall(void*, const char*, GLADapiproc, int, ...) {}

}  // namespace

void Render_InstallGLCallCheck() {
  gladSetGLPreCallback(&BeforeGLCall);
  gladSetGLPostCallback(&AfterGLCall);
}
#else
void Render_InstallGLCallCheck() {}
#endif
