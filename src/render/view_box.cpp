#include "render/view_box.h"

#include "platform/gl.h"
#include "render/corvane.h"

namespace {

constexpr int kAspectWidth = 4, kAspectHeight = 3;  // the narrowest picture content is made for

ViewBox s_view = {0, 0, 1280, 720};
int s_windowWidth = 1280, s_windowHeight = 720;

}  // namespace

ViewBox ViewBoxFor(int width, int height) {
  ViewBox box{0, 0, width > 0 ? width : 0, height > 0 ? height : 0};
  // Narrower than 4:3: a band of 4:3 across the middle, as tall as the width allows.
  if (static_cast<long>(box.width) * kAspectHeight < static_cast<long>(box.height) * kAspectWidth) {
    const int band = static_cast<int>((static_cast<long>(box.width) * kAspectHeight + kAspectWidth / 2) / kAspectWidth);
    box.y = (box.height - band) / 2;
    box.height = band;
  }
  return box;
}

void SetViewWindowSize(int width, int height) {
  s_windowWidth = width;
  s_windowHeight = height;
  s_view = ViewBoxFor(width, height);
  // An empty view (a minimised window) keeps its last size: the projection divides by it.
  if (s_view.width > 0 && s_view.height > 0) {
    g_nViewWidth = static_cast<float>(s_view.width);
    g_nViewHeight = static_cast<float>(s_view.height);
  }
}

void SetWholeWindowView(int width, int height) {
  SetViewWindowSize(width, height);
  s_view = {0, 0, width, height};
  if (width > 0 && height > 0) {
    g_nViewWidth = static_cast<float>(width);
    g_nViewHeight = static_cast<float>(height);
  }
}

const ViewBox& CurrentViewBox() { return s_view; }
int ViewWindowHeight() { return s_windowHeight; }
float ViewLeftInWindow() { return static_cast<float>(s_view.x); }
float ViewTopInWindow() { return static_cast<float>(s_windowHeight - s_view.y - s_view.height); }

void ApplyViewViewport() { glViewport(s_view.x, s_view.y, s_view.width, s_view.height); }

void ClearOutsideView() {
  if (s_view.x == 0 && s_view.y == 0 && s_view.width == s_windowWidth && s_view.height == s_windowHeight) return;
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}
