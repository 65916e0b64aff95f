// The conic fit's sums over its points, sixteen running single-precision sums
// advanced side by side, and the penalised sums of several weights side by side:
// accelerated kernels of the sums of fitting/conic_lms.cpp.
// Each sum still takes its points one after the other, in index order, and each
// product is formed by the same single-precision operations in the same order,
// so every sum is bit for bit the one the plain loop gives.
#pragma once

#include "common/kernel_choice.h"

namespace arcseg {

// The sums over points (x[i], y[i]), i = 1..n, with e = x^2 - y^2, in this order:
// x, y, xx, yy, xy, yyy, xxy, xyy, xyyy, e, ex, ey, exy, ee, xxyy, eyy (each power
// a product left to right: yyy is (y y) y, exy is (e x) y). False, writing
// nothing, when the processor lacks the wide kernels: the caller sums plainly.
constexpr int conic_sum_count = 16;
bool accumulate_conic_sums(kernel_choice kernels, const float* x, const float* y, int n,
                           float sums[conic_sum_count]);

// The three penalised sums for count weights (at most max_penalised_weights),
// weight k in lane k: over the same points, each point's single products ee,
// xxyy and eyy widened to double, the weight's penalty added (square[k] to the
// first two, linear[k] taken from the third), and the sum so far, widened,
// added to that and rounded back to single, one point after the other. False,
// writing nothing, when the processor lacks the wide kernels.
constexpr int max_penalised_weights = 8;
bool accumulate_penalised_conic_sums(kernel_choice kernels, const float* x, const float* y, int n,
                                     const double* square, const double* linear, int count, float* ee,
                                     float* xxyy, float* eyy);

}  // namespace arcseg
