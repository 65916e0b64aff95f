// Pixel chains of known geometry for the tests: rasterised circles, arcs and runs,
// and an assortment of many chains of every kind for whole-file runs.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "arcseg/record.h"

namespace arcseg_test {

using chain = std::vector<std::pair<int, int>>;

// Rounds a dense sampling of a parametric curve to pixels, dropping repeats; the
// result is 8-connected when the sampling is dense enough.
template <typename Curve>
chain rasterise(Curve curve, double t0, double t1, int steps) {
  chain pixels;
  for (int k = 0; k <= steps; ++k) {
    const auto [x, y] = curve(t0 + (t1 - t0) * k / steps);
    const std::pair<int, int> p{static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5))};
    if (pixels.empty() || pixels.back() != p) pixels.push_back(p);
  }
  return pixels;
}

// Closed digital circle traced with increasing angle from (cx + r, cy), without a
// repeated end pixel.
inline chain digital_circle(double cx, double cy, double r) {
  chain c = rasterise([&](double t) { return std::pair{cx + r * std::cos(t), cy + r * std::sin(t)}; },
                      0.0, 2.0 * M_PI, 20000);
  while (c.size() > 1 && c.back() == c.front()) c.pop_back();
  return c;
}

// Arc of a circle from angle t0 to t1 (radians; t1 < t0 runs with decreasing angle).
inline chain circle_arc(double cx, double cy, double r, double t0, double t1) {
  return rasterise([&](double t) { return std::pair{cx + r * std::cos(t), cy + r * std::sin(t)}; },
                   t0, t1, 20000);
}

inline chain reversed(chain c) { return chain(c.rbegin(), c.rend()); }

// Arc of an ellipse with semi-axes a along the rotation and b across it, from
// parameter t0 to t1, sampled densely enough for any arc of a few thousand pixels.
inline chain ellipse_arc(double cx, double cy, double a, double b, double rotation, double t0, double t1) {
  const double c = std::cos(rotation), s = std::sin(rotation);
  const int steps = 8 * static_cast<int>(std::ceil((a > b ? a : b) * std::fabs(t1 - t0))) + 16;
  return rasterise(
      [&](double t) {
        const double u = a * std::cos(t), v = b * std::sin(t);
        return std::pair{cx + u * c - v * s, cy + u * s + v * c};
      },
      t0, t1, steps);
}

// Straight runs through the given corners, one after the other.
inline chain polyline(const std::vector<std::pair<int, int>>& corners) {
  chain pixels;
  for (std::size_t k = 1; k < corners.size(); ++k) {
    // Plain names, not structured bindings, for the lambda below to capture.
    const int x0 = corners[k - 1].first, y0 = corners[k - 1].second;
    const int x1 = corners[k].first, y1 = corners[k].second;
    const int steps = 4 * (std::abs(x1 - x0) + std::abs(y1 - y0)) + 1;
    const chain run = rasterise(
        [&](double t) { return std::pair{x0 + (x1 - x0) * t, y0 + (y1 - y0) * t}; }, 0.0, 1.0, steps);
    for (const auto& p : run) {
      if (pixels.empty() || pixels.back() != p) pixels.push_back(p);
    }
  }
  return pixels;
}

// A wave along x: amplitude and period in pixels, the given number of periods.
inline chain wave(double x0, double y0, double amplitude, double period, double periods) {
  const int steps = static_cast<int>(8 * period * periods * (1.0 + amplitude / period * 6.3)) + 16;
  return rasterise(
      [&](double t) { return std::pair{x0 + period * t, y0 + amplitude * std::sin(2.0 * M_PI * t)}; }, 0.0,
      periods, steps);
}

inline std::vector<arcseg::pixel> to_pixels(const chain& c) {
  std::vector<arcseg::pixel> pixels;
  for (const auto& [x, y] : c) pixels.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
  return pixels;
}

// Chains of every kind the tool meets, a fixed function of count and seed: arcs
// of circles and rotated ellipses in both senses, full closed circles that repeat
// their first pixel, straight runs, polylines with sharp corners (which split and
// keep parents), empty and one-pixel chains, and every fiftieth chain a long wave
// of 5000 pixels or more.
inline std::vector<chain> assorted_chains(int count, unsigned seed) {
  std::vector<chain> chains;
  unsigned state = seed * 2654435761u + 12345u;
  const auto next = [&state](unsigned range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  for (int k = 0; k < count; ++k) {
    const double cx = 300 + next(600), cy = 300 + next(600);
    if (k % 50 == 17) {
      chains.push_back(wave(10, cy, 20 + next(40), 150 + next(200), 14 + next(6)));
      continue;
    }
    switch (next(10)) {
      case 0:
      case 1: {
        const double t0 = next(628) / 100.0, span = (50 + next(560)) / 100.0;
        const chain arc = circle_arc(cx, cy, 6 + next(150), t0, t0 + span);
        chains.push_back(next(2) ? arc : reversed(arc));
        break;
      }
      case 2:
      case 3: {
        const double t0 = next(628) / 100.0, span = (50 + next(560)) / 100.0;
        const chain arc =
            ellipse_arc(cx, cy, 10 + next(200), 5 + next(60), next(314) / 100.0 - 1.57, t0, t0 + span);
        chains.push_back(next(2) ? arc : reversed(arc));
        break;
      }
      case 4: {
        chain closed = digital_circle(cx, cy, 4 + next(60));
        closed.push_back(closed.front());
        chains.push_back(closed);
        break;
      }
      case 5: {
        const int x1 = static_cast<int>(cx) + static_cast<int>(next(200)) - 100;
        const int y1 = static_cast<int>(cy) + static_cast<int>(next(200)) - 100;
        chains.push_back(polyline({{static_cast<int>(cx), static_cast<int>(cy)}, {x1, y1}}));
        break;
      }
      case 6:
      case 7: {
        std::vector<std::pair<int, int>> corners{{static_cast<int>(cx), static_cast<int>(cy)}};
        const int n = 3 + static_cast<int>(next(6));
        for (int c = 0; c < n; ++c) {
          corners.emplace_back(corners.back().first + static_cast<int>(next(80)) - 40,
                               corners.back().second + static_cast<int>(next(80)) - 40);
        }
        chains.push_back(polyline(corners));
        break;
      }
      case 8:
        chains.push_back({});
        break;
      default:
        chains.push_back(chain(1 + next(12), {static_cast<int>(cx), static_cast<int>(cy)}));
        break;
    }
  }
  return chains;
}

// A pixel file holding the given chains as lists 1, 2, ...
inline std::string pixel_file(const std::vector<chain>& chains) {
  std::string text = "pixel\n";
  for (std::size_t i = 0; i < chains.size(); ++i) {
    text += "list: " + std::to_string(i + 1) + "\n";
    for (const auto& [x, y] : chains[i]) text += std::to_string(x) + " " + std::to_string(y) + "\n";
    text += i + 1 == chains.size() ? "-1 -1\n" : "-1 0\n";
  }
  return text;
}

}  // namespace arcseg_test
