// OpenGL's declarations for the code that draws, from the glad loader generated at build time
// (Debian's python3-glad, from the GL registry file it carries: OpenGL 3.2 core and the base-vertex
// draw of ARB_draw_elements_base_vertex). The entry points are plain pointers of this program,
// filled from the current context's driver by Render_LoadGL (render/gl_state.h) once a window
// has a context: a process that links the device but never draws loads and binds no GL library.
// Every GL call needs a current context; see render/gl_state.h.
#pragma once

#include <glad/gl.h>
