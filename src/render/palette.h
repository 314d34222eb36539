// The palettes procedural textures are coloured with: ten formulas that give a hue, saturation
// and value for every intensity 0 ... 1 (some of them drifting with the engine clock), the
// conversion to 0x00RRGGBB entries, and the default palette of a dynamic texture without a
// palette node, which moves on to the next formula every 10 to 15 seconds and blends into it
// over 2 seconds.
#pragma once

#include "base/engine_globals.h"

#include <cstdint>

constexpr int kPaletteEntries = 256;
constexpr int kPaletteFormulas = 10;
// The step intensity takes from one entry to the next (1/255, accumulated in single precision).
constexpr float kPaletteIntensityStep = 0.003921569f;

// The default palette's current formula (-1 before its first use), the formula it blends away
// from (-1 while no blend runs) and how far the blend has come (0 ... 1).
extern int g_nPalette;
extern int g_nBlendPalette;
extern float g_nBlendPaletteAmount;

// Formula nPalette at intensity i (0 ... 1) and engine time t: fills H, S and V and returns V.
// It first makes nPalette the default palette's current formula (g_nPalette); a number outside
// 0 ... 9 makes that 0 and is computed as formula 0.
float GetHSV(int nPalette, float i, float t, float& H, float& S, float& V);
// Hue (its fraction is used), saturation (clamped to 0 ... 1) and value (at least 0, above 1
// counts as 1) to 0x00RRGGBB.
void HSV2RGB(float H, float S, float V, uint32_t& outRGB);
// Channels clamped to 0 ... 255, packed R << 16 | G << 8 | B.
void SetRGB(int R, int G, int B, uint32_t& rgb);
// Fills 256 entries with the default, slowly changing palette at the engine clock's time.
void MakePalette(uint32_t* outPalette);
// The default palette back to its state at start (part of Render_Reset).
void ResetDefaultPalette();
