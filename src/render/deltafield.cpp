/*
 * Computes a delta field in slices so its trigonometry can be spread over many calls. SetSize
 * allocates the entry buffer, derives the pixel-to-field scales and rewinds the row cursor
 * mCurrentY to 0. Each CalcSome call then fills rows in order: border rows and columns get the
 * neutral entry, and every inner pixel asks GetXY where its value comes from, turns that into
 * clamped 1/32-pixel offsets and packs them. The hold-back rows, width and height are published in
 * mFieldData only when the cursor reaches the height, so a zero size there marks a field still in
 * progress; GetField runs CalcSome to the end.
 */
#include "render/deltafield.h"

#include "base/engine_globals.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979323846f;
// The whole-pixel part of an offset spans -63 ... +64 pixels, in 1/32 pixel.
constexpr int kMinOffset = -63 * 32;
// With the bias of 2016 that DeltaEntry adds, kMinOffset (-2016) is stored as 0 and kMaxOffset
// (2079) as 4095, the two ends of a 12-bit field.
constexpr int kMaxOffset = 64 * 32 + 31;

// Truncation towards zero as a C cast does, for values an int can hold; anything else (a flow
// that ran off to infinity or NaN) moves nothing.
int TruncateOffset(float v) {
  // Written as a negated range test so that NaN, for which every comparison is false, also takes
  // the early return.
  if (!(v > -1.0e9f && v < 1.0e9f)) return 0;
  return static_cast<int>(v);
}

// Keeps the source pixel inside the image: a source at or past the far edge becomes that edge
// with no fraction, one before the near edge the near edge.
int ClampToImage(int offset, long p, long size) {
  // The shift floors the offset to whole pixels (-70 >> 5 is -3). With p = 98 and size 100, an
  // offset of 69 gives whole 100, so the result is (100 - 98 - 1) * 32 = 32: pixel 99 with no
  // fraction.
  const long whole = p + (offset >> 5);
  if (whole >= size - 1) return static_cast<int>((size - p - 1) * 32);
  if (whole < 0) return static_cast<int>(-p * 32);
  return offset;
}

void StoreEntry(uint8_t* p, uint32_t entry) {
  p[0] = static_cast<uint8_t>(entry);
  p[1] = static_cast<uint8_t>(entry >> 8);
  p[2] = static_cast<uint8_t>(entry >> 16);
}

// Styles whose flow is given as a radius and an angle.
bool IsPolarStyle(int style) { return !(style == 6 || style == 13 || style == 16 || style == 17); }

}  // namespace

void DeltaField::Assign() {
  // A style outside 0-23 is taken as style 0 for this decision only; GetXY resets m_nStyle itself
  // later.
  const int style = (m_nStyle >= 0 && m_nStyle < kDeltaStyles) ? m_nStyle : 0;
  mAspect1to1 = 1;
  mPolar = IsPolarStyle(style);
  mHasRTerm = mPolar;
  mHasThetaTerm = mPolar;
  SetSize(mWidth, mHeight, true);
}

void DeltaField::SetSize(long inWidth, long inHeight, bool inForceRegen) {
  // mCurrentY is -1 until the first SetSize, so that first call always runs, even for a 0 x 0 size
  // that matches the defaults.
  if (inWidth == mWidth && inHeight == mHeight && !inForceRegen && mCurrentY >= 0) return;
  mWidth = std::max(0L, inWidth);
  mHeight = std::max(0L, inHeight);
  mFieldData.mField.assign(static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 3 + 64, 0);
  mFieldData.mNegYExtents = 0;
  mFieldData.mWidth = mFieldData.mHeight = 0;  // not usable until complete
  mFieldData.mPlan = FadePlan();
  // This is field units per pixel, so 2/width maps the full width onto -1 ... +1. With the square
  // aspect both axes take the larger scale, the shorter side's: 200 x 100 gives 0.01 and 0.02,
  // both become 0.02, and x then runs from -2 to +2.
  mXScale = mWidth > 0 ? 2.0f / static_cast<float>(mWidth) : 0.0f;
  mYScale = mHeight > 0 ? 2.0f / static_cast<float>(mHeight) : 0.0f;
  if (mAspect1to1) mXScale = mYScale = std::max(mXScale, mYScale);
  mYScale = -mYScale;
  mCurrentY = 0;
  mNegYExtents = 0;
  // With no rows the field is complete at once: mCurrentY == mHeight == 0 stops CalcSome, and the
  // data gets its width and a hold-back of 1.
  if (mHeight == 0) {
    mFieldData.mNegYExtents = 1;
    mFieldData.mWidth = mWidth;
  }
}

void DeltaField::NeutralRow(long row) {
  uint8_t* p = mFieldData.mField.data() + static_cast<size_t>(row) * mWidth * 3;
  for (long x = 0; x < mWidth; ++x, p += 3) StoreEntry(p, kNeutralDelta);
}

void DeltaField::InnerRow(long row) {
  uint8_t* p = mFieldData.mField.data() + static_cast<size_t>(row) * mWidth * 3;
  const float y = static_cast<float>(mHeight - 2 * row) * mYScale / 2;
  mY_Cord = y;
  StoreEntry(p, kNeutralDelta);
  if (mWidth > 1) StoreEntry(p + (mWidth - 1) * 3, kNeutralDelta);
  for (long px = 1; px < mWidth - 1; ++px) {
    const float x = static_cast<float>(2 * px - mWidth) * mXScale / 2;
    const float r = std::sqrt(x * x + y * y);
    const float theta = std::atan2(y, x);
    mX_Cord = x;
    mR_Cord = r;
    mT_Cord = theta;
    float X = 0, Y = 0;
    bool bPolar = false;
    // bInit is true only for pixel (1, 1), the first inner pixel. A style's random parameters are
    // therefore drawn once per computation, and not at all when the image has no such pixel.
    GetXY(r, theta, x, y, &X, &Y, &bPolar, px == 1 && row == 1);
    if (bPolar) {
      const float radius = X;
      X = radius * std::cos(Y);
      Y = radius * std::sin(Y);
    }
    // Dividing the field displacement by the scale gives pixels, and multiplying by 32 gives 1/32
    // pixel: with mXScale 0.02, a source 0.01 to the right becomes 16, half a pixel. The vertical
    // difference is reversed because mYScale is negative.
    int sx = TruncateOffset((X - x) * 32 / mXScale);
    int sy = TruncateOffset((y - Y) * 32 / mYScale);
    sx = std::clamp(ClampToImage(sx, px, mWidth), kMinOffset, kMaxOffset);
    sy = std::clamp(ClampToImage(sy, row, mHeight), kMinOffset, kMaxOffset);
    if (sy < mNegYExtents) mNegYExtents = sy;
    StoreEntry(p + px * 3, DeltaEntry(sx, sy));
  }
}

long DeltaField::CalcSome() {
  if (!IsCalculating()) return 0;
  // Row 0 and the last row are neutral. On the first call this line writes row 0 and the next line
  // writes row 1, so one call can do two rows. With height 2, the second row waits for the next
  // call.
  if (mCurrentY == 0 || mCurrentY == mHeight - 1) NeutralRow(mCurrentY++);
  if (mCurrentY > 0 && mCurrentY < mHeight - 1) InnerRow(mCurrentY++);
  if (SurfxVectorPathsAvailable())
    ExtendFadePlan(mFieldData.mPlan, mFieldData.mField.data(), mWidth, mHeight, mCurrentY);
  if (mCurrentY == mHeight) {
    // mNegYExtents is never positive, and the shift floors it to whole rows: -70 (about -2.2 rows)
    // gives 1 - (-3) = 4, and no upward reach at all gives 1.
    mFieldData.mNegYExtents = 1 - (mNegYExtents >> 5);
    mFieldData.mWidth = mWidth;
    mFieldData.mHeight = mHeight;
  }
  return mHeight - mCurrentY;
}

const DeltaFieldData* DeltaField::GetField() {
  if (mCurrentY < 0) return nullptr;
  while (IsCalculating()) CalcSome();
  return &mFieldData;
}

void DeltaField::GetXY(float r, float theta, float x, float y, float* X, float* Y, bool* bPolar, bool bInit) {
  // Resets an out-of-range style for good, so the default case below only ever sees 23.
  if (m_nStyle < 0 || m_nStyle >= kDeltaStyles) m_nStyle = 0;
  float& A0 = mA0;
  float& A1 = mA1;
  float& A2 = mA2;
  *bPolar = true;
  switch (m_nStyle) {
    case 0:
      *X = (1 + 0.16f * std::atan(0.55f - r)) * r;
      *Y = theta - 0.01f;
      break;
    case 1:
      *X = 0.87f * r;
      *Y = theta - 0.075f;
      break;
    case 2:
      if (bInit) A0 = kPi * static_cast<float>(static_cast<int>(rnd(5) * 8));
      *X = (0.92f + (1 + std::sin(A0 * theta)) * 0.5f * 0.06f) * r;
      *Y = theta;
      break;
    case 3:
      if (bInit) {
        A0 = rnd(16) + 2;
        A1 = rnd(0.05f) + 0.01f;
        A2 = rnd(0.006f) + 0.002f;
      }
      *X = pos(r - A2);
      *Y = theta + A1 * std::sin(A0 * r);
      break;
    case 4:
      *X = 0.87f * r;
      *Y = theta - 0.009f;
      break;
    case 5:
      *X = 0.8f * r;
      *Y = theta - 0.008f;
      break;
    case 6:
      if (bInit) {
        A0 = rnd(16) + 2;
        A1 = rnd(0.05f) + 0.01f;
      }
      *bPolar = false;
      *X = x + A1 * std::sin(A0 * y);
      *Y = y + A1 * std::sin(A0 * x);
      break;
    case 7:
      *X = 1.01f * r;
      *Y = theta + 0.021f;
      break;
    case 8:
      *X = r - 0.01f;
      *Y = theta;
      break;
    // Besides the parameters drawn with bInit, rnd(A0) is drawn again for every pixel, so the
    // radius gets fresh noise at each pixel.
    case 9:
      if (bInit) {
        A0 = rnd(0.0045f);
        A1 = rnd(0.06f) + 0.1f;
        A2 = rnd(0.005f) + 0.003f;
      }
      *X = (0.99f - A1 * std::pow(std::fabs(x), 1.3f)) * r - rnd(A0);
      *Y = theta - A2;
      break;
    case 10:
      if (bInit) {
        A0 = rnd(0.0045f);
        A1 = rnd(0.06f) + 0.1f;
        A2 = rnd(0.006f) + 0.003f;
      }
      *X = (0.99f - A1 * std::pow(std::fabs(y), 1.3f)) * r - rnd(A0);
      *Y = theta + A2;
      break;
    case 11:
      *X = r - 0.18f * x * y;
      *Y = theta - 0.005f;
      break;
    case 12:
      *X = 0.96f * r;
      *Y = theta - 0.021f;
      break;
    case 13: {
      *bPolar = false;
      *X = x + rnd(0.01f) - 0.005f;
      const float jitter = rnd(0.01f);
      *Y = y - jitter - 0.005f - 0.04f * (y - 1.3f);
      break;
    }
    case 14:
      if (bInit) A0 = rnd(0.06f) + 0.95f;
      *X = A0 * r;
      *Y = theta - 0.035f * pos(1 - r);
      break;
    case 15:
      *X = 0.94f * r;
      *Y = theta - 0.007f;
      break;
    case 16: {
      *bPolar = false;
      *X = 0.9f * x + rnd(0.008f) - 0.004f;
      const float jitter = rnd(0.008f);
      *Y = 0.9f * y + jitter - 0.004f;
      break;
    }
    case 17: {
      *bPolar = false;
      *X = x + 0.1f * (rnd(2) - 1);
      const float jitter = rnd(2);
      *Y = y + 0.1f * (jitter - 1);
      break;
    }
    case 18:
      *X = 0.99f * r;
      *Y = theta + 0.009f;
      break;
    case 19:
      *X = (rnd(0.05f) + 0.92f) * r;
      *Y = theta + 0.003f;
      break;
    case 20:
      *X = r + 0.04f * std::sin(2 * kPi * r);
      *Y = theta + 0.015f;
      break;
    case 21:
      *X = (0.87f + (1 + std::sin(15 * r)) * 0.05f) * r;
      *Y = theta;
      break;
    case 22:
      if (bInit) {
        A0 = rnd(0.1f);
        A1 = rnd(7) + 3;
        A2 = rnd(0.3f) + 0.9f;
      }
      *X = (1 + (r - A2) * 0.13f) * r;
      *Y = theta + A0 * std::sin(A1 * r);
      break;
    default:  // 23
      if (bInit) A0 = kPi * static_cast<float>(static_cast<int>(rnd(2.1f) + 1));
      *X = (0.89f + (1 + std::cos(A0 * theta)) * 0.5f * 0.1f) * r;
      *Y = theta + 0.005f;
      break;
  }
}
