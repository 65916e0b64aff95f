// Exhaustive check of the short trigonometric forms against the maths library:
// every single-precision argument of magnitude up to 16 for cos and sin, every
// non-negative single for atan, and every non-negative single slope dy for the
// frames of segments (0, 0)-(1, dy) prepared four at a time. Prints the counts
// and the largest error of the short double forms in ulps; exits 1 on any
// difference. Takes a few tens of seconds on all cores; not part of the test suite.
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
#include "kernels/segment_frames.h"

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
  bool report(const char* what, bool with_ulps = true) const {
    std::printf("%-8s %11ld arguments, %ld differences, %ld handed to the library", what,
                arguments.load(), differences.load(), handed_over.load());
    if (with_ulps) {
      std::printf(", short form within %llu ulps", static_cast<unsigned long long>(worst_ulps.load()));
    }
    std::printf("\n");
    return differences.load() == 0;
  }
};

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

  if (kernel_choice::fastest().use_wide()) {
    tally frames;
    on_all_cores([&](std::uint32_t first, std::uint32_t step) {
      long n = 0, bad = 0, over = 0;
      for (std::uint64_t bits = first; bits < 0x7f800000u; bits += step) {
        // The segment (0, 0)-(1, dy): its angle is atan(dy).
        const float dy = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        const float px[2] = {0.0f, 1.0f};
        const float py[2] = {0.0f, dy};
        float c, s, far_u, far_v;
        unsigned char done;
        prepare_segment_frames(px, py, 1, &c, &s, &far_u, &far_v, &done);
        ++n;
        if (!done) {
          ++over;
          continue;
        }
        const float base = static_cast<float>(std::atan(static_cast<double>(dy)));
        const float rc = static_cast<float>(std::cos(-static_cast<double>(base)));
        const float rs = static_cast<float>(std::sin(-static_cast<double>(base)));
        bad += std::bit_cast<std::uint32_t>(c) != std::bit_cast<std::uint32_t>(rc) ||
               std::bit_cast<std::uint32_t>(s) != std::bit_cast<std::uint32_t>(rs) ||
               std::bit_cast<std::uint32_t>(far_u) != std::bit_cast<std::uint32_t>(1.0f * rc - dy * rs) ||
               std::bit_cast<std::uint32_t>(far_v) != std::bit_cast<std::uint32_t>(1.0f * rs + dy * rc);
      }
      frames.add(n, bad, over, 0);
    });
    same = frames.report("frames", false) && same;
  } else {
    std::printf("frames   not checked: no 256-bit vectors on this processor\n");
  }
  return same ? 0 : 1;
}
