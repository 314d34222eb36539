// OpenGL's declarations for the code that draws. The functions are not linked: each is fetched
// from the driver through SDL at its first call (platform/gl_library.cpp), so a process that
// never draws loads no OpenGL library. Before a context exists a call does nothing and answers
// zero, as the linked library's functions did.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace platform {

// Fetches every OpenGL function this program calls from the current context's driver. Call it
// once a context is current; false, with the name of the first function the driver lacks in
// *missing, where one cannot be had. A function not fetched by then is fetched at its first call.
bool LoadGLFunctions(const char** missing);

}  // namespace platform
