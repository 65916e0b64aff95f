// The description writer against the formatted-output conversions, byte for
// byte, on random and extreme records.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "arcseg/description_file.h"
#include "arcseg/record.h"
#include "reference_forms.h"

namespace {

using namespace arcseg;

// A float from raw random bits (any value, not-a-number and infinities included)
// or of the sizes real records have.
float random_float(std::mt19937& random) {
  switch (random() % 6) {
    case 4:  // exact decimal ties at the sixth decimal: odd multiples of 1/128
      return static_cast<float>(static_cast<int>(random() % 200001) - 100000) / 128.0f;
    case 5: {  // either side of 2^32 and of the largest whole numbers of a single
      const float edges[] = {4294967296.0f, 4294966784.0f, -4294967296.0f, 16777216.0f, 16777215.0f,
                             -1e-9f, -0.0000004f, 0.0000025f, 1.0000005f};
      return std::nextafter(edges[random() % 9], (random() % 2) ? 1e30f : -1e30f);
    }
    case 0:
      return std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    case 1:
      return static_cast<float>(static_cast<int>(random() % 2000001) - 1000000) / 1000.0f;
    case 2:
      return static_cast<float>(random() % 100000) * 1e-7f;
    default: {
      const float specials[] = {0.0f, -0.0f, 99998.0f, 99999.0f, 0.0000005f, 0.0000015f, 2.5e-7f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::quiet_NaN(), 3.4e38f, 1e-45f};
      return specials[random() % (sizeof specials / sizeof specials[0])];
    }
  }
}

// An integer from raw random bits, or of the sizes coordinates have (below
// 10000, where the writer takes digits two at a time), or next to where a
// number gains a digit.
int random_int(std::mt19937& random) {
  switch (random() % 4) {
    case 0:
      return static_cast<int>(random());
    case 1: {
      const int edges[] = {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999, -1, -10, -9999, -10000,
                           std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
      return edges[random() % (sizeof edges / sizeof edges[0])];
    }
    default:
      return static_cast<int>(random() % 10000);
  }
}

// Records as the writer gets them: the kind decided by their producer (mostly by
// the significance, as the method decides it, but now and then against it, so
// that the writer must follow the kind alone), every field from raw bits or of
// the sizes real records have.
TEST(FastForms, WriterMatchesTheFormattedConversions) {
  std::mt19937 random(31);
  long records = 0;
  std::vector<record> list;
  for (int number = 0; number < 2500; ++number) {
    // An empty list now and then, and now and then one long enough that its
    // lines are appended in several blocks.
    list.resize(number % 50 == 0 ? 300 + random() % 400 : random() % 101);
    for (record& r : list) {
      r = record{};
      r.significance = random() % 3 == 0 ? static_cast<float>(random() % 100000) : random_float(random);
      r.kind = r.significance < 99998.0f ? record_kind::ellipse : record_kind::line;
      if (random() % 7 == 0) r.kind = random() % 2 == 0 ? record_kind::ellipse : record_kind::line;
      for (int* field : {&r.centre_x, &r.centre_y, &r.first_x, &r.first_y, &r.last_x, &r.last_y}) {
        *field = random_int(random);
      }
      r.major_axis = random_float(random);
      r.minor_axis = random_float(random);
      r.rotation = random_float(random);
      r.direction = static_cast<travel>(static_cast<int>(random()));
      if (random() % 2 == 0) r.direction = static_cast<travel>(random() % 3);
    }
    const int list_number = number - 1000;
    const std::string reference = arcseg_reference::write_list_records(list_number, list);
    // The writer appends: what the buffer held (here the file's first line) stays
    // in front.
    std::string fast;
    append_description_header(fast);
    append_description_list(fast, list_number, list);
    ASSERT_EQ(fast, "super\n" + reference) << "list " << number;
    ASSERT_EQ(format_records(list_number, list), reference) << "list " << number;
    records += static_cast<long>(list.size());
  }
  EXPECT_GT(records, 100000);
}

}  // namespace
