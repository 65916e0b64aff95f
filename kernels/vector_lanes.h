// Vector lane types for the accelerated kernels: the several-lane cases of the
// lane types of common/lanes.h, with the same operations, each lane doing exactly
// what the one-lane operation does (IEEE single or double arithmetic, rounding to
// nearest, comparisons that are false where a value is not a number). A kernel
// written once over a lane type thus gives on every lane the bits of its plain
// form.
//
//   narrow_float, narrow_int   4 lanes, SSE2 (every x86-64 processor);
//   wide_float, wide_int       8 lanes, AVX2;
//   wide_double_groups<K>      K groups of 4 lanes of double, AVX2.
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
// The root of a single in double, rounded to single, is the single-precision
// root itself: a correctly rounded root in 53 bits rounded again to 24 gives the
// correctly rounded 24-bit root, since 53 >= 2 * 24 + 2 (double rounding of a
// square root is harmless with that many extra bits). So the lanes take the
// single root, one instruction for every lane; bench/check_rounded_trig compares
// the two for every single.
inline narrow_float root_in_double(const narrow_float& a) { return _mm_sqrt_ps(a.v); }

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
// The single root, as for the narrow lanes.
ARCSEG_WIDE_TARGET inline wide_float root_in_double(const wide_float& a) { return _mm256_sqrt_ps(a.v); }

// K groups of four doubles, each operation done group after group: K
// independent chains of a long computation side by side in the instruction
// stream, so that the processor works on all of them while each waits for its
// own results. Every lane does what the one-lane double operation does.
// Every loop over the groups, here and in the kernels that use them, is
// unrolled whatever the optimisation level (#pragma GCC unroll 4, the most
// groups a kernel takes): unrolled, each group's vectors stay in registers,
// while at -O2 a loop kept rolled takes them through memory, which made the
// kernels of four groups about a sixth slower than those of two.
template <int K>
struct wide_double_groups_mask {
  __m256d m[K];
};
template <int K>
struct wide_double_groups {
  __m256d v[K];
  wide_double_groups() = default;
  ARCSEG_WIDE_TARGET explicit wide_double_groups(double value) {
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) v[k] = _mm256_set1_pd(value);
  }
};

// f.template operator()<K>() for the fewest groups of four that hold lanes
// lanes (1 to 16), the last group padded by the caller.
template <typename F>
[[gnu::always_inline]] ARCSEG_WIDE_TARGET inline void in_groups_for(int lanes, F&& f) {
  if (lanes > 12) {
    f.template operator()<4>();
  } else if (lanes > 8) {
    f.template operator()<3>();
  } else if (lanes > 4) {
    f.template operator()<2>();
  } else {
    f.template operator()<1>();
  }
}

#define ARCSEG_GROUPWISE(result_type, field, expression) \
  result_type out;                                        \
  _Pragma("GCC unroll 4")                                 \
  for (int k = 0; k < K; ++k) out.field[k] = expression;  \
  return out

template <int K>
ARCSEG_WIDE_TARGET inline wide_double_groups<K> operator+(const wide_double_groups<K>& a,
                                                                                const wide_double_groups<K>& b) {
  ARCSEG_GROUPWISE(wide_double_groups<K>, v, _mm256_add_pd(a.v[k], b.v[k]));
}
template <int K>
ARCSEG_WIDE_TARGET inline wide_double_groups<K> operator-(const wide_double_groups<K>& a,
                                                                                const wide_double_groups<K>& b) {
  ARCSEG_GROUPWISE(wide_double_groups<K>, v, _mm256_sub_pd(a.v[k], b.v[k]));
}
template <int K>
ARCSEG_WIDE_TARGET inline wide_double_groups<K> operator*(const wide_double_groups<K>& a,
                                                                                const wide_double_groups<K>& b) {
  ARCSEG_GROUPWISE(wide_double_groups<K>, v, _mm256_mul_pd(a.v[k], b.v[k]));
}
template <int K>
ARCSEG_WIDE_TARGET inline wide_double_groups_mask<K> operator<(
    const wide_double_groups<K>& a, const wide_double_groups<K>& b) {
  ARCSEG_GROUPWISE(wide_double_groups_mask<K>, m, _mm256_cmp_pd(a.v[k], b.v[k], _CMP_LT_OQ));
}
template <int K>
ARCSEG_WIDE_TARGET inline wide_double_groups_mask<K> operator>=(
    const wide_double_groups<K>& a, const wide_double_groups<K>& b) {
  ARCSEG_GROUPWISE(wide_double_groups_mask<K>, m, _mm256_cmp_pd(a.v[k], b.v[k], _CMP_GE_OQ));
}
template <int K>
ARCSEG_WIDE_TARGET inline wide_double_groups_mask<K> both(
    const wide_double_groups_mask<K>& a, const wide_double_groups_mask<K>& b) {
  ARCSEG_GROUPWISE(wide_double_groups_mask<K>, m, _mm256_and_pd(a.m[k], b.m[k]));
}
template <int K>
ARCSEG_WIDE_TARGET inline wide_double_groups<K> select(
    const wide_double_groups_mask<K>& m, const wide_double_groups<K>& if_true,
    const wide_double_groups<K>& if_false) {
  ARCSEG_GROUPWISE(wide_double_groups<K>, v, _mm256_blendv_pd(if_false.v[k], if_true.v[k], m.m[k]));
}

#undef ARCSEG_GROUPWISE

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
