// The rules of the stretch fit, each pinned by chains whose geometry decides
// the outcome: the length ratio that scales the deviation (an arc longer than
// its chain and one shorter), the two direction rules and the 3-pixel mean
// offset between them, the split at the worst deviation's segment, the
// normalisation by 512, the centre rounding, and the significance of an arc of
// no length.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "../tests/chain_shapes.h"
#include "arcseg/record.h"
#include "fitting/conic_geometry.h"
#include "fitting/conic_lms.h"
#include "fitting/stretch_fit.h"
#include "geometry/arc_measures.h"
#include "geometry/working_points.h"

namespace {

using namespace arcseg;
using arcseg_test::chain;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Fits the whole chain, pixels 1..n.
stretch_fit_result fit_all(fit_workspace& work, const chain& points) {
  const std::vector<pixel> pixels = arcseg_test::to_pixels(points);
  return determine_ellipse_fit(work, pixels, 1, static_cast<int>(pixels.size()));
}

// Length of the polyline through the pixels, in double.
double polyline_length(const chain& points) {
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    length += std::hypot(points[i].first - points[i - 1].first, points[i].second - points[i - 1].second);
  }
  return length;
}

// Twelve pixels exactly on the circle of radius sqrt(12.5) about the half pixel
// (cx + 0.5, cy + 0.5), traced with increasing angle from the offset (3.5, 0.5):
// the circle through them is symmetric about both axes through its centre.
chain ring_of_twelve(int cx, int cy) {
  // Offsets from the centre, doubled.
  const int doubled[12][2] = {{7, 1},  {5, 5},   {1, 7},   {-1, 7}, {-5, 5}, {-7, 1},
                              {-7, -1}, {-5, -5}, {-1, -7}, {1, -7}, {5, -5}, {7, -1}};
  chain ring;
  for (const auto& d : doubled) ring.emplace_back(cx + (d[0] + 1) / 2, cy + (d[1] + 1) / 2);
  return ring;
}

// Pixels alternately 2 pixels outside and inside a circle of radius 50 about
// (300, 300), 6 degrees apart over half a turn: a chain much longer than the arc
// of the circle it follows.
chain zigzag_about_a_circle() {
  chain points;
  for (int i = 0; i <= 30; ++i) {
    const double t = i * M_PI / 30.0;
    const double r = 50.0 + (i % 2 == 0 ? 2.0 : -2.0);
    points.emplace_back(static_cast<int>(std::lround(300.0 + r * std::cos(t))),
                        static_cast<int>(std::lround(300.0 + r * std::sin(t))));
  }
  return points;
}

// ---- the length ratio

struct ratio_case {
  std::string name;
  chain points;
  bool arc_longer;  // by geometry: the arc is longer than the chain
};

// The worst deviation is scaled by the chain length over the arc length or the
// arc length over the chain length, whichever is at least 1: scaled up whether
// the arc is the longer or the shorter.
TEST(StretchFitRules, DeviationScaledByTheLengthRatioOfAtLeastOne) {
  const std::vector<ratio_case> cases = {
      // Chords of 16 and 37 degrees cut the circle short: the arc is longer.
      {"ring of twelve pixels on a circle", ring_of_twelve(100, 200), true},
      // Every step of the zigzag is longer than the arc it spans.
      {"zigzag about a circle", zigzag_about_a_circle(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fit_workspace work;
    const stretch_fit_result r = fit_all(work, c.points);
    ASSERT_TRUE(r.valid);
    const double chain_length = polyline_length(c.points);
    const double arc_length = r.arc_length;  // as the method measures it, by chords
    if (c.arc_longer) {
      ASSERT_GT(arc_length, 1.02 * chain_length);
    } else {
      ASSERT_GT(chain_length, 1.1 * arc_length);
    }
    // The unscaled worst deviation of the arc the fit measured (the workspace's
    // points are left in the ellipse's frame).
    const worst_deviation worst = compute_dev(work.points, work.measures, r.a, r.b, {r.arc_begin, r.arc_end});
    ASSERT_GT(worst.deviation, 0.0f);
    const double ratio = c.arc_longer ? arc_length / chain_length : chain_length / arc_length;
    EXPECT_GT(r.deviation, worst.deviation);
    EXPECT_NEAR(r.deviation, worst.deviation * ratio, 1e-5 * r.deviation);
    // The significance is the scaled deviation per length of arc.
    EXPECT_EQ(bits(r.significance), bits(r.deviation / r.arc_length));
  }
}

// ---- the direction of travel

// A loop of ten pixels from (100, 200) to (115, 200) over the side of positive y
// (sign +1) or negative y (sign -1): it sets off away from its last pixel and
// runs round the far side of an ellipse whose centre lies on the loop's side of
// the chord, the long way round. From the side the loop lies on, the direction
// is decreasing for positive y and increasing for negative y; from the centre,
// the shorter way round from the first pixel to the last, it is the other one.
// The top pixel's offset sets the mean offset from the chord: (25 + top) / 10
// pixels.
chain loop_over_chord(int top, int sign) {
  const int offsets[10][2] = {{0, 0}, {-1, 2}, {0, 3}, {3, 5}, {6, top}, {9, 5}, {12, 5}, {14, 3}, {15, 2}, {15, 0}};
  chain loop;
  for (const auto& o : offsets) loop.emplace_back(100 + o[0], 200 + sign * o[1]);
  return loop;
}

struct direction_case {
  std::string name;
  int top;         // offset of the top pixel
  int sign;        // the side of the chord
  int offset_sum;  // ten times the mean offset
  travel expected;
};

TEST(StretchFitRules, MeanOffsetOfThreePixelsChoosesBetweenSideAndCentre) {
  const std::vector<direction_case> cases = {
      // Under 3 pixels on average: from the centre.
      {"2.9 pixels on the positive side: the centre's way", 4, 1, 29, travel::increasing},
      {"2.9 pixels on the negative side: the centre's way", 4, -1, -29, travel::decreasing},
      // 3 pixels and more: from the side.
      {"exactly 3 pixels on the positive side: the side's way", 5, 1, 30, travel::decreasing},
      {"exactly 3 pixels on the negative side: the side's way", 5, -1, -30, travel::increasing},
      {"3.1 pixels on the positive side: the side's way", 6, 1, 31, travel::decreasing},
      {"3.1 pixels on the negative side: the side's way", 6, -1, -31, travel::increasing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const chain loop = loop_over_chord(c.top, c.sign);
    ASSERT_EQ(loop.size(), 10u);
    // The chord runs along +x, so the offsets are the pixels' y minus 200.
    int offset_sum = 0;
    for (const auto& p : loop) offset_sum += p.second - 200;
    ASSERT_EQ(offset_sum, c.offset_sum);
    fit_workspace work;
    const stretch_fit_result r = fit_all(work, loop);
    ASSERT_TRUE(r.valid);
    // The two rules disagree: the centre lies on the loop's side of the chord.
    ASSERT_GT(c.sign * (r.centre_y - 200.0f), 0.5f);
    EXPECT_EQ(r.direction, c.expected);
  }
}

// ---- the split index

// 40 pixels on a circle of radius 100 about (500, 500) over 200 degrees, with a
// gap of 40 degrees between pixel k and pixel k + 1: the arc is farthest from
// the chain (by some 5 pixels) where it crosses the gap, whose chord is chain
// segment k.
chain arc_with_gap_after(int k) {
  const int n = 40;
  const double degree = M_PI / 180.0;
  // Pixel i at (i - 1) 160 / 39 degrees, those after the gap 40 degrees further on.
  const double step = 160.0 * degree / (n - 1);
  chain points;
  for (int i = 1; i <= n; ++i) {
    const double t = (i - 1) * step + (i > k ? 40.0 * degree : 0.0);
    points.emplace_back(static_cast<int>(std::lround(500.0 + 100.0 * std::cos(t))),
                        static_cast<int>(std::lround(500.0 + 100.0 * std::sin(t))));
  }
  return points;
}

struct split_case {
  std::string name;
  int gap_after;  // the segment nearest the worst deviation
  int expected;   // the split index, from 1 at the stretch's first pixel
};

TEST(StretchFitRules, SplitAtTheWorstSegmentUnlessWithinSixPixelsOfAnEnd) {
  // n = 40: the worst segment k is kept for 7 <= k <= 34, else the split is at 20.
  const std::vector<split_case> cases = {
      {"gap after pixel 6: too near the start", 6, 20},
      {"gap after pixel 7: kept", 7, 7},
      {"gap after pixel 23: kept", 23, 23},
      {"gap after pixel 34: kept", 34, 34},
      {"gap after pixel 35: too near the end", 35, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const chain arc = arc_with_gap_after(c.gap_after);
    ASSERT_EQ(arc.size(), 40u);
    // The gap's chord is the chain's longest segment by far.
    const auto& before = arc[static_cast<std::size_t>(c.gap_after - 1)];
    const auto& after = arc[static_cast<std::size_t>(c.gap_after)];
    ASSERT_GT(std::hypot(after.first - before.first, after.second - before.second), 60.0);
    fit_workspace work;
    const stretch_fit_result r = fit_all(work, arc);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.a, 100.0f, 1.0f);
    EXPECT_NEAR(r.b, 100.0f, 1.0f);
    // The arc crosses the gap up to 100 (1 - cos 20 degrees) = 6 pixels from its
    // chord, and passes within a pixel of the chain elsewhere: far enough to split.
    EXPECT_GT(r.deviation, 3.0f);
    EXPECT_EQ(r.split_index, c.expected);
  }
}

// ---- the normalisation

// The conic is fitted to the pixels centred on their mean and divided by 512:
// the stretch fit's ellipse is, bit for bit, the ellipse of the conic fit of
// those points, scaled back by 512 and moved back by the mean. Only a penalised
// fit tells one scale from another (scaling by a power of two is exact, but the
// penalty does not scale), so the chain is a shallow arc whose unpenalised conic
// is no ellipse.
struct ellipse_values {
  float a, b, rotation, centre_x, centre_y;
};

ellipse_values ellipse_of_normalised_points(const chain& points, double scale) {
  const int n = static_cast<int>(points.size());
  float sum_x = 0.0f;
  float sum_y = 0.0f;
  for (const auto& p : points) {
    sum_x += static_cast<float>(p.first);
    sum_y += static_cast<float>(p.second);
  }
  const float mean_x = sum_x / static_cast<float>(n);
  const float mean_y = sum_y / static_cast<float>(n);
  working_points normalised;
  normalised.reserve(n);
  normalised.count = n;
  for (int i = 1; i <= n; ++i) {
    const auto& p = points[static_cast<std::size_t>(i - 1)];
    normalised.x[i] = static_cast<float>(static_cast<double>(static_cast<float>(p.first) - mean_x) / scale);
    normalised.y[i] = static_cast<float>(static_cast<double>(static_cast<float>(p.second) - mean_y) / scale);
  }
  conic_workspace conic_work;
  conic_coefficients conic = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(determine_ellipse_lms3(normalised, conic_work, conic));
  ellipse_values e{};
  determine_parameters(conic, &e.a, &e.b, &e.rotation);
  conic_centre(conic, &e.centre_x, &e.centre_y);
  e.a = static_cast<float>(static_cast<double>(e.a) * scale);
  e.b = static_cast<float>(static_cast<double>(e.b) * scale);
  e.centre_x = static_cast<float>(static_cast<double>(e.centre_x) * scale) + mean_x;
  e.centre_y = static_cast<float>(static_cast<double>(e.centre_y) * scale) + mean_y;
  return e;
}

TEST(StretchFitRules, ConicFittedToPixelsDividedBy512) {
  const chain arc = arcseg_test::circle_arc(0, 0, 400, 1.0, 1.1);
  ASSERT_GT(arc.size(), 50u);
  fit_workspace work;
  std::vector<double> weights;
  work.conic.solve_trace = &weights;
  const stretch_fit_result r = fit_all(work, arc);
  ASSERT_TRUE(r.valid);
  ASSERT_GT(weights.size(), 1u) << "the fit must be penalised";
  ASSERT_NE(weights.back(), 0.0);

  const ellipse_values expected = ellipse_of_normalised_points(arc, 512.0);
  EXPECT_EQ(bits(r.a), bits(expected.a));
  EXPECT_EQ(bits(r.b), bits(expected.b));
  EXPECT_EQ(bits(r.rotation), bits(expected.rotation));
  EXPECT_EQ(bits(r.centre_x), bits(expected.centre_x));
  EXPECT_EQ(bits(r.centre_y), bits(expected.centre_y));
  // The case tells 512 from its neighbouring powers of two.
  for (const double other : {256.0, 1024.0}) {
    const ellipse_values e = ellipse_of_normalised_points(arc, other);
    EXPECT_TRUE(bits(e.a) != bits(expected.a) || bits(e.b) != bits(expected.b) ||
                bits(e.centre_x) != bits(expected.centre_x))
        << other;
  }
}

// ---- the centre, and an arc of no length

struct ring_case {
  std::string name;
  int cx, cy;                // the ring's centre is (cx + 0.5, cy + 0.5)
  int rounded_x, rounded_y;  // halves away from zero
};

// The ring's pixels lie exactly on a circle about a half pixel, symmetric about
// both axes through it, and their coordinates less their mean are exact in
// every sum of the conic fit: the fitted centre is the half pixel itself, which
// rounds away from zero.
TEST(StretchFitRules, RingAboutAHalfPixelHasItsCentreThereRoundedAwayFromZero) {
  const std::vector<ring_case> cases = {
      {"centre (100.5, 200.5)", 100, 200, 101, 201},
      {"centre (-100.5, -50.5)", -101, -51, -101, -51},
      {"centre (2000.5, -0.5)", 2000, -1, 2001, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fit_workspace work;
    const chain ring = ring_of_twelve(c.cx, c.cy);
    const stretch_fit_result r = fit_all(work, ring);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.centre_x, static_cast<float>(c.cx) + 0.5f);
    EXPECT_EQ(r.centre_y, static_cast<float>(c.cy) + 0.5f);
    EXPECT_EQ(r.rounded_centre_x, c.rounded_x);
    EXPECT_EQ(r.rounded_centre_y, c.rounded_y);
    // A circle of radius sqrt(12.5), unrotated, traced with increasing angle.
    EXPECT_EQ(r.a, static_cast<float>(std::sqrt(12.5)));
    EXPECT_EQ(r.b, static_cast<float>(std::sqrt(12.5)));
    EXPECT_EQ(r.rotation, 0.0f);
    EXPECT_EQ(r.direction, travel::increasing);
    EXPECT_EQ(fit_all(work, arcseg_test::reversed(ring)).direction, travel::decreasing);
  }
}

// A chain that ends on its first pixel: both ends of the arc have the same
// parameter, the arc has no length, and the stretch gets the significance of no
// ellipse, 99999, though its fit is valid.
TEST(StretchFitRules, ArcOfNoLengthHasTheSignificanceOfNoEllipse) {
  chain closed = ring_of_twelve(100, 200);
  closed.push_back(closed.front());
  fit_workspace work;
  const stretch_fit_result r = fit_all(work, closed);
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.arc_begin, r.arc_end);
  EXPECT_EQ(r.arc_length, 0.0f);
  EXPECT_EQ(r.significance, 99999.0f);
}

}  // namespace
