// The description reader: what the writer writes reads back, and text that is not
// a description is refused with the line that broke it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "arcseg/description_file.h"
#include "test_support.h"

namespace {

using arcseg::description;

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
    const char* text;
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
  };
  for (const auto& c : cases) {
    description d;
    std::string error;
    EXPECT_FALSE(parse(c.text, &d, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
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
