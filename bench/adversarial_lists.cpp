// Adversarial lists for the split and merge: chain families built to keep the
// recursion deep. For each family and length it reports the deepest recursion,
// the stack in use at the deepest fit, the time and the kept records.
//   adversarial_lists [LENGTH ...]      (default 10000 100000)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/shared_state.h"
#include "fitting/stretch_fit.h"
#include "segmentation/segment.h"

namespace {

using namespace arcseg;

std::uintptr_t stack_top = 0;
std::uintptr_t stack_low = UINTPTR_MAX;

// Wraps the fit to record how far down the stack the deepest fit runs.
void measuring_fit(int start, int finish, float* a, float* b, float* rotation, int* cx, int* cy,
                   float* deviation, int* direction, float* significance) {
  volatile char marker = 0;
  const auto here = reinterpret_cast<std::uintptr_t>(&marker);
  if (stack_top == 0) stack_top = here;
  if (here < stack_low) stack_low = here;
  determine_ellipse_fit(start, finish, a, b, rotation, cx, cy, deviation, direction, significance);
}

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

void load(const chain& c) {
  reserve_pixels(static_cast<int>(c.size()) + 1);
  for (std::size_t i = 0; i < c.size(); ++i) {
    x_c[i + 1] = static_cast<std::int16_t>(c[i].first);
    y_c[i + 1] = static_cast<std::int16_t>(c[i].second);
  }
  number_pixels = static_cast<int>(c.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> lengths;
  for (int i = 1; i < argc; ++i) lengths.push_back(std::atoi(argv[i]));
  if (lengths.empty()) lengths = {10000, 100000};
  progress_out = nullptr;
  stretch_fit = measuring_fit;
  const struct {
    const char* name;
    chain (*make)(int);
  } families[] = {{"shrinking_zigzag", shrinking_zigzag}, {"sawtooth", sawtooth},
                  {"spiral", spiral}, {"random_walk", random_walk}};
  std::printf("%-18s %9s %8s %12s %10s %8s\n", "family", "pixels", "depth", "stack_bytes",
              "seconds", "records");
  for (const auto& family : families) {
    for (int n : lengths) {
      load(family.make(n));
      stack_top = 0;
      stack_low = UINTPTR_MAX;
      number_arcs = 0;
      const auto begin = std::chrono::steady_clock::now();
      float significance = 0.0f;
      segment_list(number_pixels, &significance);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      int kept = 0;
      for (int i = 1; i <= number_arcs; ++i) kept += arc_status[i] == 0;
      std::printf("%-18s %9d %8d %12lu %10.3f %8d\n", family.name, n, segment_depth_max,
                  static_cast<unsigned long>(stack_top - stack_low), seconds, kept);
      std::fflush(stdout);
    }
  }
  return 0;
}
