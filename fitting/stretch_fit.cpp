#include "fitting/stretch_fit.h"

#include <climits>
#include <cmath>

#include "common/constants.h"
#include "common/shared_state.h"
#include "fitting/conic_geometry.h"
#include "fitting/conic_lms.h"
#include "geometry/angles.h"
#include "geometry/arc_measures.h"
#include "geometry/rounded_trig.h"

namespace arcseg {

namespace {

// Copies pixels start..finish into working-point slots 1..n as single floats.
void load_working_points(int start, int finish) {
  reserve_working_points(finish - start + 1);
  nseg2 = 0;
  for (int i = start; i <= finish; ++i) {
    ++nseg2;
    x_trans3[nseg2] = static_cast<float>(x_c[i]);
    y_trans3[nseg2] = static_cast<float>(y_c[i]);
  }
}

// Rotates every working point by the angle whose cosine and sine are c and s:
// x' = x c - y s, y' = x s + y c.
void rotate_working_points(float c, float s) {
  for (int i = 1; i <= nseg2; ++i) {
    const float x = x_trans3[i];
    const float y = y_trans3[i];
    x_trans3[i] = x * c - y * s;
    y_trans3[i] = x * s + y * c;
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

void determine_ellipse_fit(int start, int finish, float* a_out, float* b_out, float* rotation_out,
                           int* centre_x_out, int* centre_y_out, float* deviation_out,
                           int* direction_out, float* significance_out) {
  representation_ok = 1;
  load_working_points(start, finish);
  const int n = nseg2;

  // Normalise: centre on the mean, then divide by 512 (in double) so that the
  // normal equations of the conic fit stay well scaled.
  float sum_x = 0.0f;
  float sum_y = 0.0f;
  for (int i = 1; i <= n; ++i) {
    sum_x += x_trans3[i];
    sum_y += y_trans3[i];
  }
  const float mean_x = sum_x / static_cast<float>(n);
  const float mean_y = sum_y / static_cast<float>(n);
  for (int i = 1; i <= n; ++i) {
    x_trans3[i] = static_cast<float>(static_cast<double>(x_trans3[i] - mean_x) / normalisation_scale);
    y_trans3[i] = static_cast<float>(static_cast<double>(y_trans3[i] - mean_y) / normalisation_scale);
  }

  conic_coefficients conic = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  determine_ellipse_lms3(conic);
  if (representation_ok == 0) return;

  // Chord frame: the first point at the origin, the last on the positive x-axis.
  const float chord_angle = angle(x_trans3[1], y_trans3[1], x_trans3[n], y_trans3[n]);
  const float x1 = x_trans3[1];
  const float y1 = y_trans3[1];
  float s;
  float c;
  rounded_cos_sin(-static_cast<double>(chord_angle), &c, &s);
  for (int i = 1; i <= n; ++i) {
    x_trans3[i] = x_trans3[i] - x1;
    y_trans3[i] = y_trans3[i] - y1;
  }
  rotate_working_points(c, s);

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
  for (int i = 1; i <= n; ++i) side_sum += y_trans3[i];
  int direction = side_sum >= 0.0f ? 1 : 2;
  const float mean_offset = side_sum * static_cast<float>(normalisation_scale) / static_cast<float>(n);
  if (std::fabs(static_cast<double>(mean_offset)) < direction_offset_limit) {
    const float a1 = angle(chord_cx, chord_cy, x_trans3[1], y_trans3[1]);
    const float a2 = angle(chord_cx, chord_cy, x_trans3[n], y_trans3[n]);
    float turn = a2 - a1;
    if (turn < 0.0f) turn = static_cast<float>(static_cast<double>(turn) + full_turn);
    direction = static_cast<double>(turn) < half_turn ? 2 : 1;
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
  load_working_points(start, finish);
  for (int i = 1; i <= n; ++i) {
    x_trans3[i] = x_trans3[i] - xc;
    y_trans3[i] = y_trans3[i] - yc;
  }
  rounded_cos_sin(-static_cast<double>(rotation), &c, &s);
  rotate_working_points(c, s);

  float arc_length = 0.0f;
  float chain_length = 0.0f;
  float worst = 0.0f;
  int worst_index = 0;
  compute_lgt(&arc_length, a, b, direction);
  compute_poly_lgt(&chain_length);
  compute_dev(&worst, &worst_index, a, b, direction);

  // Split near the worst deviation, but never within 6 pixels of either end.
  worst_index = choose_split_index(worst_index, n);

  // The deviation is scaled by how much the chain and the arc differ in length.
  float ratio = chain_length / arc_length;
  if (ratio < 1.0f) ratio = arc_length / chain_length;

  const float deviation = worst * ratio;
  *a_out = a;
  *b_out = b;
  *rotation_out = rotation;
  *centre_x_out = round_centre(xc);
  *centre_y_out = round_centre(yc);
  *deviation_out = deviation;
  *direction_out = direction;
  *significance_out = (static_cast<double>(deviation) == 0.0 || arc_length == 0.0f)
                          ? no_ellipse_significance
                          : deviation / arc_length;
  global_pos = worst_index;
}

}  // namespace arcseg
