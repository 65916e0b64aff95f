// How the method takes its arc tangents, cosines and sines: in double precision
// on single-precision operands, the result rounded to single. The geometry that
// needs them is written over a maths policy with the three functions below:
// library_maths, here, takes them from the maths library, as the method states
// them; short_series_maths (kernels/rounded_trig.h), which the library runs, gives
// the same singles from short series, asking the maths library where a series
// value lies too near a rounding midpoint to tell.
#pragma once

#include <cmath>

namespace arcseg {

struct library_maths {
  // (float)atan(q).
  static float atan(double q) { return static_cast<float>(std::atan(q)); }
  // (float)cos(x) and (float)sin(x).
  static void cos_sin(double x, float* c_out, float* s_out) {
    *c_out = static_cast<float>(std::cos(x));
    *s_out = static_cast<float>(std::sin(x));
  }
  // (float)(a cos(t)) and (float)(b sin(t)): a point of the ellipse with
  // semi-axes a and b at parameter t.
  static void scaled_cos_sin(double a, double b, double t, float* x_out, float* y_out) {
    *x_out = static_cast<float>(a * std::cos(t));
    *y_out = static_cast<float>(b * std::sin(t));
  }
};

}  // namespace arcseg
