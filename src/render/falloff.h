// The falloff and reflection vertex effects as the engine drives them: choosing the effect
// shader, packing normals into one 32-bit word, and loading the vertex-shader constant
// registers the device's GLSL program reads (the device keeps 5-8, 15, 16 and 48; the other
// registers are written as the console's vertex programs expected them and ignored).
//
// Registers: 0-3 transpose(W x V x P), 4 light direction in view space, 5-8 inverse(W x V) by
// rows, 9 (0, 0.5, 1, -1), 10-13 transpose(W x V), 15 side colour, 16 front minus side,
// 40-43 transpose(W x V), 44-47 transpose(P), 48 (0, 0, 1, 0.5) (turns environment mapping
// on), 49 light direction.
#pragma once

#include "base/d3dx_math.h"
#include "platform/win32types.h"

// The accumulated fade of the nodes enclosing the one being drawn. Transforms, inline scenes
// and levels multiply it for their subtree and restore it, so it is 1.0 between frames.
extern float g_nEffectAlpha;

constexpr int kFalloffFrameRegisters = 14;  // registers 0-13
constexpr int kReflectFirstRegister = 40;
constexpr int kReflectRegisters = 10;  // registers 40-49

// fvf with the effect bit set when nEffect is not 0 (every effect number selects the same
// falloff effect), else fvf.
DWORD GetEffectShader(int nEffect, DWORD fvf);
DWORD GetFixedFunctionShader(DWORD fvf);

// x and y as signed 11-bit fractions of 1023 in bits 0-10 and 11-21, z as a signed 10-bit
// fraction of 511 in bits 22-31, each truncated toward zero after normalising. A zero-length
// (or non-finite) normal packs to 0.
DWORD CompressNormal(const float* normal);

// The values of registers 0-13 for world W, view V and projection P (4 floats per register).
void ComputeFalloffFrameConstants(const D3DXMATRIX& world, const D3DXMATRIX& view, const D3DXMATRIX& projection,
                                  float out[kFalloffFrameRegisters][4]);
// The values of registers 40-49.
void ComputeReflectFrameConstants(const D3DXMATRIX& world, const D3DXMATRIX& view, const D3DXMATRIX& projection,
                                  float out[kReflectRegisters][4]);
// Registers 15 and 16 for the two colours, alphas scaled by g_nEffectAlpha.
void ComputeFalloffColorConstants(const D3DXCOLOR& sideColor, const D3DXCOLOR& frontColor, float out[2][4]);

// Loads registers 0-13 from the current world (CorvaneGetWorld), g_matView and
// g_matProjection, then unbinds the stage-0 texture and turns lighting off. Called by every
// world update, so materials set their texture after the world transform.
void SetFalloffShaderFrameValues();
// Loads registers 40-49 and turns lighting off (the stage-0 texture stays). Environment
// mapping stays on until the next vertex-shader selection.
void SetReflectShaderFrameValues();
// Loads registers 15 and 16.
void SetFalloffShaderValues(const D3DXCOLOR& sideColor, const D3DXCOLOR& frontColor);
