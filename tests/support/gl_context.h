// A GL 3.2 core context for tests and benchmarks: a hidden SDL window (under Xvfb, or SDL's
// offscreen EGL driver when there is no X server) whose drawing goes to an offscreen
// framebuffer of a fixed size with a 24-bit depth buffer, and pixel read-back from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace qortest {

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Rgba& o) const { return !(*this == o); }
};
std::string ToString(const Rgba& c);

// Starts SDL's video subsystem: with the driver SDL_VIDEODRIVER names, else on the X server
// that DISPLAY names when there is one, else on SDL's offscreen EGL driver. An X server that
// xvfb-run starts without -noreset resets itself whenever its last client disconnects and
// refuses connections while it does; test processes that ctest runs side by side connect and
// disconnect all the time, so a refused connection is tried again for two seconds before
// giving up on the display. False (with the reason) when no driver starts.
bool InitVideo(std::string* error);

class GLContext {
 public:
  GLContext() = default;
  ~GLContext() { Close(); }
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // Opens the window and context, loads the GL entry points and binds a width x height
  // framebuffer with the viewport covering it. False (with error() set) when it fails.
  bool Open(int width, int height);
  void Close();
  // Deletes the GL context (taking every GL object with it) and makes a new one on the same
  // window, with a fresh framebuffer bound.
  bool Recreate();

  int width() const { return m_width; }
  int height() const { return m_height; }
  const std::string& error() const { return m_error; }

  // The pixel at (x, y) counted from the top-left corner.
  Rgba Pixel(int x, int y) const;
  // The whole target, rows top to bottom, 4 bytes per pixel.
  std::vector<uint8_t> ReadAll() const;
  bool WritePNG(const std::string& path) const;

 private:
  bool MakeContext();
  bool MakeFramebuffer();

  SDL_Window* m_window = nullptr;
  void* m_context = nullptr;
  unsigned m_fbo = 0, m_color = 0, m_depth = 0;
  int m_width = 0, m_height = 0;
  bool m_sdlStarted = false;
  std::string m_error;
};

}  // namespace qortest
