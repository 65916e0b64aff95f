// The penalty search with its sums accumulated once, and its systems known in
// advance solved side by side, against the straightforward form that
// re-accumulates them for every solve, bit for bit, under every kernel choice; and
// the whole stretch fit, the same under every kernel choice.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "arcseg/record.h"
#include "common/kernel_choice.h"
#include "fitting/conic_geometry.h"
#include "fitting/conic_lms.h"
#include "fitting/stretch_fit.h"
#include "geometry/working_points.h"
#include "kernels/conic_sums.h"
#include "reference_forms.h"

namespace {

using namespace arcseg;
using arcseg_reference::kernel_levels;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

struct search_outcome {
  float conic[7];
  double lambda;
  int type;
  bool ok;
  std::vector<double> trace;
};

// Every slot starts from a value no solve gives, so that slots a search leaves
// alone show.
constexpr float initial_conic[7] = {0.5f, 0.25f, -1.0f, 3.0f, 7.0f, -2.0f, 9.0f};

search_outcome fast_search(const working_points& points, conic_workspace& work) {
  search_outcome out{{}, -1.0, -1, false, {}};
  for (int k = 0; k <= 6; ++k) out.conic[k] = initial_conic[k];
  work.solve_trace = &out.trace;
  out.ok = determine_ellipse_lms3(points, work, out.conic, &out.lambda);
  work.solve_trace = nullptr;
  if (out.ok) out.type = find_conic_type(out.conic[1], out.conic[2], out.conic[3]);
  return out;
}

search_outcome reference_search(const working_points& points) {
  search_outcome out{{}, -1.0, -1, false, {}};
  for (int k = 0; k <= 6; ++k) out.conic[k] = initial_conic[k];
  int type = -1;
  out.ok = arcseg_reference::determine_ellipse_lms3(points, out.conic, &out.lambda, &type, &out.trace);
  if (out.ok) out.type = type;
  return out;
}

TEST(FastForms, PenaltySearchMatchesTheStraightforwardForm) {
  const auto levels = kernel_levels();
  // One workspace per kernel choice, reused fit after fit as a fit's workspace is.
  std::vector<conic_workspace> work(levels.size());
  for (std::size_t l = 0; l < levels.size(); ++l) work[l].kernels = levels[l].kernels;
  working_points points;
  std::mt19937 random(99);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  int non_ellipse_first = 0;
  int off_the_usual_path = 0;
  int singular = 0;
  std::set<double> final_weights;
  for (int fit = 0; fit < 100000; ++fit) {
    // Normalised points as the stretch fit makes them: centred on their mean and
    // divided by 512, from arcs, noisy arcs, near-lines, lines and repeats.
    const int n = 8 + static_cast<int>(random() % (fit % 20 == 0 ? 3000 : 60));
    points.reserve(n + 1);
    points.count = n;
    // Branches of hyperbolas far from the origin, as the normalised points of
    // chains thousands of pixels long are: the penalty weighs little against the
    // residuals there, so the search leaves the predicted path (the weights tried
    // no longer all give ellipses).
    const int kind = fit % 6;
    const double r = uniform(2, 800), t0 = uniform(0, 6.3), span = uniform(0.2, 6.3);
    const double far = std::exp2(uniform(9, 15)), slope = uniform(0.2, 3), tilt = uniform(0, 6.3);
    for (int i = 1; i <= n; ++i) {
      const double t = t0 + span * i / n;
      double x = r * std::cos(t), y = 0.6 * r * std::sin(t);
      if (kind == 1) x = std::round(x + uniform(-2, 2)), y = std::round(y + uniform(-2, 2));
      if (kind == 2) x = i, y = std::round(0.01 * i * i + uniform(-1, 1));  // hyperbola-prone
      if (kind == 3) x = i, y = 0;                                         // singular
      if (kind == 4) x = static_cast<double>(random() % 7), y = static_cast<double>(random() % 7);
      if (kind == 5) {
        const double u = far * (std::cosh(span * i / n - span / 2)), v = far * slope * std::sinh(span * i / n - span / 2);
        x = std::round(u * std::cos(tilt) - v * std::sin(tilt) + uniform(-1, 1));
        y = std::round(u * std::sin(tilt) + v * std::cos(tilt) + uniform(-1, 1));
      }
      points.x[i] = static_cast<float>(x / 512.0);
      points.y[i] = static_cast<float>(y / 512.0);
    }
    const auto reference = reference_search(points);
    for (std::size_t l = 0; l < levels.size(); ++l) {
      const auto fast = fast_search(points, work[l]);
      for (int k = 0; k <= 6; ++k) {
        ASSERT_EQ(bits(fast.conic[k]), bits(reference.conic[k])) << levels[l].name << " fit " << fit << " k " << k;
      }
      ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.lambda), std::bit_cast<std::uint64_t>(reference.lambda))
          << levels[l].name << " fit " << fit;
      ASSERT_EQ(fast.type, reference.type) << levels[l].name << " fit " << fit;
      ASSERT_EQ(fast.ok, reference.ok) << levels[l].name << " fit " << fit;
      ASSERT_EQ(fast.trace, reference.trace) << levels[l].name << " fit " << fit;
    }
    non_ellipse_first += reference.lambda != 0.0;
    // Searches that leave the usual path (every weight tried gives an ellipse,
    // ending at 0.0625), where the penalised sums are accumulated solve by solve.
    off_the_usual_path += reference.lambda != 0.0 && reference.lambda != 0.0625;
    singular += !reference.ok;
    if (reference.ok) final_weights.insert(reference.lambda);
  }
  // The comparison covers the whole search, not only its first solve, both ways
  // of accumulating the penalised sums, every weight the bisection can end on
  // (0 and the 32 multiples of 1/16 up to 2), and searches ended by a singular
  // solve (every run along the x-axis, one fit in six).
  EXPECT_GT(non_ellipse_first, 10000);
  EXPECT_GT(off_the_usual_path, 1000);
  EXPECT_EQ(final_weights.size(), 33u);
  EXPECT_GE(singular, 100000 / 6);
}

// The penalised sums side by side, one weight a lane, for every number of
// weights the kernel takes (one group of lanes or two, partly filled), against
// each weight's sums accumulated alone one point after the other.
TEST(FastForms, PenalisedSumsInLanesAreEachWeightsOwn) {
  const kernel_choice fastest = kernel_choice::fastest();
  float x[1], y[1], ee[1], xxyy[1], eyy[1];
  const double none[1] = {0.0};
  if (!accumulate_penalised_conic_sums(fastest, x, y, 0, none, none, 1, ee, xxyy, eyy)) {
    GTEST_SKIP() << "the processor has no wide kernels";
  }
  std::mt19937 random(17);
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  for (int trial = 0; trial < 2000; ++trial) {
    const int n = 1 + static_cast<int>(random() % 200);
    const int count = 1 + trial % max_penalised_weights;
    std::vector<float> px(static_cast<std::size_t>(n) + 1), py(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) {
      px[static_cast<std::size_t>(i)] = static_cast<float>(uniform(-2, 2));
      py[static_cast<std::size_t>(i)] = static_cast<float>(uniform(-2, 2));
    }
    double square[max_penalised_weights], linear[max_penalised_weights];
    for (int k = 0; k < count; ++k) {
      const double weight = std::ldexp(1.0, -k) * (trial % 3 == 0 ? uniform(0.5, 3) : 1.0);
      square[k] = static_cast<double>(4 * n) * weight;
      linear[k] = static_cast<double>(2 * n) * weight;
    }
    float lanes_ee[max_penalised_weights], lanes_xxyy[max_penalised_weights], lanes_eyy[max_penalised_weights];
    ASSERT_TRUE(accumulate_penalised_conic_sums(fastest, px.data(), py.data(), n, square, linear, count, lanes_ee,
                                                lanes_xxyy, lanes_eyy));
    for (int k = 0; k < count; ++k) {
      float see = 0.0f, sxxyy = 0.0f, seyy = 0.0f;
      for (int i = 1; i <= n; ++i) {
        const float xi = px[static_cast<std::size_t>(i)], yi = py[static_cast<std::size_t>(i)];
        const float e = xi * xi - yi * yi;
        see = static_cast<float>(static_cast<double>(see) + (static_cast<double>(e * e) + square[k]));
        sxxyy = static_cast<float>(static_cast<double>(sxxyy) + (static_cast<double>(xi * xi * yi * yi) + square[k]));
        seyy = static_cast<float>(static_cast<double>(seyy) + (static_cast<double>(e * yi * yi) - linear[k]));
      }
      ASSERT_EQ(bits(lanes_ee[k]), bits(see)) << "trial " << trial << " weight " << k << " of " << count;
      ASSERT_EQ(bits(lanes_xxyy[k]), bits(sxxyy)) << "trial " << trial << " weight " << k << " of " << count;
      ASSERT_EQ(bits(lanes_eyy[k]), bits(seyy)) << "trial " << trial << " weight " << k << " of " << count;
    }
  }
}

// The whole stretch fit (conic search, arc measures, nearest segments) gives the
// same result under every kernel choice, bit for bit, on chains of pixels of
// every length a stretch has.
TEST(FastForms, StretchFitIsTheSameUnderEveryKernelChoice) {
  const auto levels = kernel_levels();
  std::vector<fit_workspace> work;
  for (const auto& level : levels) work.emplace_back(level.kernels);
  std::mt19937 random(5);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  std::vector<pixel> chain;
  int valid = 0;
  for (int fit = 0; fit < 3000; ++fit) {
    // A stretch of n pixels, now and then inside a longer chain.
    const int n = 8 + static_cast<int>(random() % (fit % 10 == 0 ? 1500 : 120));
    const int before = fit % 4 == 0 ? static_cast<int>(random() % 40) : 0;
    const int after = fit % 5 == 0 ? static_cast<int>(random() % 40) : 0;
    const int length = before + n + after;
    const double a = uniform(5, 400), b = uniform(5, 400), rotation = uniform(0, 3.2);
    const double cx = uniform(-300, 300), cy = uniform(-300, 300);
    const double t0 = uniform(0, 6.3), span = uniform(-6.3, 6.3);
    chain.clear();
    for (int i = 0; i < length; ++i) {
      const double t = t0 + span * i / length;
      const double u = a * std::cos(t) + (fit % 3 == 0 ? uniform(-1.5, 1.5) : 0.0);
      const double v = b * std::sin(t);
      const double x = cx + u * std::cos(rotation) - v * std::sin(rotation);
      const double y = cy + u * std::sin(rotation) + v * std::cos(rotation);
      chain.push_back({static_cast<std::int16_t>(std::lround(x)), static_cast<std::int16_t>(std::lround(y))});
    }
    const int start = before + 1;
    const int finish = before + n;
    const stretch_fit_result first = determine_ellipse_fit(work[0], chain, start, finish);
    valid += first.valid;
    for (std::size_t l = 1; l < levels.size(); ++l) {
      const stretch_fit_result r = determine_ellipse_fit(work[l], chain, start, finish);
      ASSERT_EQ(r.valid, first.valid) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(r.a), bits(first.a)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(r.b), bits(first.b)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(r.rotation), bits(first.rotation)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(r.centre_x), bits(first.centre_x)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(r.centre_y), bits(first.centre_y)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(r.rounded_centre_x, first.rounded_centre_x) << levels[l].name << " fit " << fit;
      ASSERT_EQ(r.rounded_centre_y, first.rounded_centre_y) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(r.deviation), bits(first.deviation)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(r.direction, first.direction) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(r.significance), bits(first.significance)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(r.split_index, first.split_index) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(r.arc_begin), bits(first.arc_begin)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(r.arc_end), bits(first.arc_end)) << levels[l].name << " fit " << fit;
    }
  }
  EXPECT_GT(valid, 2500);
}

}  // namespace
