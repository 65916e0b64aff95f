// The description writer: each record's line as its kind asks, the fixed
// notation of its values, and the framing of lists and of the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "arcseg/description_file.h"

namespace {

using namespace arcseg;

// A record with recognisable values in every field, written as kind says.
record sample(record_kind kind, float significance, float major, float minor, float rotation, int tag) {
  record r;
  r.kind = kind;
  r.significance = significance;
  r.centre_x = 100 + tag;
  r.centre_y = -200 - tag;
  r.first_x = 1;
  r.first_y = 2;
  r.last_x = 3;
  r.last_y = 4 + tag;
  r.major_axis = major;
  r.minor_axis = minor;
  r.rotation = rotation;
  r.direction = tag % 2 == 0 ? travel::increasing : travel::decreasing;
  // What the file leaves out must not show in it.
  r.exact_centre_x = 7.25f;
  r.fit_a = 11.0f;
  r.deviation = 1.5f;
  r.first_index = 17;
  return r;
}

TEST(DescriptionWriter, RecordsInTheirOrderAsTheirKindSays) {
  const std::vector<record> records{
      sample(record_kind::ellipse, 0.5f, 20.0f, 10.0f, 0.25f, 0),
      // A line: only its pixel coordinates are written, whatever the other fields hold.
      sample(record_kind::line, 0.125f, 5.0f, 4.0f, 0.5f, 1),
      sample(record_kind::ellipse, 99997.99f, 5.0f, 4.0f, -0.5f, 3),
      sample(record_kind::line, std::numeric_limits<float>::quiet_NaN(), 5.0f, 4.0f, 0.0f, 4),
  };
  std::string out;
  append_description_list(out, 42, records);
  EXPECT_EQ(out,
            "list: 42\n"
            "ellipse: 0.500000 100 -200 1 2 3 4 20.000000 10.000000 0.250000 2\n"
            "line: 0.0 1 2 3 5\n"
            "ellipse: 99997.992188 103 -203 1 2 3 7 5.000000 4.000000 -0.500000 1\n"
            "line: 0.0 1 2 3 8\n"
            "endl:\n");
  EXPECT_EQ(format_records(42, records), out);
}

TEST(DescriptionWriter, FixedNotationWithSixDecimals) {
  // The decimal value of the single, correctly rounded to six places: the turned
  // rotation 0x1.92613p+0 is 1.57179486..., -0 keeps its sign, and values of
  // 2^32 and more are written in full.
  struct value_case {
    float value;
    const char* text;
  };
  const value_case cases[] = {
      {0x1.92613p+0f, "1.571795"},    {-0.0f, "-0.000000"},          {0.0000005f, "0.000000"},
      {0.0000015f, "0.000002"},       {1e-7f, "0.000000"},           {-2.5f, "-2.500000"},
      {99999.0f, "99999.000000"},     {16777215.0f, "16777215.000000"},
      {4294967296.0f, "4294967296.000000"}, {1e20f, "100000002004087734272.000000"},
      // Exact ties at the sixth decimal (odd multiples of 1/128) go to the even digit.
      {0x1p-7f, "0.007812"},          {0x3p-7f, "0.023438"},          {-0x5p-7f, "-0.039062"},
      {12345.0078125f, "12345.007812"},
  };
  for (const auto& c : cases) {
    std::string out;
    const std::vector<record> one{sample(record_kind::ellipse, c.value, 1.0f, 1.0f, 0.0f, 0)};
    append_description_list(out, 1, one);
    const std::string expected = std::string("list: 1\nellipse: ") + c.text +
                                 " 100 -200 1 2 3 4 1.000000 1.000000 0.000000 2\nendl:\n";
    EXPECT_EQ(out, expected) << c.text;
  }
}

// The longest lines there are, and values that are not finite: every field as
// the formatted-output conversion writes it.
TEST(DescriptionWriter, ExtremeFieldsAsTheConversionWritesThem) {
  const float big = std::numeric_limits<float>::max();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int low = std::numeric_limits<int>::min();
  const float values[][4] = {{-big, -big, -big, -big}, {big, 1e30f, -3e38f, 2e9f},
                             {inf, -inf, nan, -nan}, {-0.0f, 0x1p-149f, 1e-38f, -0x1p-149f}};
  for (const auto& v : values) {
    record r = sample(record_kind::ellipse, v[0], v[1], v[2], v[3], 0);
    r.centre_x = r.centre_y = r.first_x = r.first_y = r.last_x = r.last_y = low;
    char expected[2048];
    std::snprintf(expected, sizeof expected, "ellipse: %f %d %d %d %d %d %d %f %f %f %d\n",
                  static_cast<double>(v[0]), low, low, low, low, low, low, static_cast<double>(v[1]),
                  static_cast<double>(v[2]), static_cast<double>(v[3]), static_cast<int>(r.direction));
    std::string out;
    append_description_list(out, 1, std::vector<record>{r});
    EXPECT_EQ(out, std::string("list: 1\n") + expected + "endl:\n");
  }
}

TEST(DescriptionWriter, FileFraming) {
  std::string out = "kept ";
  append_description_header(out);
  append_description_list(out, 3, {});
  append_description_list(out, -7, {});
  append_description_end(out);
  // Each call appends to what the buffer holds.
  EXPECT_EQ(out, "kept super\nlist: 3\nendl:\nlist: -7\nendl:\nendf:\n");
  EXPECT_EQ(format_records(0, {}), "list: 0\nendl:\n");
}

}  // namespace
