// Angles and point distances. Every step keeps the precision the method fixes:
// coordinates, differences and sums of squares in single precision; atan, cos, sin
// and square roots in double on single-precision arguments, rounded back to single.
// One ulp here moves the arc measures and so the split decisions downstream.
#include "geometry/angles.h"

#include <cmath>

#include "common/constants.h"
#include "geometry/rounded_trig.h"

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
    base = rounded_atan(std::fabs(static_cast<double>(dy / dx)));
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

void prepare_segment_frame(segment_frame* frame, float x1, float y1, float x2, float y2) {
  // Rotation by -theta turns the segment's direction onto the positive x-axis.
  const float theta = angle(x1, y1, x2, y2);
  float c;
  float s;
  rounded_cos_sin(-static_cast<double>(theta), &c, &s);
  // The far end relative to the first, turned; far_v is zero up to rounding.
  const float ex = x2 - x1;
  const float ey = y2 - y1;
  *frame = {x1, y1, c, s, ex * c - ey * s, ex * s + ey * c};
}

float distance_to_segment(float px, float py, float x1, float y1, float x2, float y2) {
  segment_frame frame;
  prepare_segment_frame(&frame, x1, y1, x2, y2);
  return distance_in_frame(frame, px, py);
}

}  // namespace arcseg
