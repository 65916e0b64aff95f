// The straightforward forms of the routines that the tool computes faster, kept
// as the references that the fast forms must match bit for bit. They take cos,
// sin and atan from the maths library and follow the order of work as first
// written: every chain segment's angle, cosine and sine
// are recomputed for every sample of the deviation, and every solve of the
// penalty search re-accumulates all sixteen sums over the points; the writer
// formats every field with the formatted-output conversions.
#pragma once

#include <cmath>
#include <cstdio>

#include "common/constants.h"
#include "common/shared_state.h"
#include "fitting/conic_geometry.h"
#include "fitting/lu_solver.h"
#include "geometry/angles.h"

namespace arcseg_reference {

using namespace arcseg;

// The direction of a vector with the maths library's atan.
inline float angle(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  float base;
  if (dx == 0.0f) {
    base = quarter_turn_f;
  } else {
    base = static_cast<float>(std::atan(std::fabs(static_cast<double>(dy / dx))));
  }
  const double ddx = dx;
  const double ddy = dy;
  if (ddx < 0.0 && ddy >= 0.0) return static_cast<float>(half_turn - static_cast<double>(base));
  if (ddx < 0.0 && ddy < 0.0) return static_cast<float>(half_turn + static_cast<double>(base));
  if (ddx >= 0.0 && ddy < 0.0) return static_cast<float>(full_turn - static_cast<double>(base));
  return base;
}

inline void compute_minimum_diff(float* distance_out, float px, float py, float x1, float y1, float x2,
                          float y2) {
  // Rotation by -theta turns the segment's direction onto the positive x-axis.
  const float theta = angle(x1, y1, x2, y2);
  const double minus_theta = -static_cast<double>(theta);
  const float c = static_cast<float>(std::cos(minus_theta));
  const float s = static_cast<float>(std::sin(minus_theta));

  // Origin at the segment's first end.
  const float qx = px - x1;
  const float qy = py - y1;
  const float ex = x2 - x1;
  const float ey = y2 - y1;

  // Rotated coordinates: u along the segment, v across it; the far end lands at
  // (far_u, far_v) with far_v zero up to rounding.
  const float u = qx * c - qy * s;
  const float v = qx * s + qy * c;
  const float far_u = ex * c - ey * s;
  const float far_v = ex * s + ey * c;

  if (u < 0.0f) {
    *distance_out = euclid(u, v, 0.0f, 0.0f);  // before the near end
  } else if (u > far_u) {
    *distance_out = euclid(u, v, far_u, far_v);  // beyond the far end
  } else {
    *distance_out = static_cast<float>(std::fabs(static_cast<double>(v)));  // beside the segment
  }
}

// Ellipse parameters t1 <= t2 of the arc between the first and last working point.
// The quotients x/a, y/b are formed in double (the points widened) and rounded to
// single before the angle is taken. Direction 1 runs from the last point to the
// first, so its ends are exchanged; a wrapped end gets the full turn added in double.
inline void end_parameters(double a, double b, int direction, float* t1_out, float* t2_out) {
  const int n = nseg2;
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
}

// The step of a sampling loop: the span in single, divided in double, rounded.
inline float parameter_step(float t1, float t2, int steps) {
  return static_cast<float>(static_cast<double>(t2 - t1) / static_cast<double>(steps));
}

// Point of the ellipse at parameter t: products in double, rounded to single.
inline void ellipse_point(double a, double b, float t, float* x_out, float* y_out) {
  *x_out = static_cast<float>(a * std::cos(static_cast<double>(t)));
  *y_out = static_cast<float>(b * std::sin(static_cast<double>(t)));
}

// Arc length: 20 chords (or 21, or fewer for spans of a few ulps) along the arc.
inline void compute_lgt(float* length_out, double a, double b, int direction) {
  float t1;
  float t2;
  end_parameters(a, b, direction, &t1, &t2);
  float length = 0.0f;
  float px;
  float py;
  ellipse_point(a, b, t1, &px, &py);
  const float step = parameter_step(t1, t2, arc_length_chords);
  float t = t1;
  bool moved;
  do {
    const float next = t + step;
    moved = next != t;
    t = next;
    float qx;
    float qy;
    ellipse_point(a, b, t, &qx, &qy);
    length = length + distance(px, py, qx, qy);
    px = qx;
    py = qy;
  } while (t <= t2 && moved);
  *length_out = length;
}

inline void compute_dev(float* deviation_out, int* index_out, double a, double b, int direction) {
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
  float deviation = 0.0f;
  int nearest = 0;
  float t = t1;
  bool moved;
  do {
    float qx;
    float qy;
    ellipse_point(a, b, t, &qx, &qy);

    float nearest_distance = far_distance;
    for (int i = 1; i < nseg2; ++i) {
      float d;
      compute_minimum_diff(&d, qx, qy, x_trans3[i], y_trans3[i], x_trans3[i + 1], y_trans3[i + 1]);
      if (d < nearest_distance) {
        nearest_distance = d;
        nearest = i;
      }
    }
    if (nearest_distance > deviation) {
      deviation = nearest_distance;
      *deviation_out = deviation;
      *index_out = nearest;
    }

    // A step that no longer moves t would only repeat this sample: stop after it.
    const float next = t + step;
    moved = next != t;
    t = next;
  } while (t <= t2 && moved);
}

// The nearest segment to a point by scanning every segment in index order.
inline void nearest_by_scan(float px, float py, float* distance_out, int* index_inout) {
  float nearest_distance = far_distance;
  for (int i = 1; i < nseg2; ++i) {
    float d;
    compute_minimum_diff(&d, px, py, x_trans3[i], y_trans3[i], x_trans3[i + 1], y_trans3[i + 1]);
    if (d < nearest_distance) {
      nearest_distance = d;
      *index_inout = i;
    }
  }
  *distance_out = nearest_distance;
}

// The description writer through the formatted-output conversions, one record a call.
inline void write_list_records(int list_number) {
  std::fprintf(fp_out, "list: %d\n", list_number);
  for (int i = 1; i <= number_arcs; ++i) {
    if (arc_status[i] != 0) continue;
    if (arc_sig[i] < line_significance) {
      if (maj_axis[i] < min_axis[i]) {
        const float swap = maj_axis[i];
        maj_axis[i] = min_axis[i];
        min_axis[i] = swap;
        rot_ang[i] = static_cast<float>(static_cast<double>(rot_ang[i]) + quarter_turn_d);
      }
      std::fprintf(fp_out, "ellipse: %f %d %d %d %d %d %d %f %f %f %d\n",
                   static_cast<double>(arc_sig[i]), arc_centre_x[i], arc_centre_y[i],
                   arc_start_x[i], arc_start_y[i], arc_end_x[i], arc_end_y[i],
                   static_cast<double>(maj_axis[i]), static_cast<double>(min_axis[i]),
                   static_cast<double>(rot_ang[i]), arc_dirs[i]);
    } else {
      std::fprintf(fp_out, "line: 0.0 %d %d %d %d\n", arc_start_x[i], arc_start_y[i],
                   arc_end_x[i], arc_end_y[i]);
    }
  }
  std::fputs("endl:\n", fp_out);
}

inline void run_lms_fitting(conic_coefficients& conic) {
  // The residual of point (x, y) is A e + B xy + D x + E y + F + y^2 with
  // e = x^2 - y^2 (C = 1 - A folded in). Setting the gradient of the penalised
  // sum of squares to zero gives the normal equations below. The penalty
  // 4 n^2 lambda (A^2 - A + B^2) adds 4 n lambda per point to See and Sxxyy and
  // -2 n lambda per point to Seyy.
  const int n = nseg2;
  const double penalty_square = static_cast<double>(4 * n) * lambda;
  const double penalty_linear = static_cast<double>(2 * n) * lambda;

  float Sx = 0.0f, Sy = 0.0f, Sxx = 0.0f, Syy = 0.0f, Sxy = 0.0f, Syyy = 0.0f;
  float Sxxy = 0.0f, Sxyy = 0.0f, Sxyyy = 0.0f;
  float Se = 0.0f, Sex = 0.0f, Sey = 0.0f, Sexy = 0.0f;
  float See = 0.0f, Sxxyy = 0.0f, Seyy = 0.0f;

  for (int i = 1; i <= n; ++i) {
    const float x = x_trans3[i];
    const float y = y_trans3[i];
    const float e = x * x - y * y;
    // Powers are repeated single-precision products, left to right.
    Sx = Sx + x;
    Sy = Sy + y;
    Sxx = Sxx + x * x;
    Syy = Syy + y * y;
    Sxy = Sxy + x * y;
    Syyy = Syyy + y * y * y;
    Sxxy = Sxxy + x * x * y;
    Sxyy = Sxyy + x * y * y;
    Sxyyy = Sxyyy + x * y * y * y;
    Se = Se + e;
    Sex = Sex + e * x;
    Sey = Sey + e * y;
    Sexy = Sexy + e * x * y;
    // The penalised sums: the single product widened, the penalty (double) added
    // to it, the result added to the running single sum in double, rounded back.
    See = static_cast<float>(static_cast<double>(See) +
                             (static_cast<double>(e * e) + penalty_square));
    Sxxyy = static_cast<float>(static_cast<double>(Sxxyy) +
                               (static_cast<double>(x * x * y * y) + penalty_square));
    Seyy = static_cast<float>(static_cast<double>(Seyy) +
                              (static_cast<double>(e * y * y) - penalty_linear));
  }

  // Unknowns u = (A, B, D, E, F).
  lu_matrix M = {};
  float b[6] = {};
  M[1][1] = See;  M[1][2] = Sexy;  M[1][3] = Sex;  M[1][4] = Sey;  M[1][5] = Se;
  M[2][1] = Sexy; M[2][2] = Sxxyy; M[2][3] = Sxxy; M[2][4] = Sxyy; M[2][5] = Sxy;
  M[3][1] = Sex;  M[3][2] = Sxxy;  M[3][3] = Sxx;  M[3][4] = Sxy;  M[3][5] = Sx;
  M[4][1] = Sey;  M[4][2] = Sxyy;  M[4][3] = Sxy;  M[4][4] = Syy;  M[4][5] = Sy;
  M[5][1] = Se;   M[5][2] = Sxy;   M[5][3] = Sx;   M[5][4] = Sy;   M[5][5] = static_cast<float>(n);
  b[1] = -Seyy;
  b[2] = -Sxyyy;
  b[3] = -Sxyy;
  b[4] = -Syyy;
  b[5] = -Syy;

  int pivot_rows[6] = {};
  float parity = 1.0f;
  ludcmp(M, 5, pivot_rows, &parity);
  // Singular now, or already by an earlier solve of this fit: keep the previous
  // coefficients and class.
  if (representation_ok == 0) return;
  lubksb(M, 5, pivot_rows, b);

  conic[1] = b[1];
  conic[2] = b[2];
  conic[3] = 1.0f - b[1];
  conic[4] = b[3];
  conic[5] = b[4];
  conic[6] = b[5];
  conic_type = find_conic_type(conic[1], conic[2], conic[3]);
}

inline void determine_ellipse_lms3(conic_coefficients& conic) {
  lambda = 0.0;
  float low = lambda_low_start;
  float high = lambda_high_start;
  run_lms_fitting(conic);
  if (conic_type == conic_ellipse) return;

  // Bisection on the weight: low always gave a non-ellipse, high an ellipse (or
  // is the untried upper end). Five halvings from width 2 stop at width 0.0625.
  while (static_cast<double>(high - low) > lambda_tolerance) {
    const float mid = static_cast<float>(static_cast<double>(high + low) / 2.0);
    lambda = mid;
    run_lms_fitting(conic);
    if (conic_type != conic_ellipse) {
      low = mid;
    } else {
      high = mid;
    }
  }

  // The final solve at the smallest weight found to give an ellipse (or at the
  // upper end, unchecked).
  lambda = high;
  run_lms_fitting(conic);
}

}  // namespace arcseg_reference
