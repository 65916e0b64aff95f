// Arc length, chain length and worst deviation of a fitted ellipse against the
// working points, which are in the ellipse's own frame (centre at the origin, a
// along x, b along y).
#include "geometry/arc_measures.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "geometry/angles.h"
#include "geometry/maths_policy.h"
#include "kernels/chord_lengths.h"
#include "kernels/rounded_trig.h"
#include "kernels/segment_frames.h"

namespace arcseg {

namespace {

// Direction 1 runs from the last point to the first, so its ends are exchanged;
// a wrapped end gets the full turn added in double.
arc_ends ends_of(float t1, float t2, int direction) {
  if (direction == travel_decreasing) {
    const float swap = t1;
    t1 = t2;
    t2 = swap;
  }
  if (t2 < t1) t2 = static_cast<float>(static_cast<double>(t2) + full_turn);
  return {t1, t2};
}

// The quotients x/a, y/b of the first and the last point, formed in double (the
// points widened) and rounded to single: the vectors whose angles are the ends.
void end_quotients(const working_points& points, double a, double b, float dx[2], float dy[2]) {
  const int n = points.count;
  const int at[2] = {1, n};
  for (int k = 0; k < 2; ++k) {
    dx[k] = static_cast<float>(points.x[at[k]] / a);
    dy[k] = static_cast<float>(points.y[at[k]] / b);
  }
}

}  // namespace

template <typename maths>
arc_ends end_parameters_with(const working_points& points, double a, double b, int direction) {
  float dx[2];
  float dy[2];
  end_quotients(points, a, b, dx, dy);
  return ends_of(angle_with<maths>(0.0f, 0.0f, dx[0], dy[0]), angle_with<maths>(0.0f, 0.0f, dx[1], dy[1]),
                 direction);
}
template arc_ends end_parameters_with<library_maths>(const working_points&, double, double, int);
template arc_ends end_parameters_with<short_series_maths>(const working_points&, double, double, int);

arc_ends end_parameters(const working_points& points, double a, double b, int direction) {
  return end_parameters_with<short_series_maths>(points, a, b, direction);
}

arc_ends end_parameters(const working_points& points, double a, double b, int direction, kernel_choice kernels) {
  float dx[2];
  float dy[2];
  end_quotients(points, a, b, dx, dy);
  float t[2];
  angles_of_two(kernels, dx, dy, t);
  return ends_of(t[0], t[1], direction);
}

// The span in single, divided in double, rounded.
float parameter_step(float t1, float t2, int steps) {
  return static_cast<float>(static_cast<double>(t2 - t1) / static_cast<double>(steps));
}

namespace {

__attribute__((noinline)) void grow_samples(arc_measure_workspace& work) {
  const std::size_t size = 2 * work.sample_t.size();
  for (auto* column : {&work.sample_t, &work.sample_x, &work.sample_y, &work.sample_distance, &work.chord_length}) {
    column->resize(size);
  }
  work.sample_index.resize(size);
}

// The parameters of a sampling loop into sample_t, their count returned: t1, then
// t after every step up to and including the first that ends past t2 or no longer
// moves t.
int sample_parameters(arc_measure_workspace& work, float t1, float t2, float step) {
  int count = 0;
  auto store = [&work, &count](float t) {
    if (static_cast<std::size_t>(count) == work.sample_t.size()) grow_samples(work);
    work.sample_t[static_cast<std::size_t>(count)] = t;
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
void sample_points(arc_measure_workspace& work, double a, double b, int count) {
  rounded_scaled_cos_sin_many(work.kernels, a, b, work.sample_t.data(), count, work.sample_x.data(),
                              work.sample_y.data());
}

}  // namespace

float compute_lgt(arc_measure_workspace& work, double a, double b, const arc_ends& ends) {
  const float step = parameter_step(ends.t1, ends.t2, arc_length_chords);

  // The test follows the step, so the last chord is the first one ending past t2:
  // 20 chords, or 21 when rounding of the single-precision t leaves it at t2 or
  // below after the twentieth step (more or fewer for spans of a few ulps). When
  // the step no longer moves t, the loop ends after that (zero-length) chord: every
  // further chord would repeat it. The chords' ends are computed first, then the
  // chords summed in order.
  // Each chord is the distance between its ends (in double, rounded to single);
  // the chords are formed first, then summed in order in single.
  const int ends_count = sample_parameters(work, ends.t1, ends.t2, step);
  sample_points(work, a, b, ends_count);
  arc_chord_lengths(work.kernels, work.sample_x.data(), work.sample_y.data(), ends_count, work.chord_length.data());
  const float* chords = work.chord_length.data();
  float length = 0.0f;
  for (int k = 1; k < ends_count; ++k) length = length + chords[k - 1];
  return length;
}

float compute_poly_lgt(const working_points& points, arc_measure_workspace& work) {
  // Each chord's sum of squares is rounded to single; its root and the running sum
  // are formed in double, the sum stored back in single after every addition. The
  // roots of a chunk of segments are formed first, then summed in order.
  constexpr int chunk = 256;
  double roots[chunk];
  float length = 0.0f;
  for (int first = 1; first < points.count; first += chunk) {
    const int last = std::min(first + chunk - 1, points.count - 1);
    // Segments first..last are those of the points first..last + 1.
    chain_chord_roots(work.kernels, points.x.data() + (first - 1), points.y.data() + (first - 1),
                      last - first + 2, roots);
    for (int i = first; i <= last; ++i) length = static_cast<float>(static_cast<double>(length) + roots[i - first]);
  }
  return length;
}

worst_deviation compute_dev(const working_points& points, arc_measure_workspace& work, double a, double b,
                            const arc_ends& ends, float* chain_length) {
  const float step = parameter_step(ends.t1, ends.t2, deviation_steps);

  // The deviation runs from samples of the arc to the chain: each sample's nearest
  // chain segment, the worst of these over the samples. Strict comparisons keep the
  // first of equally near segments and the earliest of equally deviating samples.
  // The nearest-segment index carries over between samples and is 0 before any
  // segment has come nearer than far_distance.
  //
  // The samples come first (their parameters do not depend on the distances),
  // then their nearest segments all together through the chain index, which gives
  // what the scan of all segments with distance_to_segment gives, bit for bit;
  // then the worst of them in sample order.
  // The deviation samples every parameter but the last: the loop stops before
  // sampling the first that ends past t2 or no longer moves t.
  const int count = sample_parameters(work, ends.t1, ends.t2, step) - 1;
  sample_points(work, a, b, count);

  if (!work.segments.index(points, work.kernels, chain_length) && chain_length != nullptr) {
    *chain_length = compute_poly_lgt(points, work);
  }
  work.segments.nearest_many(work.sample_x.data(), work.sample_y.data(), count, work.sample_distance.data(),
                             work.sample_index.data());
  worst_deviation worst;
  int nearest = 0;
  for (int k = 0; k < count; ++k) {
    if (work.sample_index[k] != 0) nearest = work.sample_index[k];
    if (work.sample_distance[k] > worst.deviation) {
      worst.deviation = work.sample_distance[k];
      worst.segment = nearest;
    }
  }
  return worst;
}

}  // namespace arcseg
