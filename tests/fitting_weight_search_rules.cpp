// The penalty-weight search as its rule states it, re-derived from single
// solves: an unpenalised solve, and if that is no ellipse a bisection of the
// weights 0..2 (low never an ellipse, high an ellipse or the untried upper end)
// until the interval is 0.1 or narrower; the conic is then the solve at high.
// The points are one branch of a hyperbola, scaled so that the bisection ends
// in each way it can.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fitting/conic_geometry.h"
#include "fitting/conic_lms.h"
#include "geometry/working_points.h"

namespace {

using namespace arcseg;

std::vector<std::pair<float, float>> hyperbola_branch() {
  std::ifstream in(std::string(ARCSEG_TEST_DATA) + "/conic_points_hyperbola_branch.txt");
  EXPECT_TRUE(in.good());
  std::vector<std::pair<float, float>> points;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    char* end = nullptr;
    const float x = std::strtof(line.c_str(), &end);
    points.emplace_back(x, std::strtof(end, nullptr));
  }
  return points;
}

struct search {
  std::vector<double> weights;  // every solve's weight, the last the final solve's
  conic_coefficients conic = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  bool last_try_failed = false;  // the last weight tried in the bisection gave no ellipse
};

// The search by its rule, each weight's class from a solve of its own.
search search_by_the_rule(const working_points& points) {
  search s;
  conic_workspace work;
  int conic_class = -1;
  s.weights.push_back(0.0);
  EXPECT_TRUE(run_lms_fitting(points, work, 0.0, s.conic, &conic_class));
  if (conic_class == conic_ellipse) return s;
  float low = 0.0f;
  float high = 2.0f;
  while (static_cast<double>(high - low) > 0.1) {
    const float mid = static_cast<float>(static_cast<double>(high + low) / 2.0);
    conic_coefficients tried;
    EXPECT_TRUE(run_lms_fitting(points, work, mid, tried, &conic_class));
    s.weights.push_back(mid);
    s.last_try_failed = conic_class != conic_ellipse;
    (s.last_try_failed ? low : high) = mid;
  }
  s.weights.push_back(high);
  EXPECT_TRUE(run_lms_fitting(points, work, high, s.conic, &conic_class));
  return s;
}

struct search_case {
  std::string name;
  float scale;
};

TEST(WeightSearchRules, BisectionEndsOnTheSolveAtTheSmallestEllipseWeight) {
  const std::vector<search_case> cases = {
      {"every penalised solve an ellipse", 1.0f / 512.0f},
      {"the unpenalised solve an ellipse", 1.75f},
      {"the last weight tried is no ellipse (2.25)", 2.25f},
      {"the last weight tried is no ellipse (3)", 3.0f},
      {"the bisection climbs and comes back", 3.25f},
      {"no weight tried gives an ellipse: the final solve at 2", 16.0f},
  };
  const auto branch = hyperbola_branch();
  ASSERT_EQ(branch.size(), 9u);
  int failed_last_tries = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    working_points points;
    points.reserve(static_cast<int>(branch.size()));
    points.count = static_cast<int>(branch.size());
    for (int i = 1; i <= points.count; ++i) {
      points.x[i] = branch[static_cast<std::size_t>(i - 1)].first * c.scale;
      points.y[i] = branch[static_cast<std::size_t>(i - 1)].second * c.scale;
    }
    const search expected = search_by_the_rule(points);
    failed_last_tries += expected.last_try_failed;

    conic_workspace work;
    std::vector<double> weights;
    work.solve_trace = &weights;
    conic_coefficients conic = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    double final_weight = -1.0;
    ASSERT_TRUE(determine_ellipse_lms3(points, work, conic, &final_weight));
    EXPECT_EQ(weights, expected.weights);
    EXPECT_EQ(final_weight, expected.weights.back());
    for (int k = 1; k <= 6; ++k) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(conic[k]), std::bit_cast<std::uint32_t>(expected.conic[k]))
          << "slot " << k;
    }
  }
  // The last weight tried gives no ellipse at the scales 2.25, 3 and 16: the final
  // conic is not that solve's.
  EXPECT_EQ(failed_last_tries, 3);
}

}  // namespace
