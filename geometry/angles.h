// Plane-geometry primitives: the direction of a vector as an angle from 0 to
// 6.283182, two point distances of different precision, and the distance from a
// point to a line segment. Pure functions; no shared state.
#pragma once

#include <cmath>

namespace arcseg {

// Direction from (x1, y1) to (x2, y2), radians in 0..6.283182, counted from the
// positive x-axis towards the positive y-axis.
float angle(float x1, float y1, float x2, float y2);

// Distance between two points: differences and sum of squares in single precision,
// absolute values and root in double. (Defined here so that the deviation's inner
// loop can inline it.)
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

// Distance from P = (px, py) to the segment (x1, y1)-(x2, y2).
float distance_to_segment(float px, float py, float x1, float y1, float x2, float y2);

// The part of distance_to_segment that depends on the segment alone: its first
// end, the cosine and sine of minus its angle, and its far end turned onto the
// x-axis. A distance measured in a prepared frame is bit for bit the distance
// distance_to_segment gives, so a frame can serve many points.
struct segment_frame {
  float x1, y1;        // first end, the origin of the frame
  float c, s;          // cos and sin of minus the segment's angle
  float far_u, far_v;  // the far end in the frame
};

void prepare_segment_frame(segment_frame* frame, float x1, float y1, float x2, float y2);

// Distance from P = (px, py) to the segment of a prepared frame.
inline float distance_in_frame(const segment_frame& frame, float px, float py) {
  // P relative to the first end, turned: u along the segment, v across it.
  const float qx = px - frame.x1;
  const float qy = py - frame.y1;
  const float u = qx * frame.c - qy * frame.s;
  const float v = qx * frame.s + qy * frame.c;
  if (u < 0.0f) return euclid(u, v, 0.0f, 0.0f);                       // before the near end
  if (u > frame.far_u) return euclid(u, v, frame.far_u, frame.far_v);  // beyond the far end
  return static_cast<float>(std::fabs(static_cast<double>(v)));        // beside the segment
}

}  // namespace arcseg
