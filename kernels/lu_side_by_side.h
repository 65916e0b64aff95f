// The conic fit's 5x5 systems of several penalty weights solved side by side,
// one system a vector lane: an accelerated kernel of the LU solver of
// fitting/lu_solver.h. Every solution is bit for bit the one ludcmp and lubksb
// give for that system alone.
#pragma once

#include "common/kernel_choice.h"

namespace arcseg {

// Up to max_side_by_side systems of order 5 at once (eight to a vector with the
// wide kernels), each solved exactly as ludcmp then lubksb would solve it alone.
// Entry (i, j) of system m is a[i][j][m], its right-hand side b[i][m] (1-based
// i, j as in fitting/lu_solver.h). On return b holds the solutions and a is spent; a singular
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
