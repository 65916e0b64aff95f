// The stretch fit on the pixel list: split index rule, centre rounding and the two
// direction rules.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "../tests/chain_shapes.h"
#include "common/shared_state.h"
#include "fitting/stretch_fit.h"

namespace {

using namespace arcseg;
using arcseg_test::chain;

struct fit_result {
  float a = 0, b = 0, rotation = 0, deviation = 0, significance = 0;
  int cx = 0, cy = 0, direction = 0;
};

// Loads the chain as pixels 1..n of the pixel list and fits the whole of it.
// Outputs start from `r`, so a test can see which ones the fit wrote.
fit_result fit_chain(const chain& pixels, fit_result r = {}) {
  const int n = static_cast<int>(pixels.size());
  reserve_pixels(n + 1);
  for (int i = 0; i < n; ++i) {
    x_c[i + 1] = static_cast<std::int16_t>(pixels[i].first);
    y_c[i + 1] = static_cast<std::int16_t>(pixels[i].second);
  }
  determine_ellipse_fit(1, n, &r.a, &r.b, &r.rotation, &r.cx, &r.cy, &r.deviation, &r.direction,
                        &r.significance);
  return r;
}

TEST(SplitIndex, StaysSixPixelsFromEitherEnd) {
  struct split_case {
    int k, n, expected;
  };
  const split_case cases[] = {
      {0, 8, 4},   {4, 8, 4},   {7, 9, 4},   {1, 10, 5},  {7, 11, 5},   {7, 12, 6},
      {6, 13, 6},  {7, 13, 7},  {8, 13, 6},  {6, 20, 10}, {7, 20, 7},   {14, 20, 14},
      {15, 20, 10}, {25, 20, 10}, {-3, 40, 20}, {34, 40, 34}, {35, 40, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_split_index(c.k, c.n), c.expected) << "k " << c.k << " n " << c.n;
  }
}

TEST(CentreRounding, HalvesGoAwayFromZero) {
  struct rounding_case {
    float value;
    int expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const rounding_case cases[] = {
      {12.5f, 13}, {-12.5f, -13}, {12.499999f, 12}, {-0.4f, 0}, {0.5f, 1},
      {2147483520.0f, 2147483520}, {-2147483648.0f, INT_MIN},
      // Not a number, or beyond the 32-bit range: the reserved value.
      {std::numeric_limits<float>::quiet_NaN(), INT_MIN}, {inf, INT_MIN}, {-inf, INT_MIN},
      {2147483648.0f, INT_MIN}, {-3e9f, INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(round_centre(c.value), c.expected) << c.value;
}

TEST(StretchFit, EightPixelsSplitAtTheFourth) {
  const chain corner{{0, 0}, {10, 0}, {20, 0}, {30, 0}, {30, 10}, {30, 20}, {30, 30}, {30, 40}};
  global_pos = -1;
  const auto r = fit_chain(corner);
  ASSERT_EQ(representation_ok, 1);
  EXPECT_GE(r.deviation, 3.0f);
  EXPECT_EQ(global_pos, 4);
}

TEST(StretchFit, FailedFitWritesNothing) {
  chain run;
  for (int i = 0; i < 20; ++i) run.emplace_back(5, 100 + i);
  global_pos = -17;
  fit_result before;
  before.a = -5;
  const auto r = fit_chain(run, before);
  EXPECT_EQ(representation_ok, 0);
  EXPECT_EQ(global_pos, -17);
  EXPECT_EQ(r.a, -5);
}

// Arcs of a circle through (0, 50) and (100, 50) bulging towards +y by the sagitta.
chain bulging_arc(double sagitta, bool towards_positive_y) {
  const double half = 50.0;
  const double radius = (half * half + sagitta * sagitta) / (2 * sagitta);
  const double sign = towards_positive_y ? 1.0 : -1.0;
  const double cy = 50.0 - sign * (radius - sagitta);
  const double reach = std::asin(half / radius);
  // Parameter runs from the first pixel (0, 50) to the last (100, 50).
  return arcseg_test::rasterise(
      [&](double t) {
        return std::pair{50.0 + radius * std::sin(t), cy + sign * radius * std::cos(t)};
      },
      -reach, reach, 20000);
}

TEST(StretchFit, DirectionFollowsTheSideOfTheChord) {
  // A chain 3 or more pixels (on average) on the positive y side of its chord
  // travels with decreasing angle (1); its mirror image with increasing angle (2).
  struct direction_case {
    double sagitta;
    bool positive_side;
    int expected;
  };
  const direction_case cases[] = {
      {30, true, 1}, {30, false, 2},    // far from the chord: the side decides
      {1.5, true, 1}, {1.5, false, 2},  // nearly straight: the centre decides
  };
  for (const auto& c : cases) {
    const chain arc = bulging_arc(c.sagitta, c.positive_side);
    ASSERT_EQ(arc.front(), (std::pair{0, 50}));
    ASSERT_EQ(arc.back(), (std::pair{100, 50}));
    const auto r = fit_chain(arc);
    ASSERT_EQ(representation_ok, 1);
    EXPECT_EQ(r.direction, c.expected) << "sagitta " << c.sagitta << " positive " << c.positive_side;
  }
}

}  // namespace
