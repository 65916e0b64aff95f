// Plane-geometry primitives: the direction of a vector as an angle from 0 to
// 6.283182, two point distances of different precision, and the distance from a
// point to a line segment. Pure functions; no shared state.
#pragma once

namespace arcseg {

// Direction from (x1, y1) to (x2, y2), radians in 0..6.283182, counted from the
// positive x-axis towards the positive y-axis.
float angle(float x1, float y1, float x2, float y2);

// Distance between two points: differences and sum of squares in single precision,
// absolute values and root in double.
float euclid(float x1, float y1, float x2, float y2);

// Distance between two points, all in double precision, rounded to single.
float distance(double x1, double y1, double x2, double y2);

// Distance from P = (px, py) to the segment (x1, y1)-(x2, y2), written to *distance_out.
void compute_minimum_diff(float* distance_out, float px, float py, float x1, float y1, float x2,
                          float y2);

// The part of compute_minimum_diff that depends on the segment alone: its first
// end, the cosine and sine of minus its angle, and its far end turned onto the
// x-axis. A distance measured in a prepared frame is bit for bit the distance
// compute_minimum_diff gives, so a frame can serve many points.
struct segment_frame {
  float x1, y1;        // first end, the origin of the frame
  float c, s;          // cos and sin of minus the segment's angle
  float far_u, far_v;  // the far end in the frame
};

void prepare_segment_frame(segment_frame* frame, float x1, float y1, float x2, float y2);

// Distance from P = (px, py) to the segment of a prepared frame.
float distance_in_frame(const segment_frame& frame, float px, float py);

}  // namespace arcseg
