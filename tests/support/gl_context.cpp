#include "support/gl_context.h"

#include "platform/gl.h"
#include "render/gl_state.h"

#include <SDL.h>
#include <stb_image_write.h>

#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qortest {

namespace {

// SDL loads the GL library it needs itself (libGL through GLX under X, libEGL with the
// offscreen driver when there is no X server) and unloads it again at SDL_Quit, and the
// driver goes with it: all before the leak check at exit runs. The driver's allocations
// would then show with no module name and escape the driver suppressions, so a test that
// happened to get the EGL path (an X server that refused or dropped the connection) failed
// at exit although it passed. Pinning every module of the GL stack keeps the frames
// attributable on both paths.
void PinGLDriver() {
  static const char* const kGLModules[] = {"_dri.so", "libGLX", "libEGL", "libgbm", "libGLdispatch", "libglapi"};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (!info->dlpi_name) return 0;
        for (const char* fragment : kGLModules) {
          if (std::strstr(info->dlpi_name, fragment)) {
            dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            break;
          }
        }
        return 0;
      },
      nullptr);
}

constexpr int kDisplayAttempts = 100;
constexpr auto kDisplayPause = std::chrono::milliseconds(20);

}  // namespace

bool InitVideo(std::string* error) {
  const char* display = std::getenv("DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && *driver) {
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
  } else if (display && *display) {
    // Asked for by name: left to itself SDL would quietly take its offscreen driver when the
    // server refuses, and the test would run on another driver than the one it was meant for.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    for (int i = 0; i < kDisplayAttempts; ++i) {
      if (i > 0) std::this_thread::sleep_for(kDisplayPause);
      if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    }
  }
  // No X server: SDL's EGL driver still gives a core context.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
  if (error) *error = std::string("SDL_Init: ") + SDL_GetError();
  return false;
}

std::string ToString(const Rgba& c) {
  char text[48];
  std::snprintf(text, sizeof(text), "(%u, %u, %u, %u)", c.r, c.g, c.b, c.a);
  return text;
}

bool GLContext::Open(int width, int height) {
  Close();
  m_width = width;
  m_height = height;
  if (!InitVideo(&m_error)) return false;
  m_sdlStarted = true;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
  m_window = SDL_CreateWindow("qor test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!m_window) {
    m_error = std::string("SDL_CreateWindow: ") + SDL_GetError();
    return false;
  }
  return MakeContext() && MakeFramebuffer();
}

bool GLContext::MakeContext() {
  m_context = SDL_GL_CreateContext(m_window);
  if (!m_context) {
    m_error = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    return false;
  }
  SDL_GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context));
  const bool loaded = Render_LoadGL(&SDL_GL_GetProcAddress);
  Render_SetGLContext(true);
  if (const char* missing = loaded ? Render_GLDriverLacks() : "OpenGL 3.0") {
    m_error = std::string("the OpenGL driver lacks ") + missing;
    return false;
  }
  glGetError();
  PinGLDriver();
  return true;
}

bool GLContext::MakeFramebuffer() {
  glGenFramebuffers(1, &m_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glGenRenderbuffers(1, &m_color);
  glBindRenderbuffer(GL_RENDERBUFFER, m_color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_width, m_height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
  glGenRenderbuffers(1, &m_depth);
  glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, m_width, m_height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    m_error = "framebuffer incomplete";
    return false;
  }
  glViewport(0, 0, m_width, m_height);
  return true;
}

bool GLContext::Recreate() {
  if (!m_window) return false;
  Render_SetGLContext(false);
  SDL_GL_MakeCurrent(m_window, nullptr);
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
  m_context = nullptr;
  m_fbo = m_color = m_depth = 0;
  return MakeContext() && MakeFramebuffer();
}

void GLContext::Close() {
  if (m_context) {
    Render_SetGLContext(false);
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    m_context = nullptr;
  }
  if (m_window) {
    SDL_DestroyWindow(m_window);
    m_window = nullptr;
  }
  if (m_sdlStarted) {
    SDL_Quit();
    m_sdlStarted = false;
  }
  m_fbo = m_color = m_depth = 0;
}

Rgba GLContext::Pixel(int x, int y) const {
  uint8_t p[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, m_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);  // row 0 is the bottom
  return {p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> GLContext::ReadAll() const {
  std::vector<uint8_t> bottomUp(static_cast<size_t>(m_width) * m_height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  std::vector<uint8_t> topDown(bottomUp.size());
  const size_t row = static_cast<size_t>(m_width) * 4;
  for (int y = 0; y < m_height; ++y) {
    std::copy(bottomUp.begin() + static_cast<ptrdiff_t>(row * (m_height - 1 - y)),
              bottomUp.begin() + static_cast<ptrdiff_t>(row * (m_height - y)), topDown.begin() + static_cast<ptrdiff_t>(row * y));
  }
  return topDown;
}

bool GLContext::WritePNG(const std::string& path) const {
  const std::vector<uint8_t> pixels = ReadAll();
  return stbi_write_png(path.c_str(), m_width, m_height, 4, pixels.data(), m_width * 4) != 0;
}

}  // namespace qortest
