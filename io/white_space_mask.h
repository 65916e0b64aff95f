// Bit masks of pixel-file text for the reader's fast paths: the white space of
// 64 bytes, one bit each, for its token-by-token path (bit k is set when p[k] is
// one of the six white-space characters: blank, tab, line feed, vertical tab,
// form feed, carriage return), and the digits, blanks and line feeds of 64 bytes
// for its line-by-line path. The 128-bit vector forms (SSE2, on every x86-64
// processor) and the plain forms give the same bits.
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

// The digits, blanks and line feeds of 64 bytes of text, one bit a byte (bit k
// for p[k]).
struct line_classes {
  std::uint64_t digit = 0;
  std::uint64_t blank = 0;
  std::uint64_t line_feed = 0;
};

inline line_classes line_classes_plain(const char* p) {
  line_classes c;
  for (int k = 0; k < 64; ++k) {
    const auto ch = static_cast<unsigned char>(p[k]);
    c.digit |= static_cast<std::uint64_t>(ch >= '0' && ch <= '9') << k;
    c.blank |= static_cast<std::uint64_t>(ch == ' ') << k;
    c.line_feed |= static_cast<std::uint64_t>(ch == '\n') << k;
  }
  return c;
}

#if defined(__SSE2__)
inline line_classes line_classes_sse2(const char* p) {
  line_classes c;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // A digit less '0' is at most 9, unsigned.
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
    const auto bits = [](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
    };
    c.digit |= bits(digit) << (16 * k);
    c.blank |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))) << (16 * k);
    c.line_feed |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))) << (16 * k);
  }
  return c;
}
#endif

inline line_classes classes_of_line_bytes(const char* p) {
#if defined(__SSE2__)
  return line_classes_sse2(p);
#else
  return line_classes_plain(p);
#endif
}

inline std::uint64_t white_space_mask(const char* p) {
#if defined(__SSE2__)
  return white_space_mask_sse2(p);
#else
  return white_space_mask_plain(p);
#endif
}

}  // namespace arcseg
