#include "ellipses/ellipse_frame.h"

#include <algorithm>
#include <cmath>

#include "ellipses/ellipse_lanes.h"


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

// The points' coordinates (u, v) in the ellipse's own frame, four at a time.
[[gnu::always_inline]] inline void in_frame(const ellipse_frame& f, const point* p, four_doubles& u,
                                            four_doubles& v) {
  const four_doubles dx = four_doubles{p[0].x, p[1].x, p[2].x, p[3].x} - f.cx;
  const four_doubles dy = four_doubles{p[0].y, p[1].y, p[2].y, p[3].y} - f.cy;
  u = f.c * dx + f.s * dy;
  v = -f.s * dx + f.c * dy;
}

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

// The bins of four steps at once, each lane with the plain form's operations
// in its order. A group with an end outside (-2 pi, 2 pi), or not a number, is
// left to the plain form, which takes it modulo a turn: false then.
[[gnu::always_inline]] inline bool step_bins_four(const double* ts, int bins, int* lower, int* upper) {
  constexpr double two_pi = 2.0 * pi;
  const four_doubles from{ts[0], ts[1], ts[2], ts[3]};
  const four_doubles to{ts[1], ts[2], ts[3], ts[4]};
  const four_doubles zero{};
  const four_doubles d = to - from;
  const four_doubles step = d > pi ? d - two_pi : d < -pi ? -(-d - two_pi) : d;
  const four_doubles size = step < 0.0 ? -step : step;
  const four_masks gap = size > 0.5 * pi;
  const four_doubles low = step >= 0.0 ? from : from + step;
  const four_doubles high = low + size;
  const four_masks low_within = (low < 0.0 ? -low : low) < two_pi;
  const four_masks high_within = (high < 0.0 ? -high : high) < two_pi;
  const four_masks taken = gap | (low_within & high_within);
  if (!(taken[0] && taken[1] && taken[2] && taken[3])) return false;
  const double scale = static_cast<double>(bins);
  // A gap's ends are not binned: zeros in their place.
  four_doubles low_bin = gap ? zero : low;
  four_doubles high_bin = gap ? zero : high;
  low_bin = low_bin < 0.0 ? low_bin + two_pi : low_bin;
  high_bin = high_bin < 0.0 ? high_bin + two_pi : high_bin;
  low_bin = low_bin / two_pi * scale;
  high_bin = high_bin / two_pi * scale;
  for (int lane = 0; lane < 4; ++lane) {
    lower[lane] = gap[lane] ? -1 : std::min(static_cast<int>(low_bin[lane]), bins - 1);
    upper[lane] = std::min(static_cast<int>(high_bin[lane]), bins - 1);
  }
  return true;
}

void step_bins_plain(const double* ts, int bins, int* lower, int* upper) {
  const double step = parameter_step(ts[0], ts[1]);
  if (std::fabs(step) > 0.5 * pi) {
    *lower = -1;
    return;
  }
  const double low = step >= 0 ? ts[0] : ts[0] + step;
  const double high = low + std::fabs(step);
  *lower = bin_of(low, bins);
  *upper = bin_of(high, bins);
}

// The steps four at a time where the lanes take them, the rest one by one.
[[gnu::always_inline]] inline void step_bins_in_groups(const double* ts, std::size_t steps, int bins, int* lower,
                                                       int* upper) {
  std::size_t k = 0;
  for (; k + 4 <= steps; k += 4) {
    if (!step_bins_four(ts + k, bins, lower + k, upper + k)) {
      for (std::size_t i = k; i < k + 4; ++i) step_bins_plain(ts + i, bins, lower + i, upper + i);
    }
  }
  for (; k < steps; ++k) step_bins_plain(ts + k, bins, lower + k, upper + k);
}

void step_bins_narrow(const double* ts, std::size_t steps, int bins, int* lower, int* upper) {
  step_bins_in_groups(ts, steps, bins, lower, upper);
}

ARCSEG_ELLIPSE_WIDE void step_bins_wide(const double* ts, std::size_t steps, int bins, int* lower, int* upper) {
  step_bins_in_groups(ts, steps, bins, lower, upper);
}

// The groups of four of count points, each form looping over them itself so
// that one group's work overlaps the next's.
using many_kernel = void (*)(const ellipse_frame&, const point*, std::size_t, double*);

void distances_narrow(const ellipse_frame& f, const point* p, std::size_t groups, double* d) {
  for (std::size_t g = 0; g < groups; ++g) distances_four<narrow_roots>(f, p + 4 * g, d + 4 * g);
}
void parameters_narrow(const ellipse_frame& f, const point* p, std::size_t groups, double* t) {
  for (std::size_t g = 0; g < groups; ++g) parameters_four(f, p + 4 * g, t + 4 * g);
}

ARCSEG_ELLIPSE_WIDE void distances_wide(const ellipse_frame& f, const point* p, std::size_t groups, double* d) {
  for (std::size_t g = 0; g < groups; ++g) distances_four<wide_roots>(f, p + 4 * g, d + 4 * g);
}
ARCSEG_ELLIPSE_WIDE void parameters_wide(const ellipse_frame& f, const point* p, std::size_t groups, double* t) {
  for (std::size_t g = 0; g < groups; ++g) parameters_four(f, p + 4 * g, t + 4 * g);
}

// The groups of four through the chosen form, the rest through one_point.
template <typename one_point>
void in_lanes(const ellipse_frame& f, const point* points, std::size_t count, double* out, kernel_choice lanes,
              many_kernel narrow, many_kernel wide, one_point one) {
  std::size_t i = 0;
  if (lanes.level != kernel_choice::plain) {
    const std::size_t groups = count / 4;
    (lanes.use_wide() ? wide : narrow)(f, points, groups, out);
    i = 4 * groups;
  }
  for (; i < count; ++i) out[i] = one(points[i]);
}

// Block first_block + j's samples before end, one by one.
void walk_block_plain(const sample_walk& w, int block, int end, double* x, double* y, double* arc, int j) {
  const ellipse& e = w.shape;
  const int first = block * sample_block;
  const int last = std::min(first + sample_block, end);
  double ct = std::cos(first * w.dt);
  double st = std::sin(first * w.dt);
  for (int k = first; k < last; ++k) {
    const double u = e.a * ct;
    const double v = e.b * st;
    const double speed_u = e.a * st;
    const double speed_v = e.b * ct;
    const std::size_t at = static_cast<std::size_t>(sample_block * j + (k - first));
    x[at] = e.cx + w.c * u - w.s * v;
    y[at] = e.cy + w.s * u + w.c * v;
    arc[at] = std::sqrt(speed_u * speed_u + speed_v * speed_v) * w.dt;
    const double turned = ct * w.cos_dt - st * w.sin_dt;
    st = st * w.cos_dt + ct * w.sin_dt;
    ct = turned;
  }
}

// The four blocks side by side, a lane each, for as many samples as the
// fullest block has; a lane past its block's end goes on with values that are
// not stored.
template <typename roots>
[[gnu::always_inline]] inline void walk_four(const sample_walk& w, int first_block, int end, double* x, double* y,
                                             double* arc) {
  const ellipse& e = w.shape;
  const int first = first_block * sample_block;
  const int steps = std::min(sample_block, end - first);
  four_doubles ct, st;
  for (int j = 0; j < 4; ++j) {
    const int start = first + j * sample_block;
    ct[j] = start < end ? std::cos(start * w.dt) : 1.0;
    st[j] = start < end ? std::sin(start * w.dt) : 0.0;
  }
  for (int k = 0; k < steps; ++k) {
    const four_doubles u = e.a * ct;
    const four_doubles v = e.b * st;
    const four_doubles speed_u = e.a * st;
    const four_doubles speed_v = e.b * ct;
    const four_doubles px = e.cx + w.c * u - w.s * v;
    const four_doubles py = e.cy + w.s * u + w.c * v;
    four_doubles speed = speed_u * speed_u + speed_v * speed_v;
    roots::take(speed);
    const four_doubles length = speed * w.dt;
    for (int j = 0; j < 4; ++j) {
      x[sample_block * j + k] = px[j];
      y[sample_block * j + k] = py[j];
      arc[sample_block * j + k] = length[j];
    }
    const four_doubles turned = ct * w.cos_dt - st * w.sin_dt;
    st = st * w.cos_dt + ct * w.sin_dt;
    ct = turned;
  }
}

void walk_narrow(const sample_walk& w, int first_block, int end, double* x, double* y, double* arc) {
  walk_four<narrow_roots>(w, first_block, end, x, y, arc);
}

ARCSEG_ELLIPSE_WIDE void walk_wide(const sample_walk& w, int first_block, int end, double* x, double* y,
                                   double* arc) {
  walk_four<wide_roots>(w, first_block, end, x, y, arc);
}

}  // namespace

void approximate_distances(const ellipse_frame& f, const point* points, std::size_t count, double* d,
                           kernel_choice lanes) {
  in_lanes(f, points, count, d, lanes, distances_narrow, distances_wide,
           [&f](const point& p) { return approximate_distance(f, p.x, p.y); });
}

void parameters_of(const ellipse_frame& f, const point* points, std::size_t count, double* t,
                   kernel_choice lanes) {
  in_lanes(f, points, count, t, lanes, parameters_narrow, parameters_wide, [&f](const point& p) {
    double u, v;
    in_frame(f, p.x, p.y, u, v);
    return angle_of(v * f.inverse_b, u * f.inverse_a);
  });
}

int bin_of(double t, int bins) {
  constexpr double two_pi = 2.0 * pi;
  // Within a turn either way (as the parameters and the ends of their steps
  // are), the remainder is t itself.
  double u = std::fabs(t) < two_pi ? t : std::fmod(t, two_pi);
  if (u < 0) u += two_pi;
  const int b = static_cast<int>(u / two_pi * bins);
  return std::min(b, bins - 1);
}

void step_bins(const double* ts, std::size_t count, int bins, int* lower, int* upper, kernel_choice lanes) {
  const std::size_t steps = count < 2 ? 0 : count - 1;
  if (lanes.level == kernel_choice::plain) {
    for (std::size_t k = 0; k < steps; ++k) step_bins_plain(ts + k, bins, lower + k, upper + k);
  } else if (lanes.use_wide()) {
    step_bins_wide(ts, steps, bins, lower, upper);
  } else {
    step_bins_narrow(ts, steps, bins, lower, upper);
  }
}

sample_walk::sample_walk(const ellipse& e, int samples)
    : shape(e),
      count(samples),
      c(std::cos(e.theta)),
      s(std::sin(e.theta)),
      dt(2.0 * pi / samples),
      cos_dt(std::cos(dt)),
      sin_dt(std::sin(dt)) {}

void walk_four_blocks(const sample_walk& w, int first_block, int end, double* x, double* y, double* arc,
                      kernel_choice lanes) {
  end = std::min(end, w.count);
  if (lanes.level == kernel_choice::plain) {
    for (int j = 0; j < 4 && (first_block + j) * sample_block < end; ++j) {
      walk_block_plain(w, first_block + j, end, x, y, arc, j);
    }
  } else if (lanes.use_wide()) {
    walk_wide(w, first_block, end, x, y, arc);
  } else {
    walk_narrow(w, first_block, end, x, y, arc);
  }
}

}  // namespace arcseg::ellipses
