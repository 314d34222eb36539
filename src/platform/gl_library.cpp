// The OpenGL functions the program calls, fetched from the driver with SDL_GL_GetProcAddress
// rather than linked: linking OpenGL (and GLEW over it) loaded the GL dispatch libraries and X11
// into every process, also into the script tools that never draw.
#include "platform/gl.h"

#include "platform/lazy_library.h"
#include "platform/process.h"
#include "platform/sdl_library.h"

#include <SDL.h>

#include <atomic>

#define QOR_GL_FUNCTIONS(X) \
  X(glActiveTexture) \
  X(glAttachShader) \
  X(glBindAttribLocation) \
  X(glBindBuffer) \
  X(glBindFragDataLocation) \
  X(glBindFramebuffer) \
  X(glBindRenderbuffer) \
  X(glBindTexture) \
  X(glBindVertexArray) \
  X(glBlendFunc) \
  X(glBufferData) \
  X(glCheckFramebufferStatus) \
  X(glClear) \
  X(glClearColor) \
  X(glClearDepth) \
  X(glCompileShader) \
  X(glCreateProgram) \
  X(glCreateShader) \
  X(glCullFace) \
  X(glDeleteBuffers) \
  X(glDeleteFramebuffers) \
  X(glDeleteProgram) \
  X(glDeleteRenderbuffers) \
  X(glDeleteShader) \
  X(glDeleteTextures) \
  X(glDeleteVertexArrays) \
  X(glDepthFunc) \
  X(glDepthMask) \
  X(glDisable) \
  X(glDisableVertexAttribArray) \
  X(glDrawArrays) \
  X(glDrawElements) \
  X(glDrawElementsBaseVertex) \
  X(glEnable) \
  X(glEnableVertexAttribArray) \
  X(glFinish) \
  X(glFramebufferRenderbuffer) \
  X(glFramebufferTexture2D) \
  X(glFrontFace) \
  X(glGenBuffers) \
  X(glGenFramebuffers) \
  X(glGenRenderbuffers) \
  X(glGenTextures) \
  X(glGenVertexArrays) \
  X(glGetAttribLocation) \
  X(glGetBooleanv) \
  X(glGetError) \
  X(glGetIntegerv) \
  X(glGetProgramInfoLog) \
  X(glGetProgramiv) \
  X(glGetRenderbufferParameteriv) \
  X(glGetShaderInfoLog) \
  X(glGetShaderiv) \
  X(glGetString) \
  X(glGetTexLevelParameteriv) \
  X(glGetTexParameteriv) \
  X(glGetUniformLocation) \
  X(glGetUniformfv) \
  X(glIsEnabled) \
  X(glLinkProgram) \
  X(glPixelStorei) \
  X(glPolygonMode) \
  X(glReadBuffer) \
  X(glReadPixels) \
  X(glRenderbufferStorage) \
  X(glScissor) \
  X(glShaderSource) \
  X(glTexImage2D) \
  X(glTexParameteri) \
  X(glTexSubImage2D) \
  X(glUniform1f) \
  X(glUniform1i) \
  X(glUniform2f) \
  X(glUniform2fv) \
  X(glUniform3f) \
  X(glUniform4fv) \
  X(glUniformMatrix4fv) \
  X(glUseProgram) \
  X(glVertexAttrib2f) \
  X(glVertexAttrib3f) \
  X(glVertexAttrib4f) \
  X(glVertexAttribI4ui) \
  X(glVertexAttribIPointer) \
  X(glVertexAttribPointer) \
  X(glViewport)

namespace {

enum GlFunction : int { QOR_GL_FUNCTIONS(QOR_LAZY_INDEX) kGlFunctionCount };
constexpr const char* kGlNames[kGlFunctionCount] = {QOR_GL_FUNCTIONS(QOR_LAZY_NAME)};

// Filled from the driver at first use. The driver's entry points do not depend on the context
// they were fetched in (they dispatch to whatever context is current), so a context made later
// reuses them.
std::atomic<void*> s_gl[kGlFunctionCount];

// The entry points fetched stay valid for the life of the process: the GL libraries they live
// in stay loaded when SDL lets its GL library go (SDL_Quit, a test's window closed and another
// opened), as they did when they were linked.
void KeepGLLibrariesLoaded() {
  static std::atomic<bool> s_kept{false};
  if (s_kept.exchange(true)) return;
  platform::PinLoadedLibraries("libGL");  // libGL, libGLX, libGLdispatch and the vendor's GLX
  platform::PinLoadedLibraries("libEGL");
  platform::PinLoadedLibraries("libOpenGL");
}

// Null while SDL is not loaded: then no context can exist, and SDL is not loaded just to say so.
void* FetchGL(int index) {
  if (!platform::SdlLoaded()) return nullptr;
  void* function = SDL_GL_GetProcAddress(kGlNames[index]);
  if (function) {
    KeepGLLibrariesLoaded();
    s_gl[index].store(function, std::memory_order_relaxed);
  }
  return function;
}

// Without a context (code that makes textures or sets states in a process that draws nothing)
// a call does nothing and answers zero, as the linked library's functions did; the function is
// fetched again at the next call, when a context may exist.
void* GlFunctionAt(int index) {
  if (void* function = s_gl[index].load(std::memory_order_relaxed)) return function;
  return FetchGL(index);
}

}  // namespace

#define QOR_GL_DEFINE(name) QOR_LAZY_DEFINE(GlFunctionAt, name)
QOR_GL_FUNCTIONS(QOR_GL_DEFINE)
#undef QOR_GL_DEFINE

namespace platform {

bool LoadGLFunctions(const char** missing) {
  for (int i = 0; i < kGlFunctionCount; ++i) {
    if (s_gl[i].load(std::memory_order_relaxed) || FetchGL(i)) continue;
    if (missing) *missing = kGlNames[i];
    return false;
  }
  return true;
}

}  // namespace platform
