// Vector forms of a procedural texture's two jobs on every update: the fade along a delta field
// and the conversion of the 8-bit picture into texels through a palette. They give exactly the
// bytes of the plain loops in CSurfx::Fade and PaletteToTexels, which stay the way on processors
// without the vector instructions these need (AVX-512 with byte permutes); the choice is made
// once, when the processor is asked.
//
// The fade reads every source through a "pair image": each pixel followed by the pixel below it,
// so one 4-byte read at a source point brings the four bytes the bilinear sample mixes. What a
// group of 16 neighbouring pixels reads mostly lies within a few 64-byte stretches of the pair
// image, which byte permutes pick apart without a gather; a delta field is turned into that form
// (its fade plan) a row at a time while it is computed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixels a fade group covers.
constexpr int kFadeGroupPixels = 16;

struct FadeGroup {
  // Where up to four 64-byte windows of the pair image start that hold every read of the group
  // (window[2] < 0: the first two hold them all). window[0] < 0: the reads lie too far apart;
  // window[1] is then where the group's 16 read offsets start in FadePlan::gathered.
  int32_t window[4];
  // Per pixel: its window (bits 6-7) and where its 4-byte read starts in it (bits 0-5).
  uint8_t lane[kFadeGroupPixels];
  // Per pixel the bilinear weights: of the upper and the lower row, 32 - fy and fy; of the left
  // and the right column, 32 - fx and fx, each times 62, so that the mix of the four bytes
  // lands as the faded value (times 31, over 2^15) in bits 16-23.
  uint8_t vertical[kFadeGroupPixels][2];
  uint16_t horizontal[kFadeGroupPixels][2];
};

struct FadePlan {
  std::vector<FadeGroup> groups;   // pixels 16 g ... 16 g + 15 of the image, row after row
  std::vector<int32_t> gathered;   // pair-image offsets of the groups read one by one
  // False when the plan cannot serve the field: a source outside the image or an image larger
  // than 2048 x 2048 pixels. The plain fade then does the work.
  bool usable = true;
};

// True when this processor runs the vector paths (and a test has not switched them off).
bool SurfxVectorPathsAvailable();
// Tests and benchmarks: false makes every fade and conversion take the plain way, true gives the
// vector paths back where the processor has them.
void SetSurfxVectorPathsForTest(bool enabled);

// Adds to the plan the groups whose pixels all lie within the first `rows` rows of a field of
// width x height entries (3 bytes each, row after row). Call it as rows are finished; a plan
// starts empty and usable.
void ExtendFadePlan(FadePlan& plan, const uint8_t* field, long width, long height, long rows);
// True when the plan covers every pixel of a width x height field and can be used.
bool FadePlanComplete(const FadePlan& plan, long width, long height);

// Scratch bytes VectorFade needs for a width x height image.
size_t VectorFadeScratchBytes(long width, long height);
// The fade of a width x height image (with its spare row below) in place, along a field whose
// plan is complete; scratch holds at least VectorFadeScratchBytes.
void VectorFade(uint8_t* pels, long width, long height, const uint8_t* field, const FadePlan& plan,
                uint8_t* scratch);

// count pixels of a row as R, G, B, 255 texels; red, green and blue are the palette's channels,
// 256 entries each. Only with SurfxVectorPathsAvailable().
void VectorPaletteRow(const uint8_t* pels, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                      uint8_t* texels, int count);
