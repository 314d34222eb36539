#include "render/gl_state.h"

#include "platform/gl.h"

#include <cstdio>
#include <cstdlib>

namespace {
bool s_hasContext = false;
}  // namespace

void Render_SetGLContext(bool current) { s_hasContext = current; }

bool Render_HasGLContext() { return s_hasContext; }

const char* Render_GLDriverLacks() {
  // The compatibility fallback asks for 3.0; everything the device calls is core there except
  // the base-vertex draw, which 3.2 made core.
  const int version = epoxy_gl_version();
  if (version < 30) return "OpenGL 3.0";
  if (version < 32 && !epoxy_has_gl_extension("GL_ARB_draw_elements_base_vertex")) return "glDrawElementsBaseVertex";
  return nullptr;
}

#if defined(QOR_CHECK_GL_CONTEXT)
void Render_GLContextMissing(const char* file, int line) {
  std::fprintf(stderr, "[ASSERT] %s:%d: a GL call without a GL context\n", file, line);
  std::fflush(stderr);
  std::abort();
}
#endif
