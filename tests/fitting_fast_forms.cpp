// The penalty search with its sums accumulated once against the straightforward
// form that re-accumulates them for every solve, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "common/shared_state.h"
#include "fitting/conic_lms.h"
#include "reference_forms.h"

namespace {

using namespace arcseg;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

struct search_outcome {
  float conic[7];
  double lambda;
  int type;
  int ok;
};

template <typename Search>
search_outcome run_search(Search search, int previous_type) {
  search_outcome out{{0.5f, 0.25f, -1.0f, 3.0f, 7.0f, -2.0f, 9.0f}, -1.0, 0, 0};
  representation_ok = 1;
  conic_type = previous_type;
  search(out.conic);
  out.lambda = lambda;
  out.type = conic_type;
  out.ok = representation_ok;
  return out;
}

TEST(FastForms, PenaltySearchMatchesTheStraightforwardForm) {
  std::mt19937 random(99);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  int non_ellipse_first = 0;
  int off_the_usual_path = 0;
  for (int fit = 0; fit < 100000; ++fit) {
    // Normalised points as the stretch fit makes them: centred on their mean and
    // divided by 512, from arcs, noisy arcs, near-lines, lines and repeats.
    const int n = 8 + static_cast<int>(random() % (fit % 20 == 0 ? 3000 : 60));
    reserve_working_points(n + 1);
    nseg2 = n;
    const int kind = fit % 5;
    const double r = uniform(2, 800), t0 = uniform(0, 6.3), span = uniform(0.2, 6.3);
    for (int i = 1; i <= n; ++i) {
      const double t = t0 + span * i / n;
      double x = r * std::cos(t), y = 0.6 * r * std::sin(t);
      if (kind == 1) x = std::round(x + uniform(-2, 2)), y = std::round(y + uniform(-2, 2));
      if (kind == 2) x = i, y = std::round(0.01 * i * i + uniform(-1, 1));  // hyperbola-prone
      if (kind == 3) x = i, y = 0;                                         // singular
      if (kind == 4) x = static_cast<double>(random() % 7), y = static_cast<double>(random() % 7);
      x_trans3[i] = static_cast<float>(x / 512.0);
      y_trans3[i] = static_cast<float>(y / 512.0);
    }
    const int previous_type = static_cast<int>(random() % 3);
    const auto fast = run_search([](conic_coefficients& c) { determine_ellipse_lms3(c); }, previous_type);
    const auto reference =
        run_search([](conic_coefficients& c) { arcseg_reference::determine_ellipse_lms3(c); }, previous_type);
    for (int k = 0; k <= 6; ++k) ASSERT_EQ(bits(fast.conic[k]), bits(reference.conic[k])) << "fit " << fit << " k " << k;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.lambda), std::bit_cast<std::uint64_t>(reference.lambda)) << fit;
    ASSERT_EQ(fast.type, reference.type) << fit;
    ASSERT_EQ(fast.ok, reference.ok) << fit;
    non_ellipse_first += fast.lambda != 0.0;
    // Searches that leave the usual path (every weight tried gives an ellipse,
    // ending at 0.0625), where the penalised sums are accumulated solve by solve.
    off_the_usual_path += fast.lambda != 0.0 && fast.lambda != 0.0625;
  }
  // The comparison covers the whole search, not only its first solve, and both
  // ways of accumulating the penalised sums.
  EXPECT_GT(non_ellipse_first, 10000);
  EXPECT_GT(off_the_usual_path, 1000);
}

}  // namespace
