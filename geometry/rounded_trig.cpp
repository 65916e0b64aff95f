/*
 * Takes cosine, sine and arctangent from the standard library in double, applies any scale factors
 * there too, and narrows to float as the last step.
 */
#include "geometry/rounded_trig.h"

namespace arcseg::rounded_trig_detail {

void library_cos_sin(double x, float* c_out, float* s_out) {
  *c_out = static_cast<float>(std::cos(x));
  *s_out = static_cast<float>(std::sin(x));
}

void library_scaled_cos_sin(double a, double b, double t, float* x_out, float* y_out) {
  *x_out = static_cast<float>(a * std::cos(t));
  *y_out = static_cast<float>(b * std::sin(t));
}

float library_atan(double q) { return static_cast<float>(std::atan(q)); }

}  // namespace arcseg::rounded_trig_detail
