// The description reader: what the writer writes reads back, and text that is not
// a description is refused with the line that broke it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arcseg/description_file.h"
#include "test_support.h"

namespace {

using arcseg::description;
using namespace std::string_literals;

bool parse(const std::string& text, description* out, std::string* error) {
  std::string copy = text;
  std::FILE* in = fmemopen(copy.data(), copy.size(), "r");
  const bool ok = arcseg::read_description(in, out, error);
  std::fclose(in);
  return ok;
}

TEST(DescriptionReader, ReadsRecordsBack) {
  description d;
  std::string error;
  ASSERT_TRUE(parse("super\nlist: 3\nellipse: 0.003255 100 100 120 100 120 99 20.067387 20.067387 "
                    "-0.000000 2\nline: 0.0 1 2 3 4\nendl:\nlist: -4\nendl:\nendf:\n",
                    &d, &error))
      << error;
  EXPECT_TRUE(d.complete);
  ASSERT_EQ(d.lists.size(), 2u);
  EXPECT_EQ(d.lists[0].number, 3);
  EXPECT_EQ(d.lists[1].number, -4);
  ASSERT_EQ(d.lists[0].records.size(), 2u);
  const auto& e = d.lists[0].records[0];
  EXPECT_TRUE(e.ellipse);
  EXPECT_DOUBLE_EQ(e.significance, 0.003255);
  EXPECT_EQ(e.centre_x, 100);
  EXPECT_EQ(e.end_y, 99);
  EXPECT_DOUBLE_EQ(e.major_axis, 20.067387);
  EXPECT_EQ(e.direction, 2);
  const auto& l = d.lists[0].records[1];
  EXPECT_FALSE(l.ellipse);
  EXPECT_EQ(l.start_x + l.start_y + l.end_x + l.end_y, 10);
}

TEST(DescriptionReader, FileCutShortIsIncomplete) {
  description d;
  std::string error;
  ASSERT_TRUE(parse("super\nlist: 1\nline: 0.0 1 2 3 4\nendl:\n", &d, &error));
  EXPECT_FALSE(d.complete);
}

TEST(DescriptionReader, RefusesWhatIsNotADescription) {
  struct bad_case {
    std::string text;
    const char* error;
  };
  const bad_case cases[] = {
      {"", "line 1: not a description file (no \"super\")"},
      {"pixel\n", "line 1: not a description file (no \"super\")"},
      {"super\nline: 0.0 1 2 3 4\n", "line 2: record outside a list"},
      {"super\nlist: 1\nline: 0.0 1 2 3\nendl:\n", "line 3: malformed \"line:\" line"},
      {"super\nlist: 1\nline: 0.5 1 2 3 4\nendl:\n", "line 3: malformed \"line:\" line"},
      {"super\nlist: 99999999999\n", "line 2: malformed \"list:\" line"},
      {"super\nlist: 1\nellipse: 1 2 3 4 5 6 7 8 9 10 2147483648\n", "line 3: malformed \"ellipse:\" line"},
      {"super\nlist: 1\nellipse: 1 2 3 4 5 6 7 8 9 10\n", "line 3: malformed \"ellipse:\" line"},
      {"super\nlist: 1\n", "line 2: file ends inside a list"},
      {"super\nlist: 1\nendl:\nendf:\nlist: 2\n", "line 5: text after \"endf:\""},
      {"super\nbanana\n", "line 2: unknown line"},
      // Directions other than 1 (decreasing) and 2 (increasing).
      {"super\nlist: 1\nellipse: 1 2 3 4 5 6 7 8 9 10 7\nendl:\nendf:\n",
       "line 3: direction 7 of an \"ellipse:\" line is not 1 or 2"},
      {"super\nlist: 1\nellipse: 1 2 3 4 5 6 7 8 9 10 0\nendl:\nendf:\n",
       "line 3: direction 0 of an \"ellipse:\" line is not 1 or 2"},
      {"super\nlist: 1\nellipse: 1 2 3 4 5 6 7 8 9 10 -2\nendl:\nendf:\n",
       "line 3: direction -2 of an \"ellipse:\" line is not 1 or 2"},
      // A direction that is cut and not the last line is not a cut file.
      {"super\nlist: 1\nellipse: 1 2 3 4 5 6 7 8 9 10 7\nendl:", "line 3: direction 7 of an \"ellipse:\" line is not 1 or 2"},
      // NUL bytes: "2\0junk" would otherwise read as 2.
      {"super\nlist: 1\nellipse: 1 2 3 4 5 6 7 8 9 10 2\0junk\nendl:\nendf:\n"s,
       "line 3: NUL byte in the line"},
      {"super\nlist: 4\0\nendl:\nendf:\n"s, "line 2: NUL byte in the line"},
      {"super\nlist: 1\nendl:\nendf:\n\0"s, "line 5: NUL byte in the line"},
      {"super\nlist: 1\nline: 0.0 1 2 3 4\0"s, "line 3: NUL byte in the line"},
      // Only the last line, without its newline, may be cut: a broken line with
      // more lines after it is an error, whether or not the file is cut.
      {"super\nlist: 1\nline: 0.0 1 2\nline: 0.0 1 2 3 4\nendl:\nendf:\n", "line 3: malformed \"line:\" line"},
      {"super\nlist: 1\nellipse: 0.01 1 2 3\nline: 0.0 1 2 3 4\nendl:\nendf", "line 3: malformed \"ellipse:\" line"},
      {"super\nlist: 1\nline: 0.0 1 2\nline: 0.0 1", "line 3: malformed \"line:\" line"},
      // Cut at a line's end inside a list: the file says nothing of being cut.
      {"super\nlist: 1\nline: 0.0 1 2 3 4\n", "line 3: file ends inside a list"},
      {"super\nlist: 1\nendl:\nendf:\nli", "line 5: text after \"endf:\""},
      {"super\nlist: 1\nendl:\nendl:", "line 4: \"endl:\" outside a list"},
  };
  for (const auto& c : cases) {
    description d;
    std::string error;
    EXPECT_FALSE(parse(c.text, &d, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// A file whose last line lacks its newline was cut in the middle of that line: the
// line is left out (its numbers may have lost digits), the whole lines before it
// stand, and the file may end inside a list. "endl:" and "endf:" are whole lines
// without their newline too.
TEST(DescriptionReader, LastLineCutShortIsLeftOut) {
  struct cut_case {
    std::string text;
    std::vector<std::size_t> records;  // per list
    bool complete;
    int cut_line;
  };
  const cut_case cases[] = {
      {"super\nlist: 1\nline: 0.0 1 2 3 4\nline: 0.0 5 6 7 8\nendl:\nendf:\n", {2}, true, 0},
      {"super\nlist: 1\nline: 0.0 1 2 3 4\nline: 0.0 5 6 7 8\nendl:\nendf:", {2}, true, 0},
      {"super\nlist: 1\nline: 0.0 1 2 3 4\nline: 0.0 5 6 7 8\nendl:\nendf", {2}, false, 6},
      {"super\nlist: 1\nline: 0.0 1 2 3 4\nline: 0.0 5 6 7 8\nendl:", {2}, false, 0},
      {"super\nlist: 1\nline: 0.0 1 2 3 4\nline: 0.0 5 6 7 8\nen", {2}, false, 5},
      // Whole in form but without its newline: "8" may have been "81".
      {"super\nlist: 1\nline: 0.0 1 2 3 4\nline: 0.0 5 6 7 8", {1}, false, 4},
      {"super\nlist: 1\nline: 0.0 1 2 3 4\nline: 0.0 5 6", {1}, false, 4},
      {"super\nlist: 1\nline: 0.0 1 2 3 4\nellipse: 0.010000 100 100 138 112 83 136 40.0", {1}, false, 4},
      {"super\nlist: 1\nline: 0.0 1 2 3 4\r", {0}, false, 3},
      {"super\nlist: 1\nendl:\nlist: 2\nline: 0.0 1 2 3 4\nendl:\nlist: 3", {0, 1}, false, 7},
      {"super\nlist: 1", {}, false, 2},
      {"super\nlist: 1\nendl:\n   ", {0}, false, 0},
      {"super", {}, false, 0},
  };
  for (const auto& c : cases) {
    description d;
    std::string error;
    ASSERT_TRUE(parse(c.text, &d, &error)) << c.text << ": " << error;
    ASSERT_EQ(d.lists.size(), c.records.size()) << c.text;
    for (std::size_t l = 0; l < c.records.size(); ++l) EXPECT_EQ(d.lists[l].records.size(), c.records[l]) << c.text;
    EXPECT_EQ(d.complete, c.complete) << c.text;
    EXPECT_EQ(d.cut_line, c.cut_line) << c.text;
  }
}

TEST(DescriptionReader, ReadsLinesEndedByCarriageReturns) {
  description d;
  std::string error;
  ASSERT_TRUE(parse("super\r\nlist: 2\r\nline: 0.0 5 6 7 8\r\nendl:\r\nendf:\r\n", &d, &error)) << error;
  EXPECT_TRUE(d.complete);
  ASSERT_EQ(d.lists.size(), 1u);
  ASSERT_EQ(d.lists[0].records.size(), 1u);
  EXPECT_EQ(d.lists[0].records[0].end_y, 8);
}

TEST(DescriptionFile, ReadsAFileOrThrowsNamingIt) {
  arcseg_test::temp_dir dir;
  ASSERT_TRUE(dir.ok());
  arcseg_test::write_file(dir.file("good.desc"), "super\nlist: 5\nline: 0.0 1 2 3 4\nendl:\nendf:\n");
  const description d = arcseg::read_description_file(dir.file("good.desc"));
  EXPECT_TRUE(d.complete);
  ASSERT_EQ(d.lists.size(), 1u);
  EXPECT_EQ(d.lists[0].number, 5);
  ASSERT_EQ(d.lists[0].records.size(), 1u);
  EXPECT_EQ(d.lists[0].records[0].start_y, 2);

  arcseg_test::write_file(dir.file("bad.desc"), "super\nlist: 1\nbanana\n");
  try {
    arcseg::read_description_file(dir.file("bad.desc"));
    ADD_FAILURE() << "no error for a malformed file";
  } catch (const arcseg::description_file_error& error) {
    EXPECT_EQ(std::string(error.what()), dir.file("bad.desc") + ": line 3: unknown line");
  }
  try {
    arcseg::read_description_file(dir.file("missing.desc"));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const arcseg::description_file_error& error) {
    EXPECT_EQ(std::string(error.what()), "cant open " + dir.file("missing.desc"));
  }
}

}  // namespace
