// The steps of the LU solver (fitting/lu_solver.h), written once over a lane
// policy: one_lane (float values, int row numbers, bool masks) for ludcmp and
// lubksb, the eight lanes of wide_lanes (kernels/vector_lanes.h) for the conic
// fit's systems solved side by side (kernels/lu_side_by_side.cpp), one system a
// lane. Where the plain form branches on a system's values (the pivot row, the
// row exchange, the zero pivot, the first nonzero entry of the permuted right-hand
// side) the steps select lane by lane, and skip the selects of a row or an entry
// that no lane takes; on one lane that skip is the plain form's branch.
#pragma once

#include "common/constants.h"
#include "common/lanes.h"
#include "fitting/lu_solver.h"

namespace arcseg::lu_steps {

// Every value is a single float and every inner sum runs in single precision,
// starting from the minuend and subtracting one product at a time in index order.
// The reciprocals and the pivot weights are defined as formed in double and
// rounded back. For a single division or product of two floats that gives the
// same bits as the single-precision operation (double carries more than twice the
// digits of single, so rounding twice cannot differ from rounding once), and the
// single operation is what runs: it is shorter.

// The exchange of rows j and p >= j (columns 1..n) and of their scales: row j's
// old contents then sit in row p, so its scale goes with it (the scale of the new
// row j is not read again); the parity changes sign with every exchange. On one
// lane a plain exchange; on several, lane by lane where p is each later row.
template <typename order>
[[gnu::always_inline]] inline void exchange_rows(float (&a)[6][6], order n, int j, int p, float* scale,
                                                 float* parity) {
  if (p == j) return;
  for (int k = 1; k <= n; ++k) {
    const float held = a[p][k];
    a[p][k] = a[j][k];
    a[j][k] = held;
  }
  scale[p] = scale[j];
  *parity = -*parity;
}
template <typename real, typename index, typename order>
[[gnu::always_inline]] inline void exchange_rows(real (&a)[6][6], order n, int j, const index& p, real* scale,
                                                 real* parity) {
  for (int r = j + 1; r <= n; ++r) {
    const auto at_r = p == index(r);
    if (!any_lane(at_r)) continue;
    for (int k = 1; k <= n; ++k) {
      const real held = a[r][k];
      a[r][k] = select(at_r, a[j][k], held);
      a[j][k] = select(at_r, held, a[j][k]);
    }
    scale[r] = select(at_r, scale[j], scale[r]);
    *parity = select(at_r, real(0.0f) - *parity, *parity);
  }
}

// b[q] for q = pivot_rows[i] >= i, with b[q] = b[i] in its place: on one lane by
// index, on several lane by lane where q is each later row.
template <typename order>
[[gnu::always_inline]] inline float take_permuted(float b[6], order, int i, int q) {
  const float sum = b[q];
  b[q] = b[i];
  return sum;
}
template <typename real, typename index, typename order>
[[gnu::always_inline]] inline real take_permuted(real b[6], order n, int i, const index& q) {
  const real old_i = b[i];
  real sum = old_i;
  for (int r = i + 1; r <= n; ++r) {
    const auto at_r = q == index(r);
    if (!any_lane(at_r)) continue;
    sum = select(at_r, b[r], sum);
    b[r] = select(at_r, old_i, b[r]);
  }
  return sum;
}

// The decomposition of a[1..n][1..n] in place for order n; with n a constant (the
// conic fit's 5) the compiler unrolls the loops and keeps the rows in registers.
// The same operations in the same order either way. Returns the lanes whose
// matrix is singular; when every lane's is, a is left untouched.
template <typename lanes, typename order>
[[gnu::always_inline]] inline typename lanes::mask decompose(typename lanes::real (&a)[6][6], order n,
                                                             typename lanes::index pivot_rows[6],
                                                             typename lanes::real* parity) {
  using real = typename lanes::real;
  using index = typename lanes::index;
  const real zero(0.0f);
  const real one(1.0f);
  real scale[6];
  *parity = one;

  // Implicit pivoting: each row is weighted by its largest magnitude, looked for
  // from the diagonal to the last column only. A row that is zero there is the only
  // singularity detected.
  typename lanes::mask singular{};
  for (int i = 1; i <= n; ++i) {
    real largest = zero;
    for (int j = i; j <= n; ++j) {
      const real m = magnitude(a[i][j]);
      largest = select(m > largest, m, largest);
    }
    singular = either(singular, largest == zero);
    scale[i] = one / largest;  // = (float)(1.0 / (double)largest)
  }
  if (all_lanes(singular)) return singular;

  // Crout's method, column by column.
  for (int j = 1; j <= n; ++j) {
    // Upper part above the diagonal.
    for (int i = 1; i < j; ++i) {
      real sum = a[i][j];
      for (int k = 1; k < i; ++k) sum = sum - a[i][k] * a[k][j];
      a[i][j] = sum;
    }

    // Diagonal and below, with the search for the pivot of largest scaled
    // magnitude. ">=" sends ties to the later row, so a column of zero candidates
    // takes row n. If no weight compares (all not a number) p stays j.
    real largest = zero;
    index p(j);
    for (int i = j; i <= n; ++i) {
      real sum = a[i][j];
      for (int k = 1; k < j; ++k) sum = sum - a[i][k] * a[k][j];
      a[i][j] = sum;
      const real weight = scale[i] * magnitude(sum);  // = (float)((double)scale * |(double)sum|)
      const auto later = weight >= largest;
      largest = select(later, weight, largest);
      p = select(later, index(i), p);
    }

    exchange_rows(a, n, j, p, scale, parity);
    pivot_rows[j] = p;

    // A zero pivot is not singularity here: it is nudged off zero and the
    // decomposition goes on.
    a[j][j] = select(a[j][j] == zero, real(zero_pivot), a[j][j]);

    if (j != n) {
      const real f = one / a[j][j];  // = (float)(1.0 / (double)a[j][j])
      for (int i = j + 1; i <= n; ++i) a[i][j] = a[i][j] * f;
    }
  }
  return singular;
}

// With the output of decompose, overwrites b[1..n] with the solution (of the
// lanes whose matrix is not singular).
template <typename lanes, typename order>
[[gnu::always_inline]] inline void substitute(const typename lanes::real (&a)[6][6], order n,
                                              const typename lanes::index pivot_rows[6],
                                              typename lanes::real b[6]) {
  using real = typename lanes::real;
  using index = typename lanes::index;
  const real zero(0.0f);
  const index none(0);

  // Forward substitution with L (unit diagonal), undoing the row exchanges as it
  // goes. Until the first nonzero entry of the permuted b the sums are skipped:
  // the leading part of the intermediate solution is exactly zero.
  index first = none;
  for (int i = 1; i <= n; ++i) {
    real sum = take_permuted(b, n, i, pivot_rows[i]);
    const auto started = first != none;
    for (int j = 1; j < i; ++j) {
      const auto from_here = both(started, first <= index(j));
      if (any_lane(from_here)) sum = select(from_here, sum - a[i][j] * b[j], sum);
    }
    first = select(both(first == none, sum != zero), index(i), first);
    b[i] = sum;
  }

  // Back substitution with U.
  for (int i = n; i >= 1; --i) {
    real sum = b[i];
    for (int j = i + 1; j <= n; ++j) sum = sum - a[i][j] * b[j];
    b[i] = sum / a[i][i];
  }
}

// The conic fit's order, as a constant.
struct order_five {
  constexpr operator int() const { return 5; }
};

}  // namespace arcseg::lu_steps
