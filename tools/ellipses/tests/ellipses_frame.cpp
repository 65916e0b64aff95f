// An ellipse's frame: the approximate distances against known ones, the unit's
// own arc tangent against the maths library's, and the four-lane forms of both
// against the plain ones, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/kernel_choice.h"
#include "ellipses/ellipse_frame.h"

namespace {

using arcseg::kernel_choice;
using arcseg::ellipses::angle_of;
using arcseg::ellipses::approximate_distance;
using arcseg::ellipses::approximate_distances;
using arcseg::ellipses::ellipse;
using arcseg::ellipses::ellipse_frame;
using arcseg::ellipses::bin_of;
using arcseg::ellipses::parameter_step;
using arcseg::ellipses::parameters_of;
using arcseg::ellipses::step_bins;
using arcseg::ellipses::point;

std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Units in the last place between two finite values of the same sign.
std::uint64_t ulps_apart(double a, double b) {
  if (std::signbit(a) != std::signbit(b)) return a == b ? 0 : ~std::uint64_t{0};
  const std::uint64_t x = bits_of(a);
  const std::uint64_t y = bits_of(b);
  return x > y ? x - y : y - x;
}

struct random_numbers {
  std::uint64_t state;
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  // Either sign, magnitudes from 2^-40 to 2^40.
  double wide() { return (uniform() < 0.5 ? -1.0 : 1.0) * std::exp2(80.0 * uniform() - 40.0); }
};

TEST(ellipse_frame, arc_tangent_lies_within_three_units_in_the_last_place_of_atan2) {
  constexpr double pi = 3.141592653589793;
  struct known {
    double y, x;
  };
  // The axes, the diagonals, the ends of the table's intervals (q = (k + 1/2) / 8
  // rounds either way), tiny and huge quotients.
  std::vector<known> cases{{1, 1},      {-1, 1},     {1, -1},    {-1, -1},      {3, 0},        {-3, 0},
                           {0, 2},      {0, -2},     {1, 16},    {1, 16 - 1e-9}, {1, 16 + 1e-9}, {3, 16},
                           {15, 16},    {17, 16},    {1e-300, 1}, {1, 1e-300},   {-1e300, -1e-10}, {5, 8},
                           {7.5, 8},    {0.5, 8},    {8, 0.5},   {-4.5, 8},     {1e-20, -1}};
  random_numbers random{2027};
  // Quotients about the ends of the table's intervals, (2k + 1) / 16, where the
  // series is taken farthest from its centre.
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 20000; ++i) {
      const double x = std::exp2(40 * random.uniform() - 20);
      cases.push_back({((2 * k + 1) / 16.0 + 2e-3 * (random.uniform() - 0.5)) * x, x});
    }
  }
  for (int k = 0; k < 200000; ++k) {
    if (k % 2 == 0) {
      cases.push_back({random.wide(), random.wide()});
    } else {
      cases.push_back({2 * random.uniform() - 1, 2 * random.uniform() - 1});
    }
  }
  std::uint64_t worst = 0;
  for (const known& c : cases) {
    const double got = angle_of(c.y, c.x);
    const double want = std::atan2(c.y, c.x);
    ASSERT_LE(ulps_apart(got, want), 3u) << "angle_of(" << c.y << ", " << c.x << ") = " << got << ", atan2 " << want;
    worst = std::max(worst, ulps_apart(got, want));
    ASSERT_LE(std::fabs(got), pi);
  }
  // Not merely the library's values: the unit's own series and table.
  EXPECT_GT(worst, 0u);
}

TEST(ellipse_frame, zeros_and_values_that_are_not_finite_are_taken_as_atan2_takes_them) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0, -0.0, 1.0, -1.0, 1e-310, -1e-310, inf, -inf, nan};
  for (const double y : values) {
    for (const double x : values) {
      const double got = angle_of(y, x);
      const double want = std::atan2(y, x);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << y << ", " << x;
      } else if (y == 0.0 || x == 0.0 || !std::isfinite(x) || !std::isfinite(y)) {
        // Exactly: the signs of zeros, the quarter and half turns.
        EXPECT_EQ(bits_of(got), bits_of(want)) << y << ", " << x;
      } else {
        EXPECT_LE(ulps_apart(got, want), 3u) << y << ", " << x;
      }
    }
  }
}

// On a circle the approximate distance is the exact one; on an ellipse it is
// exact on the curve and at its vertices along the axes; at the centre it is
// minus the lesser semi-axis.
TEST(ellipse_frame, approximate_distances_of_known_points) {
  const double r = 50.0;
  const ellipse_frame circle(ellipse{10.0, -20.0, r, r, 0.7});
  for (int k = 0; k < 36; ++k) {
    const double t = k * 0.1745;
    for (const double d : {-30.0, -1.0, 0.0, 0.5, 2.0, 100.0}) {
      const double x = 10.0 + (r + d) * std::cos(t);
      const double y = -20.0 + (r + d) * std::sin(t);
      EXPECT_NEAR(approximate_distance(circle, x, y), d, 1e-9) << t << ", " << d;
    }
  }
  const double theta = 0.3;
  const ellipse e{100.0, 200.0, 40.0, 10.0, theta};
  const ellipse_frame f(e);
  const double c = std::cos(theta), s = std::sin(theta);
  struct known {
    double u, v, distance;
  };
  for (const known& k : std::vector<known>{{40, 0, 0}, {45, 0, 5}, {-38, 0, -2}, {0, 10, 0}, {0, -13, 3},
                                           {40 * std::cos(1.0), 10 * std::sin(1.0), 0}}) {
    const double x = e.cx + c * k.u - s * k.v;
    const double y = e.cy + s * k.u + c * k.v;
    EXPECT_NEAR(approximate_distance(f, x, y), k.distance, 1e-9) << k.u << ", " << k.v;
  }
  EXPECT_EQ(approximate_distance(f, e.cx, e.cy), -10.0);
}

TEST(ellipse_frame, distances_and_parameters_are_the_same_with_every_vector_width) {
  std::vector<kernel_choice> forms{kernel_choice::at_most(kernel_choice::plain)};
  if (kernel_choice::fastest().level >= kernel_choice::narrow) forms.push_back(kernel_choice::at_most(kernel_choice::narrow));
  if (kernel_choice::fastest().level >= kernel_choice::wide) forms.push_back(kernel_choice::at_most(kernel_choice::wide));
  random_numbers random{99};
  for (int k = 0; k < 2000; ++k) {
    const ellipse e{1000 * random.uniform(), 1000 * random.uniform(), 0.5 + 400 * random.uniform(),
                    0.5 + 400 * random.uniform(), 7 * random.uniform() - 3.5};
    const ellipse_frame f(e);
    const std::size_t count = static_cast<std::size_t>(k % 14);
    std::vector<point> points(count);
    for (point& p : points) {
      p = {std::round(1000 * random.uniform()), std::round(1000 * random.uniform())};
      // Some on the centre itself, where both coordinates in the frame are zeros.
      if (random.uniform() < 0.05) p = {f.cx, f.cy};
    }
    // A point no frame can hold: its lane falls back, the others stay in lanes.
    if (k % 50 == 7 && count > 2) points[1].x = std::numeric_limits<double>::infinity();
    std::vector<double> plain_t(count), plain_d(count);
    parameters_of(f, points.data(), count, plain_t.data(), forms[0]);
    approximate_distances(f, points.data(), count, plain_d.data(), forms[0]);
    for (std::size_t i = 0; i < count; ++i) {
      const double dx = points[i].x - f.cx;
      const double dy = points[i].y - f.cy;
      const double u = f.c * dx + f.s * dy;
      const double v = -f.s * dx + f.c * dy;
      ASSERT_EQ(bits_of(plain_t[i]), bits_of(angle_of(v * f.inverse_b, u * f.inverse_a))) << "point " << i;
      ASSERT_EQ(bits_of(plain_d[i]), bits_of(approximate_distance(f, points[i].x, points[i].y))) << "point " << i;
    }
    for (std::size_t form = 1; form < forms.size(); ++form) {
      std::vector<double> t(count), d(count);
      parameters_of(f, points.data(), count, t.data(), forms[form]);
      approximate_distances(f, points.data(), count, d.data(), forms[form]);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(bits_of(plain_t[i]), bits_of(t[i])) << "form " << form << ", point " << i << " of " << count;
        ASSERT_EQ(bits_of(plain_d[i]), bits_of(d[i])) << "form " << form << ", point " << i << " of " << count;
      }
    }
  }
}

// The bins of the steps between consecutive parameters: each step's ends as
// the step and the bins are defined one by one, in every form, with steps across
// the half turn, gaps, ends on and beside the bins' edges, and parameters that
// the lanes leave to the plain form (beyond a turn, not a number).
TEST(ellipse_frame, step_bins_are_the_bins_of_each_steps_ends_with_every_vector_width) {
  constexpr double pi = 3.141592653589793;
  constexpr int bins = 512;
  std::vector<kernel_choice> forms{kernel_choice::at_most(kernel_choice::plain)};
  if (kernel_choice::fastest().level >= kernel_choice::narrow) forms.push_back(kernel_choice::at_most(kernel_choice::narrow));
  if (kernel_choice::fastest().level >= kernel_choice::wide) forms.push_back(kernel_choice::at_most(kernel_choice::wide));
  random_numbers random{512};
  for (int k = 0; k < 3000; ++k) {
    const std::size_t count = static_cast<std::size_t>(k % 23);
    std::vector<double> ts(count);
    double t = 2 * pi * random.uniform() - pi;
    for (double& v : ts) {
      const double kind = random.uniform();
      if (kind < 0.6) {
        t += 0.05 * (random.uniform() - 0.5);  // small steps, across the half turn now and then
      } else if (kind < 0.7) {
        t = 2 * pi * random.uniform() - pi;  // a jump: a gap, mostly
      } else if (kind < 0.85) {
        t = (std::floor(bins * random.uniform()) - bins / 2) * (2 * pi / bins);  // on a bin's edge
      } else if (kind < 0.9) {
        t = std::nextafter(random.uniform() < 0.5 ? pi : -pi, 0.0);
      }
      if (t > pi) t -= 2 * pi;
      if (t < -pi) t += 2 * pi;
      v = t;
    }
    if (k % 40 == 3 && count > 2) ts[1] = 7.5;
    if (k % 40 == 9 && count > 3) ts[2] = std::numeric_limits<double>::quiet_NaN();
    std::vector<int> want_lower(count), want_upper(count);
    for (std::size_t i = 0; i + 1 < count; ++i) {
      const double step = parameter_step(ts[i], ts[i + 1]);
      if (std::fabs(step) > 0.5 * pi) {
        want_lower[i] = -1;
        continue;
      }
      const double low = step >= 0 ? ts[i] : ts[i] + step;
      want_lower[i] = bin_of(low, bins);
      want_upper[i] = bin_of(low + std::fabs(step), bins);
    }
    for (std::size_t form = 0; form < forms.size(); ++form) {
      std::vector<int> lower(count, -7), upper(count, -7);
      step_bins(ts.data(), count, bins, lower.data(), upper.data(), forms[form]);
      for (std::size_t i = 0; i + 1 < count; ++i) {
        ASSERT_EQ(lower[i], want_lower[i]) << "form " << form << ", step " << i << " of " << count;
        if (want_lower[i] >= 0) {
          ASSERT_EQ(upper[i], want_upper[i]) << "form " << form << ", step " << i;
        }
      }
    }
  }
  // The bins themselves: the turn's ends, a turn either way, and the last bin.
  EXPECT_EQ(bin_of(0.0, bins), 0);
  EXPECT_EQ(bin_of(-1e-300, bins), bins - 1);
  EXPECT_EQ(bin_of(pi, bins), bins / 2);
  EXPECT_EQ(bin_of(-pi, bins), bins / 2);
  EXPECT_EQ(bin_of(2 * pi + 0.5 * (2 * pi / bins), bins), 0);
  EXPECT_EQ(bin_of(-0.5 * (2 * pi / bins), bins), bins - 1);
  EXPECT_EQ(bin_of(std::nextafter(2 * pi, 0.0), bins), bins - 1);
}

}  // namespace
