#include "kernels/segment_frames.h"

#include <cstring>

#include "common/constants.h"
#include "geometry/angles.h"
#include "kernels/rounded_trig.h"
#include "kernels/rounded_trig_wide.h"
#include "kernels/vector_lanes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ARCSEG_WIDE_FRAMES 1
#endif

namespace arcseg {

#if defined(ARCSEG_WIDE_FRAMES)

namespace {

using namespace rounded_trig_detail;
using namespace rounded_trig_wide;

// Four frames from the segment differences ex, ey; lanes whose tests fail are
// cleared in the returned mask.
ARCSEG_WIDE_TARGET __m256d four_frames(__m128 ex, __m128 ey, __m128* c_out, __m128* s_out, __m128* far_u_out,
                         __m128* far_v_out) {
  // angle(): the quotient in single, its magnitude and atan in double; a vertical
  // (or zero) vector gets the quarter turn, a horizontal one atan(0) = 0.
  const __m256d ddx = _mm256_cvtps_pd(ex);
  const __m256d ddy = _mm256_cvtps_pd(ey);
  const __m256d q = _mm256_andnot_pd(wide(-0.0), _mm256_cvtps_pd(_mm_div_ps(ey, ex)));
  const __m256d vertical = _mm256_cmp_pd(ddx, wide(0.0), _CMP_EQ_OQ);
  const __m256d horizontal = _mm256_cmp_pd(q, wide(0.0), _CMP_EQ_OQ);
  const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(q, wide(min_short_atan), _CMP_GE_OQ),
                                         _mm256_cmp_pd(q, wide(max_short_atan), _CMP_LE_OQ));
  const __m256d atan_q = short_atan4(_mm256_blendv_pd(wide(1.0), q, in_range));
  __m256d done = _mm256_or_pd(_mm256_or_pd(vertical, horizontal),
                              _mm256_and_pd(in_range, rounds_alike4(atan_q)));
  __m256d base = _mm256_cvtps_pd(_mm256_cvtpd_ps(atan_q));
  base = _mm256_blendv_pd(base, wide(0.0), horizontal);
  base = _mm256_blendv_pd(base, wide(static_cast<double>(quarter_turn_f)), vertical);

  // The quadrant, as angle() turns into it.
  const __m256d theta = turn_into_quadrant<wide_double>(ddx, ddy, base).v;
  const __m128 theta_single = _mm256_cvtpd_ps(theta);

  // Cosine and sine of minus the angle.
  const __m256d minus_theta = _mm256_xor_pd(_mm256_cvtps_pd(theta_single), wide(-0.0));
  __m256d s;
  __m256d c;
  short_sin_cos4(_mm256_blendv_pd(wide(0.5), minus_theta, done), &s, &c);
  // A segment along the positive x-axis: cos(-0) is 1 and sin(-0) is -0.
  const __m256d zero = _mm256_cmp_pd(minus_theta, wide(0.0), _CMP_EQ_OQ);
  done = _mm256_and_pd(done, _mm256_or_pd(zero, _mm256_and_pd(rounds_alike4(c), rounds_alike4(s))));
  c = _mm256_blendv_pd(c, wide(1.0), zero);
  s = _mm256_blendv_pd(s, minus_theta, zero);
  const __m128 cs = _mm256_cvtpd_ps(c);
  const __m128 ss = _mm256_cvtpd_ps(s);
  *c_out = cs;
  *s_out = ss;
  *far_u_out = _mm_sub_ps(_mm_mul_ps(ex, cs), _mm_mul_ps(ey, ss));
  *far_v_out = _mm_add_ps(_mm_mul_ps(ex, ss), _mm_mul_ps(ey, cs));
  return done;
}

ARCSEG_WIDE_TARGET void prepare_wide(const float* x, const float* y, int count, float* c, float* s, float* far_u,
                       float* far_v, unsigned char* done) {
  // Stores the lanes that passed their tests, marks the others undone.
  auto store_lanes = [&](int first, int lanes, int mask, __m128 cs, __m128 ss, __m128 us, __m128 vs)
      __attribute__((target("avx2"))) {
    alignas(16) float cv[4], sv[4], uv[4], vv[4];
    _mm_store_ps(cv, cs);
    _mm_store_ps(sv, ss);
    _mm_store_ps(uv, us);
    _mm_store_ps(vv, vs);
    for (int k = 0; k < lanes; ++k) {
      const bool ok = (mask >> k) & 1;
      done[first + k] = ok ? 1 : 0;
      if (!ok) continue;
      c[first + k] = cv[k];
      s[first + k] = sv[k];
      far_u[first + k] = uv[k];
      far_v[first + k] = vv[k];
    }
  };
  int first = 0;
  // Whole groups of four straight from the points (segment k ends at point k + 1).
  for (; first + 4 <= count; first += 4) {
    const __m128 ex = _mm_sub_ps(_mm_loadu_ps(x + first + 1), _mm_loadu_ps(x + first));
    const __m128 ey = _mm_sub_ps(_mm_loadu_ps(y + first + 1), _mm_loadu_ps(y + first));
    __m128 cs, ss, us, vs;
    const int mask = _mm256_movemask_pd(four_frames(ex, ey, &cs, &ss, &us, &vs));
    if (mask == 0xf) {
      _mm_storeu_ps(c + first, cs);
      _mm_storeu_ps(s + first, ss);
      _mm_storeu_ps(far_u + first, us);
      _mm_storeu_ps(far_v + first, vs);
      std::memset(done + first, 1, 4);
      continue;
    }
    store_lanes(first, 4, mask, cs, ss, us, vs);
  }
  if (first == count) return;
  // The last few, padded with a harmless unit segment.
  const int lanes = count - first;
  alignas(16) float x1[4] = {0, 0, 0, 0}, y1[4] = {0, 0, 0, 0};
  alignas(16) float x2[4] = {1, 1, 1, 1}, y2[4] = {0, 0, 0, 0};
  for (int k = 0; k < lanes; ++k) {
    x1[k] = x[first + k];
    y1[k] = y[first + k];
    x2[k] = x[first + k + 1];
    y2[k] = y[first + k + 1];
  }
  const __m128 ex = _mm_sub_ps(_mm_load_ps(x2), _mm_load_ps(x1));
  const __m128 ey = _mm_sub_ps(_mm_load_ps(y2), _mm_load_ps(y1));
  __m128 cs, ss, us, vs;
  const int mask = _mm256_movemask_pd(four_frames(ex, ey, &cs, &ss, &us, &vs));
  store_lanes(first, lanes, mask, cs, ss, us, vs);
}

}  // namespace

void prepare_segment_frames(const float* x, const float* y, int count, float* c, float* s,
                            float* far_u, float* far_v, unsigned char* done) {
  prepare_wide(x, y, count, c, s, far_u, far_v, done);
}

#else

void prepare_segment_frames(const float*, const float*, int count, float*, float*, float*, float*,
                            unsigned char* done) {
  for (int k = 0; k < count; ++k) done[k] = 0;
}

#endif

}  // namespace arcseg
