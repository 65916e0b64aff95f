// Crout LU decomposition with implicit partial pivoting (row scaling) and the
// matching substitution, for the 5x5 normal equations of the conic fit, in single
// precision. Rows and columns are 1-based in a 6x6 block; row 0 and column 0 are
// never touched. A singular matrix (a row that is zero from its diagonal on) is
// reported by ludcmp's result and leaves the matrix unchanged.
#pragma once

#include "common/kernel_choice.h"

namespace arcseg {

using lu_matrix = float[6][6];

// Decomposes a[1..n][1..n] in place; pivot_rows[j] is the row exchanged with row j
// at step j; *parity is +1 or -1 by the number of exchanges. False for a singular
// matrix (then a is unchanged and *parity is +1).
[[nodiscard]] bool ludcmp(lu_matrix& a, int n, int pivot_rows[6], float* parity);

// With the output of a successful ludcmp, overwrites b[1..n] with the solution.
void lubksb(const lu_matrix& a, int n, const int pivot_rows[6], float b[6]);

// Up to max_side_by_side systems of order 5 at once (eight to a vector with the
// wide kernels), each solved exactly as ludcmp then lubksb would solve it alone.
// Entry (i, j) of system m is a[i][j][m], its right-hand side b[i][m] (1-based
// i, j as above). On return b holds the solutions and a is spent; a singular
// system gets singular[m] = 1 and its b is not meaningful; otherwise
// singular[m] = 0.
constexpr int max_side_by_side = 8;
struct lu_lanes {
  float a[6][6][max_side_by_side];
  float b[6][max_side_by_side];
};
void lu_solve_side_by_side(kernel_choice kernels, lu_lanes& systems, int count, unsigned char* singular);
// The same one system after the other: the form for other processors.
void lu_solve_side_by_side_scalar(lu_lanes& systems, int count, unsigned char* singular);

}  // namespace arcseg
