// Angles and point distances. Every step keeps the precision the method fixes:
// coordinates, differences and sums of squares in single precision; atan, cos, sin
// and square roots in double on single-precision arguments, rounded back to single.
// One ulp here moves the arc measures and so the split decisions downstream.
#include "geometry/angles.h"

#include <cmath>

#include "common/constants.h"

namespace arcseg {

float angle(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;

  // The reference angle in the first quadrant. The quotient is formed in single
  // precision; only its magnitude and the atan are taken in double. A vertical
  // vector (and the zero vector) gets the quarter turn as the method defines it.
  float base;
  if (dx == 0.0f) {
    base = quarter_turn_f;
  } else {
    base = static_cast<float>(std::atan(std::fabs(static_cast<double>(dy / dx))));
  }

  // Quadrants in this order; the turn constants are double, so each sum or
  // difference is formed in double and rounded once. A direction just below the
  // positive x-axis therefore gives the full turn itself, never a negative angle.
  const double ddx = dx;
  const double ddy = dy;
  if (ddx < 0.0 && ddy >= 0.0) return static_cast<float>(half_turn - static_cast<double>(base));
  if (ddx < 0.0 && ddy < 0.0) return static_cast<float>(half_turn + static_cast<double>(base));
  if (ddx >= 0.0 && ddy < 0.0) return static_cast<float>(full_turn - static_cast<double>(base));
  return base;
}

float euclid(float x1, float y1, float x2, float y2) {
  // Differences in single; the absolute values pass through double (exact).
  const float ax = static_cast<float>(std::fabs(static_cast<double>(x1 - x2)));
  const float ay = static_cast<float>(std::fabs(static_cast<double>(y1 - y2)));
  // The sum of squares is rounded to single before the root.
  const float sum = ax * ax + ay * ay;
  return static_cast<float>(std::sqrt(static_cast<double>(sum)));
}

float distance(double x1, double y1, double x2, double y2) {
  const double dx = x1 - x2;
  const double dy = y1 - y2;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

void compute_minimum_diff(float* distance_out, float px, float py, float x1, float y1, float x2,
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

}  // namespace arcseg
