#include "kernels/rounded_trig.h"

#include "geometry/maths_policy.h"
#include "kernels/rounded_trig_wide.h"

namespace arcseg::rounded_trig_detail {

void library_cos_sin(double x, float* c_out, float* s_out) { library_maths::cos_sin(x, c_out, s_out); }

void library_scaled_cos_sin(double a, double b, double t, float* x_out, float* y_out) {
  library_maths::scaled_cos_sin(a, b, t, x_out, y_out);
}

float library_atan(double q) { return library_maths::atan(q); }

}  // namespace arcseg::rounded_trig_detail

namespace arcseg {

#if defined(ARCSEG_WIDE_TRIG)
namespace {

using namespace rounded_trig_wide;

ARCSEG_WIDE_TARGET void scaled_cos_sin_wide(double a, double b, const float* t, int count, float* x,
                                            float* y) {
  const __m256d wa = _mm256_set1_pd(a);
  const __m256d wb = _mm256_set1_pd(b);
  const __m256d limit = _mm256_set1_pd(max_short_argument);
  // The last group is padded with zeros; only its real lanes are kept.
  alignas(16) float tail[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  alignas(16) float tail_x[4];
  alignas(16) float tail_y[4];
  for (int first = 0; first < count; first += 4) {
    const int lanes = count - first < 4 ? count - first : 4;
    const float* group_t = t + first;
    float* group_x = x + first;
    float* group_y = y + first;
    if (lanes < 4) {
      for (int k = 0; k < lanes; ++k) tail[k] = t[first + k];
      group_t = tail;
      group_x = tail_x;
      group_y = tail_y;
    }
    const __m256d wt = _mm256_cvtps_pd(_mm_loadu_ps(group_t));
    const __m256d in_range =
        _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), wt), limit, _CMP_LE_OQ);
    __m256d s;
    __m256d c;
    short_sin_cos4(_mm256_and_pd(wt, in_range), &s, &c);
    const __m256d px = _mm256_mul_pd(wa, c);
    const __m256d py = _mm256_mul_pd(wb, s);
    const int mask = _mm256_movemask_pd(
        _mm256_and_pd(in_range, _mm256_and_pd(rounds_alike4(px), rounds_alike4(py))));
    _mm_storeu_ps(group_x, _mm256_cvtpd_ps(px));
    _mm_storeu_ps(group_y, _mm256_cvtpd_ps(py));
    for (int k = 0; k < lanes; ++k) {
      if ((mask >> k) & 1) {
        x[first + k] = group_x[k];
        y[first + k] = group_y[k];
      } else {
        rounded_scaled_cos_sin(a, b, t[first + k], &x[first + k], &y[first + k]);
      }
    }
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
