#include "ellipses/ellipse_frame.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace arcseg::ellipses {

ellipse_frame::ellipse_frame(const ellipse& e)
    : cx(e.cx),
      cy(e.cy),
      c(std::cos(e.theta)),
      s(std::sin(e.theta)),
      inverse_a(1.0 / e.a),
      inverse_b(1.0 / e.b),
      least_axis(std::min(e.a, e.b)) {}

namespace {

// (x, y) in the ellipse's own frame.
void in_frame(const ellipse_frame& f, double x, double y, double& u, double& v) {
  const double dx = x - f.cx;
  const double dy = y - f.cy;
  u = f.c * dx + f.s * dy;
  v = -f.s * dx + f.c * dy;
}

}  // namespace

double approximate_distance(const ellipse_frame& f, double x, double y) {
  double u, v;
  in_frame(f, x, y, u, v);
  const double ua = u * f.inverse_a;
  const double vb = v * f.inverse_b;
  const double r = std::sqrt(ua * ua + vb * vb);
  if (!(r > 1e-12)) return -f.least_axis;
  const double gu = ua * f.inverse_a;
  const double gv = vb * f.inverse_b;
  return (r - 1.0) * r / std::sqrt(gu * gu + gv * gv);
}

namespace {

// The arc tangent of q in [0, 1] is atan(k / 8) for the nearest k, plus the
// arc tangent of z = (q - k / 8) / (1 + q k / 8), |z| <= 1/16, whose series
// z - z^3/3 + ... - z^15/15 ... leaves out less than z^15 / 15 when it stops
// after z^13: a part in 2^56 of z. The table holds atan(k / 8) correctly
// rounded.
constexpr double atan_eighths[9] = {0.0,
                                    0.12435499454676144,
                                    0.24497866312686414,
                                    0.35877067027057225,
                                    0.4636476090008061,
                                    0.5585993153435624,
                                    0.6435011087932844,
                                    0.7188299996216245,
                                    0.7853981633974483};
constexpr double half_pi = 1.5707963267948966;
constexpr double pi = 3.141592653589793;
constexpr double c3 = -1.0 / 3.0, c5 = 1.0 / 5.0, c7 = -1.0 / 7.0, c9 = 1.0 / 9.0, c11 = -1.0 / 11.0,
                 c13 = 1.0 / 13.0;
// Adding and taking away 2^52 rounds a value in [0, 2^52) to a whole number.
constexpr double whole = 0x1p52;

}  // namespace

double angle_of(double y, double x) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::atan2(y, x);
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const bool swap = ay > ax;
  const double num = swap ? ax : ay;
  const double den = swap ? ay : ax;
  const double q = den > 0.0 ? num / den : 0.0;
  const double k8 = (q * 8.0 + whole) - whole;
  const double cq = k8 * 0.125;
  const double z = (q - cq) / (1.0 + q * cq);
  const double z2 = z * z;
  const double series = z + z * z2 * (c3 + z2 * (c5 + z2 * (c7 + z2 * (c9 + z2 * (c11 + z2 * c13)))));
  double r = atan_eighths[static_cast<int>(k8)] + series;
  if (swap) r = half_pi - r;
  if (std::signbit(x)) r = pi - r;
  return std::signbit(y) ? -r : r;
}

namespace {

// Four points at once, with every operation of the plain forms' on each lane in
// the same order: the same bits as four calls of them. Their vectors never
// cross a call, so the forms for 128-bit and 256-bit vectors share them.
using four_doubles = double __attribute__((vector_size(32)));
using four_masks = long long __attribute__((vector_size(32)));

// The points' coordinates (u, v) in the ellipse's own frame, four at a time.
[[gnu::always_inline]] inline void in_frame(const ellipse_frame& f, const point* p, four_doubles& u,
                                            four_doubles& v) {
  const four_doubles dx = four_doubles{p[0].x, p[1].x, p[2].x, p[3].x} - f.cx;
  const four_doubles dy = four_doubles{p[0].y, p[1].y, p[2].y, p[3].y} - f.cy;
  u = f.c * dx + f.s * dy;
  v = -f.s * dx + f.c * dy;
}

// Square roots of four lanes in place, each correctly rounded as std::sqrt's
// (taken by reference: a 256-bit vector passed by value would need the wide
// form's calling convention).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ARCSEG_ELLIPSE_WIDE __attribute__((target("avx2")))
struct narrow_roots {
  [[gnu::always_inline]] static void take(four_doubles& v) {
    const __m128d low = _mm_sqrt_pd(__m128d{v[0], v[1]});
    const __m128d high = _mm_sqrt_pd(__m128d{v[2], v[3]});
    v = four_doubles{low[0], low[1], high[0], high[1]};
  }
};
struct wide_roots {
  ARCSEG_ELLIPSE_WIDE static void take(four_doubles& v) {
    v = (four_doubles)_mm256_sqrt_pd((__m256d)v);
  }
};
#else
#define ARCSEG_ELLIPSE_WIDE
struct narrow_roots {
  static void take(four_doubles& v) {
    for (int lane = 0; lane < 4; ++lane) v[lane] = std::sqrt(v[lane]);
  }
};
using wide_roots = narrow_roots;
#endif

template <typename roots>
[[gnu::always_inline]] inline void distances_four(const ellipse_frame& f, const point* p, double* d) {
  four_doubles u, v;
  in_frame(f, p, u, v);
  const four_doubles ua = u * f.inverse_a;
  const four_doubles vb = v * f.inverse_b;
  four_doubles r = ua * ua + vb * vb;
  roots::take(r);
  const four_doubles gu = ua * f.inverse_a;
  const four_doubles gv = vb * f.inverse_b;
  four_doubles gradient = gu * gu + gv * gv;
  roots::take(gradient);
  const four_doubles distance = (r - 1.0) * r / gradient;
  const four_doubles centre = four_doubles{} - f.least_axis;
  const four_doubles result = r > 1e-12 ? distance : centre;
  for (int lane = 0; lane < 4; ++lane) d[lane] = result[lane];
}

// A group with a lane that is not finite is left to angle_of, lane by lane.
[[gnu::always_inline]] inline void parameters_four(const ellipse_frame& f, const point* p, double* t) {
  four_doubles u, v;
  in_frame(f, p, u, v);
  const four_doubles x = u * f.inverse_a;
  const four_doubles y = v * f.inverse_b;
  // Not finite: x - x is not zero (a not-a-number compares unequal).
  const four_masks finite = (x - x == 0.0) & (y - y == 0.0);
  if (!(finite[0] && finite[1] && finite[2] && finite[3])) {
    for (int lane = 0; lane < 4; ++lane) t[lane] = angle_of(y[lane], x[lane]);
    return;
  }
  const four_masks magnitude_bits = four_masks{} + 0x7FFFFFFFFFFFFFFFLL;
  const four_masks x_bits = (four_masks)x;
  const four_masks y_bits = (four_masks)y;
  const four_masks ax_bits = x_bits & magnitude_bits;
  const four_masks ay_bits = y_bits & magnitude_bits;
  const four_doubles abs_x = (four_doubles)ax_bits;
  const four_doubles abs_y = (four_doubles)ay_bits;
  const four_masks swap = abs_y > abs_x;
  const four_doubles num = swap ? abs_x : abs_y;
  const four_doubles den = swap ? abs_y : abs_x;
  const four_doubles zero{};
  const four_doubles q = den > 0.0 ? num / den : zero;
  const four_doubles k8 = (q * 8.0 + whole) - whole;
  const four_doubles cq = k8 * 0.125;
  const four_doubles z = (q - cq) / (1.0 + q * cq);
  const four_doubles z2 = z * z;
  const four_doubles series = z + z * z2 * (c3 + z2 * (c5 + z2 * (c7 + z2 * (c9 + z2 * (c11 + z2 * c13)))));
  const four_doubles base{atan_eighths[static_cast<int>(k8[0])], atan_eighths[static_cast<int>(k8[1])],
                          atan_eighths[static_cast<int>(k8[2])], atan_eighths[static_cast<int>(k8[3])]};
  four_doubles r = base + series;
  r = swap ? half_pi - r : r;
  r = x_bits < 0 ? pi - r : r;
  r = y_bits < 0 ? -r : r;
  for (int lane = 0; lane < 4; ++lane) t[lane] = r[lane];
}

using four_kernel = void (*)(const ellipse_frame&, const point*, double*);

void distances_four_narrow(const ellipse_frame& f, const point* p, double* d) {
  distances_four<narrow_roots>(f, p, d);
}
void parameters_four_narrow(const ellipse_frame& f, const point* p, double* t) { parameters_four(f, p, t); }

ARCSEG_ELLIPSE_WIDE void distances_four_wide(const ellipse_frame& f, const point* p, double* d) {
  distances_four<wide_roots>(f, p, d);
}
ARCSEG_ELLIPSE_WIDE void parameters_four_wide(const ellipse_frame& f, const point* p, double* t) {
  parameters_four(f, p, t);
}
#undef ARCSEG_ELLIPSE_WIDE

// The groups of four through the chosen form, the rest through one_point.
template <typename one_point>
void in_lanes(const ellipse_frame& f, const point* points, std::size_t count, double* out, kernel_choice lanes,
              four_kernel narrow, four_kernel wide, one_point one) {
  std::size_t i = 0;
  if (lanes.level != kernel_choice::plain) {
    const four_kernel four = lanes.use_wide() ? wide : narrow;
    for (; i + 4 <= count; i += 4) four(f, points + i, out + i);
  }
  for (; i < count; ++i) out[i] = one(points[i]);
}

}  // namespace

void approximate_distances(const ellipse_frame& f, const point* points, std::size_t count, double* d,
                           kernel_choice lanes) {
  in_lanes(f, points, count, d, lanes, distances_four_narrow, distances_four_wide,
           [&f](const point& p) { return approximate_distance(f, p.x, p.y); });
}

void parameters_of(const ellipse_frame& f, const point* points, std::size_t count, double* t,
                   kernel_choice lanes) {
  in_lanes(f, points, count, t, lanes, parameters_four_narrow, parameters_four_wide, [&f](const point& p) {
    double u, v;
    in_frame(f, p.x, p.y, u, v);
    return angle_of(v * f.inverse_b, u * f.inverse_a);
  });
}

}  // namespace arcseg::ellipses
