#include "kernels/segment_frames.h"

#include <algorithm>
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

// K groups of four angles, angle(0, 0, ex, ey) lane by lane, in double (before
// their rounding to single); in done the lanes whose tests pass are set.
// angle(): the quotient in single, its magnitude and atan in double; a vertical
// (or zero) vector gets the quarter turn, a horizontal one atan(0) = 0.
template <int K>
[[gnu::always_inline]] ARCSEG_WIDE_TARGET inline wide_double_groups<K> angle_groups(const __m128* ex, const __m128* ey,
                                                                                   __m256d* done) {
  wide_double_groups<K> ddx;
  wide_double_groups<K> ddy;
  __m256d vertical[K];
  __m256d horizontal[K];
  __m256d in_range[K];
  __m256d q[K];
  __m256d atan_q[K];
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    ddx.v[k] = _mm256_cvtps_pd(ex[k]);
    ddy.v[k] = _mm256_cvtps_pd(ey[k]);
    const __m256d magnitude = _mm256_andnot_pd(wide(-0.0), _mm256_cvtps_pd(_mm_div_ps(ey[k], ex[k])));
    vertical[k] = _mm256_cmp_pd(ddx.v[k], wide(0.0), _CMP_EQ_OQ);
    horizontal[k] = _mm256_cmp_pd(magnitude, wide(0.0), _CMP_EQ_OQ);
    in_range[k] = _mm256_and_pd(_mm256_cmp_pd(magnitude, wide(min_short_atan), _CMP_GE_OQ),
                                _mm256_cmp_pd(magnitude, wide(max_short_atan), _CMP_LE_OQ));
    q[k] = _mm256_blendv_pd(wide(1.0), magnitude, in_range[k]);
  }
  short_atan_groups<K>(q, atan_q);
  wide_double_groups<K> base;
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    done[k] = _mm256_or_pd(_mm256_or_pd(vertical[k], horizontal[k]),
                           _mm256_and_pd(in_range[k], rounds_alike_in_range4(atan_q[k])));
    base.v[k] = _mm256_cvtps_pd(_mm256_cvtpd_ps(atan_q[k]));
    base.v[k] = _mm256_blendv_pd(base.v[k], wide(0.0), horizontal[k]);
    base.v[k] = _mm256_blendv_pd(base.v[k], wide(static_cast<double>(quarter_turn_f)), vertical[k]);
  }

  // The quadrant, as angle() turns into it.
  return turn_into_quadrant(ddx, ddy, base);
}

// K groups of four frames from the segment differences ex, ey, side by side;
// in each group's mask the lanes whose tests fail are cleared.
template <int K>
[[gnu::always_inline]] ARCSEG_WIDE_TARGET inline void frame_groups(const __m128* ex, const __m128* ey, __m128* c_out,
                                                                  __m128* s_out, __m128* far_u_out,
                                                                  __m128* far_v_out, int* mask_out) {
  __m256d done[K];
  const wide_double_groups<K> theta = angle_groups<K>(ex, ey, done);

  // Cosine and sine of minus the angle.
  __m256d minus_theta[K];
  __m256d argument[K];
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    minus_theta[k] = _mm256_xor_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(theta.v[k])), wide(-0.0));
    argument[k] = _mm256_blendv_pd(wide(0.5), minus_theta[k], done[k]);
  }
  __m256d s[K];
  __m256d c[K];
  short_sin_cos_groups<K>(argument, s, c);
  #pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    // A segment along the positive x-axis: cos(-0) is 1 and sin(-0) is -0.
    const __m256d zero = _mm256_cmp_pd(minus_theta[k], wide(0.0), _CMP_EQ_OQ);
    const __m256d rounded = _mm256_and_pd(rounds_alike_in_range4(c[k]), rounds_alike_in_range4(s[k]));
    done[k] = _mm256_and_pd(done[k], _mm256_or_pd(zero, rounded));
    const __m128 cs = _mm256_cvtpd_ps(_mm256_blendv_pd(c[k], wide(1.0), zero));
    const __m128 ss = _mm256_cvtpd_ps(_mm256_blendv_pd(s[k], minus_theta[k], zero));
    c_out[k] = cs;
    s_out[k] = ss;
    far_u_out[k] = _mm_sub_ps(_mm_mul_ps(ex[k], cs), _mm_mul_ps(ey[k], ss));
    far_v_out[k] = _mm_add_ps(_mm_mul_ps(ex[k], ss), _mm_mul_ps(ey[k], cs));
    mask_out[k] = _mm256_movemask_pd(done[k]);
  }
}

// The lengths of four segments with differences ex, ey (the first lanes of them)
// added to *length one after the other.
ARCSEG_WIDE_TARGET inline void add_lengths(__m128 ex, __m128 ey, int lanes, float* length) {
  alignas(32) double roots[4];
  _mm256_store_pd(roots, _mm256_sqrt_pd(_mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)))));
  float sum = *length;
  for (int k = 0; k < lanes; ++k) sum = static_cast<float>(static_cast<double>(sum) + roots[k]);
  *length = sum;
}

ARCSEG_WIDE_TARGET void prepare_wide(const float* x, const float* y, int count, float* c, float* s, float* far_u,
                                     float* far_v, unsigned char* done, float* chain_length) {
  // Stores a group's frames: all four at once when every lane passed its tests;
  // otherwise the lanes that passed, the others marked undone.
  auto store_group = [&](int first, int lanes, int mask, __m128 cs, __m128 ss, __m128 us, __m128 vs)
      __attribute__((target("avx2"))) {
    if (lanes == 4 && mask == 0xf) {
      _mm_storeu_ps(c + first, cs);
      _mm_storeu_ps(s + first, ss);
      _mm_storeu_ps(far_u + first, us);
      _mm_storeu_ps(far_v + first, vs);
      std::memset(done + first, 1, 4);
      return;
    }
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
  // K groups of four segments side by side from segment first on, of which the
  // first `lanes` are segments of the chain (segment k ends at point k + 1) and
  // the rest, in the last group, a harmless unit segment whose frame is dropped.
  // The more groups side by side, the more of the arc tangents' and the sines'
  // and cosines' waits overlap; a chain's segments go in as few calls as
  // sixteen lanes allow.
  auto groups = [&]<int K>(int first, int lanes) __attribute__((target("avx2"))) {
    __m128 ex[K], ey[K], cs[K], ss[K], us[K], vs[K];
    int mask[K];
    #pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      if (4 * (k + 1) <= lanes) {
        ex[k] = _mm_sub_ps(_mm_loadu_ps(x + first + 4 * k + 1), _mm_loadu_ps(x + first + 4 * k));
        ey[k] = _mm_sub_ps(_mm_loadu_ps(y + first + 4 * k + 1), _mm_loadu_ps(y + first + 4 * k));
        continue;
      }
      alignas(16) float x1[4] = {0, 0, 0, 0}, y1[4] = {0, 0, 0, 0};
      alignas(16) float x2[4] = {1, 1, 1, 1}, y2[4] = {0, 0, 0, 0};
      for (int m = 0; 4 * k + m < lanes; ++m) {
        x1[m] = x[first + 4 * k + m];
        y1[m] = y[first + 4 * k + m];
        x2[m] = x[first + 4 * k + m + 1];
        y2[m] = y[first + 4 * k + m + 1];
      }
      ex[k] = _mm_sub_ps(_mm_load_ps(x2), _mm_load_ps(x1));
      ey[k] = _mm_sub_ps(_mm_load_ps(y2), _mm_load_ps(y1));
    }
    frame_groups<K>(ex, ey, cs, ss, us, vs, mask);
    #pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      const int in_group = std::min(4, lanes - 4 * k);
      store_group(first + 4 * k, in_group, mask[k], cs[k], ss[k], us[k], vs[k]);
      if (chain_length != nullptr) add_lengths(ex[k], ey[k], in_group, chain_length);
    }
  };
  int first = 0;
  for (; first + 16 <= count; first += 16) groups.template operator()<4>(first, 16);
  const int left = count - first;
  if (left > 0) {
    in_groups_for(left, [&]<int K>() __attribute__((target("avx2"))) { groups.template operator()<K>(first, left); });
  }
}

ARCSEG_WIDE_TARGET void two_angles_wide(const float* dx, const float* dy, float* out) {
  // Two lanes and two harmless unit vectors beside them.
  const __m128 ex = _mm_setr_ps(dx[0], dx[1], 1.0f, 1.0f);
  const __m128 ey = _mm_setr_ps(dy[0], dy[1], 0.0f, 0.0f);
  __m256d done;
  const wide_double_groups<1> theta = angle_groups<1>(&ex, &ey, &done);
  alignas(16) float angles[4];
  _mm_store_ps(angles, _mm256_cvtpd_ps(theta.v[0]));
  const int mask = _mm256_movemask_pd(done);
  for (int k = 0; k < 2; ++k) out[k] = ((mask >> k) & 1) != 0 ? angles[k] : angle(0.0f, 0.0f, dx[k], dy[k]);
}

}  // namespace

void prepare_segment_frames(const float* x, const float* y, int count, float* c, float* s,
                            float* far_u, float* far_v, unsigned char* done, float* chain_length) {
  prepare_wide(x, y, count, c, s, far_u, far_v, done, chain_length);
}

#else

void prepare_segment_frames(const float*, const float*, int count, float*, float*, float*, float*,
                            unsigned char* done, float*) {
  for (int k = 0; k < count; ++k) done[k] = 0;
}

#endif

void angles_of_two(kernel_choice kernels, const float dx[2], const float dy[2], float out[2]) {
#if defined(ARCSEG_WIDE_FRAMES)
  if (kernels.use_wide()) {
    two_angles_wide(dx, dy, out);
    return;
  }
#else
  (void)kernels;
#endif
  for (int k = 0; k < 2; ++k) out[k] = angle(0.0f, 0.0f, dx[k], dy[k]);
}

}  // namespace arcseg
