// Helpers of the public-interface tests: records compared bit for bit, and the
// chains they are described on (the example, the fixtures, generated chains).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "arcseg/pixel_file.h"
#include "arcseg/record.h"
#include "record_bits.h"
#include "chain_shapes.h"

namespace arcseg_test {

// Two stretch fits alike to the last bit.
inline bool same_bits(const arcseg::stretch_fit_result& a, const arcseg::stretch_fit_result& b) {
  return a.valid == b.valid && bits(a.a) == bits(b.a) && bits(a.b) == bits(b.b) &&
         bits(a.rotation) == bits(b.rotation) && bits(a.centre_x) == bits(b.centre_x) &&
         bits(a.centre_y) == bits(b.centre_y) && a.rounded_centre_x == b.rounded_centre_x &&
         a.rounded_centre_y == b.rounded_centre_y && bits(a.deviation) == bits(b.deviation) &&
         a.direction == b.direction && bits(a.significance) == bits(b.significance) &&
         a.split_index == b.split_index && bits(a.arc_begin) == bits(b.arc_begin) &&
         bits(a.arc_end) == bits(b.arc_end);
}

inline std::string describe_record(const arcseg::record& r) {
  return "pixels " + std::to_string(r.first_index) + ".." + std::to_string(r.last_index) + " significance " +
         std::to_string(r.significance) + " axes " + std::to_string(r.fit_a) + " " + std::to_string(r.fit_b);
}

// Two lists of records alike, record by record.
inline ::testing::AssertionResult same_records(const std::vector<arcseg::record>& a,
                                               const std::vector<arcseg::record>& b) {
  if (a.size() != b.size()) {
    return ::testing::AssertionFailure() << a.size() << " records against " << b.size();
  }
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!same_bits(a[k], b[k])) {
      return ::testing::AssertionFailure()
             << "record " << k << ": " << describe_record(a[k]) << " against " << describe_record(b[k]);
    }
  }
  return ::testing::AssertionSuccess();
}

inline std::string repository_path(const std::string& relative) {
  return std::string(ARCSEG_TEST_DATA) + "/../../" + relative;
}

// Pixel files of the repository that the tool describes to the end.
inline const std::vector<std::string>& describable_pixel_files() {
  static const std::vector<std::string> files{
      repository_path("examples/shapes.pix"),
      repository_path("tools/svg/tests/data/circle_0.3_to_2.0_decreasing.pix"),
      repository_path("tools/svg/tests/data/circle_0.6_to_5.9_decreasing.pix"),
      repository_path("tools/svg/tests/data/ellipse_60x30_rot30_20_to_250.pix"),
      repository_path("tools/svg/tests/data/line_20_30_to_80_60.pix"),
      repository_path("fuzz/seeds/circle.pix"),
      repository_path("fuzz/seeds/corner.pix"),
      repository_path("fuzz/seeds/ellipse_arc_and_run.pix"),
  };
  return files;
}

// Chains to describe: every list of those files, then generated chains of every
// kind (three long waves among them).
inline std::vector<std::vector<arcseg::pixel>> test_chains() {
  std::vector<std::vector<arcseg::pixel>> chains;
  for (const std::string& file : describable_pixel_files()) {
    for (arcseg::pixel_list& list : arcseg::read_pixel_file(file)) chains.push_back(std::move(list.pixels));
  }
  for (const chain& c : assorted_chains(160, 3)) chains.push_back(to_pixels(c));
  return chains;
}

}  // namespace arcseg_test
