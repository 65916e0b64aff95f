// The double-precision ellipse fits and distances against ellipses of known
// geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "common/kernel_choice.h"

#include "ellipses/ellipse_detection.h"
#include "ellipses/ellipse_fit.h"
#include "ellipses_test_support.h"

namespace {

using arcseg::ellipses::direct_fit;
using arcseg::ellipses::ellipse;
using arcseg::ellipses::fit_two_lines;
using arcseg::ellipses::moment_sums;
using arcseg::ellipses::nearest_by_direction;
using arcseg::ellipses::nearest_on_ellipse;
using arcseg::ellipses::nearest_point;
using arcseg::ellipses::turned_ellipse;
using arcseg::ellipses::order_axes;
using arcseg::ellipses::point;
using arcseg::ellipses::refine_fit;
using ellipses_test::axis_turn;
using ellipses_test::pi;

std::vector<point> points_on(const ellipse& e, double t0, double t1, int count) {
  std::vector<point> points;
  for (int k = 0; k < count; ++k) {
    const double t = t0 + (t1 - t0) * k / (count - 1);
    const double u = e.a * std::cos(t);
    const double v = e.b * std::sin(t);
    points.push_back({e.cx + std::cos(e.theta) * u - std::sin(e.theta) * v,
                      e.cy + std::sin(e.theta) * u + std::cos(e.theta) * v});
  }
  return points;
}

// Every form of the kernels this processor runs, the portable one first.
std::vector<arcseg::kernel_choice> kernel_forms() {
  using arcseg::kernel_choice;
  std::vector<kernel_choice> forms{kernel_choice::at_most(kernel_choice::plain)};
  if (kernel_choice::fastest().level >= kernel_choice::narrow) forms.push_back(kernel_choice::at_most(kernel_choice::narrow));
  if (kernel_choice::fastest().level >= kernel_choice::wide) forms.push_back(kernel_choice::at_most(kernel_choice::wide));
  return forms;
}

// Numbers uniform in [0, 1) from a fixed seed, the same on every run.
struct uniform_source {
  explicit uniform_source(std::uint64_t seed) : state(seed) {}
  double operator()() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  std::uint64_t state;
};

void expect_same(const ellipse& expected, const ellipse& got, double tolerance) {
  const auto want = order_axes(expected);
  const auto have = order_axes(got);
  EXPECT_NEAR(got.cx, expected.cx, tolerance);
  EXPECT_NEAR(got.cy, expected.cy, tolerance);
  EXPECT_NEAR(have.major, want.major, tolerance);
  EXPECT_NEAR(have.minor, want.minor, tolerance);
  if (want.minor < 0.999 * want.major) {
    EXPECT_LT(axis_turn(have.rotation, want.rotation), tolerance);
  }
}

struct exact_case {
  const char* name;
  ellipse e;
  double t0, t1;  // the arc the points lie on
  double tolerance;
};

// Points exactly on an ellipse give it back, whole or from a part, near the
// origin or far from it (where unscaled monomials would reach 1e18).
TEST(ellipse_fit, direct_fit_recovers_exact_ellipses) {
  const exact_case cases[] = {
      {"circle", {10.0, -4.0, 25.0, 25.0, 0.0}, 0.0, 2 * pi, 1e-9},
      {"rotated ellipse", {100.25, 80.5, 60.0, 30.0, 0.5236}, 0.0, 2 * pi, 1e-9},
      {"far from the origin", {30000.5, 29000.25, 400.0, 150.0, -1.2}, 0.0, 2 * pi, 1e-6},
      {"half of it", {50.0, 50.0, 40.0, 20.0, 0.3}, 0.2, 0.2 + pi, 1e-7},
      {"a quarter", {-200.0, 300.0, 120.0, 90.0, 1.0}, 1.0, 1.0 + pi / 2, 1e-6},
      // The fit's ridge of 1e-13 of the scatter's trace moves a 20:1 ellipse by
      // a few 1e-7 pixels.
      {"thin", {0.0, 0.0, 100.0, 5.0, 0.7}, 0.0, 2 * pi, 1e-6},
  };
  for (const exact_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<point> points = points_on(c.e, c.t0, c.t1, 200);
    const auto fit = direct_fit(points);
    ASSERT_TRUE(fit.has_value());
    expect_same(c.e, *fit, c.tolerance);
    // The same from moment sums about a point of them, taken in two parts and
    // added, as a group and an arc that joins it are.
    moment_sums sums(points[37]);
    sums.add(std::span<const point>(points.data(), 120));
    moment_sums rest(points[37]);
    rest.add(std::span<const point>(points.data() + 120, points.size() - 120));
    sums += rest;
    EXPECT_EQ(sums.count(), 200.0);
    const auto from_sums = direct_fit(sums);
    ASSERT_TRUE(from_sums.has_value());
    expect_same(c.e, *from_sums, c.tolerance);
    const auto refined = refine_fit(points_on(c.e, c.t0, c.t1, 200), *fit);
    ASSERT_TRUE(refined.has_value());
    expect_same(c.e, *refined, c.tolerance);
  }
}

TEST(ellipse_fit, no_ellipse_from_too_few_or_collinear_points) {
  const std::vector<point> four{{0, 0}, {1, 1}, {2, 0}, {3, 1}};
  std::vector<point> line;
  for (int k = 0; k < 50; ++k) line.push_back({1.0 * k, 2.0 * k + 3.0});
  const std::vector<point> same(20, point{5.0, 5.0});
  const std::vector<point>* const cases[] = {&four, &line, &same};
  for (const std::vector<point>* points : cases) {
    EXPECT_FALSE(direct_fit(*points).has_value());
    moment_sums sums(points->front());
    sums.add(*points);
    EXPECT_FALSE(direct_fit(sums).has_value());
  }
}

// Orthogonal refinement moves the algebraic fit of noisy points towards the
// true ellipse: on a third of an ellipse with +-0.5 pixel alternating offsets
// the centre comes out within a tenth of a pixel.
TEST(ellipse_fit, refinement_of_a_partial_arc_finds_the_centre) {
  const ellipse truth{200.0, 150.0, 80.0, 50.0, 0.4};
  std::vector<point> points = points_on(truth, 0.0, 2 * pi / 3, 300);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double sign = (k % 2 == 0) ? 0.5 : -0.5;
    const auto q = nearest_on_ellipse(truth, points[k]);
    const double nx = truth.b * std::cos(q.t);
    const double ny = truth.a * std::sin(q.t);
    const double norm = std::hypot(nx, ny);
    points[k].x += sign * (std::cos(truth.theta) * nx - std::sin(truth.theta) * ny) / norm;
    points[k].y += sign * (std::sin(truth.theta) * nx + std::cos(truth.theta) * ny) / norm;
  }
  const auto direct = direct_fit(points);
  ASSERT_TRUE(direct.has_value());
  const auto refined = refine_fit(points, *direct);
  ASSERT_TRUE(refined.has_value());
  EXPECT_LT(std::hypot(refined->cx - truth.cx, refined->cy - truth.cy), 0.1);
  EXPECT_NEAR(order_axes(*refined).major, 80.0, 0.1);
  EXPECT_NEAR(order_axes(*refined).minor, 50.0, 0.1);
}

// The refinement finds its trials' nearest points, and forms its normal
// equations' terms and sums, four at a time in 128-bit or 256-bit vectors, or
// one by one, and the direct fit its scatter sums: every form this processor
// runs gives the same bits, on digital arcs of many sizes and shapes (whole,
// partial, crawling fits that run to the last iteration, and point counts that
// leave a partial group of four).
TEST(ellipse_fit, refinement_is_the_same_with_every_vector_width) {
  const std::vector<arcseg::kernel_choice> forms = kernel_forms();
  uniform_source uniform(12345);
  int compared = 0;
  for (int k = 0; k < 300; ++k) {
    const ellipse truth{500 * uniform(), 500 * uniform(), 3 + 300 * uniform(), 3 + 200 * uniform(), pi * uniform()};
    const double t0 = 2 * pi * uniform();
    const double span = k % 3 == 0 ? 2 * pi : 0.2 + 3 * uniform();
    std::vector<point> pixels = points_on(truth, t0, t0 + span, 5 + static_cast<int>(400 * uniform()));
    for (point& p : pixels) p = {std::round(p.x), std::round(p.y)};
    const auto start = direct_fit(pixels, forms[0]);
    if (!start) continue;
    const auto plain = refine_fit(pixels, *start, 1.0, 20, {}, forms[0]);
    for (std::size_t f = 1; f < forms.size(); ++f) {
      // The direct fit's scatter sums, in lanes of sums, too.
      const auto direct = direct_fit(pixels, forms[f]);
      ASSERT_TRUE(direct.has_value());
      EXPECT_EQ(start->cx, direct->cx);
      EXPECT_EQ(start->cy, direct->cy);
      EXPECT_EQ(start->a, direct->a);
      EXPECT_EQ(start->b, direct->b);
      EXPECT_EQ(start->theta, direct->theta);
      const auto other = refine_fit(pixels, *start, 1.0, 20, {}, forms[f]);
      ASSERT_EQ(plain.has_value(), other.has_value());
      if (!plain) continue;
      EXPECT_EQ(plain->cx, other->cx);
      EXPECT_EQ(plain->cy, other->cy);
      EXPECT_EQ(plain->a, other->a);
      EXPECT_EQ(plain->b, other->b);
      EXPECT_EQ(plain->theta, other->theta);
      EXPECT_EQ(plain->rms, other->rms);
      ++compared;
    }
  }
  if (forms.size() > 1) {
    EXPECT_GT(compared, 200);
  }
}

// The moment sums taken four points at a time are those of one point after the
// other, bit for bit: for pixels about a pixel of theirs, up to the largest
// offsets whose sums a double holds exactly (where any order gives the same
// sums), and past them, for points off the pixel grid and for sums not empty,
// where the vectors are not used.
TEST(ellipse_fit, moment_sums_are_the_same_with_every_vector_width) {
  using arcseg::kernel_choice;
  const std::vector<kernel_choice> forms = kernel_forms();
  uniform_source uniform(99);
  struct sums_case {
    const char* name;
    int count;
    double reach;    // offsets from the origin within +-reach
    bool on_grid;    // integer coordinates
    bool not_empty;  // sums that already hold a point
  };
  // 1000 points of offsets up to 1732 hold sums below 2^53; up to 1800 they may not.
  const sums_case cases[] = {
      {"small", 7, 5.0, true, false},       {"scene", 333, 900.0, true, false},
      {"near the bound", 1000, 1732.0, true, false}, {"past the bound", 1000, 1800.0, true, false},
      {"far past it", 4000, 60000.0, true, false},   {"off the grid", 300, 400.0, false, false},
      {"not empty", 300, 400.0, true, true},
  };
  for (const sums_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<point> points(static_cast<std::size_t>(c.count));
    const point origin{1234.0, 567.0};
    for (point& p : points) {
      p = {origin.x + c.reach * (2 * uniform() - 1), origin.y + c.reach * (2 * uniform() - 1)};
      if (c.on_grid) p = {std::round(p.x), std::round(p.y)};
    }
    // The largest offsets themselves, so that the case reaches its bound.
    points[1] = {origin.x + std::round(c.reach), origin.y - std::round(c.reach)};
    std::vector<moment_sums> sums;
    for (const kernel_choice& forms_here : forms) {
      moment_sums s(origin);
      if (c.not_empty) s.add(std::span<const point>(points.data(), 1), forms_here);
      s.add(points, forms_here);
      sums.push_back(s);
    }
    for (std::size_t f = 1; f < sums.size(); ++f) {
      for (int i = 0; i <= 4; ++i) {
        for (int j = 0; i + j <= 4; ++j) EXPECT_EQ(sums[f].r[i][j], sums[0].r[i][j]) << i << ", " << j;
      }
    }
  }
}

// Pixels of a straight run give an ellipse fit nothing to hold on to: from a
// small circle through them the refinement runs off to ever longer, thinner
// ellipses. With needle limits it gives them up once it has had its patience;
// without, it returns whatever the last iteration reached.
TEST(ellipse_fit, refinement_gives_up_fits_that_run_off_to_needles) {
  std::vector<point> run;
  for (int k = 0; k < 16; ++k) run.push_back({100.0 + k, 50.0 + (k % 3 == 0 ? 1.0 : 0.0)});
  const ellipse start{107.5, 60.0, 10.0, 10.0, 0.0};
  const auto free_run = refine_fit(run, start);
  ASSERT_TRUE(free_run.has_value());
  const double minor = std::min(free_run->a, free_run->b);
  const double major = std::max(free_run->a, free_run->b);
  EXPECT_LT(minor, 0.1 * major);
  EXPECT_FALSE(refine_fit(run, start, 1.0, 20, {10, 3.0, 0.1}).has_value());
  // Patience longer than the iterations allowed: nothing is given up.
  EXPECT_TRUE(refine_fit(run, start, 1.0, 20, {21, 3.0, 0.1}).has_value());
}

struct distance_case {
  const char* name;
  ellipse e;
  point p;
  double distance;  // signed, positive outside
};

TEST(ellipse_fit, distances_from_known_points) {
  const distance_case cases[] = {
      {"outside on the major axis", {0, 0, 10, 5, 0}, {13, 0}, 3.0},
      {"outside on the minor axis", {0, 0, 10, 5, 0}, {0, -8}, 3.0},
      {"inside on the minor axis", {0, 0, 10, 5, 0}, {0, 2}, -3.0},
      {"on the curve", {0, 0, 10, 5, 0}, {10 * std::cos(1.0), 5 * std::sin(1.0)}, 0.0},
      {"circle, moved and turned", {5, 7, 4, 4, 1.0}, {5, 17}, 6.0},
      {"rotated a quarter turn", {0, 0, 10, 5, pi / 2}, {0, 12}, 2.0},
  };
  for (const distance_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(nearest_on_ellipse(c.e, c.p).distance, c.distance, 1e-9);
    // Without the parameter: from p's direction, and from a start 0.3 from the
    // nearest point's parameter (as a trial ellipse's points start from the
    // last ones); the cosine and sine carried stay on the unit circle.
    const turned_ellipse turned(c.e);
    const double t = nearest_on_ellipse(c.e, c.p).t + 0.3;
    for (const nearest_point q :
         {nearest_by_direction(turned, c.p), nearest_by_direction(turned, c.p, std::cos(t), std::sin(t))}) {
      EXPECT_NEAR(q.distance, c.distance, 1e-9);
      EXPECT_NEAR(q.cos_t * q.cos_t + q.sin_t * q.sin_t, 1.0, 1e-14);
    }
  }
}

TEST(ellipse_fit, axes_put_in_order) {
  const auto swapped = order_axes({0, 0, 3.0, 7.0, 0.25});
  EXPECT_DOUBLE_EQ(swapped.major, 7.0);
  EXPECT_DOUBLE_EQ(swapped.minor, 3.0);
  EXPECT_NEAR(swapped.rotation, 0.25 + pi / 2 - pi, 1e-12);  // folded into (-pi/2, pi/2]
  const auto kept = order_axes({0, 0, 7.0, 3.0, -0.25});
  EXPECT_DOUBLE_EQ(kept.rotation, -0.25);
  EXPECT_NEAR(arcseg::ellipses::perimeter({0, 0, 10, 10, 0}), 2 * pi * 10, 1e-9);
  // Perimeter of the 2:1 ellipse, 48.44224110 for semi-axes 10 and 5.
  EXPECT_NEAR(arcseg::ellipses::perimeter({0, 0, 10, 5, 0}), 48.44224110, 1e-5);
}

// Pixels of straight runs from (x, y), each run `steps` pixels on from the last
// in the direction of its angle (radians), rounded to the pixel grid.
std::vector<point> runs_from(double x, double y, std::initializer_list<double> angles, int steps) {
  std::vector<point> pixels{{x, y}};
  for (const double angle : angles) {
    const point from = pixels.back();
    for (int k = 1; k <= steps; ++k) {
      pixels.push_back({std::round(from.x + k * std::cos(angle)), std::round(from.y + k * std::sin(angle))});
    }
  }
  return pixels;
}

// Two straight lines through points in chain order, meeting at a point of them:
// where they meet, how far the points lie from them, and how far they turn.
TEST(ellipse_fit, two_lines_find_the_corner) {
  struct corner_case {
    const char* name;
    std::vector<point> pixels;
    std::size_t corner;
    double largest_at_most, turn;
  };
  std::vector<point> far_off = runs_from(0, 0, {0.0, pi / 2}, 9);
  for (point& p : far_off) p = {p.x + 30000.0, p.y - 20000.0};
  const corner_case cases[] = {
      {"right angle along the axes", runs_from(0, 0, {0.0, pi / 2}, 9), 9, 1e-9, pi / 2},
      {"the same far from the origin", far_off, 9, 1e-9, pi / 2},
      {"a turn of 60 degrees, rounded to pixels", runs_from(3, 4, {0.3, 0.3 + pi / 3}, 14), 14, 0.75, pi / 3},
      {"a turn of 150 degrees the other way", runs_from(50, 20, {2.0, 2.0 - 5 * pi / 6}, 12), 12, 0.75, 5 * pi / 6},
  };
  for (const corner_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = fit_two_lines(c.pixels, 6);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->corner, c.corner);
    EXPECT_LE(lines->largest, c.largest_at_most);
    EXPECT_LE(lines->squares, c.pixels.size() * c.largest_at_most * c.largest_at_most);
    // The chords of rounded runs turn within a few degrees of the runs.
    EXPECT_NEAR(lines->turn, c.turn, 0.06);
  }
  // A digital arc of a circle of radius 12 over 2.5 radians: its halves bow
  // by more than a pixel from any pair of lines.
  std::vector<point> arc;
  for (int k = 0; k < 30; ++k) {
    const double t = 2.5 * k / 29;
    arc.push_back({std::round(100 + 12 * std::cos(t)), std::round(80 + 12 * std::sin(t))});
  }
  arc.erase(std::unique(arc.begin(), arc.end(), [](point p, point q) { return p.x == q.x && p.y == q.y; }), arc.end());
  const auto bowed = fit_two_lines(arc, 6);
  ASSERT_TRUE(bowed.has_value());
  EXPECT_GT(bowed->largest, 1.0);
  // Each part holds min_side points or more, the corner in both: 2 min_side - 1
  // points have one corner only, fewer none.
  const std::vector<point> eleven = runs_from(0, 0, {0.0, pi / 2}, 5);
  ASSERT_EQ(eleven.size(), 11u);
  const auto only = fit_two_lines(eleven, 6);
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(only->corner, 5u);
  EXPECT_NEAR(only->squares, 0.0, 1e-9);
  EXPECT_FALSE(fit_two_lines(std::span<const point>(eleven).first(10), 6).has_value());
  // A straight run fits two lines at every corner: the first is taken, and the
  // lines do not turn.
  const auto straight = fit_two_lines(runs_from(0, 0, {0.0}, 19), 6);
  ASSERT_TRUE(straight.has_value());
  EXPECT_EQ(straight->corner, 5u);
  EXPECT_NEAR(straight->turn, 0.0, 1e-12);
  EXPECT_FALSE(fit_two_lines(eleven, 1).has_value());
}

}  // namespace
