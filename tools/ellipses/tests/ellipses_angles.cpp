// The parameters of points round an ellipse: the unit's own arc tangent against
// the maths library's, and its four-lane forms against the plain one, bit for
// bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/kernel_choice.h"
#include "ellipses/ellipse_angles.h"

namespace {

using arcseg::kernel_choice;
using arcseg::ellipses::angle_of;
using arcseg::ellipses::parameter_frame;
using arcseg::ellipses::parameters_of;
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

TEST(ellipse_angles, arc_tangent_lies_within_three_units_in_the_last_place_of_atan2) {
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

TEST(ellipse_angles, zeros_and_values_that_are_not_finite_are_taken_as_atan2_takes_them) {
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

TEST(ellipse_angles, parameters_are_the_same_with_every_vector_width) {
  std::vector<kernel_choice> forms{kernel_choice::at_most(kernel_choice::plain)};
  if (kernel_choice::fastest().level >= kernel_choice::narrow) forms.push_back(kernel_choice::at_most(kernel_choice::narrow));
  if (kernel_choice::fastest().level >= kernel_choice::wide) forms.push_back(kernel_choice::at_most(kernel_choice::wide));
  random_numbers random{99};
  for (int k = 0; k < 2000; ++k) {
    const double theta = 7 * random.uniform() - 3.5;
    const parameter_frame f{1000 * random.uniform(), 1000 * random.uniform(), std::cos(theta), std::sin(theta),
                            1.0 / (0.5 + 400 * random.uniform()), 1.0 / (0.5 + 400 * random.uniform())};
    const std::size_t count = static_cast<std::size_t>(k % 14);
    std::vector<point> points(count);
    for (point& p : points) {
      p = {std::round(1000 * random.uniform()), std::round(1000 * random.uniform())};
      // Some on the centre itself, where both coordinates in the frame are zeros.
      if (random.uniform() < 0.05) p = {f.cx, f.cy};
    }
    // A point no frame can hold: its lane falls back, the others stay in lanes.
    if (k % 50 == 7 && count > 2) points[1].x = std::numeric_limits<double>::infinity();
    std::vector<double> plain(count);
    parameters_of(f, points.data(), count, plain.data(), forms[0]);
    for (std::size_t i = 0; i < count; ++i) {
      const double dx = points[i].x - f.cx;
      const double dy = points[i].y - f.cy;
      const double u = f.c * dx + f.s * dy;
      const double v = -f.s * dx + f.c * dy;
      ASSERT_EQ(bits_of(plain[i]), bits_of(angle_of(v * f.inverse_b, u * f.inverse_a))) << "point " << i;
    }
    for (std::size_t form = 1; form < forms.size(); ++form) {
      std::vector<double> other(count);
      parameters_of(f, points.data(), count, other.data(), forms[form]);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(bits_of(plain[i]), bits_of(other[i])) << "form " << form << ", point " << i << " of " << count;
      }
    }
  }
}

}  // namespace
