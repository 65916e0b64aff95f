// What the tests of the split and merge script in place of the real fit: a chain
// whose pixels are distinct, and a valid fit of chosen deviation, significance
// and split index.
#pragma once

#include <cstdint>
#include <vector>

#include "arcseg/record.h"

namespace arcseg_test {

// Pixel i (from 1) at (i, 2 i).
inline std::vector<arcseg::pixel> diagonal_chain(int pixels) {
  std::vector<arcseg::pixel> chain;
  for (int i = 1; i <= pixels; ++i) {
    chain.push_back({static_cast<std::int16_t>(i), static_cast<std::int16_t>(2 * i)});
  }
  return chain;
}

inline arcseg::stretch_fit_result fit_with(float deviation, float significance, int split_index) {
  arcseg::stretch_fit_result fit;
  fit.valid = true;
  fit.a = 10.0f;
  fit.b = 5.0f;
  fit.deviation = deviation;
  fit.significance = significance;
  fit.split_index = split_index;
  fit.direction = arcseg::travel::increasing;
  return fit;
}

}  // namespace arcseg_test
