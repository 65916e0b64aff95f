#include "fitting/conic_geometry.h"

#include <cmath>

#include "kernels/rounded_trig.h"

namespace arcseg {

int find_conic_type(double A, double B, double C) {
  // The discriminant is formed in double (exact products for widened floats) and
  // rounded to single before its sign is read, so a value below the smallest
  // single subnormal counts as zero. Not a number fails both tests: parabola.
  const float q = static_cast<float>(A * C - (B * B) / 4.0);
  if (q > 0.0f) return conic_ellipse;
  if (q < 0.0f) return conic_hyperbola;
  return conic_parabola;
}

void conic_centre(const conic_coefficients& conic, float* xc_out, float* yc_out) {
  const float A = conic[1], B = conic[2], C = conic[3], D = conic[4], E = conic[5];
  // The products are single floats; halving, quartering, the sums and the division
  // are double, and only the centre itself is rounded back. The denominator stays
  // double. g = 0 (a parabola) gives an infinite or not-a-number centre.
  const double g = static_cast<double>(A * C) - static_cast<double>(B * B) / 4.0;
  const double xc = (static_cast<double>(-D * C) / 2.0 + static_cast<double>(E * B) / 4.0) / g;
  const double yc = (static_cast<double>(-A * E) / 2.0 + static_cast<double>(D * B) / 4.0) / g;
  *xc_out = static_cast<float>(xc);
  *yc_out = static_cast<float>(yc);
}

void determine_parameters(const conic_coefficients& conic, float* a_out, float* b_out,
                          float* rotation_out) {
  const float A = conic[1], B = conic[2], C = conic[3], D = conic[4], E = conic[5],
              F = conic[6];

  // Rotation that removes the cross term: half the angle whose tangent is
  // B / (A - C). The quotient is single (an overflow gives +-infinity, so theta is
  // the single float nearest +-pi/4); atan and the halving are double.
  float theta = 0.0f;
  if (A != C) {
    const float ratio = B / (A - C);
    theta = rounded_half_atan(static_cast<double>(ratio));
  }
  float c;
  float s;
  rounded_cos_sin(static_cast<double>(theta), &c, &s);

  // Coefficients in the turned frame, single precision, left to right.
  const float A1 = A * c * c + B * c * s + C * s * s;
  const float C1 = A * s * s - B * c * s + C * c * c;
  const float D1 = D * c + E * s;
  const float E1 = E * c - D * s;

  // Completing the squares: A1 (x - x0)^2 + C1 (y - y0)^2 = T.
  const float T = D1 * D1 / (4.0f * A1) + E1 * E1 / (4.0f * C1) - F;

  // Quotients single, roots double. T / A1 < 0 (an imaginary ellipse, or one
  // direction of a hyperbola) gives not a number.
  *a_out = static_cast<float>(std::sqrt(static_cast<double>(T / A1)));
  *b_out = static_cast<float>(std::sqrt(static_cast<double>(T / C1)));
  *rotation_out = theta;
}

}  // namespace arcseg
