// White space of 64 bytes of pixel-file text as one bit each, for the reader's
// token-by-token fast path: bit k is set when p[k] is one of the six white-space
// characters (blank, tab, line feed, vertical tab, form feed, carriage return).
// The 128-bit vector form (SSE2, on every x86-64 processor) and the plain form
// give the same bits.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace arcseg {

inline std::uint64_t white_space_mask_plain(const char* p) {
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) {
    const auto ch = static_cast<unsigned char>(p[k]);
    const bool white = ch == ' ' || (ch >= '\t' && ch <= '\r');
    mask |= static_cast<std::uint64_t>(white) << k;
  }
  return mask;
}

#if defined(__SSE2__)
inline std::uint64_t white_space_mask_sse2(const char* p) {
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    // Tab to carriage return are 9..13: byte - 9 is at most 4, unsigned.
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(4)), offset);
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, control)));
    mask |= static_cast<std::uint64_t>(bits) << (16 * k);
  }
  return mask;
}
#endif

inline std::uint64_t white_space_mask(const char* p) {
#if defined(__SSE2__)
  return white_space_mask_sse2(p);
#else
  return white_space_mask_plain(p);
#endif
}

}  // namespace arcseg
