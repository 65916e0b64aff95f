// The references that the library's fast forms must match bit for bit. What is
// shared with the library and what is independent:
//
// - Shared: the method's own plain forms, run here under the plain maths policy
//   library_maths (geometry/maths_policy.h: atan, cos and sin from the maths
//   library, not the short series): the angle of a vector, the segment frame
//   and the point-to-segment distance (distance_to_segment_with), the arc's end
//   parameters (end_parameters_with), the sampling step (parameter_step), the
//   point distances (euclid, distance), the LU solver (ludcmp, lubksb: its one-
//   lane form, which the side-by-side kernel is compared with) and the conic
//   class (find_conic_type). A fault in these sits in both forms; their own unit
//   tests pin them against hand-derived values.
// - Independent, each a different and straightforward formulation of what the
//   library computes faster: the arc length chord after chord, with the points
//   from the maths library; the worst deviation as a scan of every segment with
//   distance_to_segment for every sample, each segment's frame recomputed every
//   time (no index, no cached frames, no lanes); the nearest segment by the same
//   scan; the penalty search with all sixteen sums re-accumulated for every solve
//   and every system solved alone; the description lines through the formatted-
//   output conversions (snprintf).
//
// Everything they read is passed in: they keep no state between calls.
#pragma once

#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "arcseg/record.h"
#include "common/constants.h"
#include "common/kernel_choice.h"
#include "fitting/conic_geometry.h"
#include "fitting/lu_solver.h"
#include "geometry/angles.h"
#include "geometry/arc_measures.h"
#include "geometry/maths_policy.h"
#include "geometry/working_points.h"

namespace arcseg_reference {

using namespace arcseg;

// The kernel choices the fast forms are compared under: the portable forms, the
// 128-bit forms and the widest this processor runs (on a processor without some
// of them a choice repeats a narrower one).
struct kernel_level {
  const char* name;
  kernel_choice kernels;
};
inline std::vector<kernel_level> kernel_levels() {
  return {{"plain", kernel_choice::at_most(kernel_choice::plain)},
          {"narrow", kernel_choice::at_most(kernel_choice::narrow)},
          {"fastest", kernel_choice::fastest()}};
}

// The plain forms under the maths library.
inline float distance_to_segment(float px, float py, float x1, float y1, float x2, float y2) {
  return distance_to_segment_with<library_maths>(px, py, x1, y1, x2, y2);
}

inline arc_ends end_parameters(const working_points& points, double a, double b, int direction) {
  return end_parameters_with<library_maths>(points, a, b, direction);
}

// Point of the ellipse at parameter t: products in double, rounded to single.
inline void ellipse_point(double a, double b, float t, float* x_out, float* y_out) {
  library_maths::scaled_cos_sin(a, b, static_cast<double>(t), x_out, y_out);
}

// Chain length: each chord's sum of squares in single, its root and the running
// sum in double, the sum stored in single after every chord.
inline float compute_poly_lgt(const working_points& points) {
  float length = 0.0f;
  for (int i = 1; i < points.count; ++i) {
    const float dx = points.x[i] - points.x[i + 1];
    const float dy = points.y[i] - points.y[i + 1];
    const float squares = dx * dx + dy * dy;
    length = static_cast<float>(static_cast<double>(length) + std::sqrt(static_cast<double>(squares)));
  }
  return length;
}

// Arc length: 20 chords (or 21, or fewer for spans of a few ulps) along the arc
// between the first and the last point.
inline float compute_lgt(const working_points& points, double a, double b, int direction) {
  const arc_ends ends = arcseg_reference::end_parameters(points, a, b, direction);
  float length = 0.0f;
  float px;
  float py;
  ellipse_point(a, b, ends.t1, &px, &py);
  const float step = parameter_step(ends.t1, ends.t2, arc_length_chords);
  float t = ends.t1;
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
  } while (t <= ends.t2 && moved);
  return length;
}

// The worst distance from samples of the arc to the chain, and the chain segment
// nearest the worst sample.
inline worst_deviation compute_dev(const working_points& points, double a, double b, int direction) {
  const arc_ends ends = arcseg_reference::end_parameters(points, a, b, direction);
  const float step = parameter_step(ends.t1, ends.t2, deviation_steps);

  // Each sample's nearest chain segment, the worst of these over the samples.
  // Strict comparisons keep the first of equally near segments and the earliest of
  // equally deviating samples. The nearest-segment index carries over between
  // samples and is 0 before any segment has come nearer than far_distance.
  worst_deviation worst;
  int nearest = 0;
  float t = ends.t1;
  bool moved;
  do {
    float qx;
    float qy;
    ellipse_point(a, b, t, &qx, &qy);

    float nearest_distance = far_distance;
    for (int i = 1; i < points.count; ++i) {
      const float d = distance_to_segment(qx, qy, points.x[i], points.y[i], points.x[i + 1], points.y[i + 1]);
      if (d < nearest_distance) {
        nearest_distance = d;
        nearest = i;
      }
    }
    if (nearest_distance > worst.deviation) {
      worst.deviation = nearest_distance;
      worst.segment = nearest;
    }

    // A step that no longer moves t would only repeat this sample: stop after it.
    const float next = t + step;
    moved = next != t;
    t = next;
  } while (t <= ends.t2 && moved);
  return worst;
}

// The nearest segment to a point by scanning every segment in index order.
inline void nearest_by_scan(const working_points& points, float px, float py, float* distance_out,
                            int* index_inout) {
  float nearest_distance = far_distance;
  for (int i = 1; i < points.count; ++i) {
    const float d = distance_to_segment(px, py, points.x[i], points.y[i], points.x[i + 1], points.y[i + 1]);
    if (d < nearest_distance) {
      nearest_distance = d;
      *index_inout = i;
    }
  }
  *distance_out = nearest_distance;
}

// One list of the description file through the formatted-output conversions, one
// record a call.
inline std::string write_list_records(int list_number, std::span<const record> records) {
  std::string out;
  char line[2048];  // four fields of "%f" of the largest single take under 200 characters
  std::snprintf(line, sizeof line, "list: %d\n", list_number);
  out += line;
  for (const record& r : records) {
    if (r.kind == record_kind::ellipse) {
      std::snprintf(line, sizeof line, "ellipse: %f %d %d %d %d %d %d %f %f %f %d\n",
                    static_cast<double>(r.significance), r.centre_x, r.centre_y, r.first_x, r.first_y,
                    r.last_x, r.last_y, static_cast<double>(r.major_axis), static_cast<double>(r.minor_axis),
                    static_cast<double>(r.rotation), static_cast<int>(r.direction));
    } else {
      std::snprintf(line, sizeof line, "line: 0.0 %d %d %d %d\n", r.first_x, r.first_y, r.last_x, r.last_y);
    }
    out += line;
  }
  out += "endl:\n";
  return out;
}

// One penalised solve with weight lambda, every sum accumulated afresh. False for
// a singular system, and then neither the conic nor the class is written. Every
// solve appends its weight to *trace when given.
inline bool run_lms_fitting(const working_points& points, double lambda, conic_coefficients& conic,
                            int* class_out, std::vector<double>* trace = nullptr) {
  if (trace != nullptr) trace->push_back(lambda);
  // The residual of point (x, y) is A e + B xy + D x + E y + F + y^2 with
  // e = x^2 - y^2 (C = 1 - A folded in). Setting the gradient of the penalised
  // sum of squares to zero gives the normal equations below. The penalty
  // 4 n^2 lambda (A^2 - A + B^2) adds 4 n lambda per point to See and Sxxyy and
  // -2 n lambda per point to Seyy.
  const int n = points.count;
  const double penalty_square = static_cast<double>(4 * n) * lambda;
  const double penalty_linear = static_cast<double>(2 * n) * lambda;

  float Sx = 0.0f, Sy = 0.0f, Sxx = 0.0f, Syy = 0.0f, Sxy = 0.0f, Syyy = 0.0f;
  float Sxxy = 0.0f, Sxyy = 0.0f, Sxyyy = 0.0f;
  float Se = 0.0f, Sex = 0.0f, Sey = 0.0f, Sexy = 0.0f;
  float See = 0.0f, Sxxyy = 0.0f, Seyy = 0.0f;

  for (int i = 1; i <= n; ++i) {
    const float x = points.x[i];
    const float y = points.y[i];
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
    See = static_cast<float>(static_cast<double>(See) + (static_cast<double>(e * e) + penalty_square));
    Sxxyy = static_cast<float>(static_cast<double>(Sxxyy) +
                               (static_cast<double>(x * x * y * y) + penalty_square));
    Seyy = static_cast<float>(static_cast<double>(Seyy) + (static_cast<double>(e * y * y) - penalty_linear));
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
  if (!ludcmp(M, 5, pivot_rows, &parity)) return false;
  lubksb(M, 5, pivot_rows, b);

  conic[1] = b[1];
  conic[2] = b[2];
  conic[3] = 1.0f - b[1];
  conic[4] = b[3];
  conic[5] = b[4];
  conic[6] = b[5];
  *class_out = find_conic_type(conic[1], conic[2], conic[3]);
  return true;
}

// The lambda search, every weight solved afresh. A singular solve ends it at once
// (false). *lambda_out holds the weight solved last, *class_out the class of the
// last solve that was not singular (left as it was if there was none).
inline bool determine_ellipse_lms3(const working_points& points, conic_coefficients& conic, double* lambda_out,
                                   int* class_out, std::vector<double>* trace = nullptr) {
  double lambda = 0.0;
  *lambda_out = lambda;
  float low = lambda_low_start;
  float high = lambda_high_start;
  int conic_type = conic_parabola;
  if (!arcseg_reference::run_lms_fitting(points, lambda, conic, &conic_type, trace)) return false;
  *class_out = conic_type;
  if (conic_type == conic_ellipse) return true;

  // Bisection on the weight: low always gave a non-ellipse, high an ellipse (or
  // is the untried upper end). Five halvings from width 2 stop at width 0.0625.
  while (static_cast<double>(high - low) > lambda_tolerance) {
    const float mid = static_cast<float>(static_cast<double>(high + low) / 2.0);
    lambda = mid;
    *lambda_out = lambda;
    if (!arcseg_reference::run_lms_fitting(points, lambda, conic, &conic_type, trace)) return false;
    *class_out = conic_type;
    if (conic_type != conic_ellipse) {
      low = mid;
    } else {
      high = mid;
    }
  }

  // The final solve at the smallest weight found to give an ellipse (or at the
  // upper end, unchecked).
  lambda = high;
  *lambda_out = lambda;
  if (!arcseg_reference::run_lms_fitting(points, lambda, conic, &conic_type, trace)) return false;
  *class_out = conic_type;
  return true;
}

}  // namespace arcseg_reference
