// The fast nearest-segment search, arc length and deviation against their
// straightforward forms, bit for bit, on random and adversarial chains.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/shared_state.h"
#include "geometry/arc_measures.h"
#include "geometry/nearest_segment.h"
#include "reference_forms.h"

namespace {

using namespace arcseg;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Working points of many shapes: arcs of ellipses in their own frame with
// jitter, random walks, repeated points, straight runs, chains that double back,
// large coordinates, and now and then a value that is not finite.
class chain_maker {
 public:
  explicit chain_maker(unsigned seed) : random_(seed) {}

  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
  int below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  void make(int n) {
    reserve_working_points(n + 1);
    nseg2 = n;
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
      x_trans3[i] = static_cast<float>(x);
      y_trans3[i] = static_cast<float>(y);
    }
    if (below(50) == 0) x_trans3[1 + below(n)] = std::numeric_limits<float>::quiet_NaN();
    if (below(50) == 0) y_trans3[1 + below(n)] = std::numeric_limits<float>::infinity();
  }

 private:
  std::mt19937 random_;
};

TEST(FastForms, NearestSegmentMatchesTheScan) {
  chain_maker maker(2024);
  long compared = 0;
  for (int chain = 0; chain < 1000; ++chain) {
    maker.make(2 + maker.below(chain % 4 == 0 ? 2000 : 200));
    index_chain_segments();
    for (int query = 0; query < 100; ++query) {
      // Points near the chain, on it, and far away.
      const int at = 1 + maker.below(nseg2);
      float px = x_trans3[at] + static_cast<float>(maker.uniform(-3, 3) * (query % 3 == 0 ? 100 : 1));
      float py = y_trans3[at] + static_cast<float>(maker.uniform(-3, 3));
      if (query == 0) px = std::numeric_limits<float>::quiet_NaN();
      if (query == 1) py = 1e30f;
      if (query == 2) px = x_trans3[at], py = y_trans3[at];
      const int start_index = -5 - query;
      float fast_distance = -1, scan_distance = -1;
      int fast_index = start_index, scan_index = start_index;
      nearest_chain_segment(px, py, &fast_distance, &fast_index);
      arcseg_reference::nearest_by_scan(px, py, &scan_distance, &scan_index);
      ASSERT_EQ(bits(fast_distance), bits(scan_distance)) << "chain " << chain << " query " << query;
      ASSERT_EQ(fast_index, scan_index) << "chain " << chain << " query " << query;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 100000);
}

// Many points at once, measured lane by lane for short stretches and through the
// index for long ones: each point gets what the scan gives it, with index 0 when
// no segment is nearer than 1000000. Counts cover partial and full lane groups.
TEST(FastForms, NearestSegmentsOfManyPointsMatchTheScan) {
  chain_maker maker(99);
  long compared = 0;
  std::vector<float> px, py, distance;
  std::vector<int> index;
  for (int chain = 0; chain < 2000; ++chain) {
    maker.make(2 + maker.below(chain % 5 == 0 ? 300 : 60));
    index_chain_segments();
    const int count = 1 + chain % 40;
    px.assign(count, 0.0f);
    py.assign(count, 0.0f);
    distance.assign(count, -1.0f);
    index.assign(count, -1);
    for (int k = 0; k < count; ++k) {
      const int at = 1 + maker.below(nseg2);
      px[k] = x_trans3[at] + static_cast<float>(maker.uniform(-3, 3) * (k % 3 == 0 ? 50 : 1));
      py[k] = y_trans3[at] + static_cast<float>(maker.uniform(-3, 3));
      if (chain % 17 == 0 && k == 0) px[k] = std::numeric_limits<float>::quiet_NaN();
      if (chain % 19 == 0 && k == count - 1) py[k] = 2e6f;
    }
    nearest_chain_segments(px.data(), py.data(), count, distance.data(), index.data());
    for (int k = 0; k < count; ++k) {
      float scan_distance = -1;
      int scan_index = 0;
      arcseg_reference::nearest_by_scan(px[k], py[k], &scan_distance, &scan_index);
      ASSERT_EQ(bits(distance[k]), bits(scan_distance)) << "chain " << chain << " point " << k;
      ASSERT_EQ(index[k], scan_index) << "chain " << chain << " point " << k;
      ++compared;
    }
  }
  EXPECT_GT(compared, 40000);
}

TEST(FastForms, ArcLengthAndDeviationMatchTheStraightforwardForms) {
  chain_maker maker(7);
  for (int fit = 0; fit < 100000; ++fit) {
    // Mostly short chains, as most stretches are; every tenth long enough to be
    // searched through the index.
    maker.make(8 + maker.below(fit % 10 == 0 ? 400 : 40));
    double a = maker.uniform(1, 700), b = maker.uniform(1, 700);
    if (fit % 97 == 0) a = std::numeric_limits<double>::quiet_NaN();
    if (fit % 89 == 0) b = 1e-30;
    if (fit % 83 == 0) a = b = 1e8;
    const int direction = 1 + fit % 2;
    float fast_deviation = -1, reference_deviation = -1;
    int fast_index = -3, reference_index = -3;
    // As in a fit: the arc length first, then the deviation, on the same arc.
    float fast_length = -1, reference_length = -1;
    compute_lgt(&fast_length, a, b, direction);
    compute_dev(&fast_deviation, &fast_index, a, b, direction);
    arcseg_reference::compute_lgt(&reference_length, a, b, direction);
    arcseg_reference::compute_dev(&reference_deviation, &reference_index, a, b, direction);
    ASSERT_EQ(bits(fast_length), bits(reference_length)) << "fit " << fit;
    ASSERT_EQ(bits(fast_deviation), bits(reference_deviation)) << "fit " << fit;
    ASSERT_EQ(fast_index, reference_index) << "fit " << fit;
    // The same axes and direction on a chain whose first point has moved: the
    // arc's ends must be found again.
    if (fit % 3 == 0 && nseg2 > 1) {
      x_trans3[1] = x_trans3[1] + 1.5f;
      compute_lgt(&fast_length, a, b, direction);
      arcseg_reference::compute_lgt(&reference_length, a, b, direction);
      ASSERT_EQ(bits(fast_length), bits(reference_length)) << "moved fit " << fit;
    }
  }
}

}  // namespace
