// An accelerated kernel: single-precision results of double-precision cos, sin
// and atan, exactly as the maths library's functions give them once rounded to
// single (the plain form, library_maths of geometry/maths_policy.h): the method
// takes these functions in double on single-precision operands and keeps only the
// single result.
//
// Rounding to single keeps 24 of the 53 significant bits of a double. Two doubles
// that lie within g units in the last place (ulps) of each other round to the same
// single unless a midpoint between two neighbouring singles lies between them. So
// a value computed here to within a few hundred ulps of the exact one, and farther than
// g = 4096 ulps from every midpoint, rounds to the same single as the maths
// library's result (correct to within an ulp or so; a library that errs by up to
// 3000 ulps still gives the same singles). Only when the value comes within g ulps
// of a midpoint, one case in about 65000, is the library itself asked: the result
// is its result in every case.
//
// The short forms run in a few dozen double operations without tables or branches
// on the argument's bits, so the compiler can overlap the work of neighbouring
// calls.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "common/kernel_choice.h"

namespace arcseg {

namespace rounded_trig_detail {

constexpr std::uint64_t guard_ulps = std::uint64_t{1} << 12;
constexpr std::uint64_t midpoint_bits = std::uint64_t{1} << 28;  // half a single ulp
constexpr std::uint64_t dropped_mask = (std::uint64_t{1} << 29) - 1;

// True when every double within guard_ulps of v rounds to the single v rounds to:
// v is in the single-precision normal range (below its top binade, where rounding
// can overflow) and the 29 bits that rounding to single drops are not within
// guard_ulps of the midpoint pattern 1000...0.
inline bool rounds_alike(double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  const std::uint64_t exponent = (bits >> 52) & 0x7ff;
  const std::uint64_t dropped = bits & dropped_mask;
  return exponent >= 1023 - 125 && exponent <= 1023 + 126 &&
         dropped - (midpoint_bits - guard_ulps) > 2 * guard_ulps;
}

// pi/2 = pio2_1 + pio2_2 + pio2_3 to about 1e-37; the first two carry 33 bits, so
// their products with a quadrant count below 2^20 are exact.
constexpr double two_over_pi = 0x1.45f306dc9c883p-1;
constexpr double pio2_1 = 0x1.921fb54400000p+0;
constexpr double pio2_2 = 0x1.0b4611a600000p-34;
constexpr double pio2_3 = 0x1.3198a2e037073p-69;
constexpr double round_shift = 0x1.8p52;  // adding and subtracting it rounds to an integer
constexpr double max_short_argument = 1024.0;

// Taylor coefficients, highest power first: sin r = r + r z P(z), cos r = 1 + z Q(z)
// with z = r^2; P from 1/13! down to -1/3!, Q from -1/14! down to -1/2!.
constexpr double sin_series[6] = {
    0x1.6124613a86d09p-33, -0x1.ae64567f544e4p-26, 0x1.71de3a556c734p-19,
    -0x1.a01a01a01a01ap-13, 0x1.1111111111111p-7,  -0x1.5555555555555p-3,
};
constexpr double cos_series[7] = {
    -0x1.93974a8c07c9dp-37, 0x1.1eed8eff8d898p-29, -0x1.27e4fb7789f5cp-22, 0x1.a01a01a01a01ap-16,
    -0x1.6c16c16c16c17p-10, 0x1.5555555555555p-5,  -0x1.0000000000000p-1,
};
// atan w = w + w v A(v) with v = w^2; A from -1/11 down to -1/3.
constexpr double atan_series[5] = {
    -0x1.745d1745d1746p-4, 0x1.c71c71c71c71cp-4, -0x1.2492492492492p-3, 0x1.999999999999ap-3,
    -0x1.5555555555555p-2,
};

// How far the short forms may stray: their series are cut where the first term
// left out stays below a few hundred ulps of the result (sin r at r = pi/4:
// r^15/15! = 2.0e-14, about 180 ulps of sin(pi/4); cos r: r^16/16! = 1.0e-15;
// atan w at |w| = 1/16: w^13/13, 1.1e-15 of w), far inside the 4096 ulps of the
// guard, so a value that passes rounds_alike still rounds as the exact one does.
//
// sin and cos of x (|x| <= max_short_argument) to within a few hundred ulps: x
// less the nearest multiple k of pi/2 leaves r with |r| <= pi/4 (the first
// subtraction is exact), whose Taylor series to r^13 and r^14 follow.
// The series in Estrin's arrangement (pairs of terms, then pairs of pairs): fewer
// dependent steps than one term after the other. Written over a lane type
// (common/lanes.h): double here, four lanes of double in rounded_trig_wide.h.
template <typename real>
[[gnu::always_inline]] inline real sin_polynomial(const real& z) {
  const double* c = sin_series;
  const real z2 = z * z;
  const real z4 = z2 * z2;
  return (real(c[0]) * z + real(c[1])) * z4 + ((real(c[2]) * z + real(c[3])) * z2 + (real(c[4]) * z + real(c[5])));
}
template <typename real>
[[gnu::always_inline]] inline real cos_polynomial(const real& z) {
  const double* c = cos_series;
  const real z2 = z * z;
  const real z4 = z2 * z2;
  return (real(c[0]) * z2 + (real(c[1]) * z + real(c[2]))) * z4 +
         ((real(c[3]) * z + real(c[4])) * z2 + (real(c[5]) * z + real(c[6])));
}
template <typename real>
[[gnu::always_inline]] inline real atan_polynomial(const real& v) {
  const double* c = atan_series;
  const real v2 = v * v;
  const real v4 = v2 * v2;
  return real(c[0]) * v4 + ((real(c[1]) * v + real(c[2])) * v2 + (real(c[3]) * v + real(c[4])));
}

// The reduction of x to r = x - k pi/2 and the series of sin r and cos r, over a
// lane type; the quadrant k mod 4 then picks and signs them.
template <typename real>
[[gnu::always_inline]] inline void reduced_sin_cos(const real& x, real* k_out, real* sr_out, real* cr_out) {
  const real k = (x * real(two_over_pi) + real(round_shift)) - real(round_shift);
  const real r = ((x - k * real(pio2_1)) - k * real(pio2_2)) - k * real(pio2_3);
  const real z = r * r;
  const real ps = sin_polynomial(z);
  const real pc = cos_polynomial(z);
  *k_out = k;
  *sr_out = r + r * z * ps;
  *cr_out = real(1.0) + z * pc;
}

// atan w for |w| <= 1/16 or a little more, over a lane type.
template <typename real>
[[gnu::always_inline]] inline real small_atan(const real& w) {
  const real w2 = w * w;
  const real p = atan_polynomial(w2);
  return w + w * w2 * p;
}

inline void short_sin_cos(double x, double* s_out, double* c_out) {
  double k;
  double sr;
  double cr;
  reduced_sin_cos(x, &k, &sr, &cr);
  // sin(x) and cos(x) from the quadrant k mod 4.
  const auto quadrant = static_cast<std::int64_t>(k) & 3;
  const double s = (quadrant & 1) ? cr : sr;
  const double c = (quadrant & 1) ? sr : cr;
  *s_out = (quadrant & 2) ? -s : s;
  *c_out = ((quadrant + 1) & 2) ? -c : c;
}

// atan(j/8), j = 0..8, to the nearest double.
constexpr double atan_eighths[9] = {
    0.0,
    0x1.fd5ba9aac2f6ep-4,
    0x1.f5b75f92c80ddp-3,
    0x1.6f61941e4def1p-2,
    0x1.dac670561bb4fp-2,
    0x1.1e00babdefeb4p-1,
    0x1.4978fa3269ee1p-1,
    0x1.700a7c5784634p-1,
    0x1.921fb54442d18p-1,
};
constexpr double half_pi = 0x1.921fb54442d18p+0;
constexpr double min_short_atan = 0x1p-30;
constexpr double max_short_atan = 0x1p30;

// atan(q) (min_short_atan <= q <= max_short_atan) to within a few ulps. With z = q
// or, above 1, z = 1/q, and c = j/8 the eighth nearest z, atan(z) = atan(c) +
// atan(w) with w = (z - c) / (1 + z c), |w| <= 1/16 (a little more when j is off
// by one), whose series to w^11 errs by about 1e-15 of w at most; above 1, atan(q) =
// pi/2 - atan(1/q) and w = (1 - c q) / (q + c). j only picks the expansion point:
// 8/q in single serves for it.
inline double short_atan(double q) {
  const bool above_one = q > 1.0;
  const double eighths = above_one ? static_cast<double>(8.0f / static_cast<float>(q)) : q * 8.0;
  const int j = static_cast<int>(eighths + 0.5);
  const double cj = j * 0.125;
  const double w = above_one ? (1.0 - cj * q) / (q + cj) : (q - cj) / (1.0 + q * cj);
  const double aw = small_atan(w);
  return above_one ? (half_pi - atan_eighths[j]) - aw : atan_eighths[j] + aw;
}

// The maths library's values, for arguments outside the short forms' ranges and
// for results next to a midpoint.
void library_cos_sin(double x, float* c_out, float* s_out);
void library_scaled_cos_sin(double a, double b, double t, float* x_out, float* y_out);
float library_atan(double q);
float library_half_atan(double q);

}  // namespace rounded_trig_detail

// (float)std::cos(x) and (float)std::sin(x).
inline void rounded_cos_sin(double x, float* c_out, float* s_out) {
  using namespace rounded_trig_detail;
#if defined(ARCSEG_REFERENCE_FORMS)
  library_cos_sin(x, c_out, s_out);
  return;
#endif
  if (x == 0.0) {  // cos(+-0) is 1, sin(+-0) is +-0
    *c_out = 1.0f;
    *s_out = static_cast<float>(x);
    return;
  }
  if (std::fabs(x) <= max_short_argument) {
    double s;
    double c;
    short_sin_cos(x, &s, &c);
    if (rounds_alike(c) && rounds_alike(s)) {
      *c_out = static_cast<float>(c);
      *s_out = static_cast<float>(s);
      return;
    }
  }
  library_cos_sin(x, c_out, s_out);
}

// (float)(a * std::cos(t)) and (float)(b * std::sin(t)): a point of the ellipse
// with semi-axes a and b at parameter t.
inline void rounded_scaled_cos_sin(double a, double b, double t, float* x_out, float* y_out) {
  using namespace rounded_trig_detail;
#if defined(ARCSEG_REFERENCE_FORMS)
  library_scaled_cos_sin(a, b, t, x_out, y_out);
  return;
#endif
  if (std::fabs(t) <= max_short_argument) {
    double s;
    double c;
    short_sin_cos(t, &s, &c);
    const double x = a * c;
    const double y = b * s;
    if (rounds_alike(x) && rounds_alike(y)) {
      *x_out = static_cast<float>(x);
      *y_out = static_cast<float>(y);
      return;
    }
  }
  library_scaled_cos_sin(a, b, t, x_out, y_out);
}

// rounded_scaled_cos_sin at t[k], k = 0..count - 1, into x[k], y[k]; four at a
// time with the wide kernels.
void rounded_scaled_cos_sin_many(kernel_choice kernels, double a, double b, const float* t, int count,
                                 float* x, float* y);

// (float)std::atan(q) for q >= 0 (or not a number).
inline float rounded_atan(double q) {
  using namespace rounded_trig_detail;
#if defined(ARCSEG_REFERENCE_FORMS)
  return library_atan(q);
#endif
  if (q == 0.0) return static_cast<float>(q);  // atan(+-0) is +-0
  if (q >= min_short_atan && q <= max_short_atan) {
    const double v = short_atan(q);
    if (rounds_alike(v)) return static_cast<float>(v);
  }
  return library_atan(q);
}

// (float)(std::atan(q) / 2.0) for any q: half the arc tangent, taken in double.
// The arc tangent is odd, and halving a double is exact.
inline float rounded_half_atan(double q) {
  using namespace rounded_trig_detail;
#if defined(ARCSEG_REFERENCE_FORMS)
  return library_half_atan(q);
#endif
  const double magnitude = std::fabs(q);
  if (magnitude >= min_short_atan && magnitude <= max_short_atan) {
    const double half = std::copysign(short_atan(magnitude), q) / 2.0;
    if (rounds_alike(half)) return static_cast<float>(half);
  }
  return library_half_atan(q);
}

// The maths policy (geometry/maths_policy.h) of these forms: the library's.
struct short_series_maths {
  static float atan(double q) { return rounded_atan(q); }
  static void cos_sin(double x, float* c_out, float* s_out) { rounded_cos_sin(x, c_out, s_out); }
  static void scaled_cos_sin(double a, double b, double t, float* x_out, float* y_out) {
    rounded_scaled_cos_sin(a, b, t, x_out, y_out);
  }
};

}  // namespace arcseg
