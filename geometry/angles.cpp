// Angles and point distances. Every step keeps the precision the method fixes:
// coordinates, differences and sums of squares in single precision; atan, cos, sin
// and square roots in double on single-precision arguments, rounded back to single.
// One ulp here moves the arc measures and so the split decisions downstream.
#include "geometry/angles.h"

#include <bit>
#include <cmath>
#include <cstdint>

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

namespace {

// The turn of a segment's frame (the cosine and sine of minus its angle, and its
// far end in the frame) depends only on the single-precision differences
// dx = x2 - x1 and dy = y2 - y1: angle() and the far end use nothing else. The
// chain of a stretch repeats the same few differences many times over, so the
// turns are remembered by the bit patterns of (dx, dy); a hit returns the values
// the same operations on the same operands gave before.
struct frame_turn {
  std::uint64_t key;
  bool filled;
  float c, s, far_u, far_v;
};
constexpr int turn_slots_log2 = 12;
frame_turn turns[1 << turn_slots_log2];

}  // namespace

void prepare_segment_frame(segment_frame* frame, float x1, float y1, float x2, float y2) {
  const float ex = x2 - x1;
  const float ey = y2 - y1;
  const std::uint64_t key = (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(ex)) << 32) |
                            std::bit_cast<std::uint32_t>(ey);
  frame_turn& slot = turns[(key * 0x9E3779B97F4A7C15ULL) >> (64 - turn_slots_log2)];
  if (!slot.filled || slot.key != key) {
    // Rotation by -theta turns the segment's direction onto the positive x-axis.
    const float theta = angle(x1, y1, x2, y2);
    const double minus_theta = -static_cast<double>(theta);
    float c;
    float s;
    rounded_cos_sin(minus_theta, &c, &s);
    // The far end relative to the first, turned; far_v is zero up to rounding.
    slot = {key, true, c, s, ex * c - ey * s, ex * s + ey * c};
  }
  *frame = {x1, y1, slot.c, slot.s, slot.far_u, slot.far_v};
}

void compute_minimum_diff(float* distance_out, float px, float py, float x1, float y1, float x2,
                          float y2) {
  segment_frame frame;
  prepare_segment_frame(&frame, x1, y1, x2, y2);
  *distance_out = distance_in_frame(frame, px, py);
}

}  // namespace arcseg
