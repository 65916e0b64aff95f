// The pixel reader's terminator rules and 16-bit coordinates, each case read
// twice: in a short file, which the reader takes one number at a time, and in
// the middle of a long one, which it takes through its 64-byte blocks. Both ways
// must give the same lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arcseg/pixel_file.h"

namespace {

using namespace arcseg;

using pairs = std::vector<std::pair<int, int>>;

struct read_lists {
  bool ok = true;
  std::vector<pixel_list> lists;
};

// Reads every list of the text (whose header the caller has put in).
read_lists read_all(std::string text) {
  read_lists out;
  std::FILE* stream = fmemopen(text.data(), text.size(), "r");
  {
    pixel_reader reader(stream);
    out.ok = reader.check_header();
    while (out.ok) {
      pixel_list list;
      out.ok = reader.read_list(list);
      if (!out.ok) break;
      out.lists.push_back(std::move(list));
      if (out.lists.back().last || out.lists.size() > 5) break;
    }
  }
  std::fclose(stream);
  return out;
}

pairs as_pairs(const std::vector<pixel>& pixels) {
  pairs out;
  for (const pixel& p : pixels) out.emplace_back(p.x, p.y);
  return out;
}

// "x y" of n pixels (i, 7) from i = from on.
std::string run_of_pixels(int from, int n) {
  std::string text;
  for (int i = from; i < from + n; ++i) text += std::to_string(i) + " 7\n";
  return text;
}

pairs pairs_of_run(int from, int n) {
  pairs out;
  for (int i = from; i < from + n; ++i) out.emplace_back(i, 7);
  return out;
}

// What a pair after a list's pixels is.
enum class pair_is { last_terminator, terminator, pixel };

struct list_end_case {
  std::string name;
  std::string pair;
  pair_is kind;
  std::pair<int, int> pixel;  // what a pixel pair is stored as
};

// Text that nothing reads: after the last terminator.
const std::string unread = run_of_pixels(500, 40);

TEST(PixelReaderRules, TerminatorsReadInSixteenBits) {
  const std::vector<list_end_case> cases = {
      {"-1 0: more lists follow", "-1 0", pair_is::terminator, {}},
      {"-1 -1: the last list", "-1 -1", pair_is::last_terminator, {}},
      {"a y of -2 is not -1: more lists follow", "-1 -2", pair_is::terminator, {}},
      {"a y of 65535 reads -1", "-1 65535", pair_is::last_terminator, {}},
      {"a y of -65537 reads -1", "-1 -65537", pair_is::last_terminator, {}},
      {"a y of 2147483647 reads -1", "-1 2147483647", pair_is::last_terminator, {}},
      {"a y of -32769 reads 32767: more lists follow", "-1 -32769", pair_is::terminator, {}},
      {"an x of 65535 reads -1", "65535 -1", pair_is::last_terminator, {}},
      {"an x of -65537 reads -1", "-65537 0", pair_is::terminator, {}},
      {"an x of 2147483647 reads -1", "2147483647 -1", pair_is::last_terminator, {}},
      {"an x of -2 is a pixel's", "-2 -1", pair_is::pixel, {-2, -1}},
      {"an x of 131070 reads -2: a pixel's", "131070 -1", pair_is::pixel, {-2, -1}},
      {"an x of 32767 is a pixel's", "32767 65535", pair_is::pixel, {32767, -1}},
  };
  for (const auto& c : cases) {
    for (const bool long_file : {false, true}) {
      SCOPED_TRACE(c.name + (long_file ? " (long file)" : " (short file)"));
      // In the long file 40 pixels come before the pair, and more than a block
      // of text after it.
      const int before = long_file ? 40 : 2;
      std::string text = "pixel\nlist: 1\n" + run_of_pixels(1, before) + c.pair + "\n";
      pairs expected = pairs_of_run(1, before);
      switch (c.kind) {
        case pair_is::last_terminator:
          text += long_file ? unread : "9 9\n";
          break;
        case pair_is::terminator:
          text += "list: 2\n" + (long_file ? run_of_pixels(201, 40) : "8 9\n9 9\n") + "-1 -1\n";
          break;
        case pair_is::pixel:
          expected.push_back(c.pixel);
          text += (long_file ? run_of_pixels(101, 40) : "") + "-1 -1\n";
          if (long_file) {
            const pairs after = pairs_of_run(101, 40);
            expected.insert(expected.end(), after.begin(), after.end());
          }
          break;
      }
      const read_lists read = read_all(text);
      ASSERT_TRUE(read.ok);
      ASSERT_EQ(read.lists.size(), c.kind == pair_is::terminator ? 2u : 1u);
      EXPECT_EQ(as_pairs(read.lists[0].pixels), expected);
      EXPECT_EQ(read.lists[0].last, c.kind != pair_is::terminator);
      if (c.kind == pair_is::terminator) {
        EXPECT_EQ(read.lists[1].number, 2);
        EXPECT_EQ(as_pairs(read.lists[1].pixels), (long_file ? pairs_of_run(201, 40) : pairs{{8, 9}, {9, 9}}));
        EXPECT_TRUE(read.lists[1].last);
      }
    }
  }
}

struct coordinate_case {
  std::string name;
  std::string token;
  int stored;
};

TEST(PixelReaderRules, CoordinatesAreTheirLowSixteenBitsSigned) {
  const std::vector<coordinate_case> cases = {
      {"in range", "-32768", -32768},
      {"32768 wraps to -32768", "32768", -32768},
      {"65543 wraps to 7", "65543", 7},
      {"-32769 wraps to 32767", "-32769", 32767},
      {"-65536 wraps to 0", "-65536", 0},
      {"2147483646 wraps to -2", "2147483646", -2},
      {"-2147483648 wraps to 0", "-2147483648", 0},
      {"a sign and leading zeros", "+000012", 12},
  };
  for (const auto& c : cases) {
    for (const bool long_file : {false, true}) {
      SCOPED_TRACE(c.name + (long_file ? " (long file)" : " (short file)"));
      const int before = long_file ? 40 : 0;
      const int after = long_file ? 40 : 0;
      // The token as a y, and as an x of a pixel whose y is 3.
      const std::string text = "pixel\nlist: 1\n" + run_of_pixels(1, before) + "5 " + c.token + "\n" + c.token +
                               " 3\n" + run_of_pixels(101, after) + "-1 -1\n" + (long_file ? unread : "");
      const read_lists read = read_all(text);
      ASSERT_TRUE(read.ok);
      ASSERT_EQ(read.lists.size(), 1u);
      pairs expected = pairs_of_run(1, before);
      expected.emplace_back(5, c.stored);
      expected.emplace_back(c.stored, 3);
      const pairs tail = pairs_of_run(101, after);
      expected.insert(expected.end(), tail.begin(), tail.end());
      EXPECT_EQ(as_pairs(read.lists[0].pixels), expected);
    }
  }
}

// A closed chain loses the pixel that repeats its first one, however the
// values that make the two equal are written.
TEST(PixelReaderRules, ClosingPixelComparedAfterWrapping) {
  for (const bool long_file : {false, true}) {
    SCOPED_TRACE(long_file ? "long file" : "short file");
    const int middle = long_file ? 60 : 2;
    const std::string text = "pixel\nlist: 1\n3 -4\n" + run_of_pixels(10, middle) + "65539 -65540\n-1 -1\n" +
                             (long_file ? unread : "");
    const read_lists read = read_all(text);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.lists.size(), 1u);
    EXPECT_TRUE(read.lists[0].closing_pixel_removed);
    pairs expected{{3, -4}};
    const pairs run = pairs_of_run(10, middle);
    expected.insert(expected.end(), run.begin(), run.end());
    EXPECT_EQ(as_pairs(read.lists[0].pixels), expected);
  }
}

}  // namespace
