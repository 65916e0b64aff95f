// Plane-geometry primitives: the direction of a vector as an angle from 0 to
// 6.283182, two point distances of different precision, and the distance from a
// point to a line segment. Pure functions; no shared state. Those that take an
// arc tangent, cosine or sine are written over a maths policy
// (geometry/maths_policy.h): the functions without "_with" run the library's
// short series, the "_with" forms either policy, library_maths or
// short_series_maths (both instantiated in angles.cpp; the tests run the first).
#pragma once

#include <cmath>

#include "common/constants.h"
#include "common/lanes.h"

namespace arcseg {

// The direction of a vector from its reference angle base in the first quadrant
// and its components dx, dy (all widened to double), in this order of quadrants:
// second (dx < 0 <= dy), third (dx < 0, dy < 0), fourth (dx >= 0 > dy), and first
// otherwise (also where dx or dy is not a number). The turn constants are double,
// so each sum or difference is formed in double, to be rounded to single once by
// the caller: a direction just below the positive x-axis therefore gives the full
// turn itself, never a negative angle. Written over a lane type (common/lanes.h):
// double for angle(), four lanes of double for the segment frames of the kernels.
template <typename real>
[[gnu::always_inline]] inline real turn_into_quadrant(const real& dx, const real& dy, const real& base) {
  const real zero(0.0);
  const auto left = dx < zero;
  const auto right = dx >= zero;
  const auto down = dy < zero;
  const auto up = dy >= zero;
  real theta = base;
  theta = select(both(left, up), real(half_turn) - base, theta);
  theta = select(both(left, down), real(half_turn) + base, theta);
  theta = select(both(right, down), real(full_turn) - base, theta);
  return theta;
}

// Direction from (x1, y1) to (x2, y2), radians in 0..6.283182, counted from the
// positive x-axis towards the positive y-axis.
template <typename maths>
float angle_with(float x1, float y1, float x2, float y2);
float angle(float x1, float y1, float x2, float y2);

// Distance between two points: differences and sum of squares in single precision,
// absolute values and root in double. (distance_in_frame below forms the same,
// lane by lane, for the distance to either end of a segment.)
inline float euclid(float x1, float y1, float x2, float y2) {
  // Differences in single; the absolute values pass through double (exact).
  const float ax = static_cast<float>(std::fabs(static_cast<double>(x1 - x2)));
  const float ay = static_cast<float>(std::fabs(static_cast<double>(y1 - y2)));
  // The sum of squares is rounded to single before the root.
  const float sum = ax * ax + ay * ay;
  return static_cast<float>(std::sqrt(static_cast<double>(sum)));
}

// Distance between two points, all in double precision, rounded to single.
inline float distance(double x1, double y1, double x2, double y2) {
  const double dx = x1 - x2;
  const double dy = y1 - y2;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// The part of distance_to_segment that depends on the segment alone: its first
// end, the cosine and sine of minus its angle, and its far end turned onto the
// x-axis. A distance measured in a prepared frame is bit for bit the distance
// distance_to_segment gives, so a frame can serve many points.
struct segment_frame {
  float x1, y1;        // first end, the origin of the frame
  float c, s;          // cos and sin of minus the segment's angle
  float far_u, far_v;  // the far end in the frame
};

template <typename maths>
void prepare_segment_frame_with(segment_frame* frame, float x1, float y1, float x2, float y2);
void prepare_segment_frame(segment_frame* frame, float x1, float y1, float x2, float y2);

// Distance from P = (px, py) to the segment of a frame whose fields are given
// one by one: written once over a lane type (common/lanes.h), it measures one
// point against one segment with float and several side by side with the vector
// lanes of the kernels, each lane with these same operations. P relative to the
// first end is turned: u along the segment, v across it. Before the near end
// (u < 0) the distance is euclid(u, v, 0, 0), beyond the far end (u > far_u)
// euclid(u, v, far_u, far_v), beside the segment |v|: the end is chosen first and
// one euclid formed, and where u is not a number neither test holds and |v| is
// taken, as a branch on the tests would.
template <typename real>
[[gnu::always_inline]] inline real distance_in_frame(const real& x1, const real& y1, const real& c,
                                                     const real& s, const real& far_u, const real& far_v,
                                                     const real& px, const real& py) {
  const real qx = px - x1;
  const real qy = py - y1;
  const real u = qx * c - qy * s;
  const real v = qx * s + qy * c;
  const real zero(0.0f);
  const auto before = u < zero;
  const auto beyond = u > far_u;
  // euclid: the differences in single, their magnitudes (exact), the sum of
  // squares rounded to single, its root in double rounded to single.
  const real ax = magnitude(u - select(before, zero, far_u));
  const real ay = magnitude(v - select(before, zero, far_v));
  const real end_distance = root_in_double(ax * ax + ay * ay);
  return select(either(before, beyond), end_distance, magnitude(v));
}

// Distance from P = (px, py) to the segment of a prepared frame.
inline float distance_in_frame(const segment_frame& frame, float px, float py) {
  return distance_in_frame<float>(frame.x1, frame.y1, frame.c, frame.s, frame.far_u, frame.far_v, px, py);
}

// Distance from P = (px, py) to the segment (x1, y1)-(x2, y2).
template <typename maths>
float distance_to_segment_with(float px, float py, float x1, float y1, float x2, float y2);
float distance_to_segment(float px, float py, float x1, float y1, float x2, float y2);

}  // namespace arcseg
