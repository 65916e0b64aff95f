/*
 * Solves one system at a time by running the shared lane-generic steps on plain floats,
 * factorisation first, then substitution.
 */
#include "fitting/lu_solver.h"

#include "common/lanes.h"
#include "fitting/lu_steps.h"

namespace arcseg {

using namespace lu_steps;

bool ludcmp(lu_matrix& a, int n, int pivot_rows[6], float* parity) {
  const bool singular = n == 5 ? decompose<one_lane>(a, order_five{}, pivot_rows, parity)
                               : decompose<one_lane>(a, n, pivot_rows, parity);
  return !singular;
}

// The factors and pivot_rows are only read, so one decomposition can serve several right-hand
// sides.
void lubksb(const lu_matrix& a, int n, const int pivot_rows[6], float b[6]) {
  if (n == 5) {
    substitute<one_lane>(a, order_five{}, pivot_rows, b);
  } else {
    substitute<one_lane>(a, n, pivot_rows, b);
  }
}

}  // namespace arcseg
