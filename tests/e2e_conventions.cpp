// What users of command-line tools expect: help and version, quiet runs,
// standard input and output for "-", the progress lines kept out of a
// description written to standard output, the records file and the strict mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "arcseg/pixel_file.h"
#include "arcseg/version.h"
#include "test_support.h"

namespace {

using arcseg_test::read_file;
using arcseg_test::run_arcseg;
using arcseg_test::shell;
using arcseg_test::temp_dir;
using arcseg_test::write_file;

std::string example(const std::string& name) {
  return std::string(ARCSEG_TEST_DATA) + "/../../examples/" + name;
}


TEST(Conventions, HelpAndVersionGoToStandardOutputWithStatusZero) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"--help"}, {"-i", "whatever", "--help"}, {"-qh"}}) {
    const auto result = run_arcseg(args);
    EXPECT_EQ(result.status, 0) << args[0];
    EXPECT_EQ(result.out.rfind("Usage: arcseg -i PIXEL_FILE -o DESCRIPTION_FILE", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("--jobs"), std::string::npos);
    EXPECT_EQ(result.err, "");
  }
  const auto version = run_arcseg({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("arcseg ") + ARCSEG_VERSION_STRING + "\n");
  EXPECT_EQ(version.err, "");
}

TEST(Conventions, DashNamesStandardInputAndOutput) {
  temp_dir dir;
  const std::string pixels = example("shapes.pix");
  // The reference: from file to file, progress on standard output.
  const auto plain = run_arcseg({"-i", pixels, "-o", dir.file("plain.desc")});
  ASSERT_EQ(plain.status, 0);
  const std::string description = read_file(dir.file("plain.desc"));

  const auto piped = shell("\"$BIN\" -i - -o - < '" + pixels + "'");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, description);
  EXPECT_EQ(piped.err, plain.out);  // the progress lines, moved to standard error

  // Messages follow the progress lines to standard error once the description
  // is on standard output.
  write_file(dir.file("cut.pix"), "pixel\nlist: 1\n1 1\n2 2\n-1 0\nlist: 2\n3");
  const auto cut = shell("\"$BIN\" -i - -o - < '" + dir.file("cut.pix") + "'");
  EXPECT_EQ(cut.status, 255);
  EXPECT_EQ(cut.out, "super\nlist: 1\nline: 0.0 1 1 2 2\nendl:\n");
  EXPECT_EQ(cut.err, "list: 1 pixels: 2\nlist: 2 \nunexpected end of pixel file - aborting\n");
}

TEST(Conventions, DescriptionOnTheSameFileAsStandardOutputStaysWhole) {
  // /dev/stdout opened anew is the same file as standard output but not the same
  // stream: the progress lines must not land in it.
  temp_dir dir;
  const std::string pixels = example("shapes.pix");
  const auto plain = run_arcseg({"-i", pixels, "-o", dir.file("plain.desc")});
  const auto same = shell("\"$BIN\" -i '" + pixels + "' -o /dev/stdout > '" + dir.file("same.desc") + "'");
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(read_file(dir.file("same.desc")), read_file(dir.file("plain.desc")));
  EXPECT_EQ(same.err, plain.out);
}

// The rows of a records file, split at commas, without the header.
std::vector<std::vector<std::string>> rows_of(const std::string& text, std::string* header) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  std::getline(in, *header);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

// The kept records of a description file, a line each, in order.
std::vector<std::string> record_lines(const std::string& description) {
  std::vector<std::string> lines;
  std::istringstream in(description);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ellipse:", 0) == 0 || line.rfind("line:", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::string fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

TEST(Conventions, RecordsFileHoldsEveryKeptRecordExactly) {
  temp_dir dir;
  for (const char* name : {"shapes.pix"}) {
    const std::string pixels = example(name);
    const auto with = run_arcseg({"--records", dir.file("r.csv"), "-i", pixels, "-o", dir.file("with.desc")});
    const auto without = run_arcseg({"-i", pixels, "-o", dir.file("without.desc")});
    ASSERT_EQ(with.status, 0);
    // The description and the progress lines do not change.
    EXPECT_EQ(read_file(dir.file("with.desc")), read_file(dir.file("without.desc")));
    EXPECT_EQ(with.out, without.out);

    std::string header;
    const auto rows = rows_of(read_file(dir.file("r.csv")), &header);
    EXPECT_EQ(header,
              "list,record,kind,first,last,significance,centre_x,centre_y,first_x,first_y,last_x,last_y,"
              "major,minor,rotation,direction,exact_x,exact_y,t_start,t_end,arc_length,deviation");
    const std::vector<std::string> lines = record_lines(read_file(dir.file("without.desc")));
    ASSERT_EQ(rows.size(), lines.size());

    const std::vector<arcseg::pixel_list> lists = arcseg::read_pixel_file(pixels);
    std::size_t list_index = 0;
    int previous_list = -1;
    int expected_record = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const auto& f = rows[k];
      ASSERT_EQ(f.size(), 22u) << k;
      const int list = std::stoi(f[0]);
      if (list != previous_list) {
        if (previous_list != -1) ++list_index;
        while (lists[list_index].number != list) ++list_index;
        previous_list = list;
        expected_record = 0;
      }
      EXPECT_EQ(std::stoi(f[1]), ++expected_record);
      // Pixel indices from 1, and the pixels there are the record's ends.
      const auto& chain = lists[list_index].pixels;
      const int first = std::stoi(f[3]);
      const int last = std::stoi(f[4]);
      ASSERT_GE(first, 1);
      ASSERT_LE(last, static_cast<int>(chain.size()));
      EXPECT_EQ(std::stoi(f[8]), chain[static_cast<std::size_t>(first - 1)].x);
      EXPECT_EQ(std::stoi(f[9]), chain[static_cast<std::size_t>(first - 1)].y);
      EXPECT_EQ(std::stoi(f[10]), chain[static_cast<std::size_t>(last - 1)].x);
      EXPECT_EQ(std::stoi(f[11]), chain[static_cast<std::size_t>(last - 1)].y);
      if (f[2] == "ellipse") {
        // %.9g gives each single float back exactly: printed as the description
        // prints it, it is the description's field.
        const std::string expected = "ellipse: " + fixed(std::strtof(f[5].c_str(), nullptr)) + " " + f[6] + " " +
                                     f[7] + " " + f[8] + " " + f[9] + " " + f[10] + " " + f[11] + " " +
                                     fixed(std::strtof(f[12].c_str(), nullptr)) + " " +
                                     fixed(std::strtof(f[13].c_str(), nullptr)) + " " +
                                     fixed(std::strtof(f[14].c_str(), nullptr)) + " " + f[15];
        EXPECT_EQ(expected, lines[k]);
        // The written centre is the exact centre rounded, halves away from zero.
        EXPECT_EQ(std::lround(std::strtof(f[16].c_str(), nullptr)), std::stol(f[6]));
        EXPECT_EQ(std::lround(std::strtof(f[17].c_str(), nullptr)), std::stol(f[7]));
        // The significance is the scaled deviation over the arc length.
        EXPECT_EQ(std::strtof(f[5].c_str(), nullptr),
                  std::strtof(f[21].c_str(), nullptr) / std::strtof(f[20].c_str(), nullptr));
        EXPECT_LT(std::strtof(f[18].c_str(), nullptr), std::strtof(f[19].c_str(), nullptr));
      } else {
        EXPECT_EQ(f[2], "line");
        EXPECT_EQ("line: 0.0 " + f[8] + " " + f[9] + " " + f[10] + " " + f[11], lines[k]);
      }
    }
  }
}

TEST(Conventions, StrictKeepsOnlyEllipsesWithinTheTolerance) {
  temp_dir dir;
  const std::string pixels = example("shapes.pix");
  const auto plain = run_arcseg({"--records", dir.file("plain.csv"), "-i", pixels, "-o", dir.file("plain.desc")});
  const auto strict =
      run_arcseg({"--strict", "--records", dir.file("strict.csv"), "-i", pixels, "-o", dir.file("strict.desc")});
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(strict.status, 0);
  // The example has split stretches that keep their own ellipse...
  EXPECT_NE(plain.out.find("JUST REPLACED LOWER LEVEL ARCS"), std::string::npos);
  std::string header;
  int poor_plain = 0;
  for (const auto& f : rows_of(read_file(dir.file("plain.csv")), &header)) {
    if (f[2] == "ellipse" && !(std::strtof(f[21].c_str(), nullptr) < 3.0f)) ++poor_plain;
  }
  EXPECT_GT(poor_plain, 0);
  // ... which in strict mode always take their halves: no kept ellipse misses
  // the tolerance, no stretch of fewer than 8 pixels is an ellipse, and the kept
  // records still run from each list's first pixel to its last without gaps.
  EXPECT_EQ(strict.out.find("JUST REPLACED LOWER LEVEL ARCS"), std::string::npos);
  const auto rows = rows_of(read_file(dir.file("strict.csv")), &header);
  const std::vector<arcseg::pixel_list> lists = arcseg::read_pixel_file(pixels);
  std::size_t list_index = 0;
  int last_of_previous = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& f = rows[k];
    if (std::stoi(f[1]) == 1) {
      if (k > 0) {
        EXPECT_EQ(last_of_previous, static_cast<int>(lists[list_index].pixels.size()));
        ++list_index;
      }
      EXPECT_EQ(std::stoi(f[3]), 1);
    } else {
      EXPECT_EQ(std::stoi(f[3]), last_of_previous);
    }
    last_of_previous = std::stoi(f[4]);
    if (f[2] == "ellipse") {
      EXPECT_LT(std::strtof(f[21].c_str(), nullptr), 3.0f) << "record " << k;
      EXPECT_GE(std::stoi(f[4]) - std::stoi(f[3]), 7);
    }
  }
  EXPECT_GT(rows.size(), record_lines(read_file(dir.file("plain.desc"))).size());
}

}  // namespace
