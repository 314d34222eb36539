// The 8-bit indexed surface procedural textures are painted in: one palette index (0-255) per
// pixel, row-major, with one spare row below the image. Painters write bytes through Pixel and
// Line; the dynamic texture that owns the surface turns it into colour through a palette.
#pragma once

#include "platform/win32types.h"

#include <cstdint>

class CSurfx {
 public:
  CSurfx(int nWidth, int nHeight);
  ~CSurfx();
  CSurfx(const CSurfx&) = delete;
  CSurfx& operator=(const CSurfx&) = delete;

  // The address of pixel (x, y); not clipped: the caller keeps inside the image.
  uint8_t* Pixel(int x, int y) { return m_pels + x + y * mBytesPerRow; }
  // A one-pixel line of one index between two points, clipped to the clip rectangle. A line
  // whose two ends both lie outside draws nothing, even where it would cross the image.
  void Line(int x1, int y1, int x2, int y2, uint8_t color);
  // Sets every pixel of the image to one index.
  void Fill(uint8_t color);

  int m_nWidth;
  int m_nHeight;
  uint8_t* m_pels;  // m_nWidth x (m_nHeight + 1) bytes
  int mBytesPerRow;
  int mLineWidth = 1;
  RECT mClipRect;

  static int sTempRef;  // live surfaces
};
