// xapshot: renders a XAP start-up class the way the program does and writes the frame as a PNG.
//
//   xapshot [--frames N] [--dt SECONDS] [--size WxH] FILE OUT.png
//
// Run from the folder that holds "xboxfs/". It goes through the program's own start-up as far as
// the scene: an SDL window of W x H (default 1280x720) with the program's GL context requests and
// fallbacks, the GL entry points and the device's shaders, then the application core's start-up
// (skin from "Q:\System\Config.ini", "Q:\Xips\default.xip" when present) with FILE, read from
// the host, compiled as the start-up class in place of "Q:\Xips\default.xap", and "initialize"
// run with the engine clock at 0. The view size is W x H.
//
// Then N frames (default 1): frame k (1..N) sets the engine clock to k x SECONDS (default 1/60,
// in single precision as the program's clock), runs Advance, then Draw. After the last Draw the
// back buffer is read before any swap and written to OUT.png: 8-bit RGBA, W x H, row 0 at the
// top.
//
// Exit status 0; 1 when the class fails to load, no GL context can be made or the PNG cannot be
// written (the reason on standard error); 2 for bad usage.
#include "app/main_loop.h"
#include "base/engine_globals.h"
#include "host/dashapp.h"
#include "host/host_state.h"
#include "host/sdl_platform.h"
#include "platform/gl.h"
#include "render/gl_state.h"
#include "platform/process.h"
#include "platform/win32sys.h"
#include "render/gl_program.h"
#include "render/view_box.h"

#include <SDL.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kMaxSide = 8192;

int Usage() {
  std::fprintf(stderr, "usage: xapshot [--frames N] [--dt SECONDS] [--size WxH] FILE OUT.png\n");
  return 2;
}

bool ParseSize(const char* text, int* width, int* height) {
  char* end = nullptr;
  const long w = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* h0 = end + 1;
  const long h = std::strtol(h0, &end, 10);
  if (end == h0 || *end) return false;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

int Fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "xapshot: %s%s\n", what, detail);
  return 1;
}

void CloseWindow() {
  Render_SetGLContext(false);
  if (g_pGLContext) SDL_GL_DeleteContext(g_pGLContext);
  g_pGLContext = nullptr;
  if (g_pSDLWindow) SDL_DestroyWindow(g_pSDLWindow);
  g_pSDLWindow = nullptr;
  SDL_Quit();
}

// The back buffer, rows top to bottom.
std::vector<unsigned char> ReadBackBuffer(int width, int height) {
  std::vector<unsigned char> rows(static_cast<size_t>(width) * height * 4);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  std::vector<unsigned char> flipped(rows.size());
  const size_t stride = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::memcpy(&flipped[static_cast<size_t>(y) * stride], &rows[static_cast<size_t>(height - 1 - y) * stride], stride);
  return flipped;
}

}  // namespace

int main(int argc, char** argv) {
  App_Register();
  long nFrames = 1;
  double dt = 1.0 / 60.0;
  int width = 1280, height = 720;
  const char* szFile = nullptr;
  const char* szOut = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      char* pEnd;
      nFrames = std::strtol(argv[++i], &pEnd, 10);
      if (*pEnd || nFrames < 1) return Usage();
    } else if (std::strcmp(argv[i], "--dt") == 0 && i + 1 < argc) {
      char* pEnd;
      dt = std::strtod(argv[++i], &pEnd);
      if (*pEnd || !(dt >= 0) || dt > 1e6) return Usage();
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (!ParseSize(argv[++i], &width, &height)) return Usage();
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      return Usage();
    } else if (!szFile) {
      szFile = argv[i];
    } else if (!szOut) {
      szOut = argv[i];
    } else {
      return Usage();
    }
  }
  if (!szFile || !szOut) return Usage();

  std::ifstream in(szFile, std::ios::binary);
  if (!in) return Fail("cannot open ", szFile);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return Fail("SDL_Init failed: ", SDL_GetError());
  // Without a sound device the program runs silent; so does this.
  SDL_InitSubSystem(SDL_INIT_AUDIO);

  if (host::CreateWindowAndContext(host::DefaultGLFactory(width, height), &g_pSDLWindow, &g_pGLContext) < 0) {
    SDL_Quit();
    return Fail("no GL context could be made");
  }
  SDL_GL_MakeCurrent(g_pSDLWindow, g_pGLContext);
  // As the program does: the GL driver stays loaded until exit, so the leak check can name it.
  platform::PinLoadedLibraries("_dri.so");
  platform::PinLoadedLibraries("libEGL_mesa");
  const bool loaded = Render_LoadGL(&SDL_GL_GetProcAddress);
  Render_SetGLContext(true);
  if (const char* missingGL = loaded ? Render_GLDriverLacks() : "OpenGL 3.0") {
    CloseWindow();
    return Fail("the OpenGL driver lacks ", missingGL);
  }
  glGetError();
  glEnable(GL_MULTISAMPLE);
  glViewport(0, 0, width, height);
  g_gl = {};
  if (!InitGLShaders()) {
    CloseWindow();
    return Fail("the device's shaders did not build");
  }

  g_dwMainThreadId = GetCurrentThreadId();
  g_dwStartTick = g_dwFrameTick = GetTickCount();
  g_now = 0;
  SetStartupClassText(text.c_str());
  if (!InitApp()) {
    CleanupApp();
    CloseWindow();
    return Fail("the start-up class did not load: ", szFile);
  }
  host::ApplyWindowSize(width, height);
  // The picture is the view, whatever its shape (the program's window letterboxes narrow ones).
  SetWholeWindowView(width, height);
  ApplyViewViewport();

  for (long k = 1; k <= nFrames; ++k) {
    AdvanceAt(static_cast<float>(static_cast<double>(k) * dt));
    Draw();
  }
  const std::vector<unsigned char> pixels = ReadBackBuffer(width, height);

  CleanupApp();
  CloseWindow();
  if (!stbi_write_png(szOut, width, height, 4, pixels.data(), width * 4)) return Fail("cannot write ", szOut);
  return 0;
}
