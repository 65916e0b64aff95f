// Helpers for the ellipse detection tests: digital chains of ellipses, lines and
// S-curves with known geometry, their descriptions, and pixel files.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "arcseg/ellipses.h"
#include "arcseg/record.h"
#include "arcseg/segmenter.h"

namespace ellipses_test {

using arcseg::pixel;
using chain = std::vector<pixel>;

constexpr double pi = std::numbers::pi;

struct shape {
  double cx, cy, a, b, theta;
};

inline void append_pixel(chain& c, long x, long y) {
  const pixel p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
  if (c.empty() || !(c.back() == p)) c.push_back(p);
}

// The digital arc of an ellipse from parameter t0 to t1 (t1 < t0 runs the other
// way): the pixels nearest to its points, sampled finely enough that
// consecutive pixels are 8-neighbours.
inline chain ellipse_arc(const shape& e, double t0, double t1) {
  chain c;
  const double step = 0.25 / std::max(e.a, e.b) * (t1 > t0 ? 1.0 : -1.0);
  const int samples = static_cast<int>(std::floor((t1 - t0) / step));
  const double ct = std::cos(e.theta);
  const double st = std::sin(e.theta);
  for (int k = 0; k <= samples; ++k) {
    const double t = t0 + k * step;
    const double u = e.a * std::cos(t);
    const double v = e.b * std::sin(t);
    append_pixel(c, std::lround(e.cx + ct * u - st * v), std::lround(e.cy + st * u + ct * v));
  }
  return c;
}

// The whole ellipse as one closed chain (its last pixel not repeating its first).
inline chain ellipse_chain(const shape& e) {
  chain c = ellipse_arc(e, 0.0, 2.0 * pi);
  while (c.size() > 1 && c.back() == c.front()) c.pop_back();
  return c;
}

// A straight digital segment from (x0, y0) to (x1, y1), both included.
inline chain segment(double x0, double y0, double x1, double y1) {
  chain c;
  const int steps = static_cast<int>(std::ceil(4.0 * std::hypot(x1 - x0, y1 - y0))) + 1;
  for (int k = 0; k <= steps; ++k) {
    const double f = static_cast<double>(k) / steps;
    append_pixel(c, std::lround(x0 + f * (x1 - x0)), std::lround(y0 + f * (y1 - y0)));
  }
  return c;
}

inline void extend(chain& c, const chain& more) {
  for (const pixel& p : more) append_pixel(c, p.x, p.y);
}

// Chains, their records from the library, and the detections of both.
struct scene {
  std::vector<chain> chains;
  std::vector<std::vector<arcseg::record>> records;

  void describe() {
    arcseg::segmenter s;
    records.clear();
    for (const chain& c : chains) records.push_back(s.describe(c));
  }
  std::vector<std::span<const pixel>> spans() const {
    return std::vector<std::span<const pixel>>(chains.begin(), chains.end());
  }
  std::vector<arcseg::ellipse_detection> detect(const arcseg::ellipse_options& options = {}) {
    if (records.size() != chains.size()) describe();
    const auto s = spans();
    return arcseg::detect_ellipses(s, records, options);
  }
  // The pixel file of the chains, lists numbered from 1.
  std::string pixel_file() const {
    std::string text = "pixel\n";
    for (std::size_t l = 0; l < chains.size(); ++l) {
      text += "list: " + std::to_string(l + 1) + "\n";
      for (const pixel& p : chains[l]) text += std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
      text += l + 1 == chains.size() ? "-1 -1\n" : "-1 0\n";
    }
    return text;
  }
};

// The lists (0-based) a detection's arcs come from, each once, in order.
inline std::vector<int> lists_of(const arcseg::ellipse_detection& d) {
  std::vector<int> lists;
  for (const arcseg::ellipse_support& s : d.arcs) {
    if (lists.empty() || lists.back() != s.list) lists.push_back(s.list);
  }
  return lists;
}

// Distance between two axis directions (lines), radians in [0, pi/2].
inline double axis_turn(double p, double q) { return std::fabs(std::remainder(p - q, pi)); }

}  // namespace ellipses_test
