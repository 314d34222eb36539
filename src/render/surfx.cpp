#include "render/surfx.h"

#include "render/deltafield.h"
#include "render/surfx_vector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

int CSurfx::sTempRef = 0;
uint8_t* CSurfx::sTemp = nullptr;
size_t CSurfx::sTempSize = 0;

CSurfx::CSurfx(int nWidth, int nHeight)
    : m_nWidth(nWidth > 0 ? nWidth : 0), m_nHeight(nHeight > 0 ? nHeight : 0), mBytesPerRow(m_nWidth) {
  const size_t bytes = static_cast<size_t>(m_nWidth) * (static_cast<size_t>(m_nHeight) + 1) + 1;
  m_pels = new uint8_t[bytes]();
  mClipRect = {0, 0, m_nWidth, m_nHeight};
  ++sTempRef;
}

CSurfx::~CSurfx() {
  delete[] m_pels;
  if (--sTempRef == 0) {
    delete[] sTemp;
    sTemp = nullptr;
    sTempSize = 0;
  }
}

void CSurfx::Fill(uint8_t color) { std::memset(m_pels, color, static_cast<size_t>(m_nWidth) * m_nHeight); }

void CSurfx::Line(int x1, int y1, int x2, int y2, uint8_t color) {
  const RECT& clip = mClipRect;
  if (!InClip(x1, y1)) {
    if (!InClip(x2, y2)) return;
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Steps along each axis, cut where the line leaves the clip rectangle.
  const int dx = std::abs(x2 - x1);
  const int dy = std::abs(y2 - y1);
  const int xDir = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0);
  const int yDir = y2 > y1 ? mBytesPerRow : (y2 < y1 ? -mBytesPerRow : 0);
  int xSteps = dx;
  if (x2 < clip.left) xSteps = x1 - clip.left;
  else if (x2 >= clip.right) xSteps = (clip.right - 1) - x1;
  int ySteps = dy;
  if (y2 < clip.top) ySteps = y1 - clip.top;
  else if (y2 >= clip.bottom) ySteps = (clip.bottom - 1) - y1;

  // An index rather than a pointer: the last step may leave the image, where no pointer may point.
  long p = x1 + static_cast<long>(y1) * mBytesPerRow;
  int error = 0;
  if (dx < dy) {
    while (xSteps >= 0 && ySteps >= 0) {
      m_pels[p] = color;
      p += yDir;
      --ySteps;
      error += dx;
      if (error >= dy) {
        error -= dy;
        p += xDir;
        --xSteps;
      }
    }
  } else {
    while (xSteps >= 0 && ySteps >= 0) {
      m_pels[p] = color;
      p += xDir;
      --xSteps;
      error += dy;
      if (error >= dx) {
        error -= dx;
        p += yDir;
        --ySteps;
      }
    }
  }
}

void CSurfx::Fade(const uint8_t* inSrce, int inBytesPerSrceRow, uint8_t* inDest, int inBytesPerDestRow, int inX,
                  int inY, const uint8_t* inGrad) {
  const long row = inBytesPerSrceRow;
  // The source's distance from its pixel for each whole-pixel part of the vertical offset.
  long rowOffset[128];
  for (int i = 0; i < 128; ++i) rowOffset[i] = (i - 63) * row - 63;
  for (int y = 0; y < inY; ++y) {
    const uint8_t* src = inSrce + static_cast<long>(y) * row;
    uint8_t* dest = inDest + static_cast<long>(y) * inBytesPerDestRow;
    for (int x = 0; x < inX; ++x, inGrad += 3) {
      // Four bytes read, three used: a field ends in 64 spare bytes.
      uint32_t entry;
      std::memcpy(&entry, inGrad, 4);
      const uint32_t sx = (entry >> 12) & 0xFFF;
      const uint32_t sy = entry & 0xFFF;
      const uint8_t* p = src + x + static_cast<long>(sx >> 5) + rowOffset[sy >> 5];
      const uint32_t fx = sx & 31;
      const uint32_t fy = sy & 31;
      const uint32_t left = p[0] * (32 - fy) + p[row] * fy;
      const uint32_t right = p[1] * (32 - fy) + p[row + 1] * fy;
      // The bilinear sample, darkened by 31/32 (truncating).
      dest[x] = static_cast<uint8_t>(((fx * right + (32 - fx) * left) * 31) >> 15);
    }
  }
}

void CSurfx::GrowScratch(size_t bytes) {
  if (sTempSize >= bytes) return;
  delete[] sTemp;
  sTemp = new uint8_t[bytes];
  sTempSize = bytes;
}

void CSurfx::Fade(const DeltaFieldData* inGrad) {
  const int w = m_nWidth;
  const int h = m_nHeight;
  if (!inGrad || w == 0 || h == 0 || inGrad->mWidth != w || inGrad->mHeight != h ||
      inGrad->mField.size() < static_cast<size_t>(w) * h * 3)
    return;
  // A pixel's source may lie up to k - 1 rows above it, so a faded row goes back into the
  // image only once every row that may still read its old value is done: the newest k faded
  // rows wait in a ring of scratch rows.
  if (SurfxVectorPathsAvailable() && FadePlanComplete(inGrad->mPlan, w, h)) {
    GrowScratch(VectorFadeScratchBytes(w, h));
    VectorFade(m_pels, w, h, inGrad->mField.data(), inGrad->mPlan, sTemp);
    return;
  }
  long k = std::max(1L, inGrad->mNegYExtents);
  GrowScratch(static_cast<size_t>(mBytesPerRow) * static_cast<size_t>(k));
  k = std::min(k, static_cast<long>(h));
  const uint8_t* field = inGrad->mField.data();
  const size_t fieldRow = static_cast<size_t>(w) * 3;

  Fade(m_pels, mBytesPerRow, sTemp, mBytesPerRow, w, static_cast<int>(k), field);
  for (long r = k; r < h; ++r) {
    uint8_t* slot = sTemp + ((r - k) % k) * mBytesPerRow;
    std::memcpy(m_pels + (r - k) * mBytesPerRow, slot, static_cast<size_t>(w));
    Fade(m_pels + r * mBytesPerRow, mBytesPerRow, slot, mBytesPerRow, w, 1, field + r * fieldRow);
  }
  // The last k rows, oldest first; every pixel of each row.
  for (long r = h - k; r < h; ++r)
    std::memcpy(m_pels + r * mBytesPerRow, sTemp + (r % k) * mBytesPerRow, static_cast<size_t>(w));
}
