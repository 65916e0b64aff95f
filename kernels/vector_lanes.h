// Vector lane types for the accelerated kernels: the several-lane cases of the
// lane types of common/lanes.h, with the same operations, each lane doing exactly
// what the one-lane operation does (IEEE single or double arithmetic, rounding to
// nearest, comparisons that are false where a value is not a number). A kernel
// written once over a lane type thus gives on every lane the bits of its plain
// form.
//
//   narrow_float, narrow_int   4 lanes, SSE2 (every x86-64 processor);
//   wide_float, wide_int       8 lanes, AVX2;
//   wide_double                4 lanes of double, AVX2.
//
// The AVX2 operations are compiled for AVX2 alone (ARCSEG_WIDE_TARGET): a kernel
// template over them is marked always_inline and called only from a function
// compiled for AVX2, which runs only after kernel_choice found the processor
// able to. Values are passed by reference into templates, so that no vector
// crosses a call between code compiled for different processors.
//
// The lane policies narrow_lanes and wide_lanes (and one_lane of common/lanes.h)
// name a float type, an index type, a mask type and the loads and stores of a
// kernel that runs width values at a time, in up to max_groups groups.
#pragma once

#include "common/lanes.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define ARCSEG_NARROW_LANES 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ARCSEG_WIDE_LANES 1
#define ARCSEG_WIDE_TARGET __attribute__((target("avx2")))
#endif

namespace arcseg {

#if defined(ARCSEG_NARROW_LANES)

struct narrow_mask {
  __m128 m;
};
struct narrow_float {
  __m128 v;
  narrow_float() = default;
  narrow_float(__m128 value) : v(value) {}
  explicit narrow_float(float value) : v(_mm_set1_ps(value)) {}
};
struct narrow_int {
  __m128i v;
  narrow_int() = default;
  explicit narrow_int(int value) : v(_mm_set1_epi32(value)) {}
};

inline narrow_float operator+(const narrow_float& a, const narrow_float& b) { return _mm_add_ps(a.v, b.v); }
inline narrow_float operator-(const narrow_float& a, const narrow_float& b) { return _mm_sub_ps(a.v, b.v); }
inline narrow_float operator*(const narrow_float& a, const narrow_float& b) { return _mm_mul_ps(a.v, b.v); }
inline narrow_mask operator<(const narrow_float& a, const narrow_float& b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline narrow_mask operator>(const narrow_float& a, const narrow_float& b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline narrow_mask either(const narrow_mask& a, const narrow_mask& b) { return {_mm_or_ps(a.m, b.m)}; }
inline narrow_float select(const narrow_mask& m, const narrow_float& if_true, const narrow_float& if_false) {
  return _mm_or_ps(_mm_and_ps(m.m, if_true.v), _mm_andnot_ps(m.m, if_false.v));
}
inline narrow_int select(const narrow_mask& m, const narrow_int& if_true, const narrow_int& if_false) {
  const __m128i take = _mm_castps_si128(m.m);
  narrow_int out;
  out.v = _mm_or_si128(_mm_and_si128(take, if_true.v), _mm_andnot_si128(take, if_false.v));
  return out;
}
inline narrow_float magnitude(const narrow_float& a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
inline narrow_float root_in_double(const narrow_float& a) {
  const __m128d low = _mm_sqrt_pd(_mm_cvtps_pd(a.v));
  const __m128d high = _mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(a.v, a.v)));
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

struct narrow_lanes {
  using real = narrow_float;
  using index = narrow_int;
  using mask = narrow_mask;
  static constexpr int width = 4;
  static constexpr int max_groups = 4;
  static narrow_float load(const float* p) { return _mm_load_ps(p); }
  static void store(float* p, const narrow_float& v) { _mm_store_ps(p, v.v); }
  static void store(int* p, const narrow_int& v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v.v); }
};

#endif

#if defined(ARCSEG_WIDE_LANES)

struct wide_mask {
  __m256 m;
};
struct wide_float {
  __m256 v;
  wide_float() = default;
  ARCSEG_WIDE_TARGET wide_float(__m256 value) : v(value) {}
  ARCSEG_WIDE_TARGET explicit wide_float(float value) : v(_mm256_set1_ps(value)) {}
};
struct wide_int {
  __m256i v;
  wide_int() = default;
  ARCSEG_WIDE_TARGET explicit wide_int(int value) : v(_mm256_set1_epi32(value)) {}
};

ARCSEG_WIDE_TARGET inline wide_float operator+(const wide_float& a, const wide_float& b) {
  return _mm256_add_ps(a.v, b.v);
}
ARCSEG_WIDE_TARGET inline wide_float operator-(const wide_float& a, const wide_float& b) {
  return _mm256_sub_ps(a.v, b.v);
}
ARCSEG_WIDE_TARGET inline wide_float operator*(const wide_float& a, const wide_float& b) {
  return _mm256_mul_ps(a.v, b.v);
}
ARCSEG_WIDE_TARGET inline wide_mask operator<(const wide_float& a, const wide_float& b) {
  return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)};
}
ARCSEG_WIDE_TARGET inline wide_mask operator>(const wide_float& a, const wide_float& b) {
  return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)};
}
ARCSEG_WIDE_TARGET inline wide_float operator/(const wide_float& a, const wide_float& b) {
  return _mm256_div_ps(a.v, b.v);
}
ARCSEG_WIDE_TARGET inline wide_mask operator>=(const wide_float& a, const wide_float& b) {
  return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)};
}
ARCSEG_WIDE_TARGET inline wide_mask operator==(const wide_float& a, const wide_float& b) {
  return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)};
}
// Unordered: true where either value is not a number, as != is.
ARCSEG_WIDE_TARGET inline wide_mask operator!=(const wide_float& a, const wide_float& b) {
  return {_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)};
}
ARCSEG_WIDE_TARGET inline wide_mask operator==(const wide_int& a, const wide_int& b) {
  return {_mm256_castsi256_ps(_mm256_cmpeq_epi32(a.v, b.v))};
}
ARCSEG_WIDE_TARGET inline wide_mask operator!=(const wide_int& a, const wide_int& b) {
  return {_mm256_castsi256_ps(_mm256_xor_si256(_mm256_cmpeq_epi32(a.v, b.v), _mm256_set1_epi32(-1)))};
}
ARCSEG_WIDE_TARGET inline wide_mask operator<=(const wide_int& a, const wide_int& b) {
  return {_mm256_castsi256_ps(_mm256_xor_si256(_mm256_cmpgt_epi32(a.v, b.v), _mm256_set1_epi32(-1)))};
}
ARCSEG_WIDE_TARGET inline wide_mask both(const wide_mask& a, const wide_mask& b) {
  return {_mm256_and_ps(a.m, b.m)};
}
ARCSEG_WIDE_TARGET inline bool any_lane(const wide_mask& m) { return _mm256_movemask_ps(m.m) != 0; }
ARCSEG_WIDE_TARGET inline bool all_lanes(const wide_mask& m) { return _mm256_movemask_ps(m.m) == 0xff; }
ARCSEG_WIDE_TARGET inline wide_mask either(const wide_mask& a, const wide_mask& b) {
  return {_mm256_or_ps(a.m, b.m)};
}
ARCSEG_WIDE_TARGET inline wide_float select(const wide_mask& m, const wide_float& if_true,
                                            const wide_float& if_false) {
  return _mm256_blendv_ps(if_false.v, if_true.v, m.m);
}
ARCSEG_WIDE_TARGET inline wide_int select(const wide_mask& m, const wide_int& if_true, const wide_int& if_false) {
  wide_int out;
  out.v = _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(if_false.v), _mm256_castsi256_ps(if_true.v), m.m));
  return out;
}
ARCSEG_WIDE_TARGET inline wide_float magnitude(const wide_float& a) {
  return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v);
}
ARCSEG_WIDE_TARGET inline wide_float root_in_double(const wide_float& a) {
  const __m256d low = _mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a.v)));
  const __m256d high = _mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a.v, 1)));
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}

struct wide_double_mask {
  __m256d m;
};
struct wide_double {
  __m256d v;
  wide_double() = default;
  ARCSEG_WIDE_TARGET wide_double(__m256d value) : v(value) {}
  ARCSEG_WIDE_TARGET explicit wide_double(double value) : v(_mm256_set1_pd(value)) {}
};

ARCSEG_WIDE_TARGET inline wide_double operator+(const wide_double& a, const wide_double& b) {
  return _mm256_add_pd(a.v, b.v);
}
ARCSEG_WIDE_TARGET inline wide_double operator-(const wide_double& a, const wide_double& b) {
  return _mm256_sub_pd(a.v, b.v);
}
ARCSEG_WIDE_TARGET inline wide_double operator*(const wide_double& a, const wide_double& b) {
  return _mm256_mul_pd(a.v, b.v);
}
ARCSEG_WIDE_TARGET inline wide_double_mask operator<(const wide_double& a, const wide_double& b) {
  return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)};
}
ARCSEG_WIDE_TARGET inline wide_double_mask operator>=(const wide_double& a, const wide_double& b) {
  return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)};
}
ARCSEG_WIDE_TARGET inline wide_double_mask both(const wide_double_mask& a, const wide_double_mask& b) {
  return {_mm256_and_pd(a.m, b.m)};
}
ARCSEG_WIDE_TARGET inline wide_double select(const wide_double_mask& m, const wide_double& if_true,
                                             const wide_double& if_false) {
  return _mm256_blendv_pd(if_false.v, if_true.v, m.m);
}

struct wide_lanes {
  using real = wide_float;
  using index = wide_int;
  using mask = wide_mask;
  static constexpr int width = 8;
  static constexpr int max_groups = 2;
  ARCSEG_WIDE_TARGET static wide_float load(const float* p) { return _mm256_load_ps(p); }
  ARCSEG_WIDE_TARGET static void store(float* p, const wide_float& v) { _mm256_store_ps(p, v.v); }
  ARCSEG_WIDE_TARGET static void store(int* p, const wide_int& v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v.v);
  }
};

#endif

}  // namespace arcseg
