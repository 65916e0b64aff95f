// The roots of the chord lengths of the arc measures, four at a time: an
// accelerated kernel of geometry/arc_measures.cpp. Each lane does what the plain
// form does for one chord (single-precision differences and sum of squares, root
// in double; or all in double), so every length is bit for bit the plain one; the
// running sums of the lengths stay with the measures, in order.
#pragma once

#include "common/kernel_choice.h"

namespace arcseg {

// The chain's segments i = 1..n - 1 (points 1-based): roots[i - 1] =
// sqrt((double)(dx dx + dy dy)) with dx = x[i] - x[i + 1], dy = y[i] - y[i + 1] and
// the sum of squares in single.
void chain_chord_roots(kernel_choice kernels, const float* x, const float* y, int n, double* roots);

// The chords between consecutive points k - 1 and k, k = 1..count - 1 (points
// 0-based): lengths[k - 1] = (float)sqrt(dx dx + dy dy), the differences, squares
// and sum in double.
void arc_chord_lengths(kernel_choice kernels, const float* x, const float* y, int count, float* lengths);

}  // namespace arcseg
