// Micro-benchmarks of the two inner costs of a list: the stretch fit of a whole
// stretch (determine_ellipse_fit) and the worst-deviation measure (compute_dev),
// at 16, 256 and 4096 points. The points lie on a jittered circle arc: a chain of
// pixels for the fit (fitted as pixels 1..n into a fit workspace), single floats
// in the ellipse's own frame for the measure (working points, slots 1..n, with
// the ends of the arc taken from them as the fit takes them).
// Throughput is reported as points per second ("items_per_second").
//   micro_benchmarks [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "arcseg/record.h"
#include "fitting/stretch_fit.h"
#include "geometry/arc_measures.h"
#include "geometry/working_points.h"

namespace {

using namespace arcseg;

constexpr unsigned jitter_seed = 20240607u;
constexpr double pixels_per_radian_per_radius = 0.9;  // 8-connected raster of a circle

// Radius of the arc for n points: the arc then sweeps about 4.4 radians (about 2.2
// for the smallest sizes, where the radius is held at 8 pixels).
double arc_radius(int n) { return std::max(8.0, n / 4.0); }

// n distinct consecutive pixels of a circle arc about (2000, 1500), one in five
// pushed one step sideways.
std::vector<std::pair<int, int>> jittered_arc_pixels(int n) {
  std::mt19937 rng(jitter_seed);
  std::uniform_int_distribution<int> pick(0, 19);
  const double r = arc_radius(n);
  const double step = 0.25 / r;  // a quarter pixel along the arc
  std::vector<std::pair<int, int>> pixels;
  for (double t = 0.3; static_cast<int>(pixels.size()) < n; t += step) {
    int x = static_cast<int>(std::lround(2000.0 + r * std::cos(t)));
    int y = static_cast<int>(std::lround(1500.0 + r * std::sin(t)));
    if (!pixels.empty() && pixels.back() == std::make_pair(x, y)) continue;
    switch (pick(rng)) {
      case 0: ++x; break;
      case 1: --x; break;
      case 2: ++y; break;
      case 3: --y; break;
      default: break;
    }
    if (!pixels.empty() && pixels.back() == std::make_pair(x, y)) continue;
    pixels.emplace_back(x, y);
  }
  return pixels;
}

std::vector<pixel> as_chain(const std::vector<std::pair<int, int>>& pixels) {
  std::vector<pixel> chain;
  chain.reserve(pixels.size());
  for (const auto& [x, y] : pixels) {
    chain.push_back(pixel{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
  }
  return chain;
}

// The working points of an n-point stretch already in the ellipse frame: a circle
// arc of the same radius and sweep about the origin, jittered by up to half a pixel.
void load_working_points(working_points& points, int n) {
  std::mt19937 rng(jitter_seed);
  std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
  const double r = arc_radius(n);
  const double sweep = n / (pixels_per_radian_per_radius * r);
  points.reserve(n);
  for (int i = 1; i <= n; ++i) {
    const double t = 0.3 + sweep * (i - 1) / (n - 1);
    points.x[static_cast<std::size_t>(i)] = static_cast<float>(r * std::cos(t)) + jitter(rng);
    points.y[static_cast<std::size_t>(i)] = static_cast<float>(r * std::sin(t)) + jitter(rng);
  }
  points.count = n;
}

void stretch_fit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<pixel> chain = as_chain(jittered_arc_pixels(n));
  fit_workspace work;
  stretch_fit_result fit;
  for (auto _ : state) {
    fit = determine_ellipse_fit(work, chain, 1, n);
    benchmark::DoNotOptimize(fit);
    benchmark::ClobberMemory();
  }
  if (!fit.valid) state.SkipWithError("the fit of the benchmark arc failed");
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["semi_axis_a"] = fit.a;
  state.counters["deviation"] = fit.deviation;
}

void deviation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  working_points points;
  load_working_points(points, n);
  arc_measure_workspace work;
  const double r = arc_radius(n);
  worst_deviation worst;
  for (auto _ : state) {
    const arc_ends ends = end_parameters(points, r, r, travel_increasing);
    worst = compute_dev(points, work, r, r, ends);
    benchmark::DoNotOptimize(worst);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["deviation"] = worst.deviation;
}

BENCHMARK(stretch_fit)->Name("determine_ellipse_fit")->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(deviation)->Name("compute_dev")->Arg(16)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
