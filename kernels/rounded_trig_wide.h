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

ARCSEG_WIDE_TARGET inline __m256d times(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
ARCSEG_WIDE_TARGET inline __m256d plus(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
ARCSEG_WIDE_TARGET inline __m256d minus(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
ARCSEG_WIDE_TARGET inline __m256d wide(double a) { return _mm256_set1_pd(a); }

// short_atan, lane by lane, for q in min_short_atan..max_short_atan.
ARCSEG_WIDE_TARGET inline __m256d short_atan4(__m256d q) {
  const __m256d above_one = _mm256_cmp_pd(q, wide(1.0), _CMP_GT_OQ);
  const __m256d inverse_eighths =
      _mm256_cvtps_pd(_mm_div_ps(_mm_set1_ps(8.0f), _mm256_cvtpd_ps(q)));
  const __m256d eighths = _mm256_blendv_pd(times(q, wide(8.0)), inverse_eighths, above_one);
  const __m128i j = _mm256_cvttpd_epi32(plus(eighths, wide(0.5)));
  const __m256d cj = times(_mm256_cvtepi32_pd(j), wide(0.125));
  const __m256d numerator =
      _mm256_blendv_pd(minus(q, cj), minus(wide(1.0), times(cj, q)), above_one);
  const __m256d denominator =
      _mm256_blendv_pd(plus(wide(1.0), times(q, cj)), plus(q, cj), above_one);
  const __m256d w = _mm256_div_pd(numerator, denominator);
  const __m256d aw = small_atan<wide_double>(w).v;
  const __m256d table =
      _mm256_mask_i32gather_pd(_mm256_setzero_pd(), atan_eighths, j, wide(-0.0), 8);
  return _mm256_blendv_pd(plus(table, aw), minus(minus(wide(half_pi), table), aw), above_one);
}

// short_sin_cos, lane by lane, for |x| <= max_short_argument.
ARCSEG_WIDE_TARGET inline void short_sin_cos4(__m256d x, __m256d* s_out, __m256d* c_out) {
  wide_double wk;
  wide_double wsr;
  wide_double wcr;
  reduced_sin_cos<wide_double>(x, &wk, &wsr, &wcr);
  const __m256d k = wk.v;
  const __m256d sr = wsr.v;
  const __m256d cr = wcr.v;
  // The quadrant k mod 4 as lane masks.
  const __m256i quadrant = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k));
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i two = _mm256_set1_epi64x(2);
  const __m256d odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(quadrant, one), one));
  const __m256d flip_s = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(quadrant, two), two));
  const __m256d flip_c = _mm256_castsi256_pd(
      _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_add_epi64(quadrant, one), two), two));
  const __m256d sign = wide(-0.0);
  const __m256d s = _mm256_blendv_pd(sr, cr, odd);
  const __m256d c = _mm256_blendv_pd(cr, sr, odd);
  *s_out = _mm256_xor_pd(s, _mm256_and_pd(flip_s, sign));
  *c_out = _mm256_xor_pd(c, _mm256_and_pd(flip_c, sign));
}

}  // namespace arcseg::rounded_trig_wide

#endif
