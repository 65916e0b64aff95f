// The working points of one stretch: its pixels as single floats in slots
// 1..count (slot 0 is never written), which the stretch fit moves into a
// normalised frame and then into the ellipse's own frame, and which the conic fit
// and the arc measures read. Grown to the longest stretch and reused.
#pragma once

#include <cstddef>
#include <vector>

namespace arcseg {

struct working_points {
  std::vector<float> x = std::vector<float>(1, 0.0f);
  std::vector<float> y = std::vector<float>(1, 0.0f);
  int count = 0;

  // Makes room for slots 0..last.
  void reserve(int last) {
    if (static_cast<std::size_t>(last) >= x.size()) grow(last);
  }

 private:
  void grow(int last) {
    // Exactly as many slots as asked: the first stretch of a chain is its
    // longest, so the points grow once per chain longer than any before.
    const std::size_t size = static_cast<std::size_t>(last) + 1;
    for (auto* column : {&x, &y}) {
      column->clear();
      column->shrink_to_fit();
      column->resize(size, 0.0f);
    }
  }
};

}  // namespace arcseg
