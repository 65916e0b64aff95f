/*
 * Solves several order-five linear systems by LU decomposition and substitution, running the same
 * templated steps on eight lanes or on one. The public entry takes the wide form when the kernels
 * allow it and otherwise goes system by system. Both forms leave the solutions in place of the
 * right-hand sides and set a flag for each of the count systems.
 */
#include "kernels/lu_side_by_side.h"

#include "common/lanes.h"
#include "fitting/lu_steps.h"
#include "kernels/vector_lanes.h"

namespace arcseg {

namespace {

using namespace lu_steps;

#if defined(ARCSEG_WIDE_LANES)

// The steps of ludcmp and lubksb with one system in each of eight lanes.
ARCSEG_WIDE_TARGET void solve_in_lanes(lu_lanes& systems, int count, unsigned char* singular) {
  constexpr int n = 5;
  wide_float a[6][6];
  wide_float b[6];
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) a[i][j] = _mm256_loadu_ps(systems.a[i][j]);
    b[i] = _mm256_loadu_ps(systems.b[i]);
  }
  wide_int pivot_rows[6];
  wide_float parity;
  const wide_mask lane_is_singular = decompose<wide_lanes>(a, order_five{}, pivot_rows, &parity);
  // Runs for singular lanes too, since the lanes advance together; the flags tell which results to
  // ignore.
  substitute<wide_lanes>(a, order_five{}, pivot_rows, b);

  // The solutions, and which systems were singular.
  const int singular_lanes = _mm256_movemask_ps(lane_is_singular.m);
  // Bit m belongs to lane m: a mask of binary 101 flags systems 0 and 2.
  for (int m = 0; m < count; ++m) singular[m] = (singular_lanes >> m) & 1;
  for (int i = 1; i <= n; ++i) _mm256_storeu_ps(systems.b[i], b[i].v);
}

#endif

}  // namespace

void lu_solve_side_by_side(kernel_choice kernels, lu_lanes& systems, int count, unsigned char* singular) {
#if defined(ARCSEG_WIDE_LANES)
  if (kernels.use_wide()) {
    solve_in_lanes(systems, count, singular);
    return;
  }
#else
  (void)kernels;
#endif
  lu_solve_side_by_side_scalar(systems, count, singular);
}

void lu_solve_side_by_side_scalar(lu_lanes& systems, int count, unsigned char* singular) {
  for (int m = 0; m < count; ++m) {
    lu_matrix a;
    float b[6];
    for (int i = 0; i < 6; ++i) {
      b[i] = systems.b[i][m];
      for (int j = 0; j < 6; ++j) a[i][j] = systems.a[i][j][m];
    }
    int pivot_rows[6] = {};
    float parity = 1.0f;
    singular[m] = decompose<one_lane>(a, order_five{}, pivot_rows, &parity) ? 1 : 0;
    // Leaves this system's b as it came in.
    if (singular[m] != 0) continue;
    substitute<one_lane>(a, order_five{}, pivot_rows, b);
    for (int i = 0; i < 6; ++i) systems.b[i][m] = b[i];
  }
}

}  // namespace arcseg
