// The penalised conic least squares and the search for the penalty weight that
// makes the conic an ellipse. The sequence of weights is observed through the
// workspace's solve trace, not re-derived.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/kernel_choice.h"
#include "fitting/conic_geometry.h"
#include "fitting/conic_lms.h"
#include "geometry/working_points.h"
#include "reference_forms.h"

namespace arcseg {
namespace {

using point_list = std::vector<std::pair<float, float>>;

// The working points and the conic fit's workspace of one test, with the solve
// trace attached.
class ConicFit : public ::testing::Test {
 protected:
  ConicFit() { reset(); }

  // A fresh workspace under the given kernels and an empty trace, also between
  // the cases of one table.
  void reset(kernel_choice kernels = kernel_choice::fastest()) {
    work_ = conic_workspace{};
    work_.kernels = kernels;
    work_.solve_trace = &trace_;
    trace_.clear();
  }

  // Working points from coordinate pairs, each multiplied by scale (a power of
  // two, so exactly).
  template <typename Pairs>
  void load_points(const Pairs& pairs, float scale) {
    points_.reserve(static_cast<int>(pairs.size()));
    points_.count = 0;
    for (const auto& [x, y] : pairs) {
      ++points_.count;
      points_.x[points_.count] = static_cast<float>(x) * scale;
      points_.y[points_.count] = static_cast<float>(y) * scale;
    }
  }

  working_points points_;
  conic_workspace work_;
  std::vector<double> trace_;
};

// The class of the conic in slots 1..3.
int class_of(const conic_coefficients& conic) { return find_conic_type(conic[1], conic[2], conic[3]); }

// A fixture of "x y" lines (decimal or hex floats); lines starting with '#' are
// comments.
point_list read_fixture(const std::string& name) {
  std::ifstream in(std::string(ARCSEG_TEST_DATA) + "/" + name);
  EXPECT_TRUE(in.good()) << "cannot open fixture " << name;
  point_list points;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    char* end = nullptr;
    const float x = std::strtof(line.c_str(), &end);
    const float y = std::strtof(end, nullptr);
    points.emplace_back(x, y);
  }
  return points;
}

void fill(conic_coefficients& conic, float value) {
  for (float& c : conic) c = value;
}

// ---- fits to exact conics ----

struct exact_fit_case {
  std::string name;
  std::vector<std::pair<int, int>> offsets;
  // Expected conic in pixel units, scaled so that A + C = 1.
  double A, B, C, D, E, F;
};

std::vector<std::pair<int, int>> radius5_circle(int dx, int dy) {
  const std::vector<std::pair<int, int>> base = {{5, 0},  {4, 3},   {3, 4},   {0, 5},
                                                 {-3, 4}, {-4, 3},  {-5, 0},  {-4, -3},
                                                 {-3, -4}, {0, -5}, {3, -4},  {4, -3}};
  std::vector<std::pair<int, int>> out;
  for (const auto& [x, y] : base) out.emplace_back(x + dx, y + dy);
  return out;
}

// Points lying exactly on an ellipse are fitted in the first, unpenalised solve:
// one solve, weight 0, class ellipse, and the conic of the points in the
// normalised frame (pixels / 512: D and E scale by 1/512, F by 1/512^2). The
// single solve reports the class itself, and writes slots 1..6 only.
TEST_F(ConicFit, PointsOnAnEllipseNeedOneSolve) {
  const std::vector<exact_fit_case> cases = {
      {"circle of radius 5", radius5_circle(0, 0), 0.5, 0, 0.5, 0, 0, -12.5},
      {"circle of radius 5 about (3, -2)", radius5_circle(3, -2), 0.5, 0, 0.5, -3, 2, -6},
      {"x^2 + 4 y^2 = 25", {{5, 0}, {-5, 0}, {3, 2}, {-3, 2}, {3, -2}, {-3, -2}}, 0.2, 0, 0.8, 0,
       0, -5},
      {"x^2 + xy + y^2 = 7",
       {{1, 2}, {2, 1}, {-1, 3}, {3, -1}, {-2, 3}, {3, -2}, {-1, -2}, {-2, -1}}, 0.5, 0.5, 0.5, 0,
       0, -3.5},
  };
  constexpr double tolerance = 2e-5;
  constexpr double unit = 1.0 / 512.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    load_points(c.offsets, 1.0f / 512.0f);
    conic_coefficients conic;
    fill(conic, -9.0f);
    double lambda = -1.0;
    EXPECT_TRUE(determine_ellipse_lms3(points_, work_, conic, &lambda));
    EXPECT_EQ(trace_, std::vector<double>{0.0});
    EXPECT_EQ(lambda, 0.0);
    EXPECT_EQ(class_of(conic), conic_ellipse);
    EXPECT_EQ(conic[0], -9.0f);
    EXPECT_NEAR(conic[1], c.A, tolerance);
    EXPECT_NEAR(conic[2], c.B, tolerance);
    EXPECT_NEAR(conic[3], c.C, tolerance);
    EXPECT_EQ(conic[3], 1.0f - conic[1]);
    EXPECT_NEAR(conic[4], c.D * unit, tolerance * unit);
    EXPECT_NEAR(conic[5], c.E * unit, tolerance * unit);
    EXPECT_NEAR(conic[6], c.F * unit * unit, tolerance * unit * unit);

    // The one solve on its own gives the same conic and says its class.
    reset();
    conic_coefficients single;
    fill(single, -9.0f);
    int conic_class = -1;
    EXPECT_TRUE(run_lms_fitting(points_, work_, 0.0, single, &conic_class));
    EXPECT_EQ(trace_, std::vector<double>{0.0});
    EXPECT_EQ(conic_class, conic_ellipse);
    for (int k = 0; k <= 6; ++k) EXPECT_EQ(single[k], conic[k]) << "slot " << k;
  }
}

// ---- the weight search ----

struct search_case {
  std::string name;
  float scale;
  std::vector<double> lambdas;
  int final_class;
};

// The weights are tried in the same order, and give the same conic, under every
// kernel choice (the solves known in advance run side by side with the wide ones).
// The weight out-parameter is optional.
TEST_F(ConicFit, WeightSearchSequences) {
  const auto branch = read_fixture("conic_points_hyperbola_branch.txt");
  ASSERT_EQ(branch.size(), 9u);
  const std::vector<search_case> cases = {
      // Unpenalised: a hyperbola. Any tried weight gives an ellipse, so the
      // interval closes on 0 and the final solve repeats the last weight.
      {"branch near the origin: every penalised fit an ellipse", 1.0f / 512.0f,
       {0.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.0625}, conic_ellipse},
      // Large coordinates: no tried weight helps, the interval closes on 2 and the
      // final solve uses 2, untried and unchecked.
      {"branch far out: every fit a hyperbola", 16.0f,
       {0.0, 1.0, 1.5, 1.75, 1.875, 1.9375, 2.0}, conic_hyperbola},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conic_coefficients first;
    fill(first, 0.0f);
    bool have_first = false;
    for (const auto& level : arcseg_reference::kernel_levels()) {
      SCOPED_TRACE(level.name);
      reset(level.kernels);
      load_points(branch, c.scale);
      conic_coefficients conic;
      fill(conic, -9.0f);
      double lambda = -1.0;
      EXPECT_TRUE(determine_ellipse_lms3(points_, work_, conic, &lambda));
      EXPECT_EQ(trace_, c.lambdas);
      EXPECT_EQ(lambda, c.lambdas.back());
      EXPECT_EQ(class_of(conic), c.final_class);
      EXPECT_EQ(conic[3], 1.0f - conic[1]);
      if (!have_first) {
        for (int k = 0; k <= 6; ++k) first[k] = conic[k];
        have_first = true;
      }
      for (int k = 0; k <= 6; ++k) EXPECT_EQ(conic[k], first[k]) << "slot " << k;

      reset(level.kernels);
      conic_coefficients without;
      fill(without, -9.0f);
      EXPECT_TRUE(determine_ellipse_lms3(points_, work_, without));
      EXPECT_EQ(trace_, c.lambdas);
      for (int k = 0; k <= 6; ++k) EXPECT_EQ(without[k], conic[k]) << "slot " << k;
    }
  }
}

// ---- singular systems ----

std::vector<std::pair<int, int>> horizontal_run() {
  std::vector<std::pair<int, int>> offsets;
  for (int x = -4; x <= 4; ++x) offsets.emplace_back(x, 0);
  return offsets;
}

std::vector<std::pair<int, int>> vertical_run() {
  std::vector<std::pair<int, int>> offsets;
  for (int y = -4; y <= 4; ++y) offsets.emplace_back(0, y);
  return offsets;
}

// Points on the two axes: every product xy is 0, so row 2 of the unpenalised
// normal matrix (Sxxyy, Sxxy, Sxyy, Sxy) is zero; any penalty puts 4 n lambda per
// point into Sxxyy and makes the system regular.
std::vector<std::pair<int, int>> points_on_the_axes() {
  return {{5, 0}, {-5, 0}, {0, 3}, {0, -3}, {2, 0}, {0, -1}, {-4, 0}, {0, 2}};
}

// All y = 0: row 2 of the normal matrix (the xy column) is entirely zero, the
// solve is singular and writes neither the conic nor the class.
TEST_F(ConicFit, HorizontalRunIsSingularAndWritesNothing) {
  load_points(horizontal_run(), 1.0f / 512.0f);
  conic_coefficients conic;
  fill(conic, -9.0f);
  int conic_class = 1;
  EXPECT_FALSE(run_lms_fitting(points_, work_, 0.0, conic, &conic_class));
  EXPECT_EQ(trace_, std::vector<double>{0.0});
  EXPECT_EQ(conic_class, 1);
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(conic[k], -9.0f) << "slot " << k;
}

// A singular solve ends the search at once: one solve at weight 0, the search
// fails and writes no conic. For points on the axes only the unpenalised system is
// singular: a search that went on would have solved at weight 1 and found an
// ellipse (the points lie within 0.01 of the origin, so their residuals, of order
// 1e-8, weigh nothing against the penalty, which pulls the conic to the circle
// A = C = 1/2, B = 0).
TEST_F(ConicFit, SingularFirstSolveEndsTheSearchAtOnce) {
  struct singular_case {
    std::string name;
    std::vector<std::pair<int, int>> offsets;
  };
  const std::vector<singular_case> cases = {
      {"horizontal run", horizontal_run()},
      {"vertical run", vertical_run()},
      {"points on the axes", points_on_the_axes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& level : arcseg_reference::kernel_levels()) {
      SCOPED_TRACE(level.name);
      reset(level.kernels);
      load_points(c.offsets, 1.0f / 512.0f);
      conic_coefficients conic;
      fill(conic, -9.0f);
      double lambda = -1.0;
      EXPECT_FALSE(determine_ellipse_lms3(points_, work_, conic, &lambda));
      EXPECT_EQ(trace_, std::vector<double>{0.0});
      EXPECT_EQ(lambda, 0.0);
      for (int k = 0; k <= 6; ++k) EXPECT_EQ(conic[k], -9.0f) << "slot " << k;
    }
  }

  reset();
  load_points(points_on_the_axes(), 1.0f / 512.0f);
  conic_coefficients conic;
  fill(conic, -9.0f);
  int conic_class = -1;
  EXPECT_TRUE(run_lms_fitting(points_, work_, 1.0, conic, &conic_class));
  EXPECT_EQ(conic_class, conic_ellipse);
}

// Nothing of a singular solve stays behind in the workspace: a good system
// solved next with the same workspace is fitted exactly as with a fresh one.
TEST_F(ConicFit, SingularSolveLeavesTheWorkspaceUsable) {
  load_points(radius5_circle(0, 0), 1.0f / 512.0f);
  conic_coefficients fresh;
  fill(fresh, -9.0f);
  ASSERT_TRUE(determine_ellipse_lms3(points_, work_, fresh));

  reset();
  load_points(horizontal_run(), 1.0f / 512.0f);
  conic_coefficients conic;
  fill(conic, -9.0f);
  ASSERT_FALSE(determine_ellipse_lms3(points_, work_, conic));
  load_points(radius5_circle(0, 0), 1.0f / 512.0f);
  double lambda = -1.0;
  EXPECT_TRUE(determine_ellipse_lms3(points_, work_, conic, &lambda));
  EXPECT_EQ(trace_, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(lambda, 0.0);
  EXPECT_EQ(class_of(conic), conic_ellipse);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(conic[k], fresh[k]) << "slot " << k;
}

// ---- precision of the penalised sums ----

// See, Sxxyy and Seyy take the single product, add the penalty in double, add that
// to the running single sum in double and round once per point. The bits are from
// a step-by-step single-precision emulation of the whole solve.
struct penalised_case {
  std::string name;
  std::string fixture;
  float scale;
  float conic[7];  // slots 1..6
};

TEST_F(ConicFit, PenalisedSumsAreFormedInDouble) {
  const std::vector<penalised_case> cases = {
      // Forming See in single instead (the penalty rounded into the term, the term
      // into the sum) gives A = 0x1.00000ap-1, Sxxyy in single B = 0x1.043b8ap-23.
      {"noisy wide arc",
       "conic_points_noisy_wide_arc.txt",
       1.0f,
       {0, 0x1.000008p-1f, 0x1.043b8cp-23f, 0x1.fffffp-2f, 0x1.8a33e8p-2f, 0x1.962298p-2f,
        -0x1.13c74p-6f}},
      // All three in single gives A = 0x1.000004p-1, C = 0x1.fffff8p-2,
      // D = -0x1.e455a6p-3, E = -0x1.581bd4p-3, F = 0x1.25b3d6p-6.
      {"hyperbola branch near the origin",
       "conic_points_hyperbola_branch.txt",
       1.0f / 512.0f,
       {0, 0x1.000002p-1f, 0x1.948ab6p-40f, 0x1.fffffcp-2f, -0x1.e454eep-3f, -0x1.581ba6p-3f,
        0x1.25b382p-6f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    load_points(read_fixture(c.fixture), c.scale);
    conic_coefficients conic;
    fill(conic, -9.0f);
    int conic_class = -1;
    ASSERT_TRUE(run_lms_fitting(points_, work_, 0.0625, conic, &conic_class));
    EXPECT_EQ(trace_, std::vector<double>{0.0625});
    EXPECT_EQ(conic_class, conic_ellipse);
    EXPECT_EQ(conic[0], -9.0f);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(conic[k], c.conic[k]) << "slot " << k;
  }
}

// The whole search on working points with full mantissas, so that every product
// and sum rounds. Bits from the step-by-step single-precision emulation. Forming
// Sxxyy in single, or grouping e*x*y as e*(x*y) or x*y*y*y as x*(y*y*y), changes
// B (to 0x1.161d26p-25, 0x1.161d44p-25, 0x1.161d3ap-25). The same bits under
// every kernel choice.
TEST_F(ConicFit, NoisyArcSearchEndsOnTheSmallestTriedWeight) {
  for (const auto& level : arcseg_reference::kernel_levels()) {
    SCOPED_TRACE(level.name);
    reset(level.kernels);
    load_points(read_fixture("conic_points_noisy_shallow_arc.txt"), 1.0f);
    ASSERT_EQ(points_.count, 10);
    conic_coefficients conic;
    fill(conic, -9.0f);
    double lambda = -1.0;
    EXPECT_TRUE(determine_ellipse_lms3(points_, work_, conic, &lambda));
    EXPECT_EQ(trace_, (std::vector<double>{0.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.0625}));
    EXPECT_EQ(lambda, 0.0625);
    EXPECT_EQ(class_of(conic), conic_ellipse);
    EXPECT_EQ(conic[1], 0x1.000004p-1f);
    EXPECT_EQ(conic[2], 0x1.161d24p-25f);
    EXPECT_EQ(conic[3], 0x1.fffff8p-2f);
    EXPECT_EQ(conic[4], 0x1.7e5d22p-2f);
    EXPECT_EQ(conic[5], 0x1.49d1cap-3f);
    EXPECT_EQ(conic[6], -0x1.6ad7d6p-11f);
  }
}

// Unpenalised solves on full-mantissa points. Both systems are ill-conditioned, so
// any other grouping of a power changes every coefficient: e*(x*y) for the
// shallow arc gives A = 0x1.ade65ap-1, (x*x)*(y*y) for the wide arc
// A = 0x1.ff9f6p-2.
struct unpenalised_case {
  std::string name;
  std::string fixture;
  int conic_class;
  float conic[7];  // slots 1..6
};

TEST_F(ConicFit, UnpenalisedSolvesOfNoisyArcs) {
  const std::vector<unpenalised_case> cases = {
      {"shallow arc: a hyperbola",
       "conic_points_noisy_shallow_arc.txt",
       conic_hyperbola,
       {0, 0x1.aded24p-1f, 0x1.794338p-1f, 0x1.484b7p-3f, -0x1.fc8f08p-11f, -0x1.bf754p-12f,
        -0x1.af760ep-24f}},
      {"wide arc: an ellipse",
       "conic_points_noisy_wide_arc.txt",
       conic_ellipse,
       {0, 0x1.ff9fbap-2f, 0x1.d61e06p-2f, 0x1.003024p-1f, 0x1.b46536p-3f, 0x1.c0b6a4p-3f,
        -0x1.3481ap-7f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    load_points(read_fixture(c.fixture), 1.0f);
    conic_coefficients conic;
    fill(conic, -9.0f);
    int conic_class = -1;
    ASSERT_TRUE(run_lms_fitting(points_, work_, 0.0, conic, &conic_class));
    EXPECT_EQ(trace_, std::vector<double>{0.0});
    EXPECT_EQ(conic_class, c.conic_class);
    EXPECT_EQ(conic[0], -9.0f);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(conic[k], c.conic[k]) << "slot " << k;
  }
}

}  // namespace
}  // namespace arcseg
