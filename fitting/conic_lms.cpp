#include "fitting/conic_lms.h"

#include "common/constants.h"
#include "common/shared_state.h"
#include "fitting/lu_solver.h"

namespace arcseg {

void (*lms_solve_observer)(double lambda) = nullptr;

void run_lms_fitting(conic_coefficients& conic) {
  if (lms_solve_observer != nullptr) lms_solve_observer(lambda);

  // The residual of point (x, y) is A e + B xy + D x + E y + F + y^2 with
  // e = x^2 - y^2 (C = 1 - A folded in). Setting the gradient of the penalised
  // sum of squares to zero gives the normal equations below. The penalty
  // 4 n^2 lambda (A^2 - A + B^2) adds 4 n lambda per point to See and Sxxyy and
  // -2 n lambda per point to Seyy.
  const int n = nseg2;
  const double penalty_square = static_cast<double>(4 * n) * lambda;
  const double penalty_linear = static_cast<double>(2 * n) * lambda;

  float Sx = 0.0f, Sy = 0.0f, Sxx = 0.0f, Syy = 0.0f, Sxy = 0.0f, Syyy = 0.0f;
  float Sxxy = 0.0f, Sxyy = 0.0f, Sxyyy = 0.0f;
  float Se = 0.0f, Sex = 0.0f, Sey = 0.0f, Sexy = 0.0f;
  float See = 0.0f, Sxxyy = 0.0f, Seyy = 0.0f;

  for (int i = 1; i <= n; ++i) {
    const float x = x_trans3[i];
    const float y = y_trans3[i];
    const float e = x * x - y * y;
    // Powers are repeated single-precision products, left to right.
    Sx = Sx + x;
    Sy = Sy + y;
    Sxx = Sxx + x * x;
    Syy = Syy + y * y;
    Sxy = Sxy + x * y;
    Syyy = Syyy + y * y * y;
    Sxxy = Sxxy + x * x * y;
    Sxyy = Sxyy + x * y * y;
    Sxyyy = Sxyyy + x * y * y * y;
    Se = Se + e;
    Sex = Sex + e * x;
    Sey = Sey + e * y;
    Sexy = Sexy + e * x * y;
    // The penalised sums: the single product widened, the penalty (double) added
    // to it, the result added to the running single sum in double, rounded back.
    See = static_cast<float>(static_cast<double>(See) +
                             (static_cast<double>(e * e) + penalty_square));
    Sxxyy = static_cast<float>(static_cast<double>(Sxxyy) +
                               (static_cast<double>(x * x * y * y) + penalty_square));
    Seyy = static_cast<float>(static_cast<double>(Seyy) +
                              (static_cast<double>(e * y * y) - penalty_linear));
  }

  // Unknowns u = (A, B, D, E, F).
  lu_matrix M = {};
  float b[6] = {};
  M[1][1] = See;  M[1][2] = Sexy;  M[1][3] = Sex;  M[1][4] = Sey;  M[1][5] = Se;
  M[2][1] = Sexy; M[2][2] = Sxxyy; M[2][3] = Sxxy; M[2][4] = Sxyy; M[2][5] = Sxy;
  M[3][1] = Sex;  M[3][2] = Sxxy;  M[3][3] = Sxx;  M[3][4] = Sxy;  M[3][5] = Sx;
  M[4][1] = Sey;  M[4][2] = Sxyy;  M[4][3] = Sxy;  M[4][4] = Syy;  M[4][5] = Sy;
  M[5][1] = Se;   M[5][2] = Sxy;   M[5][3] = Sx;   M[5][4] = Sy;   M[5][5] = static_cast<float>(n);
  b[1] = -Seyy;
  b[2] = -Sxyyy;
  b[3] = -Sxyy;
  b[4] = -Syyy;
  b[5] = -Syy;

  int pivot_rows[6] = {};
  float parity = 1.0f;
  ludcmp(M, 5, pivot_rows, &parity);
  // Singular now, or already by an earlier solve of this fit: keep the previous
  // coefficients and class.
  if (representation_ok == 0) return;
  lubksb(M, 5, pivot_rows, b);

  conic[1] = b[1];
  conic[2] = b[2];
  conic[3] = 1.0f - b[1];
  conic[4] = b[3];
  conic[5] = b[4];
  conic[6] = b[5];
  conic_type = find_conic_type(conic[1], conic[2], conic[3]);
}

void determine_ellipse_lms3(conic_coefficients& conic) {
  lambda = 0.0;
  float low = lambda_low_start;
  float high = lambda_high_start;
  run_lms_fitting(conic);
  if (conic_type == conic_ellipse) return;

  // Bisection on the weight: low always gave a non-ellipse, high an ellipse (or
  // is the untried upper end). Five halvings from width 2 stop at width 0.0625.
  while (static_cast<double>(high - low) > lambda_tolerance) {
    const float mid = static_cast<float>(static_cast<double>(high + low) / 2.0);
    lambda = mid;
    run_lms_fitting(conic);
    if (conic_type != conic_ellipse) {
      low = mid;
    } else {
      high = mid;
    }
  }

  // The final solve at the smallest weight found to give an ellipse (or at the
  // upper end, unchecked).
  lambda = high;
  run_lms_fitting(conic);
}

}  // namespace arcseg
