// The fast nearest-segment search, arc length and deviation against their
// straightforward forms, bit for bit, on random and adversarial chains, under
// every kernel choice this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/kernel_choice.h"
#include "geometry/angles.h"
#include "geometry/arc_measures.h"
#include "kernels/nearest_segment.h"
#include "geometry/working_points.h"
#include "reference_forms.h"

namespace {

using namespace arcseg;
using arcseg_reference::kernel_levels;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Working points of many shapes: arcs of ellipses in their own frame with
// jitter, random walks, repeated points, straight runs, chains that double back,
// large coordinates, and now and then a value that is not finite.
class chain_maker {
 public:
  explicit chain_maker(unsigned seed) : random_(seed) {}

  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
  int below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  void make(working_points& points, int n) {
    points.reserve(n + 1);
    points.count = n;
    const int kind = below(7);
    const double a = uniform(3, 600), b = uniform(3, 600);
    const double t0 = uniform(0, 6.3), span = uniform(-7, 7);
    double x = uniform(-50, 50), y = uniform(-50, 50);
    for (int i = 1; i <= n; ++i) {
      const double t = t0 + span * (i - 1) / n;
      switch (kind) {
        case 0:  // jittered arc, rounded to pixels like a real chain
          x = std::round(a * std::cos(t) + uniform(-1, 1));
          y = std::round(b * std::sin(t) + uniform(-1, 1));
          break;
        case 1:  // exact arc
          x = a * std::cos(t);
          y = b * std::sin(t);
          break;
        case 2:  // random walk of 8-connected steps
          x += below(3) - 1;
          y += below(3) - 1;
          break;
        case 3:  // straight run with repeats
          if (below(4) != 0) x += 1;
          break;
        case 4:  // doubles back half way
          x += i < n / 2 ? 1 : -1;
          y += below(2);
          break;
        case 5:  // far from the origin: large magnitudes
          x = 20000 + a * std::cos(t);
          y = -15000 + b * std::sin(t);
          break;
        default:  // points from a small grid: many equal distances
          x = below(5);
          y = below(5);
          break;
      }
      points.x[i] = static_cast<float>(x);
      points.y[i] = static_cast<float>(y);
    }
    if (below(50) == 0) points.x[1 + below(n)] = std::numeric_limits<float>::quiet_NaN();
    if (below(50) == 0) points.y[1 + below(n)] = std::numeric_limits<float>::infinity();
  }

 private:
  std::mt19937 random_;
};

// The index passes over a run of segments only when its box lies farther than
// the best distance by more than a measured distance can err (kernels/
// nearest_segment.cpp): for coordinates of magnitude at most M, by the frame's
// turn, at most 2 sqrt 2 M 3.64e-6, and by rounding, below 1e-6 M; together
// 1.13e-5 (1 + M). Checked against the distance in long double on segments of
// any length and of pixel steps, at magnitudes from 1 to 1e7.
TEST(FastForms, MeasuredSegmentDistancesLieWithinTheDerivedBound) {
  auto exact = [](long double px, long double py, long double x1, long double y1, long double x2,
                  long double y2) {
    const long double ex = x2 - x1, ey = y2 - y1, qx = px - x1, qy = py - y1;
    const long double squares = ex * ex + ey * ey;
    long double t = squares > 0 ? (qx * ex + qy * ey) / squares : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const long double dx = qx - t * ex, dy = qy - t * ey;
    return std::sqrt(dx * dx + dy * dy);
  };
  std::mt19937_64 random(11);
  for (int exponent = 0; exponent <= 7; ++exponent) {
    const double magnitude = std::pow(10.0, exponent);
    std::uniform_real_distribution<double> anywhere(-magnitude, magnitude), near(-3, 3), turn(0, 6.2832);
    double worst = 0;
    for (int k = 0; k < 200000; ++k) {
      const bool pixel_step = k % 2 == 1;
      const float x1 = static_cast<float>(anywhere(random)), y1 = static_cast<float>(anywhere(random));
      float x2 = static_cast<float>(anywhere(random)), y2 = static_cast<float>(anywhere(random));
      if (pixel_step) {
        const double t = turn(random);
        x2 = static_cast<float>(x1 + 1.5 * std::cos(t));
        y2 = static_cast<float>(y1 + 1.5 * std::sin(t));
      }
      const double spread = pixel_step ? 1.0 : magnitude / 10;
      float px = static_cast<float>(anywhere(random)), py = static_cast<float>(anywhere(random));
      if (k % 4 < 2) {
        px = static_cast<float>(x1 + near(random) * spread);
        py = static_cast<float>(y1 + near(random) * spread);
      }
      if (std::fabs(px) > magnitude || std::fabs(py) > magnitude || std::fabs(x2) > magnitude ||
          std::fabs(y2) > magnitude) {
        continue;
      }
      const float measured = distance_to_segment(px, py, x1, y1, x2, y2);
      const long double error = std::fabs(static_cast<long double>(measured) - exact(px, py, x1, y1, x2, y2));
      worst = std::max(worst, static_cast<double>(error) / (1 + magnitude));
    }
    EXPECT_LE(worst, 1.13e-5) << "magnitude " << magnitude;
    // The bound is not loose by orders: the turn's part shows.
    if (exponent >= 1) {
      EXPECT_GT(worst, 1e-6) << "magnitude " << magnitude;
    }
  }
}

// One index per kernel choice, each reused chain after chain as a fit's workspace
// reuses it, so that frames prepared for an earlier chain must not survive.
TEST(FastForms, NearestSegmentMatchesTheScan) {
  const auto levels = kernel_levels();
  std::vector<chain_segment_index> indices(levels.size());
  working_points points;
  chain_maker maker(2024);
  long compared = 0;
  for (int chain = 0; chain < 1000; ++chain) {
    maker.make(points, 2 + maker.below(chain % 4 == 0 ? 2000 : 200));
    for (std::size_t l = 0; l < levels.size(); ++l) indices[l].index(points, levels[l].kernels);
    for (int query = 0; query < 100; ++query) {
      // Points near the chain, on it, and far away.
      const int at = 1 + maker.below(points.count);
      float px = points.x[at] + static_cast<float>(maker.uniform(-3, 3) * (query % 3 == 0 ? 100 : 1));
      float py = points.y[at] + static_cast<float>(maker.uniform(-3, 3));
      if (query == 0) px = std::numeric_limits<float>::quiet_NaN();
      if (query == 1) py = 1e30f;
      if (query == 2) px = points.x[at], py = points.y[at];
      const int start_index = -5 - query;
      float scan_distance = -1;
      int scan_index = start_index;
      arcseg_reference::nearest_by_scan(points, px, py, &scan_distance, &scan_index);
      for (std::size_t l = 0; l < levels.size(); ++l) {
        float fast_distance = -1;
        int fast_index = start_index;
        indices[l].nearest(px, py, &fast_distance, &fast_index);
        ASSERT_EQ(bits(fast_distance), bits(scan_distance))
            << levels[l].name << " chain " << chain << " query " << query;
        ASSERT_EQ(fast_index, scan_index) << levels[l].name << " chain " << chain << " query " << query;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 100000 * static_cast<long>(levels.size()));
}

// Many points at once, measured lane by lane for short stretches and through the
// index for long ones: each point gets what the scan gives it, with index 0 when
// no segment is nearer than 1000000. Counts cover partial and full lane groups.
TEST(FastForms, NearestSegmentsOfManyPointsMatchTheScan) {
  const auto levels = kernel_levels();
  std::vector<chain_segment_index> indices(levels.size());
  working_points points;
  chain_maker maker(99);
  long compared = 0;
  std::vector<float> px, py, distance;
  std::vector<int> index;
  for (int chain = 0; chain < 2000; ++chain) {
    maker.make(points, 2 + maker.below(chain % 5 == 0 ? 300 : 60));
    const int count = 1 + chain % 40;
    px.assign(count, 0.0f);
    py.assign(count, 0.0f);
    for (int k = 0; k < count; ++k) {
      const int at = 1 + maker.below(points.count);
      px[k] = points.x[at] + static_cast<float>(maker.uniform(-3, 3) * (k % 3 == 0 ? 50 : 1));
      py[k] = points.y[at] + static_cast<float>(maker.uniform(-3, 3));
      if (chain % 17 == 0 && k == 0) px[k] = std::numeric_limits<float>::quiet_NaN();
      if (chain % 19 == 0 && k == count - 1) py[k] = 2e6f;
    }
    std::vector<float> scan_distance(count, -1.0f);
    std::vector<int> scan_index(count, 0);
    for (int k = 0; k < count; ++k) {
      arcseg_reference::nearest_by_scan(points, px[k], py[k], &scan_distance[k], &scan_index[k]);
    }
    for (std::size_t l = 0; l < levels.size(); ++l) {
      indices[l].index(points, levels[l].kernels);
      distance.assign(count, -1.0f);
      index.assign(count, -1);
      indices[l].nearest_many(px.data(), py.data(), count, distance.data(), index.data());
      for (int k = 0; k < count; ++k) {
        ASSERT_EQ(bits(distance[k]), bits(scan_distance[k])) << levels[l].name << " chain " << chain << " point " << k;
        ASSERT_EQ(index[k], scan_index[k]) << levels[l].name << " chain " << chain << " point " << k;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 40000 * static_cast<long>(levels.size()));
}

TEST(FastForms, ArcLengthAndDeviationMatchTheStraightforwardForms) {
  const auto levels = kernel_levels();
  // One workspace per kernel choice, reused fit after fit.
  std::vector<arc_measure_workspace> work(levels.size());
  for (std::size_t l = 0; l < levels.size(); ++l) work[l].kernels = levels[l].kernels;
  working_points points;
  chain_maker maker(7);
  auto same_ends = [](const arc_ends& fast, const arc_ends& reference) {
    return bits(fast.t1) == bits(reference.t1) && bits(fast.t2) == bits(reference.t2);
  };
  for (int fit = 0; fit < 100000; ++fit) {
    // Mostly short chains, as most stretches are; every tenth long enough to be
    // searched through the index, every thousandth longer than several chunks of
    // chain roots.
    maker.make(points, 8 + maker.below(fit % 1000 == 0 ? 3000 : fit % 10 == 0 ? 400 : 40));
    double a = maker.uniform(1, 700), b = maker.uniform(1, 700);
    if (fit % 97 == 0) a = std::numeric_limits<double>::quiet_NaN();
    if (fit % 89 == 0) b = 1e-30;
    if (fit % 83 == 0) a = b = 1e8;
    const int direction = 1 + fit % 2;
    const arc_ends ends = end_parameters(points, a, b, direction);
    ASSERT_TRUE(same_ends(ends, arcseg_reference::end_parameters(points, a, b, direction))) << "fit " << fit;
    const float reference_length = arcseg_reference::compute_lgt(points, a, b, direction);
    const float reference_chain = arcseg_reference::compute_poly_lgt(points);
    const worst_deviation reference = arcseg_reference::compute_dev(points, a, b, direction);
    for (std::size_t l = 0; l < levels.size(); ++l) {
      // The ends with their two angles side by side, as a fit takes them.
      ASSERT_TRUE(same_ends(end_parameters(points, a, b, direction, levels[l].kernels), ends))
          << levels[l].name << " fit " << fit;
      // As in a fit: the arc length first, then the chain's, then the deviation, on
      // the same arc.
      const float fast_length = compute_lgt(work[l], a, b, ends);
      const float fast_chain = compute_poly_lgt(points, work[l]);
      float chain_beside_frames = -1.0f;  // the chain length the deviation measures alongside
      const worst_deviation fast = compute_dev(points, work[l], a, b, ends, &chain_beside_frames);
      ASSERT_EQ(bits(fast_length), bits(reference_length)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(fast_chain), bits(reference_chain)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(chain_beside_frames), bits(reference_chain)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(bits(fast.deviation), bits(reference.deviation)) << levels[l].name << " fit " << fit;
      ASSERT_EQ(fast.segment, reference.segment) << levels[l].name << " fit " << fit;
    }
    // The same axes and direction on a chain whose first point has moved: the
    // arc's ends must be found again, and the chain indexed again.
    if (fit % 3 == 0 && points.count > 1) {
      points.x[1] = points.x[1] + 1.5f;
      const arc_ends moved = end_parameters(points, a, b, direction);
      ASSERT_TRUE(same_ends(moved, arcseg_reference::end_parameters(points, a, b, direction)))
          << "moved fit " << fit;
      const float moved_length = arcseg_reference::compute_lgt(points, a, b, direction);
      const worst_deviation moved_reference = arcseg_reference::compute_dev(points, a, b, direction);
      for (std::size_t l = 0; l < levels.size(); ++l) {
        ASSERT_EQ(bits(compute_lgt(work[l], a, b, moved)), bits(moved_length)) << levels[l].name << " moved fit " << fit;
        const worst_deviation fast = compute_dev(points, work[l], a, b, moved);
        ASSERT_EQ(bits(fast.deviation), bits(moved_reference.deviation)) << levels[l].name << " moved fit " << fit;
        ASSERT_EQ(fast.segment, moved_reference.segment) << levels[l].name << " moved fit " << fit;
      }
    }
  }
}

}  // namespace
