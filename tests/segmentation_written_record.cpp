// How a kept record is written: the line threshold, and the order of the
// semi-axes with the quarter turn of the rotation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "segmentation/written_record.h"

namespace arcseg {
namespace {

record fitted(float significance, float a, float b, float rotation) {
  record r;
  r.significance = significance;
  r.fit_a = a;
  r.fit_b = b;
  r.fit_rotation = rotation;
  r.first_index = 1;
  r.last_index = 9;
  return r;
}

TEST(WrittenRecord, LineThresholdIsStrict) {
  struct threshold_case {
    std::string name;
    float significance;
    record_kind kind;
  };
  const std::vector<threshold_case> cases = {
      {"just below 99998", std::nextafter(99998.0f, 0.0f), record_kind::ellipse},
      {"99998 itself", 99998.0f, record_kind::line},
      {"no ellipse (99999)", 99999.0f, record_kind::line},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), record_kind::line},
      {"infinite", std::numeric_limits<float>::infinity(), record_kind::line},
      {"minus infinity", -std::numeric_limits<float>::infinity(), record_kind::ellipse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const record r = as_written(fitted(c.significance, 5.0f, 3.0f, 0.25f));
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == record_kind::line) {
      EXPECT_EQ(r.major_axis, 0.0f);
      EXPECT_EQ(r.minor_axis, 0.0f);
      EXPECT_EQ(r.rotation, 0.0f);
    }
    // The fit's own values and the 0-based indices are kept either way.
    EXPECT_EQ(r.fit_a, 5.0f);
    EXPECT_EQ(r.fit_b, 3.0f);
    EXPECT_EQ(r.first_index, 0);
    EXPECT_EQ(r.last_index, 8);
  }
}

TEST(WrittenRecord, SemiAxesInOrderWithTheQuarterTurn) {
  // a >= b: as fitted.
  const record kept = as_written(fitted(0.5f, 5.0f, 3.0f, 0.25f));
  EXPECT_EQ(kept.major_axis, 5.0f);
  EXPECT_EQ(kept.minor_axis, 3.0f);
  EXPECT_EQ(kept.rotation, 0.25f);
  // Equal semi-axes are not exchanged and the rotation is not turned.
  const record equal = as_written(fitted(0.5f, 4.0f, 4.0f, -0.5f));
  EXPECT_EQ(equal.rotation, -0.5f);
  // a < b: exchanged, the rotation turned by 1.5707955 (not pi/2), the sum
  // formed in double: for this rotation the single-precision sum rounds the
  // other way.
  const float rotation = 0x1.0624dep-10f;
  const record turned = as_written(fitted(0.5f, 3.0f, 5.0f, rotation));
  EXPECT_EQ(turned.major_axis, 5.0f);
  EXPECT_EQ(turned.minor_axis, 3.0f);
  const float expected = static_cast<float>(static_cast<double>(rotation) + 1.5707955);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(turned.rotation), std::bit_cast<std::uint32_t>(expected));
  EXPECT_NE(std::bit_cast<std::uint32_t>(expected), std::bit_cast<std::uint32_t>(rotation + 1.5707955f));
  EXPECT_NE(expected, static_cast<float>(static_cast<double>(rotation) + 3.14159265358979 / 2));
  // A semi-axis that is not a number is never below the other: no exchange.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const record not_a_number = as_written(fitted(0.5f, nan, 5.0f, 0.25f));
  EXPECT_TRUE(std::isnan(not_a_number.major_axis));
  EXPECT_EQ(not_a_number.rotation, 0.25f);
}

}  // namespace
}  // namespace arcseg
