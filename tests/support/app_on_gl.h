// The application core on a GL target of its own over a content tree of its own, as the program
// runs it: for tests that start a scene, run frames at a clock they control and read the pixels
// back. Open in SetUp, Close in TearDown (also after a failed Open).
#pragma once

#include "support/content_tree.h"
#include "support/gl_context.h"

#include <string>

namespace qortest {

class AppOnGL {
 public:
  ~AppOnGL() { Close(); }

  // The GL context and the device's shaders, the draw state reset, the clock at 0, the test
  // node classes linked in and the stock skin in the tree. False (with gl.error()) on failure.
  bool Open(int width, int height);
  // Writes the start-up class and starts the application on it.
  bool Start(const std::string& startupClass);
  // One frame 1/60 s after the last: Advance, then Draw.
  void Frame();
  // Takes the application, the skin, the cached textures and the device down; the context
  // stays for the next Start.
  void Stop();
  // Stop, then the context.
  void Close();

  GLContext gl;
  support::ScopedContentTree tree;
  double clock = 0;

 private:
  bool m_open = false;
};

// Frees the skin the application loaded and forgets its folder. The skin stays loaded for the
// run in the program; each test (or benchmark round) that starts the application loads it again.
void FreeSkin();

}  // namespace qortest
