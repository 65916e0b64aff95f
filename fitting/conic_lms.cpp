#include "fitting/conic_lms.h"

#include <cstring>
#include <vector>

#include "common/constants.h"
#include "fitting/lu_solver.h"
#include "kernels/conic_sums.h"
#include "kernels/lu_side_by_side.h"

namespace arcseg {

namespace {

// The reference build (ARCSEG_REFERENCE_FORMS) solves every system of the search
// on its own, one weight after the other, the final one too.
#if defined(ARCSEG_REFERENCE_FORMS)
constexpr bool reference_forms = true;
#else
constexpr bool reference_forms = false;
#endif

// The residual of point (x, y) is A e + B xy + D x + E y + F + y^2 with
// e = x^2 - y^2 (C = 1 - A folded in). Setting the gradient of the penalised sum
// of squares to zero gives the normal equations built in solve(). The penalty
// 4 n^2 lambda (A^2 - A + B^2) adds 4 n lambda per point to See and Sxxyy and
// -2 n lambda per point to Seyy.
//
// Thirteen of the sixteen sums do not depend on lambda; they are accumulated once
// per set of working points. The three penalised sums are rounded to single after
// every point, so they are re-accumulated for every weight, from the per-point
// products formed again from the points: the same operations on the same
// operands, in the same order, as accumulating everything afresh.
//
// With lambda = 0 the penalised sums need no second pass: the penalty adds +0,
// and a sum of two single floats formed in double and rounded to single is the
// single-precision sum (double carries more than twice the digits of single, so
// the double rounding cannot differ). They are accumulated with the others as
// See0, Sxxyy0, Seyy0.
struct point_sums {
  float Sx, Sy, Sxx, Syy, Sxy, Syyy, Sxxy, Sxyy, Sxyyy, Se, Sex, Sey, Sexy;
  float See0, Sxxyy0, Seyy0;
};

static_assert(sizeof(point_sums) == conic_sum_count * sizeof(float), "the kernel's sums, in this order");

// The sums over the points: side by side with the wide kernels, else one sum
// after the other.
point_sums accumulate_sums(const working_points& points, kernel_choice kernels) {
  const int n = points.count;
  point_sums s{};
  float side_by_side[conic_sum_count];
  if (accumulate_conic_sums(kernels, points.x.data(), points.y.data(), n, side_by_side)) {
    std::memcpy(&s, side_by_side, sizeof s);
    return s;
  }
  for (int i = 1; i <= n; ++i) {
    const float x = points.x[i];
    const float y = points.y[i];
    const float e = x * x - y * y;
    // Powers are repeated single-precision products, left to right.
    s.Sx = s.Sx + x;
    s.Sy = s.Sy + y;
    s.Sxx = s.Sxx + x * x;
    s.Syy = s.Syy + y * y;
    s.Sxy = s.Sxy + x * y;
    s.Syyy = s.Syyy + y * y * y;
    s.Sxxy = s.Sxxy + x * x * y;
    s.Sxyy = s.Sxyy + x * y * y;
    s.Sxyyy = s.Sxyyy + x * y * y * y;
    s.Se = s.Se + e;
    s.Sex = s.Sex + e * x;
    s.Sey = s.Sey + e * y;
    s.Sexy = s.Sexy + e * x * y;
    const float ee = e * e;
    const float xxyy = x * x * y * y;
    const float eyy = e * y * y;
    s.See0 = s.See0 + ee;
    s.Sxxyy0 = s.Sxxyy0 + xxyy;
    s.Seyy0 = s.Seyy0 + eyy;
  }
  return s;
}

// The three penalised sums of the current working points for the weights
// weights[0..count - 1], all in one pass over the points: for each weight, the
// single product widened, the penalty (double) added to it, the result added to
// the running single sum in double, rounded back. The operations for one weight
// are those of a pass for that weight alone, in the same order; the passes are
// merged only so that the running sums of several weights advance side by side.
struct penalised_sums {
  float See, Sxxyy, Seyy;
};
constexpr int max_predicted_weights = 8;
static_assert(max_predicted_weights <= max_penalised_weights, "the kernel takes every predicted weight");

void accumulate_penalised(const working_points& points, kernel_choice kernels, const double* weights, int count,
                          penalised_sums* out) {
  const int n = points.count;
  double penalty_square[max_predicted_weights] = {};
  double penalty_linear[max_predicted_weights] = {};
  float See[max_predicted_weights];
  float Sxxyy[max_predicted_weights];
  float Seyy[max_predicted_weights];
  for (int k = 0; k < count; ++k) {
    penalty_square[k] = static_cast<double>(4 * n) * weights[k];
    penalty_linear[k] = static_cast<double>(2 * n) * weights[k];
    See[k] = Sxxyy[k] = Seyy[k] = 0.0f;
  }
  if (accumulate_penalised_conic_sums(kernels, points.x.data(), points.y.data(), n, penalty_square,
                                      penalty_linear, count, See, Sxxyy, Seyy)) {
    for (int k = 0; k < count; ++k) out[k] = {See[k], Sxxyy[k], Seyy[k]};
    return;
  }
  for (int i = 1; i <= n; ++i) {
    // The products as accumulate_sums forms them: the same single-precision
    // operations on the same points give the same values.
    const float x = points.x[i];
    const float y = points.y[i];
    const float e = x * x - y * y;
    const float ee_single = e * e;
    const float xxyy_single = x * x * y * y;
    const float eyy_single = e * y * y;
    const double ee = ee_single;
    const double xxyy = xxyy_single;
    const double eyy = eyy_single;
    for (int k = 0; k < count; ++k) {
      See[k] = static_cast<float>(static_cast<double>(See[k]) + (ee + penalty_square[k]));
      Sxxyy[k] = static_cast<float>(static_cast<double>(Sxxyy[k]) + (xxyy + penalty_square[k]));
      Seyy[k] = static_cast<float>(static_cast<double>(Seyy[k]) + (eyy - penalty_linear[k]));
    }
  }
  for (int k = 0; k < count; ++k) out[k] = {See[k], Sxxyy[k], Seyy[k]};
}

// The penalised sums for weight lambda. With no penalty they are the plain single
// sums accumulated with the others.
penalised_sums penalised_for_lambda(const working_points& points, kernel_choice kernels, const point_sums& s,
                                    double lambda) {
  if (lambda == 0.0) return {s.See0, s.Sxxyy0, s.Seyy0};
  penalised_sums out;
  accumulate_penalised(points, kernels, &lambda, 1, &out);
  return out;
}

// The three entries of the normal equations that depend on the weight.
void set_penalised(const penalised_sums& p, float& M11, float& M22, float& b1) {
  M11 = p.See;
  M22 = p.Sxxyy;
  b1 = -p.Seyy;
}

// The normal equations for the sums of accumulate_sums and one weight's penalised
// sums. Unknowns u = (A, B, D, E, F).
void fill_system(int n, const point_sums& s, const penalised_sums& p, lu_matrix& M, float b[6]) {
  for (int i = 0; i < 6; ++i) {
    b[i] = 0.0f;
    for (int j = 0; j < 6; ++j) M[i][j] = 0.0f;
  }
                    M[1][2] = s.Sexy;  M[1][3] = s.Sex;  M[1][4] = s.Sey;  M[1][5] = s.Se;
  M[2][1] = s.Sexy;                    M[2][3] = s.Sxxy; M[2][4] = s.Sxyy; M[2][5] = s.Sxy;
  M[3][1] = s.Sex;  M[3][2] = s.Sxxy;  M[3][3] = s.Sxx;  M[3][4] = s.Sxy;  M[3][5] = s.Sx;
  M[4][1] = s.Sey;  M[4][2] = s.Sxyy;  M[4][3] = s.Sxy;  M[4][4] = s.Syy;  M[4][5] = s.Sy;
  M[5][1] = s.Se;   M[5][2] = s.Sxy;   M[5][3] = s.Sx;   M[5][4] = s.Sy;   M[5][5] = static_cast<float>(n);
  set_penalised(p, M[1][1], M[2][2], b[1]);
  b[2] = -s.Sxyyy;
  b[3] = -s.Sxyy;
  b[4] = -s.Syyy;
  b[5] = -s.Syy;
}

// The conic and its class from a solution u = (A, B, D, E, F), C = 1 - A.
int take_solution(const float b[6], conic_coefficients& conic) {
  conic[1] = b[1];
  conic[2] = b[2];
  conic[3] = 1.0f - b[1];
  conic[4] = b[3];
  conic[5] = b[4];
  conic[6] = b[5];
  return find_conic_type(conic[1], conic[2], conic[3]);
}

void observe(conic_workspace& work, double lambda) {
  if (work.solve_trace != nullptr) work.solve_trace->push_back(lambda);
}

// One penalised solve with weight lambda, from the sums of accumulate_sums and the
// penalised sums for that weight. False, writing nothing, for a singular system.
bool solve(int n, conic_workspace& work, double lambda, const point_sums& s, const penalised_sums& p,
           conic_coefficients& conic, int* class_out) {
  observe(work, lambda);
  lu_matrix M;
  float b[6];
  fill_system(n, s, p, M, b);
  int pivot_rows[6] = {};
  float parity = 1.0f;
  if (!ludcmp(M, 5, pivot_rows, &parity)) return false;
  lubksb(M, 5, pivot_rows, b);
  *class_out = take_solution(b, conic);
  return true;
}

// The systems of several weights solved side by side, ahead of the search.
struct solved_system {
  unsigned char singular;
  float b[6];
};

void solve_ahead(int n, const conic_workspace& work, const point_sums& s, const penalised_sums* p, int count,
                 solved_system* out) {
  // System m in lane m: the entries that do not depend on the weight are the same
  // in every lane (the spare lanes repeat system 0).
  lu_matrix M;
  float b[6];
  fill_system(n, s, p[0], M, b);
  lu_lanes systems;
  for (int i = 0; i < 6; ++i) {
    for (int m = 0; m < max_side_by_side; ++m) systems.b[i][m] = b[i];
    for (int j = 0; j < 6; ++j) {
      for (int m = 0; m < max_side_by_side; ++m) systems.a[i][j][m] = M[i][j];
    }
  }
  for (int m = 1; m < count; ++m) {
    set_penalised(p[m], systems.a[1][1][m], systems.a[2][2][m], systems.b[1][m]);
  }
  unsigned char singular[max_side_by_side];
  lu_solve_side_by_side(work.kernels, systems, count, singular);
  for (int m = 0; m < count; ++m) {
    out[m].singular = singular[m];
    for (int i = 0; i < 6; ++i) out[m].b[i] = systems.b[i][m];
  }
}

// What solve does with weight lambda, from a system solved ahead for it.
bool solve_from(conic_workspace& work, double lambda, const solved_system& solved, conic_coefficients& conic,
                int* class_out) {
  observe(work, lambda);
  if (solved.singular != 0) return false;
  *class_out = take_solution(solved.b, conic);
  return true;
}

}  // namespace

bool run_lms_fitting(const working_points& points, conic_workspace& work, double lambda,
                     conic_coefficients& conic, int* class_out) {
  const int n = points.count;
  const point_sums sums = accumulate_sums(points, work.kernels);
  return solve(n, work, lambda, sums, penalised_for_lambda(points, work.kernels, sums, lambda), conic, class_out);
}

bool determine_ellipse_lms3(const working_points& points, conic_workspace& work, conic_coefficients& conic,
                            double* lambda_out) {
  // The working points do not change during the search: their sums serve every solve.
  const int n = points.count;
  const point_sums sums = accumulate_sums(points, work.kernels);
  double lambda = 0.0;
  if (lambda_out != nullptr) *lambda_out = lambda;
  float low = lambda_low_start;
  float high = lambda_high_start;
  int conic_type = conic_parabola;
  // A singular solve ends the fit: no later solve of it could make it valid again.
  if (!solve(n, work, lambda, sums, penalised_for_lambda(points, work.kernels, sums, lambda), conic, &conic_type)) {
    return false;
  }
  if (conic_type == conic_ellipse) return true;

  // Bisection on the weight: low always gave a non-ellipse, high an ellipse (or
  // is the untried upper end). Five halvings from width 2 stop at width 0.0625.
  //
  // Nearly always every weight tried gives an ellipse, so the weights are known
  // in advance: 1, 0.5, 0.25, 0.125, 0.0625. Their penalised sums are accumulated
  // together in one pass; a solve uses them while the search follows that path,
  // and accumulates its own once it leaves it.
  double predicted[max_predicted_weights];
  int predicted_count = 0;
  for (float l = low, h = high;
       static_cast<double>(h - l) > lambda_tolerance && predicted_count < max_predicted_weights &&
       !reference_forms;) {
    h = static_cast<float>(static_cast<double>(h + l) / 2.0);
    predicted[predicted_count++] = h;
  }
  penalised_sums predicted_sums[max_predicted_weights];
  accumulate_penalised(points, work.kernels, predicted, predicted_count, predicted_sums);
  // Their systems too are independent of one another, and solved side by side.
  solved_system predicted_systems[max_predicted_weights];
  if (predicted_count > 0) solve_ahead(n, work, sums, predicted_sums, predicted_count, predicted_systems);
  bool on_prediction = true;
  int step = 0;

  // The solve at the weight that became high is kept: the final solve at that
  // weight would repeat it on the same sums and give the same coefficients.
  conic_coefficients high_conic = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  bool high_solved = false;
  while (static_cast<double>(high - low) > lambda_tolerance) {
    const float mid = static_cast<float>(static_cast<double>(high + low) / 2.0);
    lambda = mid;
    if (lambda_out != nullptr) *lambda_out = lambda;
    on_prediction = on_prediction && step < predicted_count && predicted[step] == lambda;
    const bool regular =
        on_prediction ? solve_from(work, lambda, predicted_systems[step], conic, &conic_type)
                      : solve(n, work, lambda, sums, penalised_for_lambda(points, work.kernels, sums, lambda), conic,
                              &conic_type);
    if (!regular) return false;
    ++step;
    if (conic_type != conic_ellipse) {
      low = mid;
    } else {
      high = mid;
      high_solved = true;
      for (int i = 0; i < 7; ++i) high_conic[i] = conic[i];
    }
  }

  // The final solve at the smallest weight found to give an ellipse (or at the
  // upper end, unchecked).
  lambda = high;
  if (lambda_out != nullptr) *lambda_out = lambda;
  if (high_solved && !reference_forms) {
    observe(work, lambda);
    for (int i = 0; i < 7; ++i) conic[i] = high_conic[i];
    return true;
  }
  return solve(n, work, lambda, sums, penalised_for_lambda(points, work.kernels, sums, lambda), conic, &conic_type);
}

}  // namespace arcseg
