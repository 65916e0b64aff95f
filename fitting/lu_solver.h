// Crout LU decomposition with implicit partial pivoting (row scaling) and the
// matching substitution, for the 5x5 normal equations of the conic fit, in single
// precision. Rows and columns are 1-based in a 6x6 block; row 0 and column 0 are
// never touched. A singular matrix (a row that is zero from its diagonal on) is
// reported by ludcmp's result and leaves the matrix unchanged.
#pragma once

namespace arcseg {

using lu_matrix = float[6][6];

// Decomposes a[1..n][1..n] in place; pivot_rows[j] is the row exchanged with row j
// at step j; *parity is +1 or -1 by the number of exchanges. False for a singular
// matrix (then a is unchanged and *parity is +1).
[[nodiscard]] bool ludcmp(lu_matrix& a, int n, int pivot_rows[6], float* parity);

// With the output of a successful ludcmp, overwrites b[1..n] with the solution.
void lubksb(const lu_matrix& a, int n, const int pivot_rows[6], float b[6]);

}  // namespace arcseg
