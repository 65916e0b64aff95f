// The penalised conic least squares and the search for the penalty weight that
// makes the conic an ellipse. The sequence of weights is observed through the
// solve observer, not re-derived.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/shared_state.h"
#include "fitting/conic_lms.h"

namespace arcseg {
namespace {

using point_list = std::vector<std::pair<float, float>>;

std::vector<double> observed_lambdas;
void record_lambda(double weight) { observed_lambdas.push_back(weight); }

// Installs the recorder for one test and removes it afterwards.
class ConicFit : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { lms_solve_observer = nullptr; }

  // Fresh observer record and flags, also between the cases of one table.
  static void reset() {
    observed_lambdas.clear();
    lms_solve_observer = record_lambda;
    representation_ok = 1;
    conic_type = 0;
    lambda = -1.0;
  }
};

// Working points from coordinate pairs, each multiplied by scale (a power of two,
// so exactly).
template <typename Pairs>
void load_points(const Pairs& pairs, float scale) {
  reserve_working_points(static_cast<int>(pairs.size()));
  nseg2 = 0;
  for (const auto& [x, y] : pairs) {
    ++nseg2;
    x_trans3[nseg2] = static_cast<float>(x) * scale;
    y_trans3[nseg2] = static_cast<float>(y) * scale;
  }
}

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
// normalised frame (pixels / 512: D and E scale by 1/512, F by 1/512^2).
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
    conic_type = 2;
    determine_ellipse_lms3(conic);
    EXPECT_EQ(observed_lambdas, std::vector<double>{0.0});
    EXPECT_EQ(lambda, 0.0);
    EXPECT_EQ(conic_type, conic_ellipse);
    EXPECT_EQ(representation_ok, 1);
    EXPECT_EQ(conic[0], -9.0f);
    EXPECT_NEAR(conic[1], c.A, tolerance);
    EXPECT_NEAR(conic[2], c.B, tolerance);
    EXPECT_NEAR(conic[3], c.C, tolerance);
    EXPECT_EQ(conic[3], 1.0f - conic[1]);
    EXPECT_NEAR(conic[4], c.D * unit, tolerance * unit);
    EXPECT_NEAR(conic[5], c.E * unit, tolerance * unit);
    EXPECT_NEAR(conic[6], c.F * unit * unit, tolerance * unit * unit);
  }
}

// ---- the weight search ----

struct search_case {
  std::string name;
  float scale;
  std::vector<double> lambdas;
  int final_class;
};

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
    reset();
    load_points(branch, c.scale);
    conic_coefficients conic;
    fill(conic, -9.0f);
    determine_ellipse_lms3(conic);
    EXPECT_EQ(observed_lambdas, c.lambdas);
    EXPECT_EQ(lambda, c.lambdas.back());
    EXPECT_EQ(conic_type, c.final_class);
    EXPECT_EQ(representation_ok, 1);
    EXPECT_EQ(conic[3], 1.0f - conic[1]);
  }
}

// ---- singular systems ----

std::vector<std::pair<int, int>> horizontal_run() {
  std::vector<std::pair<int, int>> offsets;
  for (int x = -4; x <= 4; ++x) offsets.emplace_back(x, 0);
  return offsets;
}

// All y = 0: row 2 of the normal matrix (the xy column) is entirely zero, the
// solve is singular and writes neither the conic nor the class.
TEST_F(ConicFit, HorizontalRunIsSingularAndWritesNothing) {
  load_points(horizontal_run(), 1.0f / 512.0f);
  conic_coefficients conic;
  fill(conic, -9.0f);
  conic_type = 1;
  lambda = 0.0;
  run_lms_fitting(conic);
  EXPECT_EQ(representation_ok, 0);
  EXPECT_EQ(conic_type, 1);
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(conic[k], -9.0f) << "slot " << k;
}

// After a singular first solve the search reads the class left by an earlier fit:
// an ellipse stops it at once, anything else runs the whole bisection, with every
// solve failing.
TEST_F(ConicFit, SearchAfterSingularFirstSolveFollowsTheStaleClass) {
  struct stale_case {
    std::string name;
    int stale_class;
    std::vector<double> lambdas;
  };
  const std::vector<stale_case> cases = {
      {"stale ellipse", conic_ellipse, {0.0}},
      {"stale hyperbola", conic_hyperbola, {0.0, 1.0, 1.5, 1.75, 1.875, 1.9375, 2.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    load_points(horizontal_run(), 1.0f / 512.0f);
    conic_coefficients conic;
    fill(conic, -9.0f);
    conic_type = c.stale_class;
    determine_ellipse_lms3(conic);
    EXPECT_EQ(observed_lambdas, c.lambdas);
    EXPECT_EQ(representation_ok, 0);
    EXPECT_EQ(conic_type, c.stale_class);
    for (int k = 0; k <= 6; ++k) EXPECT_EQ(conic[k], -9.0f) << "slot " << k;
  }
}

// A fit already invalidated by an earlier singular solve stays invalid: a
// perfectly good system writes nothing either.
TEST_F(ConicFit, InvalidatedFitWritesNothing) {
  load_points(radius5_circle(0, 0), 1.0f / 512.0f);
  conic_coefficients conic;
  fill(conic, -9.0f);
  representation_ok = 0;
  conic_type = 2;
  lambda = 0.0;
  run_lms_fitting(conic);
  EXPECT_EQ(representation_ok, 0);
  EXPECT_EQ(conic_type, 2);
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(conic[k], -9.0f) << "slot " << k;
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
    lambda = 0.0625;
    run_lms_fitting(conic);
    ASSERT_EQ(representation_ok, 1);
    EXPECT_EQ(observed_lambdas, std::vector<double>{0.0625});
    EXPECT_EQ(conic_type, conic_ellipse);
    EXPECT_EQ(conic[0], -9.0f);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(conic[k], c.conic[k]) << "slot " << k;
  }
}

// The whole search on working points with full mantissas, so that every product
// and sum rounds. Bits from the step-by-step single-precision emulation. Forming
// Sxxyy in single, or grouping e*x*y as e*(x*y) or x*y*y*y as x*(y*y*y), changes
// B (to 0x1.161d26p-25, 0x1.161d44p-25, 0x1.161d3ap-25).
TEST_F(ConicFit, NoisyArcSearchEndsOnTheSmallestTriedWeight) {
  load_points(read_fixture("conic_points_noisy_shallow_arc.txt"), 1.0f);
  ASSERT_EQ(nseg2, 10);
  conic_coefficients conic;
  fill(conic, -9.0f);
  determine_ellipse_lms3(conic);
  EXPECT_EQ(observed_lambdas, (std::vector<double>{0.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.0625}));
  EXPECT_EQ(lambda, 0.0625);
  EXPECT_EQ(conic_type, conic_ellipse);
  EXPECT_EQ(representation_ok, 1);
  EXPECT_EQ(conic[1], 0x1.000004p-1f);
  EXPECT_EQ(conic[2], 0x1.161d24p-25f);
  EXPECT_EQ(conic[3], 0x1.fffff8p-2f);
  EXPECT_EQ(conic[4], 0x1.7e5d22p-2f);
  EXPECT_EQ(conic[5], 0x1.49d1cap-3f);
  EXPECT_EQ(conic[6], -0x1.6ad7d6p-11f);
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
    lambda = 0.0;
    run_lms_fitting(conic);
    ASSERT_EQ(representation_ok, 1);
    EXPECT_EQ(conic_type, c.conic_class);
    EXPECT_EQ(conic[0], -9.0f);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(conic[k], c.conic[k]) << "slot " << k;
  }
}

}  // namespace
}  // namespace arcseg
