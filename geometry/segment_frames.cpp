/*
 * Turns each segment between consecutive points into a frame: the cosine and sine of minus its
 * direction angle, and its far end rotated by them. prepare_segment_frames picks a path by
 * processor; prepare_wide packs segments four to a vector and four_frames does the arithmetic. A
 * lane is done only if its atan, cosine and sine pass a rounding test or are special cases.
 * Otherwise its done flag is 0 and its other outputs stay unwritten, so done must be read first.
 * Without AVX2 all flags are cleared.
 */
#include "geometry/segment_frames.h"

#include "common/constants.h"
#include "geometry/rounded_trig.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ARCSEG_WIDE_FRAMES 1
#endif

namespace arcseg {

#if defined(ARCSEG_WIDE_FRAMES)

namespace {

using namespace rounded_trig_detail;

// Enables AVX2 for the marked functions alone, so the rest of the file keeps the build's baseline.
// They may run only after the processor check in wide_vectors.
#define WIDE __attribute__((target("avx2")))

// rounds_alike, lane by lane: all ones where it holds.
WIDE inline __m256d rounds_alike4(__m256d v) {
  const __m256i bits = _mm256_castpd_si256(v);
  const __m256i exponent = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7ff));
  const __m256i dropped = _mm256_and_si256(bits, _mm256_set1_epi64x(dropped_mask));
  // Both compares are strict, so unbiased exponents -125 to 126 pass, one step inside the normal
  // single range at each end. Zero, infinity and NaN fail.
  const __m256i in_range =
      _mm256_and_si256(_mm256_cmpgt_epi64(exponent, _mm256_set1_epi64x(1023 - 126)),
                       _mm256_cmpgt_epi64(_mm256_set1_epi64x(1023 + 127), exponent));
  // Dropped bits within guard_ulps of the midpoint, ends included, fail the test: there a tiny
  // error in v could change the float it rounds to.
  const __m256i near_midpoint = _mm256_and_si256(
      _mm256_cmpgt_epi64(dropped, _mm256_set1_epi64x(midpoint_bits - guard_ulps - 1)),
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(midpoint_bits + guard_ulps + 1), dropped));
  return _mm256_castsi256_pd(_mm256_andnot_si256(near_midpoint, in_range));
}

WIDE inline __m256d times(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
WIDE inline __m256d plus(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
WIDE inline __m256d minus(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
WIDE inline __m256d wide(double a) { return _mm256_set1_pd(a); }

// short_atan, lane by lane, for q in min_short_atan..max_short_atan.
WIDE inline __m256d short_atan4(__m256d q) {
  const __m256d above_one = _mm256_cmp_pd(q, wide(1.0), _CMP_GT_OQ);
  // Quotients above one are folded to their reciprocal, so z stays at most 1 and j below at most
  // 8. For q = 3, z is 1/3, j is 3 and cj is 0.375.
  const __m256d z = _mm256_blendv_pd(q, _mm256_div_pd(wide(1.0), q), above_one);
  const __m128i j = _mm256_cvttpd_epi32(plus(times(z, wide(8.0)), wide(0.5)));
  const __m256d cj = times(_mm256_cvtepi32_pd(j), wide(0.125));
  // Uses atan(z) = atan(cj) + atan(w). As cj is the nearest eighth, w stays within about 1/16 and
  // a short series suffices; for q = 3 it is -0.037.
  const __m256d w = _mm256_div_pd(minus(z, cj), plus(wide(1.0), times(z, cj)));
  const __m256d w2 = times(w, w);
  // Horner evaluation of the arctangent series, from the -1/15 term down to -1/3.
  __m256d p = wide(-0x1.1111111111111p-4);
  p = plus(times(p, w2), wide(0x1.3b13b13b13b14p-4));
  p = plus(times(p, w2), wide(-0x1.745d1745d1746p-4));
  p = plus(times(p, w2), wide(0x1.c71c71c71c71cp-4));
  p = plus(times(p, w2), wide(-0x1.2492492492492p-3));
  p = plus(times(p, w2), wide(0x1.999999999999ap-3));
  p = plus(times(p, w2), wide(-0x1.5555555555555p-2));
  const __m256d aw = plus(w, times(times(w, w2), p));
  // The mask -0.0 has its sign bit set in each lane, so all four table entries are loaded.
  const __m256d table =
      _mm256_mask_i32gather_pd(_mm256_setzero_pd(), atan_eighths, j, wide(-0.0), 8);
  return _mm256_blendv_pd(plus(table, aw), minus(minus(wide(half_pi), table), aw), above_one);
}

// short_sin_cos, lane by lane, for |x| <= max_short_argument.
WIDE inline void short_sin_cos4(__m256d x, __m256d* s_out, __m256d* c_out) {
  // Adding and subtracting round_shift leaves the product rounded to a whole number k, the count
  // of quarter turns.
  const __m256d k = minus(plus(times(x, wide(two_over_pi)), wide(round_shift)), wide(round_shift));
  // Subtracting k quarter turns in three parts, in this order, keeps low bits of the remainder
  // that a single rounded constant would lose.
  const __m256d r = minus(minus(minus(x, times(k, wide(pio2_1))), times(k, wide(pio2_2))),
                          times(k, wide(pio2_3)));
  const __m256d z = times(r, r);
  __m256d ps = wide(0x1.952c77030ad4ap-49);
  ps = plus(times(ps, z), wide(-0x1.ae7f3e733b81fp-41));
  ps = plus(times(ps, z), wide(0x1.6124613a86d09p-33));
  ps = plus(times(ps, z), wide(-0x1.ae64567f544e4p-26));
  ps = plus(times(ps, z), wide(0x1.71de3a556c734p-19));
  ps = plus(times(ps, z), wide(-0x1.a01a01a01a01ap-13));
  ps = plus(times(ps, z), wide(0x1.1111111111111p-7));
  ps = plus(times(ps, z), wide(-0x1.5555555555555p-3));
  __m256d pc = wide(-0x1.6827863b97d97p-53);
  pc = plus(times(pc, z), wide(0x1.ae7f3e733b81fp-45));
  pc = plus(times(pc, z), wide(-0x1.93974a8c07c9dp-37));
  pc = plus(times(pc, z), wide(0x1.1eed8eff8d898p-29));
  pc = plus(times(pc, z), wide(-0x1.27e4fb7789f5cp-22));
  pc = plus(times(pc, z), wide(0x1.a01a01a01a01ap-16));
  pc = plus(times(pc, z), wide(-0x1.6c16c16c16c17p-10));
  pc = plus(times(pc, z), wide(0x1.5555555555555p-5));
  pc = plus(times(pc, z), wide(-0x1.0000000000000p-1));
  const __m256d sr = plus(r, times(times(r, z), ps));
  const __m256d cr = plus(wide(1.0), times(z, pc));
  // The quadrant k mod 4 as lane masks.
  const __m256i quadrant = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k));
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i two = _mm256_set1_epi64x(2);
  // An odd quadrant swaps sine and cosine. For k = -1 the low two bits are 3, so the sine becomes
  // -cos(r) and the cosine +sin(r).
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

// Four frames from the segment differences ex, ey; lanes whose tests fail are
// cleared in the returned mask.
WIDE __m256d four_frames(__m128 ex, __m128 ey, __m128* c_out, __m128* s_out, __m128* far_u_out,
                         __m128* far_v_out) {
  // angle(): the quotient in single, its magnitude and atan in double; a vertical
  // (or zero) vector gets the quarter turn, a horizontal one atan(0) = 0.
  const __m256d ddx = _mm256_cvtps_pd(ex);
  const __m256d ddy = _mm256_cvtps_pd(ey);
  // Clearing the sign folds all directions into the first quadrant; the signs of ddx and ddy
  // restore the real one below. Zero over zero gives NaN, which the vertical test catches.
  const __m256d q = _mm256_andnot_pd(wide(-0.0), _mm256_cvtps_pd(_mm_div_ps(ey, ex)));
  const __m256d vertical = _mm256_cmp_pd(ddx, wide(0.0), _CMP_EQ_OQ);
  const __m256d horizontal = _mm256_cmp_pd(q, wide(0.0), _CMP_EQ_OQ);
  const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(q, wide(min_short_atan), _CMP_GE_OQ),
                                         _mm256_cmp_pd(q, wide(max_short_atan), _CMP_LE_OQ));
  // Lanes out of range compute atan(1) as a placeholder; they are either overwritten by the
  // horizontal or vertical value or never marked done.
  const __m256d atan_q = short_atan4(_mm256_blendv_pd(wide(1.0), q, in_range));
  __m256d done = _mm256_or_pd(_mm256_or_pd(vertical, horizontal),
                              _mm256_and_pd(in_range, rounds_alike4(atan_q)));
  // Narrowing to single and widening again is deliberate rounding: the quadrant step must start
  // from the float value of the atan.
  __m256d base = _mm256_cvtps_pd(_mm256_cvtpd_ps(atan_q));
  base = _mm256_blendv_pd(base, wide(0.0), horizontal);
  base = _mm256_blendv_pd(base, wide(static_cast<double>(quarter_turn_f)), vertical);

  // The quadrant, each sum or difference with a turn constant in double.
  const __m256d left = _mm256_cmp_pd(ddx, wide(0.0), _CMP_LT_OQ);
  const __m256d right = _mm256_cmp_pd(ddx, wide(0.0), _CMP_GE_OQ);
  const __m256d down = _mm256_cmp_pd(ddy, wide(0.0), _CMP_LT_OQ);
  const __m256d up = _mm256_cmp_pd(ddy, wide(0.0), _CMP_GE_OQ);
  __m256d theta = base;
  // Zero counts as right and up, so a segment straight down gets full_turn minus the quarter turn.
  // For ex = -3, ey = 4 the base is 0.9273 and the angle half_turn minus that.
  theta = _mm256_blendv_pd(theta, minus(wide(full_turn), base), _mm256_and_pd(right, down));
  theta = _mm256_blendv_pd(theta, plus(wide(half_turn), base), _mm256_and_pd(left, down));
  theta = _mm256_blendv_pd(theta, minus(wide(half_turn), base), _mm256_and_pd(left, up));
  const __m128 theta_single = _mm256_cvtpd_ps(theta);

  // Cosine and sine of minus the angle.
  const __m256d minus_theta = _mm256_xor_pd(_mm256_cvtps_pd(theta_single), wide(-0.0));
  __m256d s;
  __m256d c;
  short_sin_cos4(_mm256_blendv_pd(wide(0.5), minus_theta, done), &s, &c);
  // A segment along the positive x-axis: cos(-0) is 1 and sin(-0) is -0.
  const __m256d zero = _mm256_cmp_pd(minus_theta, wide(0.0), _CMP_EQ_OQ);
  // The zero angle needs its own way in, since rounds_alike4 rejects a sine of zero.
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

WIDE void prepare_wide(const float* x, const float* y, int count, float* c, float* s, float* far_u,
                       float* far_v, unsigned char* done) {
  // Reads points 0 to count, so x and y must hold count + 1 values. With count = 6 the second pass
  // has two real lanes and reads up to index 6.
  for (int first = 0; first < count; first += 4) {
    const int lanes = count - first < 4 ? count - first : 4;
    // Ends of the four segments; missing lanes get a harmless unit segment.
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
    // Bit k of the mask is the sign bit of lane k, so it matches segment first + k.
    const int mask = _mm256_movemask_pd(four_frames(ex, ey, &cs, &ss, &us, &vs));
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
  }
}

// Evaluated once during static initialisation; later calls only read the result.
const bool wide_vectors = __builtin_cpu_supports("avx2");

}  // namespace

bool segment_frames_available() { return wide_vectors; }

// With count 0 nothing is read or written on either path.
void prepare_segment_frames(const float* x, const float* y, int count, float* c, float* s,
                            float* far_u, float* far_v, unsigned char* done) {
  if (wide_vectors) {
    prepare_wide(x, y, count, c, s, far_u, far_v, done);
    return;
  }
  for (int k = 0; k < count; ++k) done[k] = 0;
}

#else

bool segment_frames_available() { return false; }

// Built where the vector code cannot be: clearing done tells the caller that no frame was
// prepared.
void prepare_segment_frames(const float*, const float*, int count, float*, float*, float*, float*,
                            unsigned char* done) {
  for (int k = 0; k < count; ++k) done[k] = 0;
}

#endif

}  // namespace arcseg
