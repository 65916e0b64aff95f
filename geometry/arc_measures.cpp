// Arc length, chain length and worst deviation of a fitted ellipse against the
// working points, which are in the ellipse's own frame (centre at the origin, a
// along x, b along y). Reads x_trans3, y_trans3 (slots 1..nseg2); writes nothing
// shared.
#include "geometry/arc_measures.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/constants.h"
#include "common/shared_state.h"
#include "geometry/angles.h"
#include "geometry/nearest_segment.h"
#include "geometry/rounded_trig.h"

namespace arcseg {

namespace {

// Ellipse parameters t1 <= t2 of the arc between the first and last working point.
// The quotients x/a, y/b are formed in double (the points widened) and rounded to
// single before the angle is taken. Direction 1 runs from the last point to the
// first, so its ends are exchanged; a wrapped end gets the full turn added in double.
//
// The arc length and the deviation of one fit ask for the same ends; the last
// answer is kept with the bit patterns of everything it depends on.
struct end_parameter_key {
  std::uint64_t a, b;
  std::uint32_t x1, y1, xn, yn;
  int n, direction;
  bool operator==(const end_parameter_key&) const = default;
};
end_parameter_key last_ends_key{};
float last_t1 = 0.0f;
float last_t2 = 0.0f;
bool last_ends_known = false;

void end_parameters(double a, double b, int direction, float* t1_out, float* t2_out) {
  const int n = nseg2;
  const end_parameter_key key{std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b),
                              std::bit_cast<std::uint32_t>(x_trans3[1]), std::bit_cast<std::uint32_t>(y_trans3[1]),
                              std::bit_cast<std::uint32_t>(x_trans3[n]), std::bit_cast<std::uint32_t>(y_trans3[n]),
                              n, direction};
  if (last_ends_known && key == last_ends_key) {
    *t1_out = last_t1;
    *t2_out = last_t2;
    return;
  }
  float t1 = angle(0.0f, 0.0f, static_cast<float>(x_trans3[1] / a),
                   static_cast<float>(y_trans3[1] / b));
  float t2 = angle(0.0f, 0.0f, static_cast<float>(x_trans3[n] / a),
                   static_cast<float>(y_trans3[n] / b));
  if (direction == 1) {
    const float swap = t1;
    t1 = t2;
    t2 = swap;
  }
  if (t2 < t1) t2 = static_cast<float>(static_cast<double>(t2) + full_turn);
  *t1_out = t1;
  *t2_out = t2;
  last_ends_key = key;
  last_t1 = t1;
  last_t2 = t2;
  last_ends_known = true;
}

// The step of a sampling loop: the span in single, divided in double, rounded.
float parameter_step(float t1, float t2, int steps) {
  return static_cast<float>(static_cast<double>(t2 - t1) / static_cast<double>(steps));
}

// Parameters and points of the arc's samples (the chords' ends, the deviation's
// samples) and the deviation samples' nearest segments; grown as needed.
std::vector<float> sample_t(32), sample_x(32), sample_y(32), sample_distance(32);
std::vector<int> sample_index(32);

// The parameters of a sampling loop into sample_t, their count returned: t1, then
// t after every step up to and including the first that ends past t2 or no longer
// moves t.
__attribute__((noinline)) void grow_samples() {
  for (auto* column : {&sample_t, &sample_x, &sample_y, &sample_distance}) column->resize(2 * sample_t.size());
  sample_index.resize(sample_t.size());
}

int sample_parameters(float t1, float t2, float step) {
  int count = 0;
  auto store = [&count](float t) {
    if (static_cast<std::size_t>(count) == sample_t.size()) grow_samples();
    sample_t[static_cast<std::size_t>(count)] = t;
    ++count;
  };
  float t = t1;
  store(t);
  bool moved;
  do {
    const float next = t + step;
    moved = next != t;
    t = next;
    store(t);
  } while (t <= t2 && moved);
  return count;
}

// Points of the ellipse at the parameters: products in double, rounded to single.
void sample_points(double a, double b, int count) {
  rounded_scaled_cos_sin_many(a, b, sample_t.data(), count, sample_x.data(), sample_y.data());
}

}  // namespace

void compute_lgt(float* length_out, double a, double b, int direction) {
  float t1;
  float t2;
  end_parameters(a, b, direction, &t1, &t2);

  const float step = parameter_step(t1, t2, arc_length_chords);

  // The test follows the step, so the last chord is the first one ending past t2:
  // 20 chords, or 21 when rounding of the single-precision t leaves it at t2 or
  // below after the twentieth step (more or fewer for spans of a few ulps). When
  // the step no longer moves t, the loop ends after that (zero-length) chord: every
  // further chord would repeat it. The chords' ends are computed first, then the
  // chords summed in order.
  const int ends = sample_parameters(t1, t2, step);
  sample_points(a, b, ends);
  float length = 0.0f;
  for (int k = 1; k < ends; ++k) {
    length = length + distance(sample_x[k - 1], sample_y[k - 1], sample_x[k], sample_y[k]);
  }

  *length_out = length;
}

void compute_poly_lgt(float* length_out) {
  // Each chord's sum of squares is rounded to single; its root and the running sum
  // are formed in double, the sum stored back in single after every addition.
  float length = 0.0f;
  for (int i = 1; i < nseg2; ++i) {
    const float dx = x_trans3[i] - x_trans3[i + 1];
    const float dy = y_trans3[i] - y_trans3[i + 1];
    const float squares = dx * dx + dy * dy;
    length = static_cast<float>(static_cast<double>(length) +
                                std::sqrt(static_cast<double>(squares)));
  }
  *length_out = length;
}

void compute_dev(float* deviation_out, int* index_out, double a, double b, int direction) {
  *deviation_out = 0.0f;

  float t1;
  float t2;
  end_parameters(a, b, direction, &t1, &t2);
  const float step = parameter_step(t1, t2, deviation_steps);

  // The deviation runs from samples of the arc to the chain: each sample's nearest
  // chain segment, the worst of these over the samples. Strict comparisons keep the
  // first of equally near segments and the earliest of equally deviating samples.
  // The nearest-segment index carries over between samples and is 0 before any
  // segment has come nearer than far_distance.
  //
  // The samples come first (their parameters do not depend on the distances),
  // then their nearest segments all together through the chain index, which gives
  // what the scan of all segments with compute_minimum_diff gives, bit for bit;
  // then the worst of them in sample order.
  // The deviation samples every parameter but the last: the loop stops before
  // sampling the first that ends past t2 or no longer moves t.
  const int count = sample_parameters(t1, t2, step) - 1;
  sample_points(a, b, count);

  index_chain_segments();
  nearest_chain_segments(sample_x.data(), sample_y.data(), count, sample_distance.data(),
                         sample_index.data());
  float deviation = 0.0f;
  int nearest = 0;
  for (int k = 0; k < count; ++k) {
    if (sample_index[k] != 0) nearest = sample_index[k];
    if (sample_distance[k] > deviation) {
      deviation = sample_distance[k];
      *deviation_out = deviation;
      *index_out = nearest;
    }
  }
}

}  // namespace arcseg
