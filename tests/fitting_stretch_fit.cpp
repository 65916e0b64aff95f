// The stretch fit of a chain's pixels: split index rule, centre rounding, the two
// direction rules, the failed fit, and the stretch's place in its chain.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "../tests/chain_shapes.h"
#include "arcseg/record.h"
#include "fitting/stretch_fit.h"
#include "geometry/working_points.h"

namespace {

using namespace arcseg;
using arcseg_test::chain;

std::vector<pixel> pixels_of(const chain& points) {
  std::vector<pixel> pixels;
  for (const auto& [x, y] : points) pixels.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
  return pixels;
}

// Fits the whole chain, pixels 1..n, with a workspace of its own.
stretch_fit_result fit_chain(const chain& points) {
  fit_workspace work;
  const std::vector<pixel> pixels = pixels_of(points);
  return determine_ellipse_fit(work, pixels, 1, static_cast<int>(pixels.size()));
}

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Every field of two results the same, bit for bit.
void expect_same_result(const stretch_fit_result& r, const stretch_fit_result& e) {
  EXPECT_EQ(r.valid, e.valid);
  EXPECT_EQ(bits(r.a), bits(e.a));
  EXPECT_EQ(bits(r.b), bits(e.b));
  EXPECT_EQ(bits(r.rotation), bits(e.rotation));
  EXPECT_EQ(bits(r.centre_x), bits(e.centre_x));
  EXPECT_EQ(bits(r.centre_y), bits(e.centre_y));
  EXPECT_EQ(r.rounded_centre_x, e.rounded_centre_x);
  EXPECT_EQ(r.rounded_centre_y, e.rounded_centre_y);
  EXPECT_EQ(bits(r.deviation), bits(e.deviation));
  EXPECT_EQ(r.direction, e.direction);
  EXPECT_EQ(bits(r.significance), bits(e.significance));
  EXPECT_EQ(r.split_index, e.split_index);
  EXPECT_EQ(bits(r.arc_begin), bits(e.arc_begin));
  EXPECT_EQ(bits(r.arc_end), bits(e.arc_end));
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
  const auto r = fit_chain(corner);
  ASSERT_TRUE(r.valid);
  EXPECT_GE(r.deviation, 3.0f);
  EXPECT_EQ(r.split_index, 4);
}

// A vertical run: after normalisation every x is 0, the conic fit's system is
// singular, and the result is not valid and holds nothing else.
TEST(StretchFit, FailedFitHoldsNothing) {
  chain run;
  for (int i = 0; i < 20; ++i) run.emplace_back(5, 100 + i);
  const auto r = fit_chain(run);
  EXPECT_FALSE(r.valid);
  expect_same_result(r, stretch_fit_result{});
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
  // travels with decreasing angle (direction 1); its mirror image with increasing
  // angle (direction 2).
  struct direction_case {
    double sagitta;
    bool positive_side;
    travel expected;
  };
  const direction_case cases[] = {
      // far from the chord: the side decides
      {30, true, travel::decreasing}, {30, false, travel::increasing},
      // nearly straight: the centre decides
      {1.5, true, travel::decreasing}, {1.5, false, travel::increasing},
  };
  for (const auto& c : cases) {
    const chain arc = bulging_arc(c.sagitta, c.positive_side);
    ASSERT_EQ(arc.front(), (std::pair{0, 50}));
    ASSERT_EQ(arc.back(), (std::pair{100, 50}));
    const auto r = fit_chain(arc);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.direction, c.expected) << "sagitta " << c.sagitta << " positive " << c.positive_side;
  }
}

// Start and finish count from 1 at the chain's first pixel: a stretch inside a
// longer chain fits exactly as the same pixels alone, wherever it sits.
TEST(StretchFit, StretchInsideAChainFitsAsItsPixelsAlone) {
  const chain arc = arcseg_test::circle_arc(40, -20, 60, 0.3, 2.6);
  ASSERT_GT(arc.size(), 100u);
  const auto alone = fit_chain(arc);
  ASSERT_TRUE(alone.valid);
  // Pixels before and after it that would pull any fit that read them far off.
  chain longer;
  for (int i = 0; i < 17; ++i) longer.emplace_back(300 + i, -400);
  longer.insert(longer.end(), arc.begin(), arc.end());
  for (int i = 0; i < 9; ++i) longer.emplace_back(-500, 250 + i);
  const std::vector<pixel> pixels = pixels_of(longer);
  fit_workspace work;
  const int n = static_cast<int>(arc.size());
  const auto inside = determine_ellipse_fit(work, pixels, 18, 17 + n);
  expect_same_result(inside, alone);
  // A stretch that ends its chain, and one that begins it.
  expect_same_result(determine_ellipse_fit(work, std::span<const pixel>(pixels).first(17 + n), 18, 17 + n), alone);
  chain tail(arc.begin(), arc.end());
  for (int i = 0; i < 9; ++i) tail.emplace_back(-500, 250 + i);
  expect_same_result(determine_ellipse_fit(work, pixels_of(tail), 1, n), alone);
}

// Nothing of one fit carries over to the next through the workspace: a short
// stretch fitted after a long one (whose working points, products, samples and
// index are larger) and after a failed fit gives what a fresh workspace gives.
TEST(StretchFit, WorkspaceReusedFitAfterFit) {
  const chain small = arcseg_test::circle_arc(10, 10, 25, 0.0, 1.9);
  const auto fresh = fit_chain(small);
  ASSERT_TRUE(fresh.valid);

  fit_workspace work;
  const std::vector<pixel> circle = pixels_of(arcseg_test::digital_circle(0, 0, 200));
  ASSERT_GT(circle.size(), 1000u);
  const auto big = determine_ellipse_fit(work, circle, 1, static_cast<int>(circle.size()));
  ASSERT_TRUE(big.valid);
  chain run;
  for (int i = 0; i < 20; ++i) run.emplace_back(5, 100 + i);
  ASSERT_FALSE(determine_ellipse_fit(work, pixels_of(run), 1, 20).valid);
  expect_same_result(determine_ellipse_fit(work, pixels_of(small), 1, static_cast<int>(small.size())), fresh);
}

// The normalised working points are the pixels less their mean, over 512, with
// the mean the single-precision sum in chain order: the same bits on chains
// where that order matters (partial sums past 2^24, where single floats are
// two or more apart) and where it does not, whichever way the load sums them.
TEST(StretchFit, NormalisedPointsTakeTheMeanSummedInChainOrder) {
  struct chain_case {
    std::string name;
    std::vector<pixel> pixels;
    bool order_matters;
  };
  std::mt19937 random(11);
  const auto coordinate = [&](int low, int high) {
    return static_cast<std::int16_t>(std::uniform_int_distribution<int>(low, high)(random));
  };
  const auto chain_of = [&](int n, int low, int high) {
    std::vector<pixel> pixels;
    for (int i = 0; i < n; ++i) pixels.push_back({coordinate(low, high), coordinate(low, high)});
    return pixels;
  };
  // Out to about 19 million and back to about zero.
  const auto there_and_back = [&] {
    std::vector<pixel> pixels = chain_of(600, 32000, 32767);
    const std::vector<pixel> back = chain_of(600, -32768, -32000);
    pixels.insert(pixels.end(), back.begin(), back.end());
    return pixels;
  };
  const std::vector<chain_case> cases = {
      {"a short stretch anywhere", chain_of(40, -32768, 32767), false},
      {"512 pixels of the largest magnitude", std::vector<pixel>(512, pixel{32767, -32768}), false},
      {"2000 pixels near the origin", chain_of(2000, -300, 300), false},
      {"513 to 600 pixels of large magnitude", chain_of(600, 32000, 32767), true},
      {"520 pixels just past the bound", std::vector<pixel>(520, pixel{32767, 1}), true},
      {"partial sums past the bound that come back", there_and_back(), true},
  };
  working_points points;
  for (const chain_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.pixels.size());
    float sum_x = 0.0f, sum_y = 0.0f;
    long long exact_x = 0, exact_y = 0;
    for (const pixel& p : c.pixels) {
      sum_x += static_cast<float>(p.x), sum_y += static_cast<float>(p.y);
      exact_x += p.x, exact_y += p.y;
    }
    // Whether the chain order changes the sums (the case is meant to show it).
    const bool differs = bits(sum_x) != bits(static_cast<float>(exact_x)) ||
                         bits(sum_y) != bits(static_cast<float>(exact_y));
    EXPECT_EQ(differs, c.order_matters);
    const float mean_x = sum_x / static_cast<float>(n);
    const float mean_y = sum_y / static_cast<float>(n);
    float got_x = 0.0f, got_y = 0.0f;
    load_normalised_points(points, c.pixels, 1, n, &got_x, &got_y);
    ASSERT_EQ(points.count, n);
    EXPECT_EQ(bits(got_x), bits(mean_x));
    EXPECT_EQ(bits(got_y), bits(mean_y));
    int wrong = 0;
    for (int i = 1; i <= n; ++i) {
      const pixel& p = c.pixels[static_cast<std::size_t>(i - 1)];
      const float x = static_cast<float>(static_cast<double>(static_cast<float>(p.x) - mean_x) / 512.0);
      const float y = static_cast<float>(static_cast<double>(static_cast<float>(p.y) - mean_y) / 512.0);
      wrong += bits(points.x[static_cast<std::size_t>(i)]) != bits(x) || bits(points.y[static_cast<std::size_t>(i)]) != bits(y);
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
