// The part of the program's window the scene is drawn in: the view. The dashboard's content is
// laid out for a picture at least as wide as the console's 4:3. In a window that wide or wider
// the view is the whole window (content keeps to the middle and the scene's background fills
// the sides); in a narrower one (square, portrait) the view is a 4:3 band across the window's
// middle with black above and below, so that nothing is cut off at the sides. g_nViewWidth and
// g_nViewHeight (render/corvane.h) are the view's size; every pass of the scene (the levels,
// layers, HUDs, the backdrop) is drawn into the view, and the tool windows over the whole window.
#pragma once

// A rectangle of the window in GL's terms: x from the left, y from the bottom.
struct ViewBox {
  int x = 0, y = 0, width = 0, height = 0;
};

// The view of a window `width` x `height` pixels.
ViewBox ViewBoxFor(int width, int height);

// A new window size (1280 x 720 until the first call): the view becomes ViewBoxFor of it, and
// g_nViewWidth and g_nViewHeight its size.
void SetViewWindowSize(int width, int height);
// The whole window as the view, whatever its shape: for a picture made to be its own view (the
// test tool that renders a scene into a PNG of a given size).
void SetWholeWindowView(int width, int height);
const ViewBox& CurrentViewBox();
int ViewWindowHeight();
// The view's top-left corner in window pixels counted from the window's top-left (y down): where
// a point of the view lies in the window, as mouse positions are given.
float ViewLeftInWindow();
float ViewTopInWindow();

// The GL viewport to the view (with a current GL context).
void ApplyViewViewport();
// Black where the window lies outside the view (nothing when the view fills the window), before
// the frame is drawn.
void ClearOutsideView();
