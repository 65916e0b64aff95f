// The straightforward forms of the routines that the tool computes faster, kept
// as the references that the fast forms must match bit for bit. They follow the
// order of work as first written: every chain segment's angle, cosine and sine
// are recomputed for every sample of the deviation.
#pragma once

#include <cmath>

#include "common/constants.h"
#include "common/shared_state.h"
#include "geometry/angles.h"

namespace arcseg_reference {

using namespace arcseg;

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

}  // namespace arcseg_reference
