// The buffered description writer against the formatted-output conversions, byte
// for byte, on random and extreme records.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <cmath>
#include <random>
#include <string>

#include "common/shared_state.h"
#include "driver/description_writer.h"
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

std::string write_with(void (*writer)(int), int list_number) {
  char* text = nullptr;
  std::size_t size = 0;
  fp_out = open_memstream(&text, &size);
  writer(list_number);
  std::fclose(fp_out);
  fp_out = nullptr;
  std::string out(text, size);
  std::free(text);
  return out;
}

TEST(FastForms, WriterMatchesTheFormattedConversions) {
  std::mt19937 random(31);
  long records = 0;
  for (int list = 0; list < 2500; ++list) {
    number_arcs = 1 + static_cast<int>(random() % 100);
    reserve_arcs(number_arcs);
    for (int i = 1; i <= number_arcs; ++i) {
      arc_sig[i] = random() % 3 == 0 ? static_cast<float>(random() % 100000) : random_float(random);
      for (auto* column : {&arc_centre_x, &arc_centre_y, &arc_start_x, &arc_start_y, &arc_end_x,
                           &arc_end_y, &arc_dirs}) {
        (*column)[i] = static_cast<int>(random());
      }
      maj_axis[i] = random_float(random);
      min_axis[i] = random_float(random);
      rot_ang[i] = random_float(random);
      arc_status[i] = static_cast<std::int16_t>(random() % 5 == 0);
    }
    // Both writers may swap the semi-axes in the table: give each the same table.
    const auto saved_major = maj_axis, saved_minor = min_axis, saved_rotation = rot_ang;
    const std::string fast = write_with(write_list_records, list - 1000);
    maj_axis = saved_major, min_axis = saved_minor, rot_ang = saved_rotation;
    const std::string reference = write_with(arcseg_reference::write_list_records, list - 1000);
    ASSERT_EQ(fast, reference) << "list " << list;
    records += number_arcs;
  }
  EXPECT_GT(records, 100000);
}

}  // namespace
