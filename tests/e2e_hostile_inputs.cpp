// Hostile and huge inputs through the real binary: each gives its exact message,
// exit status and description file, or, where the description is not derivable
// by hand, a complete description whose kept records tile the chain.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "chain_shapes.h"
#include "arcseg/description_file.h"
#include "test_support.h"

namespace {

using namespace arcseg_test;

// Feeds the tool malformed, oversized and unusual pixel files and checks how it ends and what it
// leaves behind. Each table row pairs an input builder with the expected standard output, exit
// status and description; one parameterized test writes the input to a temporary directory, runs
// the tool and compares. The tests after it cover what a row cannot express: a curved chain whose
// description is parsed back and checked for gaps, directories given as paths, and folders of fuzz
// inputs for which only the form of the outcome is fixed.
struct hostile_case {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // A function, so that large inputs are built only when their test runs.
  std::function<std::string()> input;
  std::string expected_output;
  int expected_status;
  // Exact description, or null when only the tiling invariant can be checked.
  std::function<std::string()> expected_description;
};

// Cases print as their names, in test listings and failure messages.
void PrintTo(const hostile_case& c, std::ostream* out) { *out << c.name; }

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Parses a description file, or fails the test.
arcseg::description parse(const std::string& path) {
  arcseg::description parsed;
  std::string error;
  std::FILE* in = std::fopen(path.c_str(), "r");
  // ASSERT_NE cannot be used in a function that returns a value. The check records the failure,
  // and the early return hands back a default description for the caller to examine.
  EXPECT_NE(in, nullptr) << path;
  if (in == nullptr) return parsed;
  // A failed read does not leave the function, so the file is still closed.
  EXPECT_TRUE(arcseg::read_description(in, &parsed, &error)) << error;
  std::fclose(in);
  return parsed;
}

// The kept records of each list run from its first pixel to its last, each one
// starting where the one before ended.
void expect_records_tile(const arcseg::description& d, const std::vector<chain>& chains) {
  // The ASSERT checks leave only this helper, not the calling test. They protect the indexing and
  // the front and back calls below. Every chain passed in must have a pixel, and its last must
  // differ from its first, or the tool drops the repeated end pixel and the end check fails.
  ASSERT_TRUE(d.complete);
  ASSERT_EQ(d.lists.size(), chains.size());
  for (std::size_t l = 0; l < chains.size(); ++l) {
    const auto& records = d.lists[l].records;
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(std::pair(records.front().start_x, records.front().start_y), chains[l].front());
    EXPECT_EQ(std::pair(records.back().end_x, records.back().end_y), chains[l].back());
    // Neighbouring records share a pixel: one that ends at 5 5 must be followed by one that starts
    // at 5 5, not at the next pixel of the chain.
    for (std::size_t r = 1; r < records.size(); ++r) {
      EXPECT_EQ(std::pair(records[r].start_x, records[r].start_y),
                std::pair(records[r - 1].end_x, records[r - 1].end_y));
    }
  }
}

chain doubling_back() {
  chain out = circle_arc(300, 300, 80, 0.0, 2.5);
  const chain back = circle_arc(300, 300, 80, 2.5, 0.2);
  // Skips the first pixel of the way back, which is the turning point already at the end of out.
  // The return stops at 0.2 rather than 0.0, so the chain does not close on its first pixel.
  out.insert(out.end(), back.begin() + 1, back.end());
  return out;
}

// Stands in a list header where "list:" normally does. The row that uses it expects list 4 to be
// described as usual, so the spelling of that word does not matter to the tool.
const std::string long_word(200, 'w');

// Inputs that contain a NUL byte pass their length, because a string built from the pointer alone
// would stop at the NUL; the row with "abc" counts 10 + 8 + 4 + 6 = 28 bytes. The rows also fix
// how far a failed run gets: a rejected header leaves no description file, while a failure after
// an accepted header leaves one with "super" and no "endf:".
const hostile_case hostile_cases[] = {
    {"HeaderOnly", [] { return std::string("pixel\n"); },
     "unexpected end of pixel file - aborting\n", 255, [] { return std::string("super\n"); }},
    {"HeaderWordOf200Characters", [] { return std::string(200, 'p') + "\nlist: 1\n1 1\n-1 -1\n"; },
     "not pixel data file - aborting\n", 255, nullptr},
    {"PixelFollowedByMoreLetters", [] { return std::string("pixelpixel\nlist: 1\n1 1\n-1 -1\n"); },
     "not pixel data file - aborting\n", 255, nullptr},
    {"ListHeaderWordOf200Characters", [] { return "pixel\n" + long_word + " 4\n1 1\n2 2\n-1 -1\n"; },
     "list: 4 pixels: 2\n", 0, [] { return std::string("super\nlist: 4\nline: 0.0 1 1 2 2\nendl:\nendf:\n"); }},
    {"NumberBeyond32Bits", [] { return std::string("pixel\nlist: 1\n4294967296 5\n-1 -1\n"); },
     "list: 1 \nbad number in pixel file - aborting\n", 255, [] { return std::string("super\n"); }},
    {"SignsAndLeadingZeros", [] { return std::string("pixel\nlist: +0001\n+00012 -0\n0007 8\n-0001 -1\n"); },
     "list: 1 pixels: 2\n", 0,
     [] { return std::string("super\nlist: 1\nline: 0.0 12 0 7 8\nendl:\nendf:\n"); }},
    {"CrLfLineEnds", [] { return std::string("pixel\r\nlist: 2\r\n1 2\r\n3 4\r\n-1 -1\r\n"); },
     "list: 2 pixels: 2\n", 0,
     [] { return std::string("super\nlist: 2\nline: 0.0 1 2 3 4\nendl:\nendf:\n"); }},
    {"NulByteInANumber", [] { return std::string("pixel\nlist: 1\n1\0 2\n-1 -1\n", 23); },
     "list: 1 \nbad number in pixel file - aborting\n", 255, [] { return std::string("super\n"); }},
    {"NulByteInTheHeader", [] { return std::string("pix\0el\nlist: 1\n-1 -1\n", 20); },
     "not pixel data file - aborting\n", 255, nullptr},
    {"PixelThenANulByteAndMore", [] { return std::string("pixel\0abc\nlist: 1\n1 1\n-1 -1\n", 28); },
     "not pixel data file - aborting\n", 255, nullptr},
    {"PixelThenANulByte", [] { return std::string("pixel\0\nlist: 1\n1 1\n-1 -1\n", 25); },
     "not pixel data file - aborting\n", 255, nullptr},
    {"CoordinatesAtAndBeyond16Bits",
     // 98303 = 65536 + 32767 and -98305 = 32767 - 2 * 65536 keep their low 16 bits.
     [] { return std::string("pixel\nlist: 1\n-32768 32767\n32767 -32768\n98303 -98305\n-1 -1\n"); },
     "list: 1 pixels: 3\n", 0,
     [] { return std::string("super\nlist: 1\nline: 0.0 -32768 32767 32767 32767\nendl:\nendf:\n"); }},
    {"HundredThousandPixelsOnOneLine",
     // A run along y = 0 makes every fit singular, however long: one line.
     [] {
       std::string text = "pixel list: 1";
       // The remainder keeps x within 16 bits, where larger values would wrap. The run sweeps from
       // 0 to 19999 five times, and the last pixel, i = 99999, has x = 19999, which is the end
       // point of the expected line.
       for (int i = 0; i < 100000; ++i) text += " " + std::to_string(i % 20000) + " 0";
       return text + " -1 -1";
     },
     "list: 1 pixels: 100000\n", 0,
     [] { return std::string("super\nlist: 1\nline: 0.0 0 0 19999 0\nendl:\nendf:\n"); }},
    {"FiveThousandLists",
     [] {
       std::string text = "pixel\n";
       for (int l = 1; l <= 5000; ++l) {
         // The first x is at least 10 and the second is 5, so the two pixels never coincide and
         // the closing rule stays out of play. List 5000 holds 10 1 and 5 2. The terminator "-1 0"
         // announces another list, and "-1 -1" ends the file.
         text += "list: " + std::to_string(l) + "\n" + std::to_string(10 + l % 100) + " 1\n5 " +
                 std::to_string(l % 7) + "\n" + (l == 5000 ? "-1 -1\n" : "-1 0\n");
       }
       return text;
     },
     [] {
       // This lambda is called on the spot, since expected_output is a string and not a function.
       std::string out;
       for (int l = 1; l <= 5000; ++l) out += "list: " + std::to_string(l) + " pixels: 2\n";
       return out;
     }(),
     0,
     [] {
       std::string out = "super\n";
       for (int l = 1; l <= 5000; ++l) {
         // Repeats the formulas of the input builder, so the two must be changed together. Two
         // pixels give one line from the first to the second.
         out += "list: " + std::to_string(l) + "\nline: 0.0 " + std::to_string(10 + l % 100) + " 1 5 " +
                std::to_string(l % 7) + "\nendl:\n";
       }
       return out + "endf:\n";
     }},
    {"EmptyLists",
     // A lone terminator is a list without pixels, and without records.
     [] { return std::string("pixel\nlist: 1\n-1 0\nlist: 2\n-1 0\nlist: 3\n4 4\n5 5\n-1 0\nlist: 4\n-1 -1\n"); },
     "list: 1 pixels: 0\nlist: 2 pixels: 0\nlist: 3 pixels: 2\nlist: 4 pixels: 0\n", 0,
     [] {
       return std::string(
           "super\nlist: 1\nendl:\nlist: 2\nendl:\nlist: 3\nline: 0.0 4 4 5 5\nendl:\nlist: 4\nendl:\nendf:\n");
     }},
    {"SinglePixelIsItsOwnRepeat",
     // The one pixel is both first and last: the closing rule removes it.
     [] { return std::string("pixel\nlist: 1\n9 9\n-1 -1\n"); },
     "list: 1 removing duplicating end pixel\npixels: 0\n", 0,
     [] { return std::string("super\nlist: 1\nendl:\nendf:\n"); }},
    {"ClosedChainLosesItsRepeatedPixel",
     [] { return std::string("pixel list: 3 1 1 2 1 2 2 1 1 -1 -1"); },
     "list: 3 removing duplicating end pixel\npixels: 3\n", 0,
     [] { return std::string("super\nlist: 3\nline: 0.0 1 1 2 2\nendl:\nendf:\n"); }},
    {"AllPixelsIdentical",
     // The closing rule removes one; the rest make every sum zero: singular.
     [] { return "pixel\nlist: 1\n" + repeat("7 7\n", 50) + "-1 -1\n"; },
     "list: 1 removing duplicating end pixel\npixels: 49\n", 0,
     [] { return std::string("super\nlist: 1\nline: 0.0 7 7 7 7\nendl:\nendf:\n"); }},
};

class HostileInput : public ::testing::TestWithParam<hostile_case> {};

TEST_P(HostileInput, ExactMessageStatusAndDescription) {
  const auto& c = GetParam();
  temp_dir dir;
  // The input is built here, once for its test.
  write_file(dir.file("in.pix"), c.input());
  const auto result = run_arcseg({"-i", dir.file("in.pix"), "-o", dir.file("out.desc")});
  // Compared as a whole; a mismatch of the long cases shows only the sizes.
  EXPECT_TRUE(result.out == c.expected_output)
      << "output (" << result.out.size() << " bytes): " << result.out.substr(0, 300);
  EXPECT_EQ(result.status, c.expected_status);
  // A std::function holding null converts to false, which selects the check that no output file
  // was created.
  if (c.expected_description) {
    const std::string description = read_file(dir.file("out.desc"));
    EXPECT_TRUE(description == c.expected_description())
        << "description (" << description.size() << " bytes): " << description.substr(0, 300);
  } else {
    EXPECT_FALSE(file_exists(dir.file("out.desc")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(hostile_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostileInputs, ChainThatDoublesBackOnItself) {
  const std::vector<chain> chains{doubling_back()};
  temp_dir dir;
  write_file(dir.file("in.pix"), pixel_file(chains));
  const auto result = run_arcseg({"-i", dir.file("in.pix"), "-o", dir.file("out.desc")});
  EXPECT_EQ(result.status, 0);
  // Only the tiling is checked, so the tool may split the chain wherever its fits lead.
  expect_records_tile(parse(dir.file("out.desc")), chains);
}

TEST(HostileInputs, OutputPathIsADirectory) {
  temp_dir dir;
  write_file(dir.file("in.pix"), "pixel\nlist: 1\n1 1\n-1 -1\n");
  const auto result = run_arcseg({"-i", dir.file("in.pix"), "-o", dir.path()});
  // The input is valid, so the output path alone causes the failure. The message stands without a
  // progress line before it, so the output must be opened before the first list is reported.
  EXPECT_EQ(result.out, "cant open " + dir.path() + "\n");
  EXPECT_EQ(result.status, 255);
}

TEST(HostileInputs, InputPathIsADirectory) {
  temp_dir dir;
  const auto result = run_arcseg({"-i", dir.path(), "-o", dir.file("out.desc")});
  // Linux lets a directory be opened for reading and fails only the read, which fits a complaint
  // about the header rather than about opening.
  EXPECT_EQ(result.out, "not pixel data file - aborting\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_FALSE(file_exists(dir.file("out.desc")));
}

// Every fuzz seed and every input the fuzzer ever found failing: the tool ends
// with success and a complete description, or with a one-line failure.
TEST(HostileInputs, FuzzSeedsAndRegressions) {
  int files = 0;
  for (const std::string& folder : {std::string(ARCSEG_TEST_DATA) + "/fuzz_regressions",
                                   std::string(ARCSEG_TEST_DATA) + "/../../fuzz/seeds"}) {
    DIR* listing = opendir(folder.c_str());
    ASSERT_NE(listing, nullptr) << folder;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      // readdir also returns the directory itself and its parent, which are not inputs.
      if (name == "." || name == "..") continue;
      ++files;
      temp_dir dir;
      const auto result = run_arcseg({"-i", folder + "/" + name, "-o", dir.file("out.desc")});
      // Any other status, such as one from a crash, ends the test and names the input.
      ASSERT_TRUE(result.status == 0 || result.status == 255) << name;
      if (result.status == 0) {
        EXPECT_TRUE(parse(dir.file("out.desc")).complete) << name;
      } else {
        const auto lines = std::count(result.out.begin(), result.out.end(), '\n');
        // More than one line is allowed, because progress may come first: a bad number in list 1
        // prints "list: 1" and then the message.
        EXPECT_GE(lines, 1) << name;
        EXPECT_EQ(result.out.back(), '\n') << name;
      }
    }
    closedir(listing);
  }
  // Counts both folders together, so that empty folders cannot let the test pass without running
  // the tool.
  EXPECT_GE(files, 4);
}

}  // namespace
