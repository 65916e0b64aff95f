// The description writer: record selection, the line threshold, and the ordering
// of the semi-axes with its quarter-turn rotation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/shared_state.h"
#include "driver/description_writer.h"

namespace {

using namespace arcseg;

class DescriptionWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    fp_out = open_memstream(&text_, &size_);
    number_arcs = 0;
  }
  void TearDown() override {
    std::fclose(fp_out);
    fp_out = nullptr;
    std::free(text_);
  }
  std::string text() {
    std::fflush(fp_out);
    return std::string(text_, size_);
  }
  // Appends a record with recognisable pixel coordinates.
  int add(float significance, float major, float minor, float rotation, int status = 0) {
    ++number_arcs;
    reserve_arcs(number_arcs);
    const int i = number_arcs;
    arc_sig[i] = significance;
    arc_centre_x[i] = 100 + i;
    arc_centre_y[i] = -200 - i;
    arc_start_x[i] = 1;
    arc_start_y[i] = 2;
    arc_end_x[i] = 3;
    arc_end_y[i] = 4;
    arc_dirs[i] = 1 + i % 2;
    maj_axis[i] = major;
    min_axis[i] = minor;
    rot_ang[i] = rotation;
    arc_status[i] = static_cast<std::int16_t>(status);
    return i;
  }

  char* text_ = nullptr;
  std::size_t size_ = 0;
};

TEST_F(DescriptionWriter, KeptRecordsInTableOrder) {
  add(0.5f, 20.0f, 10.0f, 0.25f);
  add(0.1f, 1.0f, 1.0f, 0.0f, 1);  // replaced: not written
  add(99998.0f, 5.0f, 4.0f, 0.0f);  // the threshold itself is a line
  add(99997.99f, 5.0f, 4.0f, -0.5f);
  add(std::numeric_limits<float>::quiet_NaN(), 5.0f, 4.0f, 0.0f);
  write_list_records(42);
  EXPECT_EQ(text(),
            "list: 42\n"
            "ellipse: 0.500000 101 -201 1 2 3 4 20.000000 10.000000 0.250000 2\n"
            "line: 0.0 1 2 3 4\n"
            "ellipse: 99997.992188 104 -204 1 2 3 4 5.000000 4.000000 -0.500000 1\n"
            "line: 0.0 1 2 3 4\n"
            "endl:\n");
}

TEST_F(DescriptionWriter, SmallerMajorAxisIsSwappedAndTurned) {
  // The quarter turn is 1.5707955 added in double: for this rotation a single
  // precision sum would give 0x1.926132p+0 instead.
  const int turned = add(0.5f, 10.0f, 20.0f, 0x1.0624dep-10f);
  const int equal = add(0.5f, 7.0f, 7.0f, 0.75f);
  write_list_records(1);
  EXPECT_EQ(maj_axis[turned], 20.0f);
  EXPECT_EQ(min_axis[turned], 10.0f);
  EXPECT_EQ(rot_ang[turned], 0x1.92613p+0f);
  EXPECT_EQ(maj_axis[equal], 7.0f);
  EXPECT_EQ(rot_ang[equal], 0.75f);
  EXPECT_EQ(text(),
            "list: 1\n"
            "ellipse: 0.500000 101 -201 1 2 3 4 20.000000 10.000000 1.571795 2\n"
            "ellipse: 0.500000 102 -202 1 2 3 4 7.000000 7.000000 0.750000 1\n"
            "endl:\n");
}

TEST_F(DescriptionWriter, FileFraming) {
  write_super();
  write_list_records(3);
  write_end_of_file();
  EXPECT_EQ(text(), "super\nlist: 3\nendl:\nendf:\n");
}

}  // namespace
