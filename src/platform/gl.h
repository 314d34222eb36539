// OpenGL's declarations for the code that draws, through libepoxy: it opens the GL library of
// whatever context is current (GLX or EGL) at the first GL call and fetches each entry point at
// its own first call, so a process that links the device but never draws loads no GL library.
// The render layer links libepoxy; every GL call needs a current context (see render/gl_state.h).
#pragma once

#include <epoxy/gl.h>
