// An accelerated kernel: the short forms of rounded_trig.h four lanes at a time,
// for processors with 256-bit vectors (functions compiled for them; call only
// after checking the processor). Each lane does the operations of the one-lane
// form in the same order.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "kernels/rounded_trig.h"
#include "kernels/vector_lanes.h"

#define ARCSEG_WIDE_TRIG 1

namespace arcseg::rounded_trig_wide {

using namespace rounded_trig_detail;

// rounds_alike, lane by lane: all ones where it holds.
ARCSEG_WIDE_TARGET inline __m256d rounds_alike4(__m256d v) {
  const __m256i bits = _mm256_castpd_si256(v);
  const __m256i exponent = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7ff));
  const __m256i dropped = _mm256_and_si256(bits, _mm256_set1_epi64x(dropped_mask));
  const __m256i in_range =
      _mm256_and_si256(_mm256_cmpgt_epi64(exponent, _mm256_set1_epi64x(1023 - 126)),
                       _mm256_cmpgt_epi64(_mm256_set1_epi64x(1023 + 127), exponent));
  const __m256i near_midpoint = _mm256_and_si256(
      _mm256_cmpgt_epi64(dropped, _mm256_set1_epi64x(midpoint_bits - guard_ulps - 1)),
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(midpoint_bits + guard_ulps + 1), dropped));
  return _mm256_castsi256_pd(_mm256_andnot_si256(near_midpoint, in_range));
}

// rounds_alike4 for values known to lie well inside the single-precision normal
// range (cosines, sines and arc tangents of the frames' angles, which are never
// 0 there): only the midpoint test.
ARCSEG_WIDE_TARGET inline __m256d rounds_alike_in_range4(__m256d v) {
  const __m256i dropped = _mm256_and_si256(_mm256_castpd_si256(v), _mm256_set1_epi64x(dropped_mask));
  const __m256i near_midpoint = _mm256_and_si256(
      _mm256_cmpgt_epi64(dropped, _mm256_set1_epi64x(midpoint_bits - guard_ulps - 1)),
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(midpoint_bits + guard_ulps + 1), dropped));
  return _mm256_castsi256_pd(_mm256_xor_si256(near_midpoint, _mm256_set1_epi64x(-1)));
}

ARCSEG_WIDE_TARGET inline __m256d times(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
ARCSEG_WIDE_TARGET inline __m256d plus(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
ARCSEG_WIDE_TARGET inline __m256d minus(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
ARCSEG_WIDE_TARGET inline __m256d wide(double a) { return _mm256_set1_pd(a); }

// short_atan, lane by lane, for q in min_short_atan..max_short_atan: K groups of
// four side by side (see wide_double_groups).
template <int K>
[[gnu::always_inline]] ARCSEG_WIDE_TARGET inline void short_atan_groups(const __m256d* q, __m256d* out) {
  __m256d above_one[K];
  __m128i j[K];
  __m256d cj[K];
  wide_double_groups<K> w;
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    above_one[k] = _mm256_cmp_pd(q[k], wide(1.0), _CMP_GT_OQ);
    const __m256d inverse_eighths = _mm256_cvtps_pd(_mm_div_ps(_mm_set1_ps(8.0f), _mm256_cvtpd_ps(q[k])));
    const __m256d eighths = _mm256_blendv_pd(times(q[k], wide(8.0)), inverse_eighths, above_one[k]);
    j[k] = _mm256_cvttpd_epi32(plus(eighths, wide(0.5)));
  }
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    cj[k] = times(_mm256_cvtepi32_pd(j[k]), wide(0.125));
    const __m256d numerator =
        _mm256_blendv_pd(minus(q[k], cj[k]), minus(wide(1.0), times(cj[k], q[k])), above_one[k]);
    const __m256d denominator =
        _mm256_blendv_pd(plus(wide(1.0), times(q[k], cj[k])), plus(q[k], cj[k]), above_one[k]);
    w.v[k] = _mm256_div_pd(numerator, denominator);
  }
  const wide_double_groups<K> aw = small_atan(w);
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    const __m256d table = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), atan_eighths, j[k], wide(-0.0), 8);
    out[k] = _mm256_blendv_pd(plus(table, aw.v[k]), minus(minus(wide(half_pi), table), aw.v[k]), above_one[k]);
  }
}

// short_sin_cos, lane by lane, for |x| <= max_short_argument: K groups of four
// side by side.
template <int K>
[[gnu::always_inline]] ARCSEG_WIDE_TARGET inline void short_sin_cos_groups(const __m256d* x, __m256d* s_out,
                                                                          __m256d* c_out) {
  wide_double_groups<K> wx;
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) wx.v[k] = x[k];
  wide_double_groups<K> wk;
  wide_double_groups<K> wsr;
  wide_double_groups<K> wcr;
  reduced_sin_cos(wx, &wk, &wsr, &wcr);
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    const __m256d sr = wsr.v[k];
    const __m256d cr = wcr.v[k];
    // The quadrant k mod 4 as lane masks.
    const __m256i quadrant = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(wk.v[k]));
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i two = _mm256_set1_epi64x(2);
    const __m256d odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(quadrant, one), one));
    const __m256d flip_s = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(quadrant, two), two));
    const __m256d flip_c = _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_add_epi64(quadrant, one), two), two));
    const __m256d sign = wide(-0.0);
    const __m256d s = _mm256_blendv_pd(sr, cr, odd);
    const __m256d c = _mm256_blendv_pd(cr, sr, odd);
    s_out[k] = _mm256_xor_pd(s, _mm256_and_pd(flip_s, sign));
    c_out[k] = _mm256_xor_pd(c, _mm256_and_pd(flip_c, sign));
  }
}

}  // namespace arcseg::rounded_trig_wide

#endif
