// Angles, segment frames and segment distances with the maths policy the library
// runs: the short series of kernels/rounded_trig.h, which give the maths library's
// singles. Every step keeps the precision the method fixes: coordinates,
// differences and sums of squares in single precision; atan, cos, sin and square
// roots in double on single-precision arguments, rounded back to single. One ulp
// here moves the arc measures and so the split decisions downstream.
#include "geometry/angles.h"

#include <cmath>

#include "common/constants.h"
#include "geometry/maths_policy.h"
#include "kernels/rounded_trig.h"

namespace arcseg {

// Direction from (x1, y1) to (x2, y2), radians in 0..6.283182, counted from the
// positive x-axis towards the positive y-axis.
template <typename maths>
float angle_with(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;

  // The reference angle in the first quadrant. The quotient is formed in single
  // precision; only its magnitude and the atan are taken in double. A vertical
  // vector (and the zero vector) gets the quarter turn as the method defines it.
  float base;
  if (dx == 0.0f) {
    base = quarter_turn_f;
  } else {
    base = maths::atan(std::fabs(static_cast<double>(dy / dx)));
  }
  return static_cast<float>(
      turn_into_quadrant<double>(static_cast<double>(dx), static_cast<double>(dy), static_cast<double>(base)));
}
template float angle_with<library_maths>(float, float, float, float);
template float angle_with<short_series_maths>(float, float, float, float);

template <typename maths>
void prepare_segment_frame_with(segment_frame* frame, float x1, float y1, float x2, float y2) {
  // Rotation by -theta turns the segment's direction onto the positive x-axis.
  const float theta = angle_with<maths>(x1, y1, x2, y2);
  float c;
  float s;
  maths::cos_sin(-static_cast<double>(theta), &c, &s);
  // The far end relative to the first, turned; far_v is zero up to rounding.
  const float ex = x2 - x1;
  const float ey = y2 - y1;
  *frame = {x1, y1, c, s, ex * c - ey * s, ex * s + ey * c};
}
template void prepare_segment_frame_with<library_maths>(segment_frame*, float, float, float, float);
template void prepare_segment_frame_with<short_series_maths>(segment_frame*, float, float, float, float);

template <typename maths>
float distance_to_segment_with(float px, float py, float x1, float y1, float x2, float y2) {
  segment_frame frame;
  prepare_segment_frame_with<maths>(&frame, x1, y1, x2, y2);
  return distance_in_frame(frame, px, py);
}
template float distance_to_segment_with<library_maths>(float, float, float, float, float, float);
template float distance_to_segment_with<short_series_maths>(float, float, float, float, float, float);

float angle(float x1, float y1, float x2, float y2) { return angle_with<short_series_maths>(x1, y1, x2, y2); }

void prepare_segment_frame(segment_frame* frame, float x1, float y1, float x2, float y2) {
  prepare_segment_frame_with<short_series_maths>(frame, x1, y1, x2, y2);
}

float distance_to_segment(float px, float py, float x1, float y1, float x2, float y2) {
  return distance_to_segment_with<short_series_maths>(px, py, x1, y1, x2, y2);
}

}  // namespace arcseg
