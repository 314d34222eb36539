// Delta fields: the flow an image fader moves a picture along. For every pixel the field holds
// where its new value comes from (a source point with 1/32-pixel fractions), computed from one
// of 24 flow styles a row at a time so that no frame pays for all of its trigonometry.
//
// Field coordinates: x runs from -1 at the left edge to +1 at the right, y from -1 at the top to
// +1 at the bottom; with the square aspect (set by Assign) the shorter side spans -1 ... +1 and
// the longer one reaches further. r and theta are the polar form of (x, y).
//
// An entry is 3 bytes, read little-endian as the low 24 bits of a word: bits 12-23 the
// horizontal offset, bits 0-11 the vertical one, each (offset in pixels x 32) + 2016, so a
// whole-pixel part of -63 ... +64 and a fraction in 1/32 pixel. 0x7E07E0 is the neutral entry.
// Every source point lies inside the image, which is what lets the fade run without checks.
#pragma once

#include "render/surfx_vector.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kNeutralDelta = 0x7E07E0;
constexpr int kDeltaStyles = 24;

struct DeltaFieldData {
  // How many rows the in-place fade must hold back: one more than the largest upward reach of
  // any entry, in whole rows (set when the field is complete).
  long mNegYExtents = 0;
  // One 3-byte entry per pixel, row by row, plus 64 spare bytes.
  std::vector<uint8_t> mField;
  // The image size the entries were computed for.
  long mWidth = 0;
  long mHeight = 0;
  // The entries in the form the vector fade reads, made a row at a time with them (left empty
  // where the processor has no vector fade).
  FadePlan mPlan;
};

class DeltaField {
 public:
  DeltaField() = default;

  // The flow style 0-23; a style outside that range is computed as style 0 (and reset to 0
  // when its first pixel is computed).
  int m_nStyle = 0;

  // Takes the flow's kind from its style (square aspect for every style) and restarts the
  // computation at the current size.
  void Assign();
  // A new size (or inForceRegen) starts the computation again from row 0; the same size does
  // nothing.
  void SetSize(long inWidth, long inHeight, bool inForceRegen);
  // Computes the next row (the first call rows 0 and 1) and returns the rows left.
  long CalcSome();
  // Completes the field and returns it; null before SetSize.
  const DeltaFieldData* GetField();
  bool IsCalculated() const { return mCurrentY == mHeight; }
  bool IsCalculating() const { return mCurrentY >= 0 && mCurrentY != mHeight; }

  // The flow function of m_nStyle: the source point (X, Y) for a destination at (x, y) with
  // polar form (r, theta). Polar styles answer a radius and an angle and set bPolar. bInit
  // draws the style's random parameters.
  void GetXY(float r, float theta, float x, float y, float* X, float* Y, bool* bPolar, bool bInit);

  long mCurrentY = -1;
  long mNegYExtents = 0;  // most negative vertical offset seen, 1/32 pixel
  float mX_Cord = 0, mY_Cord = 0, mR_Cord = 0, mT_Cord = 0;
  float mXScale = 0, mYScale = 0;
  bool mPolar = false, mHasRTerm = false, mHasThetaTerm = false;
  long mWidth = 0, mHeight = 0;
  long mAspect1to1 = 0;
  DeltaFieldData mFieldData;

 private:
  void NeutralRow(long row);
  void InnerRow(long row);
  // The random parameters of the styles that have them, drawn with bInit. Each field keeps its
  // own, so two fields computed side by side do not change each other's flow.
  float mA0 = 0, mA1 = 0, mA2 = 0;
};

// The entry for offsets given in 1/32 pixel (already inside the field's range).
inline uint32_t DeltaEntry(int sx, int sy) {
  return (static_cast<uint32_t>(sx + 2016) << 12) | static_cast<uint32_t>(sy + 2016);
}
