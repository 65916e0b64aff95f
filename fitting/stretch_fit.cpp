#include "fitting/stretch_fit.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/constants.h"
#include "fitting/conic_geometry.h"
#include "fitting/conic_lms.h"
#include "geometry/angles.h"
#include "geometry/arc_measures.h"
#include "kernels/rounded_trig.h"

namespace arcseg {

namespace {

// The sums of pixels start..finish's coordinates as the single floats that
// adding them one after the other in chain order gives. The coordinates are
// integers, so while no partial sum exceeds 2^24 in magnitude every
// single-precision partial sum is exact, and the sums are the integer sums
// whatever their order: they are formed as integers where the coordinates'
// magnitudes, summed, stay within that bound, and float by float otherwise.
void coordinate_sums(const pixel* from, int n, float* sum_x, float* sum_y) {
  // Up to 512 pixels of magnitude 2^15 at most sum within 2^24.
  static_assert(sizeof(pixel::x) == 2 && sizeof(pixel::y) == 2);
  constexpr int always_exact = (1 << 24) / (1 << 15);
  if (n <= always_exact) {
    int integer_x = 0;
    int integer_y = 0;
    for (int i = 0; i < n; ++i) {
      integer_x += from[i].x;
      integer_y += from[i].y;
    }
    *sum_x = static_cast<float>(integer_x);
    *sum_y = static_cast<float>(integer_y);
    return;
  }
  std::int64_t integer_x = 0;
  std::int64_t integer_y = 0;
  std::int64_t magnitudes = 0;
  for (int i = 0; i < n; ++i) {
    integer_x += from[i].x;
    integer_y += from[i].y;
    magnitudes += std::abs(from[i].x) + std::abs(from[i].y);
  }
  if (magnitudes <= (std::int64_t{1} << 24)) {
    *sum_x = static_cast<float>(integer_x);
    *sum_y = static_cast<float>(integer_y);
    return;
  }
  float fx = 0.0f;
  float fy = 0.0f;
  for (int i = 0; i < n; ++i) {
    fx += static_cast<float>(from[i].x);
    fy += static_cast<float>(from[i].y);
  }
  *sum_x = fx;
  *sum_y = fy;
}

// Moves every working point by (-dx, -dy), then rotates it by the angle whose
// cosine and sine are c and s: x' = x c - y s, y' = x s + y c.
void shift_and_rotate(working_points& points, float dx, float dy, float c, float s) {
  float* __restrict px = points.x.data();
  float* __restrict py = points.y.data();
  for (int i = 1; i <= points.count; ++i) {
    const float x = px[i] - dx;
    const float y = py[i] - dy;
    px[i] = x * c - y * s;
    py[i] = x * s + y * c;
  }
}

// Pixels start..finish into the working points, moved by (-dx, -dy) and rotated
// as shift_and_rotate does.
void load_shifted_and_rotated(working_points& points, std::span<const pixel> chain, int start, int finish,
                              float dx, float dy, float c, float s) {
  const int n = finish - start + 1;
  const pixel* from = chain.data() + (start - 1);
  float* __restrict px = points.x.data();
  float* __restrict py = points.y.data();
  for (int i = 1; i <= n; ++i) {
    const float x = static_cast<float>(from[i - 1].x) - dx;
    const float y = static_cast<float>(from[i - 1].y) - dy;
    px[i] = x * c - y * s;
    py[i] = x * s + y * c;
  }
}

}  // namespace

int choose_split_index(int k, int n) {
  return (k < split_margin_low || k > n - split_margin_high) ? n / 2 : k;
}

int round_centre(float value) {
  const double rounded = std::round(static_cast<double>(value));
  // Also false for a value that is not a number: the cast would be undefined.
  if (!(rounded >= static_cast<double>(INT_MIN) && rounded <= static_cast<double>(INT_MAX))) {
    return INT_MIN;
  }
  return static_cast<int>(rounded);
}

void load_normalised_points(working_points& points, std::span<const pixel> chain, int start, int finish,
                            float* mean_x, float* mean_y) {
  const int n = finish - start + 1;
  points.reserve(n);
  points.count = n;
  const pixel* from = chain.data() + (start - 1);
  float sum_x = 0.0f;
  float sum_y = 0.0f;
  coordinate_sums(from, n, &sum_x, &sum_y);
  *mean_x = sum_x / static_cast<float>(n);
  *mean_y = sum_y / static_cast<float>(n);
  // The division by a power of two is exact: in single precision it rounds the
  // same exact quotient to the same float as the division in double and its
  // rounding to single.
  constexpr float inverse_scale = static_cast<float>(1.0 / normalisation_scale);
  static_assert(static_cast<double>(inverse_scale) * normalisation_scale == 1.0);
  const float mx = *mean_x;
  const float my = *mean_y;
  float* __restrict x = points.x.data();
  float* __restrict y = points.y.data();
  for (int i = 1; i <= n; ++i) {
    x[i] = (static_cast<float>(from[i - 1].x) - mx) * inverse_scale;
    y[i] = (static_cast<float>(from[i - 1].y) - my) * inverse_scale;
  }
}

stretch_fit_result determine_ellipse_fit(fit_workspace& work, std::span<const pixel> chain, int start,
                                         int finish) {
  stretch_fit_result result;
  determine_ellipse_fit(work, chain, start, finish, result);
  return result;
}

// A valid result has each of its fields written below; an invalid one is reset.
static_assert(sizeof(stretch_fit_result) == 15 * 4, "a valid fit writes each of the result's fields");
void determine_ellipse_fit(fit_workspace& work, std::span<const pixel> chain, int start, int finish,
                           stretch_fit_result& result) {
  working_points& points = work.points;
  // Normalised: centred on the mean and divided by 512, so that the normal
  // equations of the conic fit stay well scaled.
  float mean_x = 0.0f;
  float mean_y = 0.0f;
  load_normalised_points(points, chain, start, finish, &mean_x, &mean_y);
  const int n = points.count;
  float* const x = points.x.data();
  float* const y = points.y.data();

  conic_coefficients conic = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  if (!determine_ellipse_lms3(points, work.conic, conic)) {
    result = stretch_fit_result{};
    return;
  }

  // Chord frame: the first point at the origin, the last on the positive x-axis.
  const float chord_angle = angle(x[1], y[1], x[n], y[n]);
  const float x1 = x[1];
  const float y1 = y[1];
  float s;
  float c;
  rounded_cos_sin(-static_cast<double>(chord_angle), &c, &s);
  shift_and_rotate(points, x1, y1, c, s);

  // The conic centre, in the normalised frame and in the chord frame.
  float xc = 0.0f;
  float yc = 0.0f;
  conic_centre(conic, &xc, &yc);
  const float centre_dx = xc - x1;
  const float centre_dy = yc - y1;
  const float chord_cx = centre_dx * c - centre_dy * s;
  const float chord_cy = centre_dx * s + centre_dy * c;

  // Direction of travel: the side of the chord the chain lies on, or, when the
  // chain's mean offset from its chord is under 3 pixels, the shorter way round the
  // centre from the first to the last pixel.
  float side_sum = 0.0f;
  for (int i = 1; i <= n; ++i) side_sum += y[i];
  int direction = side_sum >= 0.0f ? travel_decreasing : travel_increasing;
  const float mean_offset = side_sum * static_cast<float>(normalisation_scale) / static_cast<float>(n);
  if (std::fabs(static_cast<double>(mean_offset)) < direction_offset_limit) {
    const float a1 = angle(chord_cx, chord_cy, x[1], y[1]);
    const float a2 = angle(chord_cx, chord_cy, x[n], y[n]);
    float turn = a2 - a1;
    if (turn < 0.0f) turn = static_cast<float>(static_cast<double>(turn) + full_turn);
    direction = static_cast<double>(turn) < half_turn ? travel_increasing : travel_decreasing;
  }

  // Semi-axes and rotation, then everything back to pixel units.
  float a = 0.0f;
  float b = 0.0f;
  float rotation = 0.0f;
  determine_parameters(conic, &a, &b, &rotation);
  a = static_cast<float>(static_cast<double>(a) * normalisation_scale);
  b = static_cast<float>(static_cast<double>(b) * normalisation_scale);
  xc = static_cast<float>(static_cast<double>(xc) * normalisation_scale);
  yc = static_cast<float>(static_cast<double>(yc) * normalisation_scale);
  xc = xc + mean_x;
  yc = yc + mean_y;

  // Ellipse frame: centre at the origin, semi-axis a along x.
  rounded_cos_sin(-static_cast<double>(rotation), &c, &s);
  load_shifted_and_rotated(points, chain, start, finish, xc, yc, c, s);

  const arc_ends ends = end_parameters(points, a, b, direction, work.measures.kernels);
  const float arc_length = compute_lgt(work.measures, a, b, ends);
  float chain_length = 0.0f;
  const worst_deviation worst = compute_dev(points, work.measures, a, b, ends, &chain_length);

  // The deviation is scaled by how much the chain and the arc differ in length.
  float ratio = chain_length / arc_length;
  if (ratio < 1.0f) ratio = arc_length / chain_length;

  const float deviation = worst.deviation * ratio;
  result.valid = true;
  result.a = a;
  result.b = b;
  result.rotation = rotation;
  result.centre_x = xc;
  result.centre_y = yc;
  result.rounded_centre_x = round_centre(xc);
  result.rounded_centre_y = round_centre(yc);
  result.deviation = deviation;
  result.direction = static_cast<travel>(direction);
  result.significance = (static_cast<double>(deviation) == 0.0 || arc_length == 0.0f)
                            ? no_ellipse_significance
                            : deviation / arc_length;
  // Split near the worst deviation, but never within 6 pixels of either end.
  result.split_index = choose_split_index(worst.segment, n);
  result.arc_begin = ends.t1;
  result.arc_end = ends.t2;
  result.arc_length = arc_length;
}

}  // namespace arcseg
