#include "render/surfx.h"

#include <cstdlib>
#include <cstring>
#include <utility>

int CSurfx::sTempRef = 0;

CSurfx::CSurfx(int nWidth, int nHeight)
    : m_nWidth(nWidth > 0 ? nWidth : 0), m_nHeight(nHeight > 0 ? nHeight : 0), mBytesPerRow(m_nWidth) {
  const size_t bytes = static_cast<size_t>(m_nWidth) * (m_nHeight + 1);
  m_pels = new uint8_t[bytes > 0 ? bytes : 1]();
  mClipRect = {0, 0, m_nWidth, m_nHeight};
  ++sTempRef;
}

CSurfx::~CSurfx() {
  delete[] m_pels;
  --sTempRef;
}

void CSurfx::Fill(uint8_t color) { std::memset(m_pels, color, static_cast<size_t>(m_nWidth) * m_nHeight); }

void CSurfx::Line(int x1, int y1, int x2, int y2, uint8_t color) {
  const RECT& clip = mClipRect;
  auto inside = [&clip](int x, int y) { return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom; };
  if (!inside(x1, y1)) {
    if (!inside(x2, y2)) return;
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
