#include "render/view_box.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The view of a window: the whole window from 4:3 to as wide as it gets, a 4:3 band across the
// middle of a narrower one (rows counted from the bottom, as GL's).
TEST(ViewBox, WholeWindowFrom4To3AndWiderAndABandAcrossANarrowerOne) {
  struct Case {
    int width, height;
    ViewBox view;
  } cases[] = {
      {1280, 720, {0, 0, 1280, 720}},    {800, 600, {0, 0, 800, 600}},   {2560, 1080, {0, 0, 2560, 1080}},
      {1000, 1000, {0, 125, 1000, 750}}, {600, 900, {0, 225, 600, 450}}, {801, 601, {0, 0, 801, 601}},
      {799, 601, {0, 1, 799, 599}},      {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const ViewBox v = ViewBoxFor(c.width, c.height);
    EXPECT_EQ((std::vector<int>{v.x, v.y, v.width, v.height}),
              (std::vector<int>{c.view.x, c.view.y, c.view.width, c.view.height}))
        << c.width << " x " << c.height;
  }
}

}  // namespace
