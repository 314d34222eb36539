/*
 * Builds the 256-entry colour tables for procedural textures. GetHSV evaluates one of ten
 * hue/saturation/value formulas at an intensity and time, HSV2RGB turns the result into RGB, and
 * SetRGB packs it as 0x00RRGGBB. MakePalette drives the default palette: it moves to the next
 * formula when the engine clock passes a stored change time, and it blends from the old formula to
 * the new one. All of this state is shared through globals and file statics. GetHSV overwrites
 * g_nPalette on every call, so any caller that evaluates a second formula must restore it
 * afterwards. ResetDefaultPalette puts all of that state back.
 */
#include "render/palette.h"

#include "base/debug.h"

#include <algorithm>
#include <cmath>

int g_nPalette = -1;
int g_nBlendPalette = 0;
float g_nBlendPaletteAmount = 0.0f;

namespace {

XTIME nextPaletteChangeTime = 0;
XTIME startBlendTime = 0;

float Square(float v) { return v * v; }

}  // namespace

float GetHSV(int nPalette, float i, float t, float& H, float& S, float& V) {
  // Formula numbers wrap here. MakePalette only ever adds 1, so after formula 9 the value 10 is
  // mapped back to 0.
  if (nPalette < 0 || nPalette >= kPaletteFormulas) nPalette = 0;
  g_nPalette = nPalette;
  switch (nPalette) {
    case 0:
      H = 0.166f * std::pow(i, 1.9f);
      S = 1;
      V = std::pow(i, 0.9f);
      break;
    case 1:
      H = 0.45f;
      S = std::pow(1 - i, 0.3f);
      V = std::pow(i, 0.7f);
      break;
    case 2:
      H = 0.666f + 0.166f * std::pow(i, 1.4f);
      S = 0.5f + 0.5f * Square(1.8f * i - 1);
      V = std::pow(i, 0.4f);
      break;
    case 3:
      H = wrap(0.03f * t);
      S = 1 - 0.6f * std::pow(i, 2.5f);
      V = i;
      break;
    case 4:
      H = wrap(0.3f - 0.003f * t);
      S = std::pow(i, 2.9f);
      V = std::pow(i, 0.9f);
      break;
    case 5:
      H = wrap(0.02f * t);
      S = 1;
      V = 1 - std::pow(i, 1.4f);
      break;
    case 6:
      H = std::pow(i, 1.6f);
      S = 1;
      V = i;
      break;
    case 7:
      H = wrap(std::pow(0.7f - 0.4f * i, 0.6f));
      S = 0.9f;
      V = std::pow(i, 0.9f);
      break;
    case 8:
      H = wrap(0.002f * t);
      S = std::pow(1 - i, 1.5f);
      V = std::pow(i, 0.4f);
      break;
    default:  // 9
      H = wrap(0.2f * (i * i + Square(std::cos(4 * i))) + 0.05f * t);
      S = 0.85f + 0.5f * i;
      V = std::pow(i, 0.55f);
      break;
  }
  return V;
}

void SetRGB(int R, int G, int B, uint32_t& rgb) {
  R = std::clamp(R, 0, 255);
  G = std::clamp(G, 0, 255);
  B = std::clamp(B, 0, 255);
  rgb = (static_cast<uint32_t>(R) << 16) | (static_cast<uint32_t>(G) << 8) | static_cast<uint32_t>(B);
}

void HSV2RGB(float H, float S, float V, uint32_t& outRGB) {
  // NaN in any input reads as 0, so every conversion below stays defined.
  if (!std::isfinite(H)) H = 0;
  // Only NaN compares unequal to itself.
  if (!(S == S)) S = 0;
  if (!(V == V)) V = 0;
  // Keeps only the fraction of the hue, so for example -0.25 becomes 0.75.
  H -= std::floor(H);
  S = std::clamp(S, 0.0f, 1.0f);
  V = std::max(V, 0.0f);
  const float b = 255 * std::min(V, 1.0f);
  const float h = 6 * H;
  // q is the sixth of the colour wheel that the hue falls in. f is the ramp inside that sixth,
  // which falls in even sectors and rises in odd ones. Example: H 0.25 gives h 1.5, q 1 and f 0.5.
  // With S 1 and V 1 this yields R 127, G 255 and B 0.
  int q = static_cast<int>(h);
  const float f = (q & 1) ? h - static_cast<float>(q) : 1 - (h - static_cast<float>(q));
  // A hue a hair below 1 can round to 6 x H = 6: the same colour as 0.
  if (q >= 6) q = 0;
  const float m = (1 - S * f) * b;
  const float c = (1 - S) * b;
  float R, G, B;
  switch (q) {
    case 0: R = b, G = m, B = c; break;
    case 1: R = m, G = b, B = c; break;
    case 2: R = c, G = b, B = m; break;
    case 3: R = c, G = m, B = b; break;
    case 4: R = m, G = c, B = b; break;
    default: R = b, G = c, B = m; break;
  }
  SetRGB(static_cast<int>(R), static_cast<int>(G), static_cast<int>(B), outRGB);
}

void MakePalette(uint32_t* outPalette) {
  const XTIME now = CorvaneGetNow();
  if (now > nextPaletteChangeTime) {
    // At the start, nextPaletteChangeTime is 0, so the first call switches formulas. g_nPalette
    // goes from -1 to 0, and the blend source becomes -1, so no blend runs.
    nextPaletteChangeTime = now + 10 + rnd(5);
    g_nBlendPalette = g_nPalette;
    g_nPalette += 1;
    g_nBlendPaletteAmount = 0;
    startBlendTime = now;
  }
  const bool blending = g_nBlendPalette != -1;
  if (blending) DebugTrace("Palette blend: %f\n", static_cast<double>(g_nBlendPaletteAmount));

  const float t = static_cast<float>(now);
  const float amount = g_nBlendPaletteAmount;
  float i = 0;
  for (int k = 0; k < kPaletteEntries; ++k, i += kPaletteIntensityStep) {
    float H, S, V;
    GetHSV(g_nPalette, i, t, H, S, V);
    if (blending) {
      const int current = g_nPalette;
      float oldH, oldS, oldV;
      GetHSV(g_nBlendPalette, i, t, oldH, oldS, oldV);
      // Puts back the current formula, because GetHSV just overwrote g_nPalette with the blend
      // source.
      g_nPalette = current;
      H = amount * H + (1 - amount) * oldH;
      S = amount * S + (1 - amount) * oldS;
      V = amount * V + (1 - amount) * oldV;
    }
    HSV2RGB(H, S, V, outPalette[k]);
  }

  if (blending) {
    // The amount is updated only after the table is filled. So the first frame of a blend shows
    // the old formula alone. The blend ends once the amount reaches 1, two clock units after the
    // change.
    g_nBlendPaletteAmount = static_cast<float>((now - startBlendTime) / 2);
    if (g_nBlendPaletteAmount >= 1) g_nBlendPalette = -1;
  }
}

void ResetDefaultPalette() {
  g_nPalette = -1;
  g_nBlendPalette = 0;
  g_nBlendPaletteAmount = 0;
  nextPaletteChangeTime = 0;
  startBlendTime = 0;
}
