// The vectors of four doubles that the ellipse kernels work in, and their
// square roots. A kernel written on them once is compiled twice: for 128-bit
// vectors (the processor's base instructions) and, where the processor has
// them, for 256-bit vectors (functions marked ARCSEG_ELLIPSE_WIDE). Every lane
// is rounded as the scalar operation rounds it, so both forms give the plain
// form's bits.
#pragma once

#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace arcseg::ellipses {

using four_doubles = double __attribute__((vector_size(32)));
using four_masks = long long __attribute__((vector_size(32)));

// Square roots of four lanes in place, each correctly rounded as std::sqrt's
// (taken by reference: a 256-bit vector passed by value would need the wide
// form's calling convention).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ARCSEG_ELLIPSE_WIDE __attribute__((target("avx2")))
// And the lanes of a mask as four bits, lane k at bit k.
struct narrow_roots {
  [[gnu::always_inline]] static void take(four_doubles& v) {
    const __m128d low = _mm_sqrt_pd(__m128d{v[0], v[1]});
    const __m128d high = _mm_sqrt_pd(__m128d{v[2], v[3]});
    v = four_doubles{low[0], low[1], high[0], high[1]};
  }
  [[gnu::always_inline]] static int bits(const four_masks& m) {
    const __m128d low = (__m128d)__extension__(__m128i){m[0], m[1]};
    const __m128d high = (__m128d)__extension__(__m128i){m[2], m[3]};
    return _mm_movemask_pd(low) | (_mm_movemask_pd(high) << 2);
  }
};
struct wide_roots {
  ARCSEG_ELLIPSE_WIDE static void take(four_doubles& v) { v = (four_doubles)_mm256_sqrt_pd((__m256d)v); }
  ARCSEG_ELLIPSE_WIDE static int bits(const four_masks& m) { return _mm256_movemask_pd((__m256d)m); }
};
#else
#define ARCSEG_ELLIPSE_WIDE
struct narrow_roots {
  static void take(four_doubles& v) {
    for (int lane = 0; lane < 4; ++lane) v[lane] = std::sqrt(v[lane]);
  }
  static int bits(const four_masks& m) {
    int b = 0;
    for (int lane = 0; lane < 4; ++lane) b |= (m[lane] != 0 ? 1 : 0) << lane;
    return b;
  }
};
using wide_roots = narrow_roots;
#endif

}  // namespace arcseg::ellipses
