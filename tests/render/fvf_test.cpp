/*
 * Checks the vertex-format helpers against hand-worked cases: the byte stride and component
 * offsets a flexible vertex format gives, the expansion of triangle strips, fans and lists into
 * plain triangle index lists rebased on a minimum index, and the vertex and index counts a
 * primitive count needs. Each table row carries a reason string that gtest prints on failure, so
 * the failing row is named.
 */
#include "render/device.h"
#include "render/fvf.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(VertexFormat, StridesCountEveryComponentBit) {
  // The stride is the sum of the component sizes; the first row, for example, is 12 for position,
  // 12 for normal, 4 for diffuse and 8 for one texture set, 36 bytes in all.
  struct Case {
    DWORD fvf;
    UINT stride;
    const char* why;
  } cases[] = {
      {0x152, 36, "position, normal, diffuse, one set"},
      {0x112, 32, "position, normal, one set"},
      {0x42, 16, "position, diffuse"},
      {0x104, 24, "pre-transformed, one set"},
      {0x20000042, 20, "position, packed normal, diffuse"},
      {0x006, 28, "both position bits are counted"},
      {0x20000012, 28, "both normal kinds are counted"},
      {0x2C2, 36, "position, diffuse, specular, two sets"},
      {0, 0, "nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(ComputeFVFStride(c.fvf), c.stride) << c.why;
}

TEST(VertexFormat, LayoutPlacesComponentsInTableOrder) {
  // An absent component's offset equals the next present one's, as in the first row where specular
  // and texture both sit at 28; a pre-transformed position takes 16 bytes, so the second row's
  // colours start at 16.
  struct Case {
    DWORD fvf;
    UINT posSize, normalOff, colorOff, specOff, texOff;
    bool rhw, normal, packed, diffuse, specular;
    int texCount;
    const char* why;
  } cases[] = {
      {0x152, 12, 12, 24, 28, 28, false, true, false, true, false, 1, "normal at 12, colour at 24, tex at 28"},
      {0x1C4, 16, 16, 16, 20, 24, true, false, false, true, true, 1, "pre-transformed with both colours"},
      {0x20000142, 12, 12, 16, 20, 20, false, false, true, true, false, 1, "packed normal takes 4 bytes"},
      {0x20000012, 12, 12, 24, 24, 24, false, true, true, false, false, 0, "a float normal wins over a packed one"},
      {0x040, 12, 12, 12, 16, 16, false, false, false, true, false, 0, "no position bit still counts 12"},
  };
  for (const auto& c : cases) {
    const FVFLayout l = IDirect3DDevice8::GetFVFLayout(c.fvf);
    EXPECT_EQ(l.posSize, c.posSize) << c.why;
    EXPECT_EQ(l.normalOff, c.normalOff) << c.why;
    EXPECT_EQ(l.colorOff, c.colorOff) << c.why;
    EXPECT_EQ(l.specOff, c.specOff) << c.why;
    EXPECT_EQ(l.texOff, c.texOff) << c.why;
    EXPECT_EQ(l.hasRHW, c.rhw) << c.why;
    EXPECT_EQ(l.hasNormal, c.normal) << c.why;
    EXPECT_EQ(l.hasPackedNormal, c.packed) << c.why;
    EXPECT_EQ(l.hasDiffuse, c.diffuse) << c.why;
    EXPECT_EQ(l.hasSpecular, c.specular) << c.why;
    EXPECT_EQ(l.texCount, c.texCount) << c.why;
  }
}

TEST(ExpandIndices, StripsFansAndListsBecomeTrianglesLessTheMinimum) {
  const WORD five[] = {0, 1, 2, 3, 4};
  const WORD shifted[] = {2, 3, 4, 5, 6, 7};
  // A strip triangle k uses source k, k+1 and k+2, with the first two swapped when k is odd, so
  // triangle 1 of the first row is 2, 1, 3; a fan keeps source 0 and takes k+1 and k+2.
  struct Case {
    D3DPRIMITIVETYPE type;
    UINT count;
    const WORD* source;
    UINT minIndex;
    std::vector<UINT> expected;
    const char* why;
  } cases[] = {
      {D3DPT_TRIANGLESTRIP, 3, five, 0, {0, 1, 2, 2, 1, 3, 2, 3, 4}, "odd strip triangles swap their first two"},
      {D3DPT_TRIANGLEFAN, 3, five, 0, {0, 1, 2, 0, 2, 3, 0, 3, 4}, "fans share the first index"},
      {D3DPT_TRIANGLELIST, 2, shifted, 2, {0, 1, 2, 3, 4, 5}, "the minimum index is subtracted"},
      {D3DPT_TRIANGLESTRIP, 2, shifted, 2, {0, 1, 2, 2, 1, 3}, "strip with a minimum"},
      {D3DPT_TRIANGLEFAN, 2, shifted, 2, {0, 1, 2, 0, 2, 3}, "fan with a minimum"},
      {D3DPT_TRIANGLELIST, 1, five, 1, {0xFFFFFFFFu, 0, 1}, "an index below the minimum wraps"},
  };
  for (const auto& c : cases) {
    UINT count = 99;
    // The returned array belongs to the caller and is freed with delete[] through the unique_ptr.
    std::unique_ptr<UINT[]> out(IDirect3DDevice8::ExpandIndices(c.type, c.count, c.source, c.minIndex, count));
    ASSERT_TRUE(out) << c.why;
    // Every accepted type yields three indices per triangle, whatever the source layout.
    ASSERT_EQ(count, c.count * 3) << c.why;
    EXPECT_EQ(std::vector<UINT>(out.get(), out.get() + count), c.expected) << c.why;
  }
  // Types without triangles give null and set the count from 99 to 0.
  for (D3DPRIMITIVETYPE other : {D3DPT_POINTLIST, D3DPT_LINELIST, D3DPT_LINESTRIP, D3DPT_QUADLIST}) {
    UINT count = 99;
    EXPECT_EQ(IDirect3DDevice8::ExpandIndices(other, 1, five, 0, count), nullptr);
    EXPECT_EQ(count, 0u);
  }
}

TEST(VertexFormat, PrimitiveCountsGiveVertexCounts) {
  EXPECT_EQ(VerticesForPrimitives(D3DPT_TRIANGLELIST, 2), 6u);
  // Strips and fans need the primitive count plus two vertices.
  EXPECT_EQ(VerticesForPrimitives(D3DPT_TRIANGLESTRIP, 3), 5u);
  EXPECT_EQ(VerticesForPrimitives(D3DPT_TRIANGLEFAN, 3), 5u);
  EXPECT_EQ(VerticesForPrimitives(D3DPT_QUADLIST, 2), 8u);
  EXPECT_EQ(VerticesForPrimitives(D3DPT_LINELIST, 2), 0u) << "lines are not drawn";
  // Three vertices per triangle would need 0x120000000, past 32 bits, so 0 comes back instead of a
  // wrapped count.
  EXPECT_EQ(VerticesForPrimitives(D3DPT_TRIANGLELIST, 0x60000000u), 0u) << "a count that overflows is refused";
  EXPECT_EQ(IndicesForPrimitives(D3DPT_QUADLIST, 1), 0u) << "quads are never indexed";
}

}  // namespace
