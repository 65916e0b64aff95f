// Adversarial lists for the split and merge: chain families built to keep the
// recursion deep. For each family and length it reports the deepest nesting of
// stretches (split_and_merge::deepest(): the pending stretches the split and merge
// keeps on its own stack, plus the one being described), the time and the kept
// records.
//   adversarial_lists [LENGTH ...]      (default 10000 100000)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "arcseg/record.h"
#include "segmentation/arc_table.h"
#include "segmentation/split_and_merge.h"

namespace {

using namespace arcseg;

using chain = std::vector<std::pair<int, int>>;

// A zigzag whose teeth shrink along the chain: the largest misfit sits at the
// start of every stretch.
chain shrinking_zigzag(int n) {
  chain c;
  for (int i = 0; i < n; ++i) {
    const int height = 3 + (n - i) * 2000 / n;
    c.emplace_back(i % 30000, (i / 6) % 2 == 0 ? (i % 6) * height / 6 : (6 - i % 6) * height / 6);
  }
  return c;
}

// Teeth of six pixels and constant height: every stretch misfits everywhere.
chain sawtooth(int n) {
  chain c;
  for (int i = 0; i < n; ++i) c.emplace_back(i % 30000, (i % 6) * 4);
  return c;
}

// An Archimedean spiral: the curvature changes along the whole chain.
chain spiral(int n) {
  chain c;
  double t = 0.0;
  for (int i = 0; i < n; ++i) {
    const double r = 5.0 + 0.5 * t;
    c.emplace_back(static_cast<int>(std::lround(16000 + r * std::cos(t))) % 32000,
                   static_cast<int>(std::lround(16000 + r * std::sin(t))) % 32000);
    t += 1.0 / r;
  }
  return c;
}

// A seeded random walk of 8-connected steps.
chain random_walk(int n) {
  std::mt19937 random(12345);
  chain c;
  int x = 16000, y = 16000;
  for (int i = 0; i < n; ++i) {
    x += static_cast<int>(random() % 3) - 1;
    y += static_cast<int>(random() % 3) - 1;
    c.emplace_back(x, y);
  }
  return c;
}

std::vector<pixel> as_pixels(const chain& c) {
  std::vector<pixel> pixels;
  pixels.reserve(c.size());
  for (const auto& [x, y] : c) {
    pixels.push_back(pixel{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
  }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> lengths;
  for (int i = 1; i < argc; ++i) {
    lengths.push_back(std::atoi(argv[i]));
    if (lengths.back() < 1) {
      std::fprintf(stderr, "adversarial_lists: a length is a whole number of pixels, at least 1: %s\n", argv[i]);
      return 2;
    }
  }
  if (lengths.empty()) lengths = {10000, 100000};
  split_and_merge method;
  const struct {
    const char* name;
    chain (*make)(int);
  } families[] = {{"shrinking_zigzag", shrinking_zigzag}, {"sawtooth", sawtooth},
                  {"spiral", spiral}, {"random_walk", random_walk}};
  std::printf("%-18s %9s %8s %10s %8s\n", "family", "pixels", "depth", "seconds", "records");
  for (const auto& family : families) {
    for (int n : lengths) {
      const std::vector<pixel> pixels = as_pixels(family.make(n));
      const auto begin = std::chrono::steady_clock::now();
      method.segment(pixels, 1, static_cast<int>(pixels.size()));
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      std::printf("%-18s %9d %8d %10.3f %8d\n", family.name, n, method.deepest(), seconds, method.table().size());
      std::fflush(stdout);
    }
  }
  return 0;
}
