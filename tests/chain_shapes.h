// Pixel chains of known geometry for the tests: rasterised circles, arcs and runs.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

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
