// Exhaustive check of the short trigonometric forms against the maths library:
// every single-precision argument of magnitude up to 16 for cos and sin, every
// non-negative single for atan, every single for half the atan, every
// non-negative single slope dy for the frames of the segments (1, dy), (-1, -dy),
// (-1, dy) and (1, -dy) prepared four at a time, and the square root of every
// single (all 2^32 patterns) as the vector lanes take it, against the root in
// double rounded to single. Prints the counts and the largest error of the short
// double forms in ulps; exits 1 on any difference. Takes a few tens of seconds on
// all cores; not part of the test suite.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/kernel_choice.h"
#include "kernels/rounded_trig.h"
#include "geometry/angles.h"
#include "geometry/maths_policy.h"
#include "kernels/segment_frames.h"
#include "kernels/vector_lanes.h"

namespace {

using namespace arcseg;
using namespace arcseg::rounded_trig_detail;

std::uint64_t ulps_apart(double a, double b) {
  const auto x = std::bit_cast<std::int64_t>(a);
  const auto y = std::bit_cast<std::int64_t>(b);
  return static_cast<std::uint64_t>(x > y ? x - y : y - x);
}

struct tally {
  std::atomic<long> arguments{0}, differences{0}, handed_over{0};
  std::atomic<std::uint64_t> worst_ulps{0};
  void add(long n, long bad, long over, std::uint64_t worst) {
    arguments += n;
    differences += bad;
    handed_over += over;
    std::uint64_t seen = worst_ulps.load();
    while (worst > seen && !worst_ulps.compare_exchange_weak(seen, worst)) {
    }
  }
  bool report(const char* what, bool with_ulps = true, bool with_handed = true) const {
    std::printf("%-8s %11ld arguments, %ld differences", what, arguments.load(), differences.load());
    if (with_handed) std::printf(", %ld handed to the library", handed_over.load());
    if (with_ulps) {
      std::printf(", short form within %llu ulps", static_cast<unsigned long long>(worst_ulps.load()));
    }
    std::printf("\n");
    return differences.load() == 0;
  }
};

// The same bits, or both not a number.
bool same_single(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (a != a && b != b);
}

#if defined(ARCSEG_WIDE_LANES)
ARCSEG_WIDE_TARGET void wide_roots(const float* in, float* out) {
  _mm256_storeu_ps(out, root_in_double(wide_float(_mm256_loadu_ps(in))).v);
}
#endif

// Runs body(first_bits, step) on every core.
template <typename body_type>
void on_all_cores(body_type body) {
  const unsigned cores = std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < cores; ++t) threads.emplace_back(body, t, cores);
  for (auto& thread : threads) thread.join();
}

}  // namespace

int main() {
  bool same = true;
  tally cos_sin;
  const std::uint32_t sixteen = std::bit_cast<std::uint32_t>(16.0f);
  on_all_cores([&](std::uint32_t first, std::uint32_t step) {
    long n = 0, bad = 0, over = 0;
    std::uint64_t worst = 0;
    for (std::uint32_t u = first; u <= sixteen; u += step) {
      for (std::uint32_t sign : {0u, 0x80000000u}) {
        const double x = std::bit_cast<float>(u | sign);
        float c, s;
        rounded_cos_sin(x, &c, &s);
        ++n;
        bad += std::bit_cast<std::uint32_t>(c) != std::bit_cast<std::uint32_t>(static_cast<float>(std::cos(x))) ||
               std::bit_cast<std::uint32_t>(s) != std::bit_cast<std::uint32_t>(static_cast<float>(std::sin(x)));
        if (x == 0.0) continue;
        double ss, cc;
        short_sin_cos(x, &ss, &cc);
        worst = std::max({worst, ulps_apart(ss, std::sin(x)), ulps_apart(cc, std::cos(x))});
        over += !(rounds_alike(cc) && rounds_alike(ss));
      }
    }
    cos_sin.add(n, bad, over, worst);
  });
  same = cos_sin.report("cos,sin") && same;

  tally atan;
  on_all_cores([&](std::uint32_t first, std::uint32_t step) {
    long n = 0, bad = 0, over = 0;
    std::uint64_t worst = 0;
    for (std::uint64_t u = first; u <= 0x7f800000u; u += step) {
      const double q = std::bit_cast<float>(static_cast<std::uint32_t>(u));
      ++n;
      bad += std::bit_cast<std::uint32_t>(rounded_atan(q)) !=
             std::bit_cast<std::uint32_t>(static_cast<float>(std::atan(q)));
      if (q < min_short_atan || q > max_short_atan) continue;
      const double v = short_atan(q);
      worst = std::max(worst, ulps_apart(v, std::atan(q)));
      over += !rounds_alike(v);
    }
    atan.add(n, bad, over, worst);
  });
  same = atan.report("atan") && same;

  // Half the arc tangent, every single of either sign.
  tally half_atan;
  on_all_cores([&](std::uint32_t first, std::uint32_t step) {
    long n = 0, bad = 0;
    for (std::uint64_t u = first; u < (std::uint64_t{1} << 32); u += step) {
      const double q = std::bit_cast<float>(static_cast<std::uint32_t>(u));
      ++n;
      bad += !same_single(rounded_half_atan(q), static_cast<float>(std::atan(q) / 2.0));
    }
    half_atan.add(n, bad, 0, 0);
  });
  same = half_atan.report("atan/2", false, false) && same;

  if (kernel_choice::fastest().use_wide()) {
    tally frames;
    on_all_cores([&](std::uint32_t first, std::uint32_t step) {
      long n = 0, bad = 0, over = 0;
      for (std::uint64_t bits = first; bits < 0x7f800000u; bits += step) {
        // The segments (1, dy), (-1, -dy), (-1, dy) and (1, -dy) as one polyline,
        // one segment in each quadrant, against the plain frame with the
        // library's maths.
        const float dy = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        const float px[5] = {0.0f, 1.0f, 0.0f, -1.0f, 0.0f};
        const float py[5] = {0.0f, dy, 0.0f, dy, 0.0f};
        float c[4], s[4], far_u[4], far_v[4];
        unsigned char done[4];
        prepare_segment_frames(px, py, 4, c, s, far_u, far_v, done);
        for (int k = 0; k < 4; ++k) {
          ++n;
          if (!done[k]) {
            ++over;
            continue;
          }
          segment_frame plain;
          prepare_segment_frame_with<library_maths>(&plain, px[k], py[k], px[k + 1], py[k + 1]);
          bad += std::bit_cast<std::uint32_t>(c[k]) != std::bit_cast<std::uint32_t>(plain.c) ||
                 std::bit_cast<std::uint32_t>(s[k]) != std::bit_cast<std::uint32_t>(plain.s) ||
                 std::bit_cast<std::uint32_t>(far_u[k]) != std::bit_cast<std::uint32_t>(plain.far_u) ||
                 std::bit_cast<std::uint32_t>(far_v[k]) != std::bit_cast<std::uint32_t>(plain.far_v);
        }
      }
      frames.add(n, bad, over, 0);
    });
    same = frames.report("frames", false) && same;
  } else {
    std::printf("frames   not checked: no 256-bit vectors on this processor\n");
  }

  // Square roots: 8 consecutive patterns a block, the blocks shared out.
  tally roots;
  const bool wide = kernel_choice::fastest().use_wide();
  on_all_cores([&](std::uint32_t first, std::uint32_t step) {
    long n = 0, bad = 0;
    for (std::uint64_t block = first; block < (std::uint64_t{1} << 29); block += step) {
      alignas(32) float in[8], narrow[8], lanes8[8];
      for (int k = 0; k < 8; ++k) in[k] = std::bit_cast<float>(static_cast<std::uint32_t>(block * 8 + k));
#if defined(ARCSEG_NARROW_LANES)
      _mm_storeu_ps(narrow, root_in_double(narrow_float(_mm_loadu_ps(in))).v);
      _mm_storeu_ps(narrow + 4, root_in_double(narrow_float(_mm_loadu_ps(in + 4))).v);
#else
      for (int k = 0; k < 8; ++k) narrow[k] = root_in_double(in[k]);
#endif
#if defined(ARCSEG_WIDE_LANES)
      if (wide) wide_roots(in, lanes8);
#endif
      for (int k = 0; k < 8; ++k) {
        const float plain = root_in_double(in[k]);
        ++n;
        bad += !same_single(narrow[k], plain) || (wide && !same_single(lanes8[k], plain));
      }
    }
    roots.add(n, bad, 0, 0);
  });
  same = roots.report(wide ? "roots" : "roots (narrow lanes only)", false, false) && same;
  return same ? 0 : 1;
}
