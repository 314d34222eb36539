// Whether the device has a GL context to call. The window that makes a context current for the
// device says so (the program's window, and the windows of the tools and tests that draw), and
// says so again before the context goes. Without one (a tool that runs scripts, a test that
// draws nothing) the device and its resources decide for themselves to make no GL call:
// textures and buffers keep their CPU copies, which are uploaded once a context comes, and
// draws, clears and the draw records do nothing.
#pragma once

void Render_SetGLContext(bool current);
bool Render_HasGLContext();

// Fetches every GL entry point the program calls from the driver of the context that is current,
// through the window's lookup (SDL_GL_GetProcAddress). Call it after making a context current,
// before Render_SetGLContext(true). False when the driver answers no GL version at all.
bool Render_LoadGL(void* (*getProcAddress)(const char* name));
// What the loaded driver lacks of what the device calls ("OpenGL 3.0",
// "glDrawElementsBaseVertex"), or null when it has everything.
const char* Render_GLDriverLacks();
// In checking builds every GL call first asks whether a context is there (the generated loader's
// call hook): Render_Register installs it.
void Render_InstallGLCallCheck();

// A GL call without a context is a programming error: the code that makes one states that a
// context exists, and debug and sanitizer builds end the program with the place when it does
// not (and, through the loader's call hook, with the GL function's name at any GL call). Other
// builds check nothing here (the callers have decided already).
#if defined(QOR_CHECK_GL_CONTEXT)
void Render_GLContextMissing(const char* file, int line);
#define QOR_REQUIRE_GL_CONTEXT()                                              \
  do {                                                                        \
    if (!Render_HasGLContext()) Render_GLContextMissing(__FILE__, __LINE__); \
  } while (0)
#else
#define QOR_REQUIRE_GL_CONTEXT() \
  do {                           \
  } while (0)
#endif
