/*
 * Measures the distances between consecutive points in two forms, one that squares and sums in
 * single precision and one that does so in double. Each entry point lets a vector loop take as
 * many whole fours as fit, then finishes from the index it returns with the one-chord form, which
 * does all the work when the wide kernels are not in use. Points count from 1 in one form and from
 * 0 in the other, yet both write the first chord to element 0.
 */
#include "kernels/chord_lengths.h"

#include <cmath>

#include "geometry/angles.h"
#include "kernels/vector_lanes.h"

namespace arcseg {

namespace {

double chain_chord_root(const float* x, const float* y, int i) {
  const float dx = x[i] - x[i + 1];
  const float dy = y[i] - y[i + 1];
  // Rounded to single before the root widens it, as in the lanes; widening sooner would change the
  // low bits.
  const float squares = dx * dx + dy * dy;
  return std::sqrt(static_cast<double>(squares));
}

#if defined(ARCSEG_WIDE_LANES)
// Four chords a vector; returns the first chord not formed.
ARCSEG_WIDE_TARGET int chain_chord_roots_wide(const float* x, const float* y, int n, double* roots) {
  int i = 1;
  // The group's last chord reads point i + 4, which this test keeps within n: with n = 10, groups
  // start at 1 and 5, and 9 is returned for the plain loop.
  for (; i + 3 <= n - 1; i += 4) {
    const __m128 dx = _mm_sub_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(x + i + 1));
    const __m128 dy = _mm_sub_ps(_mm_loadu_ps(y + i), _mm_loadu_ps(y + i + 1));
    const __m128 squares = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
    _mm256_storeu_pd(roots + (i - 1), _mm256_sqrt_pd(_mm256_cvtps_pd(squares)));
  }
  return i;
}

ARCSEG_WIDE_TARGET int arc_chord_lengths_wide(const float* x, const float* y, int count, float* lengths) {
  int k = 1;
  for (; k + 3 <= count - 1; k += 4) {
    const __m256d dx = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(x + k - 1)), _mm256_cvtps_pd(_mm_loadu_ps(x + k)));
    const __m256d dy = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(y + k - 1)), _mm256_cvtps_pd(_mm_loadu_ps(y + k)));
    const __m256d squares = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    _mm_storeu_ps(lengths + (k - 1), _mm256_cvtpd_ps(_mm256_sqrt_pd(squares)));
  }
  return k;
}
#endif

}  // namespace

void chain_chord_roots(kernel_choice kernels, const float* x, const float* y, int n, double* roots) {
  int i = 1;
#if defined(ARCSEG_WIDE_LANES)
  if (kernels.use_wide()) i = chain_chord_roots_wide(x, y, n, roots);
#else
  (void)kernels;
#endif
  for (; i <= n - 1; ++i) roots[i - 1] = chain_chord_root(x, y, i);
}

void arc_chord_lengths(kernel_choice kernels, const float* x, const float* y, int count, float* lengths) {
  int k = 1;
#if defined(ARCSEG_WIDE_LANES)
  if (kernels.use_wide()) k = arc_chord_lengths_wide(x, y, count, lengths);
#else
  (void)kernels;
#endif
  for (; k <= count - 1; ++k) lengths[k - 1] = distance(x[k - 1], y[k - 1], x[k], y[k]);
}

}  // namespace arcseg
