#include "ellipses/ellipse_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "ellipses/ellipse_lanes.h"

namespace arcseg::ellipses {

namespace {

using matrix3 = std::array<std::array<double, 3>, 3>;
using vector3 = std::array<double, 3>;

// Cholesky factor L (lower) of a symmetric positive definite 3x3 matrix; false
// if a pivot is not positive.
bool cholesky3(const matrix3& m, matrix3& l) {
  l = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = m[i][j];
      for (int k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
      if (i == j) {
        if (!(sum > 0.0)) return false;
        l[i][i] = std::sqrt(sum);
      } else {
        l[i][j] = sum / l[j][j];
      }
    }
  }
  return true;
}

// Solves L y = b (forward) and L^T x = y (backward).
vector3 forward3(const matrix3& l, vector3 b) {
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < i; ++k) b[i] -= l[i][k] * b[k];
    b[i] /= l[i][i];
  }
  return b;
}
vector3 backward3(const matrix3& l, vector3 b) {
  for (int i = 2; i >= 0; --i) {
    for (int k = i + 1; k < 3; ++k) b[i] -= l[k][i] * b[k];
    b[i] /= l[i][i];
  }
  return b;
}

// Eigenvalues and eigenvectors (columns of v) of a symmetric 3x3 matrix by
// cyclic Jacobi rotations: each rotation is orthogonal, so the result is
// accurate to the matrix's own rounding whatever its condition.
void jacobi3(matrix3 a, vector3& values, matrix3& v) {
  v = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    const double diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
    if (off <= 1e-30 * diag || off == 0.0) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (int k = 0; k < 3; ++k) {
          const double akp = a[k][p];
          const double akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {
          const double apk = a[p][k];
          const double aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p];
          const double vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  values = {a[0][0], a[1][1], a[2][2]};
}

// The ellipse of the conic A x^2 + B xy + C y^2 + D x + E y + F = 0, if it is one.
std::optional<ellipse> conic_to_ellipse(double A, double B, double C, double D, double E, double F) {
  if (A + C < 0) {
    A = -A, B = -B, C = -C, D = -D, E = -E, F = -F;
  }
  const double det = 4.0 * A * C - B * B;
  if (!(det > 0.0)) return std::nullopt;
  const double x0 = (B * E - 2.0 * C * D) / det;
  const double y0 = (B * D - 2.0 * A * E) / det;
  // The conic's value at its centre: F plus half the linear terms there.
  const double f0 = F + 0.5 * (D * x0 + E * y0);
  const double mean = 0.5 * (A + C);
  const double spread = std::hypot(0.5 * (A - C), 0.5 * B);
  const double large = mean + spread;
  const double small = mean - spread;
  if (!(small > 0.0) || !(f0 < 0.0)) return std::nullopt;
  ellipse e;
  e.cx = x0;
  e.cy = y0;
  // The larger eigenvalue's direction is the shorter axis.
  e.theta = 0.5 * std::atan2(B, A - C);
  e.a = std::sqrt(-f0 / large);
  e.b = std::sqrt(-f0 / small);
  if (!std::isfinite(e.a) || !std::isfinite(e.b) || !(e.a > 0) || !(e.b > 0)) return std::nullopt;
  return e;
}

// Solves the symmetric positive definite n x n system m x = rhs in place
// (Cholesky); false if m is not positive definite.
template <int n>
bool solve_spd(std::array<std::array<double, n>, n> m, std::array<double, n>& rhs) {
  for (int j = 0; j < n; ++j) {
    double d = m[j][j];
    for (int k = 0; k < j; ++k) d -= m[j][k] * m[j][k];
    if (!(d > 0.0)) return false;
    m[j][j] = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      double s = m[i][j];
      for (int k = 0; k < j; ++k) s -= m[i][k] * m[j][k];
      m[i][j] = s / m[j][j];
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < i; ++k) rhs[i] -= m[i][k] * rhs[k];
    rhs[i] /= m[i][i];
  }
  for (int i = n - 1; i >= 0; --i) {
    for (int k = i + 1; k < n; ++k) rhs[i] -= m[k][i] * rhs[k];
    rhs[i] /= m[i][i];
  }
  return true;
}

// The cosine and sine of a Newton step (|h| <= 0.5) by their series, with as
// many terms as the step needs: to h^14 and h^15 at most, and fewer for the
// small steps near convergence. The terms left out are below 1e-18, so both are
// as exact as the library's, and cheaper.
// The nested forms 1 - z/(1*2) (1 - z/(3*4) (1 - ...)) and
// h (1 - z/(2*3) (1 - z/(4*5) (1 - ...))), from the innermost factor out.
constexpr double step_cos_factors[] = {1.0 / 182, 1.0 / 132, 1.0 / 90, 1.0 / 56, 1.0 / 30, 1.0 / 12, 1.0 / 2};
constexpr double step_sin_factors[] = {1.0 / 210, 1.0 / 156, 1.0 / 110, 1.0 / 72, 1.0 / 42, 1.0 / 20, 1.0 / 6};
// Below tiny_step the factors from h^6 on (the first five), below small_step
// those from h^10 on (the first three), change nothing.
constexpr double tiny_step = 1e-3;
constexpr double small_step = 0.05;

void step_cos_sin(double h, double& cos_h, double& sin_h) {
  const double z = h * h;
  const double m = std::fabs(h);
  const int first = m < tiny_step ? 5 : m < small_step ? 3 : 0;
  double c = 1.0;
  double s = 1.0;
  for (int k = first; k < 7; ++k) c = 1.0 - z * step_cos_factors[k] * c;
  for (int k = first; k < 7; ++k) s = 1.0 - z * step_sin_factors[k] * s;
  cos_h = c;
  sin_h = h * s;
}

// The start of a search that does not follow the parameter: its cosine and sine.
struct cosine_and_sine {
  double cos_t, sin_t;
};

// p's direction in the ellipse's scaled frame, normalised: a start that needs
// neither an arc tangent nor a cosine.
cosine_and_sine direction_start(const turned_ellipse& turned, point p) {
  const ellipse& e = turned.shape;
  const double dx = p.x - e.cx;
  const double dy = p.y - e.cy;
  const double u = turned.c * dx + turned.s * dy;
  const double v = -turned.s * dx + turned.c * dy;
  const double x = e.b * u;
  const double y = e.a * v;
  const double r = std::sqrt(x * x + y * y);
  cosine_and_sine start{1.0, 0.0};
  if (r > 0.0 && std::isfinite(r)) start = {x / r, y / r};
  return start;
}

// Where the caller follows the parameter (follow_t): from t_start, or the angle
// of p in the ellipse's scaled frame. Where it does not (t left NaN): from the
// cosine and sine of start, which must then be given.
nearest_point nearest_from(const turned_ellipse& turned, point p, bool follow_t, const std::optional<double>& t_start,
                           const cosine_and_sine* start) {
  const ellipse& e = turned.shape;
  const double c = turned.c;
  const double s = turned.s;
  const double dx = p.x - e.cx;
  const double dy = p.y - e.cy;
  const double u = c * dx + s * dy;
  const double v = -s * dx + c * dy;
  const double a = e.a;
  const double b = e.b;
  double t = std::numeric_limits<double>::quiet_NaN();
  double ct = 1.0;
  double st = 0.0;
  if (follow_t) {
    t = t_start ? *t_start : std::atan2(a * v, b * u);
    ct = std::cos(t);
    st = std::sin(t);
  } else {
    ct = start->cos_t;
    st = start->sin_t;
  }
  const double ab2 = a * a - b * b;
  // f(t) = (p - q(t)) . q'(t) vanishes at the nearest point; f' < 0 there. Where
  // f' is not negative (p near the centre of an eccentric ellipse) the step
  // follows the distance's descent with a bounded length instead.
  // The cosine and sine of t are carried along and turned by each step (a
  // rotation by the step's own cosine and sine); from a nearby start two or
  // three iterations converge.
  for (int iteration = 0; iteration < 12; ++iteration) {
    const double f = ab2 * st * ct - a * u * st + b * v * ct;
    const double fp = ab2 * (ct * ct - st * st) - a * u * ct - b * v * st;
    const double speed2 = a * a * st * st + b * b * ct * ct;
    double step = fp < -1e-9 * speed2 ? -f / fp : f / std::max(speed2, 1e-300);
    step = std::clamp(step, -0.5, 0.5);
    if (follow_t) t += step;
    double cs, ss;
    step_cos_sin(step, cs, ss);
    const double c2 = ct * cs - st * ss;
    st = st * cs + ct * ss;
    ct = c2;
    // Newton converges quadratically here: after a step below 1e-4 the parameter
    // is off by about the square of it, and the distance, stationary there, by
    // the square of that: far below anything a pixel can tell.
    if (std::fabs(step) < 1e-4) break;
  }
  const double qx = a * ct;
  const double qy = b * st;
  double distance = std::sqrt((u - qx) * (u - qx) + (v - qy) * (v - qy));
  if ((u / a) * (u / a) + (v / b) * (v / b) < 1.0) distance = -distance;
  return {t, distance, ct, st};
}

// Four points at once, each from its own start's cosine and sine, with every
// operation of nearest_from's (follow_t false) on each lane in the same order:
// the same bits as four calls of it, whatever vectors the compiler makes of
// them. A lane that has converged keeps its values while the others go on. Its
// vectors never cross a call, so the forms below for 128-bit and 256-bit
// vectors share it.
template <typename roots>
[[gnu::always_inline]] inline void nearest_four(const turned_ellipse& turned, const point* p,
                                                const double* cos_start, const double* sin_start, double* distance,
                                                double* cos_out, double* sin_out) {
  const ellipse& e = turned.shape;
  const double c = turned.c;
  const double s = turned.s;
  const four_doubles dx = four_doubles{p[0].x, p[1].x, p[2].x, p[3].x} - e.cx;
  const four_doubles dy = four_doubles{p[0].y, p[1].y, p[2].y, p[3].y} - e.cy;
  const four_doubles u = c * dx + s * dy;
  const four_doubles v = -s * dx + c * dy;
  const double a = e.a;
  const double b = e.b;
  const double ab2 = a * a - b * b;
  four_doubles ct{cos_start[0], cos_start[1], cos_start[2], cos_start[3]};
  four_doubles st{sin_start[0], sin_start[1], sin_start[2], sin_start[3]};
  const four_doubles zero{0.0, 0.0, 0.0, 0.0};
  const four_doubles one = zero + 1.0;
  const four_masks every = zero == zero;
  four_masks active = every;
  // Which points lie inside, known from the start: its quotients wait for
  // nothing the iteration forms.
  const four_doubles ua = u / a;
  const four_doubles vb = v / b;
  const four_masks inside = ua * ua + vb * vb < 1.0;
  for (int iteration = 0; iteration < 12; ++iteration) {
    const four_doubles f = ab2 * st * ct - a * u * st + b * v * ct;
    const four_doubles fp = ab2 * (ct * ct - st * st) - a * u * ct - b * v * st;
    const four_doubles speed2 = a * a * st * st + b * b * ct * ct;
    const four_masks newton = fp < -1e-9 * speed2;
    const four_doubles floor_speed = speed2 < 1e-300 ? zero + 1e-300 : speed2;
    // One quotient of the chosen numerator and denominator: -f / fp is the
    // quotient of -f and fp, so each lane has the scalar form's bits.
    four_doubles step = (newton ? -f : f) / (newton ? fp : floor_speed);
    step = step < -0.5 ? zero - 0.5 : step;
    step = 0.5 < step ? zero + 0.5 : step;
    const four_doubles z = step * step;
    const four_doubles m = step < 0.0 ? -step : step;
    // The series from the factor each lane's step needs, as step_cos_sin.
    const four_masks tiny = m < tiny_step;
    const four_masks small = m < small_step;
    four_doubles cs = one;
    four_doubles ss = one;
    // From the first factor any lane needs: all of them where some lane's step
    // is neither tiny nor small, from the fourth where some lane's is small.
    const int first = roots::bits(~tiny & ~small) != 0 ? 0 : roots::bits(~tiny) != 0 ? 3 : 5;
    for (int k = first; k < 7; ++k) {
      const four_masks used = k >= 5 ? every : k >= 3 ? ~tiny : ~tiny & ~small;
      cs = used ? one - z * step_cos_factors[k] * cs : cs;
      ss = used ? one - z * step_sin_factors[k] * ss : ss;
    }
    ss = step * ss;
    const four_doubles c2 = ct * cs - st * ss;
    const four_doubles s2 = st * cs + ct * ss;
    ct = active ? c2 : ct;
    st = active ? s2 : st;
    const four_masks converged = m < 1e-4;
    active = active & ~converged;
    if (roots::bits(active) == 0) break;
  }
  const four_doubles qx = a * ct;
  const four_doubles qy = b * st;
  const four_doubles squared = (u - qx) * (u - qx) + (v - qy) * (v - qy);
  four_doubles d = squared;
  roots::take(d);
  for (int lane = 0; lane < 4; ++lane) {
    distance[lane] = inside[lane] ? -d[lane] : d[lane];
    cos_out[lane] = ct[lane];
    sin_out[lane] = st[lane];
  }
}

void nearest_four_narrow(const turned_ellipse& turned, const point* p, const double* cos_start,
                         const double* sin_start, double* distance, double* cos_out, double* sin_out) {
  nearest_four<narrow_roots>(turned, p, cos_start, sin_start, distance, cos_out, sin_out);
}

ARCSEG_ELLIPSE_WIDE void nearest_four_wide(const turned_ellipse& turned, const point* p, const double* cos_start,
                                           const double* sin_start, double* distance, double* cos_out,
                                           double* sin_out) {
  nearest_four<wide_roots>(turned, p, cos_start, sin_start, distance, cos_out, sin_out);
}

}  // namespace

nearest_point nearest_on_ellipse(const ellipse& e, point p, std::optional<double> t_start) {
  return nearest_from(turned_ellipse(e), p, true, t_start, nullptr);
}

nearest_point nearest_by_direction(const turned_ellipse& turned, point p) {
  const cosine_and_sine start = direction_start(turned, p);
  return nearest_from(turned, p, false, std::nullopt, &start);
}

nearest_point nearest_by_direction(const turned_ellipse& turned, point p, double cos_t, double sin_t) {
  const cosine_and_sine start{cos_t, sin_t};
  return nearest_from(turned, p, false, std::nullopt, &start);
}

namespace {

using nearest_four_form = void (*)(const turned_ellipse&, const point*, const double*, const double*, double*,
                                   double*, double*);

// The nearest points of count points from the given starts, four at a time
// through four, the last few as lanes of a group padded with copies of the
// last point: every lane as nearest_by_direction(turned, p, cos, sin) gives it.
void nearest_in_lanes(nearest_four_form four, const turned_ellipse& turned, const point* points, std::size_t count,
                      const double* cos_start, const double* sin_start, double* distance, double* cos_out,
                      double* sin_out) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    four(turned, points + i, cos_start + i, sin_start + i, distance + i, cos_out + i, sin_out + i);
  }
  if (i == count) return;
  point p[4];
  double c[4], s[4], d[4], co[4], so[4];
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t from = std::min(i + k, count - 1);
    p[k] = points[from];
    c[k] = cos_start[from];
    s[k] = sin_start[from];
  }
  four(turned, p, c, s, d, co, so);
  for (std::size_t k = 0; i + k < count; ++k) {
    distance[i + k] = d[k];
    cos_out[i + k] = co[k];
    sin_out[i + k] = so[k];
  }
}

// The normal equations of one refinement iteration: for each point its
// derivatives and weight (terms, six a point) and whether its normal is defined
// (counted), then the sums of jtj's lower triangle and of jtr in point order.
// The plain form works one value at a time; the lane forms take four points'
// terms at once, then add each point's products to the sums in vectors, every
// lane one sum and every product formed as the plain form forms it: (w j_r) j_k
// and (w j_r) d. The sums of jtj's upper triangle that the vectors also form are
// not read.
struct normal_equations {
  std::array<std::array<double, 5>, 5> jtj{};
  std::array<double, 5> jtr{};
};

void point_terms(const ellipse& e, double c, double s, double huber_k, double distance, double ct, double st,
                 double* t, unsigned char* counted) {
  double nx = e.b * ct;
  double ny = e.a * st;
  const double norm = std::sqrt(nx * nx + ny * ny);
  *counted = norm > 0;
  nx /= norm;
  ny /= norm;
  const double qx = e.a * ct;
  const double qy = e.b * st;
  t[0] = -(c * nx - s * ny);
  t[1] = -(s * nx + c * ny);
  t[2] = -nx * ct;
  t[3] = -ny * st;
  t[4] = nx * qy - ny * qx;
  const double m = std::fabs(distance);
  t[5] = m <= huber_k ? 1.0 : huber_k / m;
}

void normal_equations_plain(const ellipse& e, double c, double s, double huber_k, const double* ds,
                            const double* cos_ts, const double* sin_ts, std::size_t n, double* terms,
                            unsigned char* counted, normal_equations& out) {
  // Each point's derivatives and weight first, then their sums in point
  // order: the roots and quotients of one point need not wait for the sums
  // of the one before.
  for (std::size_t i = 0; i < n; ++i) {
    point_terms(e, c, s, huber_k, ds[i], cos_ts[i], sin_ts[i], &terms[6 * i], &counted[i]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!counted[i]) continue;
    const double distance = ds[i];
    const double* const j = &terms[6 * i];
    const double w = j[5];
    for (int r = 0; r < 5; ++r) {
      out.jtr[r] += w * j[r] * distance;
      for (int k = 0; k <= r; ++k) out.jtj[r][k] += w * j[r] * j[k];
    }
  }
}

template <typename roots>
[[gnu::always_inline]] inline void normal_equations_four(const ellipse& e, double c, double s, double huber_k,
                                                         const double* ds, const double* cos_ts,
                                                         const double* sin_ts, std::size_t n, double* terms,
                                                         unsigned char* counted, normal_equations& out) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const four_doubles ct{cos_ts[i], cos_ts[i + 1], cos_ts[i + 2], cos_ts[i + 3]};
    const four_doubles st{sin_ts[i], sin_ts[i + 1], sin_ts[i + 2], sin_ts[i + 3]};
    const four_doubles d{ds[i], ds[i + 1], ds[i + 2], ds[i + 3]};
    four_doubles nx = e.b * ct;
    four_doubles ny = e.a * st;
    const four_doubles squared = nx * nx + ny * ny;
    four_doubles norm = squared;
    roots::take(norm);
    nx /= norm;
    ny /= norm;
    const four_doubles qx = e.a * ct;
    const four_doubles qy = e.b * st;
    const four_doubles t0 = -(c * nx - s * ny);
    const four_doubles t1 = -(s * nx + c * ny);
    const four_doubles t2 = -nx * ct;
    const four_doubles t3 = -ny * st;
    const four_doubles t4 = nx * qy - ny * qx;
    const four_doubles m = d < 0.0 ? -d : d;
    const four_doubles zero{0.0, 0.0, 0.0, 0.0};
    const four_doubles t5 = m <= huber_k ? zero + 1.0 : huber_k / m;
    const four_masks positive = norm > 0.0;
    for (int lane = 0; lane < 4; ++lane) {
      double* const t = &terms[6 * (i + lane)];
      t[0] = t0[lane];
      t[1] = t1[lane];
      t[2] = t2[lane];
      t[3] = t3[lane];
      t[4] = t4[lane];
      t[5] = t5[lane];
      counted[i + lane] = positive[lane] != 0;
    }
  }
  for (; i < n; ++i) point_terms(e, c, s, huber_k, ds[i], cos_ts[i], sin_ts[i], &terms[6 * i], &counted[i]);
  // Lane r of column[k] sums jtj[r][k] (r < 4); lane k of last_row sums
  // jtj[4][k] (k < 4); lane r of right sums jtr[r] (r < 4).
  four_doubles column[5];
  for (int k = 0; k < 5; ++k) column[k] = four_doubles{0.0, 0.0, 0.0, 0.0};
  four_doubles last_row{0.0, 0.0, 0.0, 0.0};
  four_doubles right{0.0, 0.0, 0.0, 0.0};
  double corner = 0.0;
  double right_last = 0.0;
  for (std::size_t p = 0; p < n; ++p) {
    if (!counted[p]) continue;
    const double distance = ds[p];
    const double* const j = &terms[6 * p];
    const double w = j[5];
    const four_doubles jr{j[0], j[1], j[2], j[3]};
    const four_doubles wj = w * jr;
    const double wj4 = w * j[4];
    for (int k = 0; k < 5; ++k) column[k] += wj * j[k];
    last_row += wj4 * jr;
    corner += wj4 * j[4];
    right += wj * distance;
    right_last += wj4 * distance;
  }
  for (int r = 0; r < 4; ++r) {
    out.jtr[r] = right[r];
    for (int k = 0; k <= r; ++k) out.jtj[r][k] = column[k][r];
  }
  for (int k = 0; k < 4; ++k) out.jtj[4][k] = last_row[k];
  out.jtj[4][4] = corner;
  out.jtr[4] = right_last;
}

void normal_equations_narrow(const ellipse& e, double c, double s, double huber_k, const double* ds,
                             const double* cos_ts, const double* sin_ts, std::size_t n, double* terms,
                             unsigned char* counted, normal_equations& out) {
  normal_equations_four<narrow_roots>(e, c, s, huber_k, ds, cos_ts, sin_ts, n, terms, counted, out);
}

ARCSEG_ELLIPSE_WIDE void normal_equations_wide(const ellipse& e, double c, double s, double huber_k,
                                               const double* ds, const double* cos_ts, const double* sin_ts,
                                               std::size_t n, double* terms, unsigned char* counted,
                                               normal_equations& out) {
  normal_equations_four<wide_roots>(e, c, s, huber_k, ds, cos_ts, sin_ts, n, terms, counted, out);
}

// The direct fit from the scatter blocks of points centred on (mx, my) and
// scaled by scale.
std::optional<ellipse> fit_from_scatter(const matrix3& s1, const matrix3& s2, const matrix3& s3, double mx,
                                        double my, double scale) {
  // The linear coefficients that minimise for given quadratic ones:
  // a2 = T a1 with T = -S3^-1 S2^T; the reduced scatter M = S1 + S2 T is the
  // Schur complement, symmetric and positive semi-definite.
  matrix3 l3;
  if (!cholesky3(s3, l3)) return std::nullopt;
  matrix3 t{};  // columns: -S3^-1 (column j of S2^T)
  for (int j = 0; j < 3; ++j) {
    const vector3 column{s2[j][0], s2[j][1], s2[j][2]};
    const vector3 solved = backward3(l3, forward3(l3, column));
    for (int i = 0; i < 3; ++i) t[i][j] = -solved[i];
  }
  matrix3 m{};
  double trace = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = s1[i][j];
      for (int k = 0; k < 3; ++k) sum += s2[i][k] * t[k][j];
      m[i][j] = sum;
    }
    trace += m[i][i];
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) m[i][j] = m[j][i] = 0.5 * (m[i][j] + m[j][i]);
  }
  // Points exactly on a conic make M singular: a ridge of 1e-13 of its trace
  // keeps the factorisation defined and moves the solution by far less than the
  // points' own rounding.
  for (int i = 0; i < 3; ++i) m[i][i] += 1e-13 * trace;
  // M a = lambda C a with C the constraint 4ac - b^2 (one positive eigenvalue,
  // two negative). With M = L L^T and y = L^T a this is the symmetric problem
  // K y = (1/lambda) y, K = L^-1 C L^-T, which has C's inertia: its one positive
  // eigenvalue gives the ellipse of least algebraic distance.
  matrix3 l;
  if (!cholesky3(m, l)) return std::nullopt;
  const matrix3 c{{{0, 0, 2}, {0, -1, 0}, {2, 0, 0}}};
  matrix3 lc{};  // L^-1 C, column by column
  for (int j = 0; j < 3; ++j) {
    const vector3 solved = forward3(l, {c[0][j], c[1][j], c[2][j]});
    for (int i = 0; i < 3; ++i) lc[i][j] = solved[i];
  }
  matrix3 k{};  // (L^-1 (L^-1 C)^T)^T = L^-1 C L^-T, symmetric
  for (int j = 0; j < 3; ++j) {
    const vector3 solved = forward3(l, {lc[j][0], lc[j][1], lc[j][2]});
    for (int i = 0; i < 3; ++i) k[i][j] = solved[i];
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) k[i][j] = k[j][i] = 0.5 * (k[i][j] + k[j][i]);
  }
  vector3 values;
  matrix3 vectors;
  jacobi3(k, values, vectors);
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    if (values[i] > values[best]) best = i;
  }
  if (!(values[best] > 0.0)) return std::nullopt;
  const vector3 a1 = backward3(l, {vectors[0][best], vectors[1][best], vectors[2][best]});
  vector3 a2{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a2[i] += t[i][j] * a1[j];
  }
  std::optional<ellipse> e = conic_to_ellipse(a1[0], a1[1], a1[2], a2[0], a2[1], a2[2]);
  if (!e) return std::nullopt;
  e->cx = mx + e->cx / scale;
  e->cy = my + e->cy / scale;
  e->a /= scale;
  e->b /= scale;
  return e;
}

}  // namespace

namespace {

// The scatter sums of the centred, scaled points: s[0..3] S1's q00 q01 q02 q11,
// s[4..7] q12 q22 c00 c01, s[8..11] c10 c11 c20 c21 (S2's first two columns),
// s[12..15] S3's xx xy yy sx, and s[16] its sy; every sum in point order.
struct scatter_sums {
  double s[17] = {};
};

// A point centred and scaled, and its quadratic monomials.
struct monomials {
  double x, y, q0, q1, q2;
};
[[gnu::always_inline]] inline monomials centred(const point& p, double mx, double my, double scale) {
  const double x = (p.x - mx) * scale;
  const double y = (p.y - my) * scale;
  return {x, y, x * x, x * y, y * y};
}

void scatter_plain(const point* points, std::size_t n, double mx, double my, double scale, scatter_sums& out) {
  double* const s = out.s;
  for (std::size_t k = 0; k < n; ++k) {
    const auto [x, y, q0, q1, q2] = centred(points[k], mx, my, scale);
    s[0] += q0 * q0, s[1] += q0 * q1, s[2] += q0 * q2, s[3] += q1 * q1;
    s[4] += q1 * q2, s[5] += q2 * q2, s[6] += q0 * x, s[7] += q0 * y;
    s[8] += q1 * x, s[9] += q1 * y, s[10] += q2 * x, s[11] += q2 * y;
    s[12] += q0, s[13] += q1, s[14] += q2, s[15] += x;
    s[16] += y;
  }
}

// The same sums four at a time, a sum a lane, each product formed as the
// plain form forms it: the same bits.
[[gnu::always_inline]] inline void scatter_four(const point* points, std::size_t n, double mx, double my,
                                                double scale, scatter_sums& out) {
  four_doubles a{}, b{}, c{}, d{};
  double last = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto [x, y, q0, q1, q2] = centred(points[k], mx, my, scale);
    a += four_doubles{q0, q0, q0, q1} * four_doubles{q0, q1, q2, q1};
    b += four_doubles{q1, q2, q0, q0} * four_doubles{q2, q2, x, y};
    c += four_doubles{q1, q1, q2, q2} * four_doubles{x, y, x, y};
    d += four_doubles{q0, q1, q2, x};
    last += y;
  }
  for (int lane = 0; lane < 4; ++lane) {
    out.s[lane] = a[lane];
    out.s[4 + lane] = b[lane];
    out.s[8 + lane] = c[lane];
    out.s[12 + lane] = d[lane];
  }
  out.s[16] = last;
}

void scatter_narrow(const point* points, std::size_t n, double mx, double my, double scale, scatter_sums& out) {
  scatter_four(points, n, mx, my, scale, out);
}

ARCSEG_ELLIPSE_WIDE void scatter_wide(const point* points, std::size_t n, double mx, double my, double scale,
                                      scatter_sums& out) {
  scatter_four(points, n, mx, my, scale, out);
}

}  // namespace

std::optional<ellipse> direct_fit(std::span<const point> points, kernel_choice lanes) {
  const std::size_t n = points.size();
  if (n < 5) return std::nullopt;
  double mx = 0.0;
  double my = 0.0;
  for (const point& p : points) mx += p.x, my += p.y;
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double spread = 0.0;
  for (const point& p : points) spread += (p.x - mx) * (p.x - mx) + (p.y - my) * (p.y - my);
  spread /= static_cast<double>(n);
  if (!(spread > 0.0)) return std::nullopt;
  // Centred and scaled to a mean square distance of 2: the six monomials are then
  // all of order 1, so the scatter matrix is as well conditioned as the points allow.
  const double scale = std::sqrt(2.0 / spread);

  // Scatter matrix of (x^2, xy, y^2 | x, y, 1), as the blocks S1 (quadratic),
  // S2 (quadratic by linear) and S3 (linear).
  // Products are commutative, so S1 and S3 are summed on and above their
  // diagonals only, and S2's last column (a monomial times 1) is S3's
  // quadratic part: the same sums, each in point order, as the whole blocks.
  scatter_sums sums;
  if (lanes.level == kernel_choice::plain) {
    scatter_plain(points.data(), n, mx, my, scale, sums);
  } else if (lanes.use_wide()) {
    scatter_wide(points.data(), n, mx, my, scale, sums);
  } else {
    scatter_narrow(points.data(), n, mx, my, scale, sums);
  }
  const double* const q = sums.s;
  const double count = static_cast<double>(n);
  const matrix3 s1{{{q[0], q[1], q[2]}, {q[1], q[3], q[4]}, {q[2], q[4], q[5]}}};
  const matrix3 s2{{{q[6], q[7], q[12]}, {q[8], q[9], q[13]}, {q[10], q[11], q[14]}}};
  const matrix3 s3{{{q[12], q[13], q[15]}, {q[13], q[14], q[16]}, {q[15], q[16], count}}};
  return fit_from_scatter(s1, s2, s3, mx, my, scale);
}

namespace {

// Whether the monomials x^i y^j (i + j <= 4) of the points' offsets from origin
// are integers, and the sum of their magnitudes over the points at most 2^53:
// then every partial sum of them, in any order, is an integer of at most 2^53,
// which a double holds exactly, and the sums come out the same in any order.
bool sums_are_exact(std::span<const point> points, point origin) {
  double largest = 0.0;
  for (const point& p : points) {
    const double x = p.x - origin.x;
    const double y = p.y - origin.y;
    // Offsets beyond 2^20 could not pass the bound below anyway.
    if (!(std::fabs(x) <= 1048576.0) || !(std::fabs(y) <= 1048576.0)) return false;
    if (static_cast<double>(static_cast<std::int64_t>(x)) != x ||
        static_cast<double>(static_cast<std::int64_t>(y)) != y) {
      return false;
    }
    largest = std::max({largest, std::fabs(x), std::fabs(y)});
  }
  // Each monomial is at most largest^4 (or 1) in magnitude.
  const double most = std::max(1.0, largest * largest * largest * largest);
  return most * static_cast<double>(points.size()) <= 9007199254740992.0;
}

// Adds the monomials of count points about origin to r, one point after the
// other.
[[gnu::always_inline]] inline void add_one_by_one(const point* p, std::size_t count, point origin,
                                                  double r[5][5]) {
  for (std::size_t k = 0; k < count; ++k) {
    const double x = p[k].x - origin.x;
    const double y = p[k].y - origin.y;
    const double xs[5] = {1.0, x, x * x, x * x * x, x * x * x * x};
    const double ys[5] = {1.0, y, y * y, y * y * y, y * y * y * y};
    for (int i = 0; i <= 4; ++i) {
      for (int j = 0; i + j <= 4; ++j) r[i][j] += xs[i] * ys[j];
    }
  }
}

// The sums of count points' monomials about origin into r (empty), four points
// at a time in lanes of running sums, the last few one by one. Exact sums only
// (see sums_are_exact): the order of the additions does not matter there.
[[gnu::always_inline]] inline void add_in_lanes(const point* p, std::size_t count, point origin, double r[5][5]) {
  four_doubles sums[5][5] = {};
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const four_doubles x = four_doubles{p[k].x, p[k + 1].x, p[k + 2].x, p[k + 3].x} - origin.x;
    const four_doubles y = four_doubles{p[k].y, p[k + 1].y, p[k + 2].y, p[k + 3].y} - origin.y;
    const four_doubles one = x - x + 1.0;
    const four_doubles xs[5] = {one, x, x * x, x * x * x, x * x * x * x};
    const four_doubles ys[5] = {one, y, y * y, y * y * y, y * y * y * y};
    for (int i = 0; i <= 4; ++i) {
      for (int j = 0; i + j <= 4; ++j) sums[i][j] += xs[i] * ys[j];
    }
  }
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; i + j <= 4; ++j) r[i][j] = (sums[i][j][0] + sums[i][j][1]) + (sums[i][j][2] + sums[i][j][3]);
  }
  add_one_by_one(p + k, count - k, origin, r);
}

void add_in_narrow_lanes(const point* p, std::size_t count, point origin, double r[5][5]) {
  add_in_lanes(p, count, origin, r);
}

ARCSEG_ELLIPSE_WIDE void add_in_wide_lanes(const point* p, std::size_t count, point origin, double r[5][5]) {
  add_in_lanes(p, count, origin, r);
}

}  // namespace

void moment_sums::add(std::span<const point> points, kernel_choice lanes) {
  if (lanes.level != kernel_choice::plain) {
    bool empty = true;
    for (int i = 0; i <= 4; ++i) {
      for (int j = 0; i + j <= 4; ++j) empty = empty && r[i][j] == 0.0;
    }
    if (empty && sums_are_exact(points, origin)) {
      (lanes.use_wide() ? add_in_wide_lanes : add_in_narrow_lanes)(points.data(), points.size(), origin, r);
      return;
    }
  }
  add_one_by_one(points.data(), points.size(), origin, r);
}

moment_sums& moment_sums::operator+=(const moment_sums& other) {
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; i + j <= 4; ++j) r[i][j] += other.r[i][j];
  }
  return *this;
}

std::optional<ellipse> direct_fit(const moment_sums& sums) {
  const double n = sums.count();
  if (!(n >= 5.0)) return std::nullopt;
  // The moments about the mean, from the sums about the origin by the binomial
  // expansion of (x - mx)^p (y - my)^q.
  const double mx = sums.r[1][0] / n;
  const double my = sums.r[0][1] / n;
  constexpr double binomial[5][5] = {{1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};
  const double nx[5] = {1.0, -mx, mx * mx, -mx * mx * mx, mx * mx * mx * mx};
  const double ny[5] = {1.0, -my, my * my, -my * my * my, my * my * my * my};
  double m[5][5] = {};
  for (int p = 0; p <= 4; ++p) {
    for (int q = 0; p + q <= 4; ++q) {
      double sum = 0.0;
      for (int i = 0; i <= p; ++i) {
        for (int j = 0; j <= q; ++j) {
          sum += binomial[p][i] * binomial[q][j] * nx[p - i] * ny[q - j] * sums.r[i][j];
        }
      }
      m[p][q] = sum;
    }
  }
  const double spread = (m[2][0] + m[0][2]) / n;
  if (!(spread > 0.0)) return std::nullopt;
  const double scale = std::sqrt(2.0 / spread);
  const double s2 = scale * scale;
  const double s3 = s2 * scale;
  const double s4 = s2 * s2;
  // The blocks as the fit of the points forms them: S1 of the quadratic
  // monomials, S2 of quadratic by linear, S3 of the linear ones (whose first
  // moments about the mean vanish).
  const matrix3 q1{{{s4 * m[4][0], s4 * m[3][1], s4 * m[2][2]},
                    {s4 * m[3][1], s4 * m[2][2], s4 * m[1][3]},
                    {s4 * m[2][2], s4 * m[1][3], s4 * m[0][4]}}};
  const matrix3 q2{{{s3 * m[3][0], s3 * m[2][1], s2 * m[2][0]},
                    {s3 * m[2][1], s3 * m[1][2], s2 * m[1][1]},
                    {s3 * m[1][2], s3 * m[0][3], s2 * m[0][2]}}};
  const matrix3 q3{{{s2 * m[2][0], s2 * m[1][1], 0.0}, {s2 * m[1][1], s2 * m[0][2], 0.0}, {0.0, 0.0, n}}};
  return fit_from_scatter(q1, q2, q3, sums.origin.x + mx, sums.origin.y + my, scale);
}

std::optional<refined_ellipse> refine_fit(std::span<const point> points, const ellipse& start, double huber_k,
                                          int max_iterations, const needle_limits& give_up, kernel_choice lanes,
                                          refine_workspace* work) {
  const std::size_t n = points.size();
  if (n < 5) return std::nullopt;
  ellipse e = start;
  // Huber loss of each residual; its sum is what the iteration lowers.
  const auto loss = [huber_k](double d) {
    const double m = std::fabs(d);
    return m <= huber_k ? 0.5 * d * d : huber_k * (m - 0.5 * huber_k);
  };
  // The nearest points on the present ellipse (the signed distance and the
  // cosine and sine of the parameter, for the normal equations and for the
  // trials that start from there), from the start or from the trial that
  // became it.
  refine_workspace own;
  refine_workspace& w = work != nullptr ? *work : own;
  for (std::vector<double>* v : {&w.ds, &w.cos_ts, &w.sin_ts, &w.trial_ds, &w.trial_cos, &w.trial_sin}) v->resize(n);
  w.terms.resize(6 * n);
  w.counted.resize(n);
  std::vector<double>& ds = w.ds;
  std::vector<double>& cos_ts = w.cos_ts;
  std::vector<double>& sin_ts = w.sin_ts;
  std::vector<double>& trial_ds = w.trial_ds;
  std::vector<double>& trial_cos = w.trial_cos;
  std::vector<double>& trial_sin = w.trial_sin;
  double cost = 0.0;
  const turned_ellipse first(e);
  const nearest_four_form four =
      lanes.level == kernel_choice::plain ? nullptr : lanes.use_wide() ? nearest_four_wide : nearest_four_narrow;
  const auto normal_form = lanes.level == kernel_choice::plain ? normal_equations_plain
                           : lanes.use_wide()                  ? normal_equations_wide
                                                               : normal_equations_narrow;
  if (four != nullptr) {
    // Four at a time from the starts nearest_by_direction takes (their
    // directions), the costs summed in point order.
    for (std::size_t i = 0; i < n; ++i) {
      const cosine_and_sine start = direction_start(first, points[i]);
      trial_cos[i] = start.cos_t;
      trial_sin[i] = start.sin_t;
    }
    nearest_in_lanes(four, first, points.data(), n, trial_cos.data(), trial_sin.data(), ds.data(), cos_ts.data(),
                     sin_ts.data());
    for (std::size_t i = 0; i < n; ++i) cost += loss(ds[i]);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const nearest_point q = nearest_by_direction(first, points[i]);
      ds[i] = q.distance;
      cos_ts[i] = q.cos_t;
      sin_ts[i] = q.sin_t;
      cost += loss(q.distance);
    }
  }
  // The root mean square distance of the points from e, the ellipse reached.
  const auto measured = [&ds, n](const ellipse& reached) {
    double sum = 0.0;
    for (const double d : ds) sum += d * d;
    refined_ellipse r;
    static_cast<ellipse&>(r) = reached;
    r.rms = std::sqrt(sum / static_cast<double>(n));
    return r;
  };
  double damping = 1e-3;
  std::vector<double>& terms = w.terms;
  std::vector<unsigned char>& counted = w.counted;
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    // Normal equations of the weighted residuals. For the signed distance
    // d = n . (p - q(t*)) the nearest point's parameter t* moves with the
    // ellipse, but p - q is normal to the curve there, so d's derivative is
    // -n . dq/dparameter at fixed t.
    const double c = std::cos(e.theta);
    const double s = std::sin(e.theta);
    normal_equations sums;
    normal_form(e, c, s, huber_k, ds.data(), cos_ts.data(), sin_ts.data(), n, terms.data(), counted.data(), sums);
    std::array<std::array<double, 5>, 5>& jtj = sums.jtj;
    const std::array<double, 5>& jtr = sums.jtr;
    for (int r = 0; r < 5; ++r) {
      for (int k = 0; k < r; ++k) jtj[k][r] = jtj[r][k];
    }
    bool improved = false;
    for (int attempt = 0; attempt < 8 && !improved; ++attempt) {
      auto damped = jtj;
      for (int r = 0; r < 5; ++r) damped[r][r] += damping * (jtj[r][r] + 1e-12);
      std::array<double, 5> step = jtr;
      if (!solve_spd<5>(damped, step)) {
        damping *= 10;
        continue;
      }
      ellipse trial{e.cx - step[0], e.cy - step[1], e.a - step[2], e.b - step[3], e.theta - step[4]};
      if (!(trial.a > 0) || !(trial.b > 0) || !std::isfinite(trial.cx) || !std::isfinite(trial.cy) ||
          !std::isfinite(trial.theta)) {
        damping *= 10;
        continue;
      }
      // Converged: the step would move the ellipse by less than 1e-4 pixel (a
      // hundredth of what the pixels can tell). It is not taken: the ellipse and
      // its nearest points are those reached, and measuring the step's trial
      // would only confirm it.
      const double size = std::max(trial.a, trial.b);
      const double moved = std::max({std::fabs(step[0]), std::fabs(step[1]), std::fabs(step[2]),
                                     std::fabs(step[3]), std::fabs(step[4]) * size});
      if (moved < 1e-4) return measured(e);
      double trial_cost = 0.0;
      const turned_ellipse turned_trial(trial);
      // Four points at a time where vectors are to be used, one by one
      // otherwise; the costs are summed in point order either way.
      if (four != nullptr) {
        nearest_in_lanes(four, turned_trial, points.data(), n, cos_ts.data(), sin_ts.data(), trial_ds.data(),
                         trial_cos.data(), trial_sin.data());
        for (std::size_t i = 0; i < n; ++i) trial_cost += loss(trial_ds[i]);
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          const nearest_point q = nearest_by_direction(turned_trial, points[i], cos_ts[i], sin_ts[i]);
          trial_ds[i] = q.distance;
          trial_cos[i] = q.cos_t;
          trial_sin[i] = q.sin_t;
          trial_cost += loss(q.distance);
        }
      }
      if (trial_cost <= cost) {
        const double gain = cost - trial_cost;
        e = trial;
        ds.swap(trial_ds);
        cos_ts.swap(trial_cos);
        sin_ts.swap(trial_sin);
        cost = trial_cost;
        damping = std::max(damping * 0.3, 1e-9);
        improved = true;
        // Converged too where the cost fell by less than its rounding.
        if (gain <= 1e-13 * cost) return measured(e);
        const double minor = std::min(e.a, e.b);
        if (iteration + 1 >= give_up.patience && (minor < give_up.min_minor || minor < give_up.min_ratio * size)) {
          return std::nullopt;
        }
      } else {
        damping *= 10;
      }
    }
    if (!improved) break;
  }
  if (!(e.a > 0) || !(e.b > 0)) return std::nullopt;
  return measured(e);
}

namespace {

// Running sums of points taken relative to an origin, and the scatter about
// their mean of the points between two such sums.
struct line_sums {
  double x = 0.0, y = 0.0, xx = 0.0, xy = 0.0, yy = 0.0;
  line_sums plus(point p, point origin) const {
    const double dx = p.x - origin.x;
    const double dy = p.y - origin.y;
    return {x + dx, y + dy, xx + dx * dx, xy + dx * dy, yy + dy * dy};
  }
};

struct scatter {
  double mean_x, mean_y;  // relative to the sums' origin
  double sxx, sxy, syy;
  // The points from after `before` up to `to`: to's sums less before's, over k points.
  scatter(const line_sums& before, const line_sums& to, double k) {
    mean_x = (to.x - before.x) / k;
    mean_y = (to.y - before.y) / k;
    sxx = (to.xx - before.xx) - k * mean_x * mean_x;
    sxy = (to.xy - before.xy) - k * mean_x * mean_y;
    syy = (to.yy - before.yy) - k * mean_y * mean_y;
  }
  // The sum of squared distances from the total least squares line: the scatter
  // matrix's smaller eigenvalue.
  double least() const {
    const double half = 0.5 * (sxx - syy);
    return std::max(0.0, 0.5 * (sxx + syy) - std::hypot(half, sxy));
  }
  // The unit normal of that line.
  point normal() const {
    const double direction = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    return {-std::sin(direction), std::cos(direction)};
  }
};

}  // namespace

std::optional<two_lines> fit_two_lines(std::span<const point> points, std::size_t min_side) {
  const std::size_t n = points.size();
  if (min_side < 2 || n + 1 < 2 * min_side) return std::nullopt;
  // Relative to the first point, so that the sums stay small where the points
  // lie far from the origin. The second part's sums are the whole's less those
  // of the points before the corner: running sums, and no table of them.
  const point origin = points[0];
  line_sums whole;
  for (const point& p : points) whole = whole.plus(p, origin);
  const line_sums none;
  line_sums before;  // of the points before the corner
  for (std::size_t i = 0; i + 1 < min_side; ++i) before = before.plus(points[i], origin);
  two_lines best;
  best.squares = std::numeric_limits<double>::infinity();
  line_sums best_before, best_through;
  for (std::size_t corner = min_side - 1; corner + min_side <= n; ++corner) {
    const line_sums through = before.plus(points[corner], origin);  // up to the corner
    const double squares = scatter(none, through, static_cast<double>(corner + 1)).least() +
                           scatter(before, whole, static_cast<double>(n - corner)).least();
    if (squares < best.squares) {
      best.squares = squares;
      best.corner = corner;
      best_before = before;
      best_through = through;
    }
    before = through;
  }
  const auto largest_distance = [&](const scatter& s, std::size_t from, std::size_t to) {
    const point normal = s.normal();
    double largest = 0.0;
    for (std::size_t i = from; i < to; ++i) {
      const double dx = points[i].x - origin.x - s.mean_x;
      const double dy = points[i].y - origin.y - s.mean_y;
      largest = std::max(largest, std::fabs(dx * normal.x + dy * normal.y));
    }
    return largest;
  };
  const std::size_t c = best.corner;
  best.largest = std::max(largest_distance(scatter(none, best_through, static_cast<double>(c + 1)), 0, c + 1),
                          largest_distance(scatter(best_before, whole, static_cast<double>(n - c)), c, n));
  const point& at = points[c];
  const double ax = at.x - points[0].x, ay = at.y - points[0].y;
  const double bx = points[n - 1].x - at.x, by = points[n - 1].y - at.y;
  best.turn = std::fabs(std::atan2(ax * by - ay * bx, ax * bx + ay * by));
  return best;
}

double perimeter(const ellipse& e) {
  const double sum = e.a + e.b;
  const double h = (e.a - e.b) * (e.a - e.b) / (sum * sum);
  return std::numbers::pi * sum * (1.0 + 3.0 * h / (10.0 + std::sqrt(4.0 - 3.0 * h)));
}

ordered_axes order_axes(const ellipse& e) {
  ordered_axes o{e.a, e.b, e.theta};
  if (e.b > e.a) {
    o.major = e.b;
    o.minor = e.a;
    o.rotation = e.theta + 0.5 * std::numbers::pi;
  }
  // Into (-pi/2, pi/2]: the axis is a line, its direction known up to a half turn.
  o.rotation = std::remainder(o.rotation, std::numbers::pi);
  if (o.rotation <= -0.5 * std::numbers::pi) o.rotation += std::numbers::pi;
  return o;
}

}  // namespace arcseg::ellipses
