/*
 * Builds the vertex-shader constant blocks for the falloff and reflection effects and loads them
 * through the graphics facade. The Compute functions only fill register arrays, from world, view
 * and projection or from two colours. The Set functions read the current world and the global view
 * and projection, compute the block, then upload it. Both frame blocks share the light-direction
 * helper, and the colour block scales its alphas by g_nEffectAlpha.
 */
#include "render/falloff.h"

#include "render/corvane.h"

#include <cmath>
#include <cstring>

float g_nEffectAlpha = 1.0f;

namespace {

// Copies the 16 floats unchanged, so register n + r holds row r of the matrix.
void Rows(const D3DXMATRIX& m, float out[][4]) { std::memcpy(out, m.m, sizeof(m.m)); }

// Register row r receives column r of the matrix.
void Transposed(const D3DXMATRIX& m, float out[][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = m.m[c][r];
}

// The light (1, 1, -1) normalised, carried into view space by transpose(W x V) and normalised
// again, as the console's vertex programs expected it.
void LightDirection(const D3DXMATRIX& worldView, float out[4]) {
  // Once normalised, (1, 1, -1) becomes about (0.577, 0.577, -0.577); w stays 0 so that only the
  // direction is transformed.
  D3DXVECTOR4 d(1, 1, -1, 0);
  D3DXVec4Normalize(&d, &d);
  D3DXMATRIX wvT;
  D3DXMatrixTranspose(&wvT, &worldView);
  D3DXVECTOR3 xyz(d.x, d.y, d.z);
  D3DXVec3TransformNormal(&xyz, &xyz, &wvT);
  d = D3DXVECTOR4(xyz.x, xyz.y, xyz.z, 0);
  // The direction is normalised again because the world-view matrix may scale it.
  D3DXVec4Normalize(&d, &d);
  out[0] = d.x;
  out[1] = d.y;
  out[2] = d.z;
  out[3] = d.w;
}

}  // namespace

DWORD GetEffectShader(int nEffect, DWORD fvf) { return nEffect != 0 ? fvf | kFalloffShaderBit : fvf; }

DWORD GetFixedFunctionShader(DWORD fvf) { return fvf; }

DWORD CompressNormal(const float* normal) {
  const float x = normal[0], y = normal[1], z = normal[2];
  const float len = std::sqrt(x * x + y * y + z * z);
  // Dividing by a zero or infinite length has no packing; 0 is what an all-zero normal gives.
  if (!(len > 0.0f) || !std::isfinite(len)) return 0;
  // Shifts on unsigned values: the two's-complement bits of negative components go where the
  // shader's sign extension expects them.
  const uint32_t ix = static_cast<uint32_t>(static_cast<int32_t>(x / len * 1023.0f));
  const uint32_t iy = static_cast<uint32_t>(static_cast<int32_t>(y / len * 1023.0f));
  const uint32_t iz = static_cast<uint32_t>(static_cast<int32_t>(z / len * 511.0f));
  // Example: (-2, 0, 0) normalises to x = -1, giving -1023, whose low 11 bits 0x401 the shader
  // reads back as -1023. The z shift needs no mask, since bits pushed past bit 31 fall off.
  return (ix & 0x7FFu) | ((iy << 11) & 0x3FF800u) | (iz << 22);
}

void ComputeFalloffFrameConstants(const D3DXMATRIX& world, const D3DXMATRIX& view, const D3DXMATRIX& projection,
                                  float out[kFalloffFrameRegisters][4]) {
  D3DXMATRIX wv, wvp, inverse;
  D3DXMatrixMultiply(&wv, &world, &view);
  D3DXMatrixMultiply(&wvp, &wv, &projection);
  Transposed(wvp, &out[0]);
  // out[4] is a single register, while &out[n] hands the helpers four rows starting at register n.
  LightDirection(wv, out[4]);
  // A singular world-view inverts to the identity.
  D3DXMatrixInverse(&inverse, nullptr, &wv);
  Rows(inverse, &out[5]);
  const float constants[4] = {0.0f, 0.5f, 1.0f, -1.0f};
  std::memcpy(out[9], constants, sizeof(constants));
  Transposed(wv, &out[10]);
}

void ComputeReflectFrameConstants(const D3DXMATRIX& world, const D3DXMATRIX& view, const D3DXMATRIX& projection,
                                  float out[kReflectRegisters][4]) {
  D3DXMATRIX wv;
  D3DXMatrixMultiply(&wv, &world, &view);
  Transposed(wv, &out[0]);
  Transposed(projection, &out[4]);
  const float envMap[4] = {0.0f, 0.0f, 1.0f, 0.5f};
  std::memcpy(out[8], envMap, sizeof(envMap));
  LightDirection(wv, out[9]);
}

void ComputeFalloffColorConstants(const D3DXCOLOR& side, const D3DXCOLOR& front, float out[2][4]) {
  out[0][0] = side.r;
  out[0][1] = side.g;
  out[0][2] = side.b;
  out[0][3] = side.a * g_nEffectAlpha;
  // Register 16 holds front minus side, so side + t x delta runs from the side colour at t = 0 to
  // the front colour at t = 1. Example: side alpha 0.8, front alpha 1.0 and effect alpha 0.5 give
  // 0.4 and 0.1.
  out[1][0] = front.r - side.r;
  out[1][1] = front.g - side.g;
  out[1][2] = front.b - side.b;
  out[1][3] = (front.a - side.a) * g_nEffectAlpha;
}

void SetFalloffShaderFrameValues() {
  float registers[kFalloffFrameRegisters][4];
  ComputeFalloffFrameConstants(*CorvaneGetWorld(), g_matView, g_matProjection, registers);
  CorvaneSetVertexShaderConstant(0, registers, kFalloffFrameRegisters);
  CorvaneSetTexture(0, nullptr);
  CorvaneSetRenderState(D3DRS_LIGHTING, 0);
}

void SetReflectShaderFrameValues() {
  float registers[kReflectRegisters][4];
  ComputeReflectFrameConstants(*CorvaneGetWorld(), g_matView, g_matProjection, registers);
  CorvaneSetVertexShaderConstant(kReflectFirstRegister, registers, kReflectRegisters);
  CorvaneSetRenderState(D3DRS_LIGHTING, 0);
}

void SetFalloffShaderValues(const D3DXCOLOR& sideColor, const D3DXCOLOR& frontColor) {
  float registers[2][4];
  ComputeFalloffColorConstants(sideColor, frontColor, registers);
  CorvaneSetVertexShaderConstant(15, registers, 2);
}
