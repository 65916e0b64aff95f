#include "kernels/rounded_trig.h"

#include <cmath>

#include "geometry/maths_policy.h"
#include "kernels/rounded_trig_wide.h"

namespace arcseg::rounded_trig_detail {

void library_cos_sin(double x, float* c_out, float* s_out) { library_maths::cos_sin(x, c_out, s_out); }

void library_scaled_cos_sin(double a, double b, double t, float* x_out, float* y_out) {
  library_maths::scaled_cos_sin(a, b, t, x_out, y_out);
}

float library_atan(double q) { return library_maths::atan(q); }

float library_half_atan(double q) { return static_cast<float>(std::atan(q) / 2.0); }

}  // namespace arcseg::rounded_trig_detail

namespace arcseg {

#if defined(ARCSEG_WIDE_TRIG)
namespace {

using namespace rounded_trig_wide;

// K groups of four parameters from t, their points into x and y; a lane whose
// products come near a rounding midpoint (or whose parameter is out of the short
// range) is formed by the one-lane form.
template <int K>
[[gnu::always_inline]] ARCSEG_WIDE_TARGET inline void scaled_cos_sin_groups(double a, double b, const float* t,
                                                                           float* x, float* y) {
  const __m256d wa = _mm256_set1_pd(a);
  const __m256d wb = _mm256_set1_pd(b);
  const __m256d limit = _mm256_set1_pd(max_short_argument);
  __m256d in_range[K];
  __m256d argument[K];
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    const __m256d wt = _mm256_cvtps_pd(_mm_loadu_ps(t + 4 * k));
    in_range[k] = _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), wt), limit, _CMP_LE_OQ);
    argument[k] = _mm256_and_pd(wt, in_range[k]);
  }
  __m256d s[K];
  __m256d c[K];
  short_sin_cos_groups<K>(argument, s, c);
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    const __m256d px = _mm256_mul_pd(wa, c[k]);
    const __m256d py = _mm256_mul_pd(wb, s[k]);
    const int mask = _mm256_movemask_pd(
        _mm256_and_pd(in_range[k], _mm256_and_pd(rounds_alike4(px), rounds_alike4(py))));
    _mm_storeu_ps(x + 4 * k, _mm256_cvtpd_ps(px));
    _mm_storeu_ps(y + 4 * k, _mm256_cvtpd_ps(py));
    if (mask == 0xf) continue;
    for (int lane = 0; lane < 4; ++lane) {
      if (((mask >> lane) & 1) == 0) {
        rounded_scaled_cos_sin(a, b, t[4 * k + lane], &x[4 * k + lane], &y[4 * k + lane]);
      }
    }
  }
}

ARCSEG_WIDE_TARGET void scaled_cos_sin_wide(double a, double b, const float* t, int count, float* x,
                                            float* y) {
  // Sixteen lanes side by side where the parameters last, so that more of the
  // series' waits overlap; the last few in one call of as many groups as they
  // fill, padded with the first of them (not with 0, whose sine is 0: a point
  // on the axis, handed to the one-lane form); only their own lanes are kept.
  int first = 0;
  for (; first + 16 <= count; first += 16) scaled_cos_sin_groups<4>(a, b, t + first, x + first, y + first);
  const int lanes = count - first;
  if (lanes == 0) return;
  alignas(16) float tail[16];
  alignas(16) float tail_x[16];
  alignas(16) float tail_y[16];
  for (int k = 0; k < 16; ++k) tail[k] = t[first + (k < lanes ? k : 0)];
  in_groups_for(lanes, [&]<int K>() __attribute__((target("avx2"))) {
    scaled_cos_sin_groups<K>(a, b, tail, tail_x, tail_y);
  });
  for (int k = 0; k < lanes; ++k) {
    x[first + k] = tail_x[k];
    y[first + k] = tail_y[k];
  }
}

}  // namespace
#endif

void rounded_scaled_cos_sin_many(kernel_choice kernels, double a, double b, const float* t, int count,
                                 float* x, float* y) {
#if defined(ARCSEG_WIDE_TRIG)
  if (kernels.use_wide()) {
    scaled_cos_sin_wide(a, b, t, count, x, y);
    return;
  }
#else
  (void)kernels;
#endif
  for (int k = 0; k < count; ++k) rounded_scaled_cos_sin(a, b, t[k], &x[k], &y[k]);
}

}  // namespace arcseg
