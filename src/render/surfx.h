// The 8-bit indexed surface procedural textures are painted in: one palette index (0-255) per
// pixel, row-major, with one spare row below the image. Painters write bytes through Pixel and
// Line; the dynamic texture that owns the surface turns it into colour through a palette; an
// image fader moves the whole picture along a delta field with Fade.
#pragma once

#include "platform/win32types.h"

#include <cstddef>
#include <cstdint>

struct DeltaFieldData;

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
  // Sets every pixel of the image to one index (the spare row stays 0).
  void Fill(uint8_t color);
  // True when (x, y) lies inside the clip rectangle.
  bool InClip(int x, int y) const {
    return x >= mClipRect.left && x < mClipRect.right && y >= mClipRect.top && y < mClipRect.bottom;
  }

  // Moves the whole image along a complete delta field of the image's own size, in place:
  // every pixel becomes the bilinear sample at its source point darkened by 31/32. A field of
  // another size (or null) changes nothing.
  void Fade(const DeltaFieldData* inGrad);
  // The core of the fade: inY rows of inX pixels. inSrce is the image position of the first
  // destination pixel (sources are found relative to it), inGrad its field entries (3 bytes a
  // pixel, rows of inX entries).
  static void Fade(const uint8_t* inSrce, int inBytesPerSrceRow, uint8_t* inDest, int inBytesPerDestRow, int inX,
                   int inY, const uint8_t* inGrad);

  int m_nWidth;
  int m_nHeight;
  // m_nWidth x (m_nHeight + 1) bytes plus one: the spare row below the image is what the
  // fade's bilinear sampling of the last row reads, and the byte after it is the one its
  // below-right neighbour of the last pixel reads (always with weight 0). Both stay 0.
  uint8_t* m_pels;
  int mBytesPerRow;
  int mLineWidth = 1;
  RECT mClipRect;

  // The scratch memory of the in-place fade, shared by every surface: grown on demand, freed when
  // the last surface goes. The plain fade keeps its held-back rows there, the vector fade (where
  // the processor has it) its pair image of the picture.
  // Makes the scratch memory at least this large (it never shrinks).
  static void GrowScratch(size_t bytes);
  static int sTempRef;  // live surfaces
  static uint8_t* sTemp;
  static size_t sTempSize;
};
