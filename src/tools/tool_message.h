// How the tool windows show what their last action did: a report fades after a few seconds; a
// failure stays, in the error colour, until the next message replaces it or the user clicks in
// the window (an error that fades while the user looks elsewhere is never read).
#pragma once

namespace ui {

// The colour of a failure in the tool windows.
constexpr float kErrorRgba[4] = {1.0f, 0.4f, 0.4f, 1.0f};

// Whether a mouse button went down this frame over the current window, or one of its child
// windows with `withChildren` (call between Begin and End). A click on a popup of the window
// does not count.
bool ClickedInWindow(bool withChildren = true);

}  // namespace ui
