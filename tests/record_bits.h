// Records compared in every field, floats bit for bit: the public-interface
// tests and the ellipse detection's tests share it.
#pragma once

#include <bit>
#include <cstdint>

#include "arcseg/record.h"

namespace arcseg_test {

// Turns each float into its 32-bit pattern so that two records compare by representation: 0.0f and
// -0.0f (0x80000000) differ although == calls them equal, and a NaN matches a NaN of the same
// pattern.
inline std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The fields are named one by one, so padding bytes never count, and a field added to record goes
// unchecked until it is listed here.
inline bool same_bits(const arcseg::record& a, const arcseg::record& b) {
  // Plain == serves the integer and enumeration fields, which have no signed zero or NaN.
  return a.kind == b.kind && bits(a.significance) == bits(b.significance) && a.centre_x == b.centre_x &&
         a.centre_y == b.centre_y && a.first_x == b.first_x && a.first_y == b.first_y && a.last_x == b.last_x &&
         a.last_y == b.last_y && bits(a.major_axis) == bits(b.major_axis) &&
         bits(a.minor_axis) == bits(b.minor_axis) && bits(a.rotation) == bits(b.rotation) &&
         a.direction == b.direction && bits(a.exact_centre_x) == bits(b.exact_centre_x) &&
         bits(a.exact_centre_y) == bits(b.exact_centre_y) && a.first_index == b.first_index &&
         a.last_index == b.last_index && bits(a.fit_a) == bits(b.fit_a) && bits(a.fit_b) == bits(b.fit_b) &&
         bits(a.fit_rotation) == bits(b.fit_rotation) && bits(a.deviation) == bits(b.deviation) &&
         bits(a.arc_begin) == bits(b.arc_begin) && bits(a.arc_end) == bits(b.arc_end) &&
         bits(a.arc_length) == bits(b.arc_length);
}

}  // namespace arcseg_test
