// The 8-bit surface's clipped one-pixel lines.
#include "render/surfx.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using Points = std::set<std::pair<int, int>>;

Points SetPixels(CSurfx& s) {
  Points p;
  for (int y = 0; y < s.m_nHeight; ++y)
    for (int x = 0; x < s.m_nWidth; ++x)
      if (*s.Pixel(x, y)) p.insert({x, y});
  return p;
}

TEST(Surfx, LinesAreClippedToTheImage) {
  const struct {
    int x1, y1, x2, y2;
    Points expected;
    const char* why;
  } cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}, "shallow"},
      {5, 5, 5, 5, {{5, 5}}, "one point"},
      {-10, 5, 5, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}, "start outside: drawn from the inside end"},
      {-5, -5, 20, 20, {}, "both ends outside draws nothing, even across the image"},
      {1, 1, 2, 4, {{1, 1}, {1, 2}, {1, 3}, {2, 4}}, "steep: the column steps once the error reaches dy"},
      {14, 14, 14, 40, {{14, 14}, {14, 15}}, "cut at the bottom edge"},
  };
  for (const auto& c : cases) {
    CSurfx s(16, 16);
    s.Line(c.x1, c.y1, c.x2, c.y2, 9);
    EXPECT_EQ(SetPixels(s), c.expected) << c.why;
    for (int x = 0; x < 16; ++x) EXPECT_EQ(s.m_pels[16 * 16 + x], 0) << "spare row, " << c.why;
  }
}

TEST(Surfx, AnUnclippedLineSetsItsLongerSidePlusOnePixels) {
  CSurfx s(64, 64);
  s.Line(3, 50, 60, 7, 1);
  EXPECT_EQ(SetPixels(s).size(), 58u);
  EXPECT_EQ(*s.Pixel(3, 50), 1);
  EXPECT_EQ(*s.Pixel(60, 7), 1);
}

}  // namespace
