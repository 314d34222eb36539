// Everything of the Direct3D-8-shaped device in one include: types and constants, the maths
// and matrix stack, meshes, vertex formats, the device, its resources and the GL program.
#pragma once

#include "base/d3d8_types.h"
#include "base/d3dx_math.h"
#include "render/buffers.h"
#include "render/d3dx_mesh.h"
#include "render/device.h"
#include "render/fvf.h"
#include "render/gl_program.h"
#include "render/resources.h"
#include "render/texture.h"
