// Lists split off unparsed and read elsewhere give what reading the stream gives:
// the same lists, and the same problem at the same place. The texts below put
// tokens of every form at every offset of the reader's 64-byte blocks and across
// the ends of its buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "arcseg/pixel_file.h"
#include "io/white_space_mask.h"

namespace arcseg {
namespace {

struct read_result {
  std::vector<pixel_list> lists;
  bool failed = false;
  pixel_file_problem problem;
};

// Reads lists from reader into result until the last one, a problem, or limit
// lists; true while more may follow.
bool read_into(pixel_reader& reader, read_result& result, std::size_t limit) {
  for (std::size_t k = 0; k < limit; ++k) {
    pixel_list list;
    if (!reader.read_list(list)) {
      result.failed = true;
      result.problem = reader.problem();
      return false;
    }
    const bool last = list.last;
    result.lists.push_back(std::move(list));
    if (last) return false;
  }
  return true;
}

// Reads text as the command-line tool does: on one thread list after list, or
// (splitting) in batches of lists split off unparsed and each read on its own,
// as on many threads.
read_result read_text(const std::string& text, bool splitting, std::size_t min_bytes, std::size_t max_lists,
                      kernels forms) {
  read_result result;
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_NE(in, nullptr);
  pixel_reader reader(in, forms);
  if (!reader.check_header()) {
    result.failed = true;
    result.problem = reader.problem();
  } else if (!splitting) {
    read_into(reader, result, static_cast<std::size_t>(-1));
  } else {
    pixel_list_texts texts;
    bool more = true;
    while (more && reader.split_lists(texts, min_bytes, max_lists)) {
      pixel_reader batch(texts, forms);
      more = read_into(batch, result, texts.lists);
    }
  }
  std::fclose(in);
  return result;
}

read_result read_stream(const std::string& text, kernels forms = kernels::fastest) {
  return read_text(text, false, 0, 0, forms);
}

read_result read_split(const std::string& text, std::size_t min_bytes, std::size_t max_lists,
                       kernels forms = kernels::fastest) {
  return read_text(text, true, min_bytes, max_lists, forms);
}

void expect_same(const read_result& split, const read_result& stream) {
  ASSERT_EQ(split.lists.size(), stream.lists.size());
  for (std::size_t k = 0; k < stream.lists.size(); ++k) {
    SCOPED_TRACE("list " + std::to_string(k));
    EXPECT_EQ(split.lists[k].number, stream.lists[k].number);
    EXPECT_EQ(split.lists[k].pixels, stream.lists[k].pixels);
    EXPECT_EQ(split.lists[k].last, stream.lists[k].last);
    EXPECT_EQ(split.lists[k].closing_pixel_removed, stream.lists[k].closing_pixel_removed);
  }
  ASSERT_EQ(split.failed, stream.failed);
  if (stream.failed) {
    EXPECT_EQ(split.problem.fault, stream.problem.fault);
    EXPECT_EQ(split.problem.in_list, stream.problem.in_list);
    EXPECT_EQ(split.problem.list_number, stream.problem.list_number);
    EXPECT_EQ(split.problem.offset, stream.problem.offset);
    EXPECT_EQ(split.problem.token, stream.problem.token);
  }
}

// A number token in one of the spellings the reader accepts: plain, with a plus
// sign, with leading zeros (then often longer than a short number).
std::string spell(long value, std::mt19937& random) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  switch (random() % 4) {
    case 1:
      digits.insert(0, std::string(random() % 12 + 1, '0'));
      break;
    case 2:
      if (value >= 0) return "+" + digits;
      break;
    default:
      break;
  }
  return (value < 0 ? "-" : "") + digits;
}

// A pixel file of count lists with white space of every kind and length between
// tokens, x values that end lists in several spellings (-1, 65535, -65537), and
// coordinates of every size.
std::string random_pixel_file(std::mt19937& random, int count) {
  const std::vector<std::string> spaces = {" ", "\t", "\n", "\r\n", "\v", "\f", "   ", "\n\n",
                                           std::string(70, ' '), " \t\n "};
  auto space = [&] { return spaces[random() % spaces.size()]; };
  std::string text = "pixel" + space();
  for (int list = 1; list <= count; ++list) {
    text += (random() % 3 == 0 ? "L" : "list:") + space() + spell(list, random) + space();
    const int pixels = std::vector<int>{0, 1, 2, 9, 40, 300}[random() % 6];
    for (int p = 0; p < pixels; ++p) {
      long x = std::vector<long>{static_cast<long>(random() % 4000), static_cast<long>(random() % 200000) - 100000,
                                 12345678, -5}[random() % 4];
      if ((x & 0xFFFF) == 0xFFFF) ++x;
      const long y = static_cast<long>(random() % 200000) - 100000;
      text += spell(x, random) + space() + spell(y, random) + space();
    }
    const long terminator = std::vector<long>{-1, 65535, -65537}[random() % 3];
    const long follow = list == count ? std::vector<long>{-1, 65535}[random() % 2] : static_cast<long>(random() % 9);
    text += spell(terminator, random) + space() + spell(follow, random) + space();
  }
  return text;
}

TEST(SplitLists, WellFormedFilesReadAlike) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    const std::string text = random_pixel_file(random, 1 + static_cast<int>(random() % 40));
    const read_result stream = read_stream(text);
    ASSERT_FALSE(stream.failed) << stream.problem.describe();
    for (const auto& [bytes, lists] : {std::pair<std::size_t, std::size_t>{1, 1}, {100, 3}, {4096, 64}, {1 << 20, 1000}}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", batches of " + std::to_string(bytes) + " bytes");
      expect_same(read_split(text, bytes, lists), stream);
    }
    // The plain white-space masks read the same.
    expect_same(read_stream(text, kernels::portable), stream);
    expect_same(read_split(text, 4096, 64, kernels::portable), stream);
  }
}

TEST(SplitLists, FilesCutShortOrSpoiltReadAlike) {
  // Cut at every kind of place, or with a token that is not a number (or is out
  // of range, or ends a list where none should end) put in: reading must stop at
  // the same list with the same problem at the same byte.
  const std::vector<std::string> spoilers = {"q", " 65535 ", " -1 ", " 99999999999 ", "+", " -65537 7 ",
                                             "1.5", " -1 x ", std::string(100, '7')};
  std::mt19937 random(12);
  for (int round = 0; round < 300; ++round) {
    std::string text = random_pixel_file(random, 1 + static_cast<int>(random() % 12));
    if (round % 2 == 0) {
      text.resize(7 + random() % (text.size() - 7));
    } else {
      text.insert(6 + random() % (text.size() - 6), spoilers[random() % spoilers.size()]);
    }
    const read_result stream = read_stream(text);
    SCOPED_TRACE("round " + std::to_string(round));
    expect_same(read_split(text, 1 + random() % 500, 1 + random() % 5), stream);
    expect_same(read_stream(text, kernels::portable), stream);
  }
}

TEST(SplitLists, ListsLongerThanTheBufferReadAlike) {
  // A list of 200000 pixels spans several of the reader's 64 KiB buffers, and a
  // token of 100000 digits (a number far out of range) is longer than one.
  std::mt19937 random(13);
  std::string text = "pixel\nlist: 1\n";
  for (int p = 0; p < 200000; ++p) text += std::to_string(random() % 5000) + " " + std::to_string(random() % 5000) + "\n";
  text += "-1 0\nlist: 2\n3 4\n";
  const std::string complete = text + "-1 -1\n";
  expect_same(read_split(complete, 4096, 64), read_stream(complete));
  const std::string huge_token = text + std::string(100000, '9') + " 5\n-1 -1\n";
  const read_result stream = read_stream(huge_token);
  ASSERT_TRUE(stream.failed);
  EXPECT_EQ(stream.problem.fault, pixel_file_fault::bad_number);
  expect_same(read_split(huge_token, 4096, 64), stream);
}

TEST(SplitLists, ProblemsNameTheListTheByteAndTheToken) {
  // "pixel\nlist: 7\n1 2\n3 x4\n": the bad token begins at byte 20.
  const read_result bad = read_split("pixel\nlist: 7\n1 2\n3 x4\n-1 -1\n", 4096, 64);
  ASSERT_TRUE(bad.failed);
  EXPECT_EQ(bad.problem.fault, pixel_file_fault::bad_number);
  EXPECT_TRUE(bad.problem.in_list);
  EXPECT_EQ(bad.problem.list_number, 7);
  EXPECT_EQ(bad.problem.offset, 20);
  EXPECT_EQ(bad.problem.token, "x4");
  // The file ends inside list 2, after 6 + 8 + 5 + 7 bytes.
  const read_result cut = read_split("pixel\nlist: 1\n-1 0\nlist: 2", 4096, 64);
  ASSERT_TRUE(cut.failed);
  EXPECT_EQ(cut.problem.fault, pixel_file_fault::unexpected_end);
  EXPECT_EQ(cut.problem.list_number, 2);
  EXPECT_EQ(cut.problem.offset, 26);
  ASSERT_EQ(cut.lists.size(), 1u);
}

// A pixel file whose pixels are spelt line by line, "x y" and a line end, with
// now and then a line spelt otherwise (a value of five digits or with a sign or
// leading zeros, a carriage return, two blanks, a tab, an empty line), and the
// same lists spelt token by token with other white space. The two must read
// alike: the lines are read 64 bytes at a time, the tokens one by one.
std::pair<std::string, std::string> pixel_lines_and_tokens(std::mt19937& random, int count) {
  const std::vector<std::string> odd_ends = {"\r\n", " \n", "\n\n", "\t", "  ", "\r\r\n", " \r\n", "\n\r\n"};
  // Lines end in a line feed, or in some files a carriage return and a line feed.
  const std::string end_of_line = random() % 3 == 0 ? "\r\n" : "\n";
  std::string lines = "pixel" + end_of_line;
  std::string tokens = "pixel\t";
  for (int list = 1; list <= count; ++list) {
    lines += "list: " + std::to_string(list) + end_of_line;
    tokens += "list:\t" + std::to_string(list) + "\t";
    const int pixels = std::vector<int>{0, 1, 5, 60, 700, 20000}[random() % 6];
    for (int p = 0; p < pixels; ++p) {
      const std::vector<unsigned> ranges = {10, 100, 10000, 10000, 70000};
      long x = static_cast<long>(random() % ranges[random() % ranges.size()]);
      const long y = static_cast<long>(random() % ranges[random() % ranges.size()]);
      if (random() % 50 == 0) x = -x - 2;
      if ((x & 0xFFFF) == 0xFFFF) ++x;
      std::string xs = std::to_string(x);
      std::string ys = std::to_string(y);
      if (random() % 60 == 0) ys = "0" + ys;
      if (random() % 60 == 0 && x >= 0) xs = "+" + xs;
      const bool odd = random() % 40 == 0;
      lines += xs + (odd && random() % 2 == 0 ? "\t" : " ") + ys;
      lines += odd ? odd_ends[random() % odd_ends.size()] : end_of_line;
      tokens += xs + " \t" + ys + "\r\n";
    }
    const std::string follow = list == count ? "-1" : std::to_string(random() % 9);
    lines += "-1 " + follow + end_of_line;
    tokens += "-1\t" + follow + "\t";
  }
  return {lines, tokens};
}

TEST(SplitLists, PixelLinesReadAsTheirTokens) {
  std::mt19937 random(15);
  for (int round = 0; round < 40; ++round) {
    const auto [lines, tokens] = pixel_lines_and_tokens(random, 1 + static_cast<int>(random() % 8));
    SCOPED_TRACE("round " + std::to_string(round));
    const read_result expected = read_stream(tokens);
    ASSERT_FALSE(expected.failed) << expected.problem.describe();
    expect_same(read_stream(lines), expected);
    expect_same(read_stream(lines, kernels::portable), expected);
    expect_same(read_split(lines, 4096, 64), expected);
    expect_same(read_split(lines, 4096, 64, kernels::portable), expected);
    // Cut short or spoilt, the lines stop where the stream of the same text
    // stops, with either form of the masks.
    std::string spoilt = lines;
    if (round % 2 == 0) {
      spoilt.resize(7 + random() % (spoilt.size() - 7));
    } else {
      const std::vector<std::string> spoilers = {"x", "12 34y", "-1 -1\n"};
      spoilt.insert(6 + random() % (spoilt.size() - 6), spoilers[random() % spoilers.size()]);
    }
    expect_same(read_stream(spoilt, kernels::portable), read_stream(spoilt));
    expect_same(read_split(spoilt, 1 + random() % 500, 1 + random() % 5), read_stream(spoilt));
  }
}

TEST(SplitLists, PixelLinesAtEveryPlaceOfABlock) {
  // A list of lines of one pixel, with one line of another spelling among them
  // (some read alike token by token, some end the list early, some are not
  // numbers) behind 0 to 63 lines of four bytes: the lines are read from blocks
  // that begin at a line feed, so the odd line lies at every offset of a block.
  // Spelt with tabs for line feeds, the same text is read token by token
  // throughout, byte for byte at the same places: the two must give the same
  // lists, and the same problem at the same byte.
  const std::vector<std::string> odd_lines = {"12 34\r\n", "12345 6\n", "1 23456\n", "-5 6\n", "007 8\n",
                                              "9  10\n",   "11\t12\n",  "\n",        "13 14 \n", "11x12\n",
                                              "1 2x\n",    "3 4 5\n",   "-1 -1\n",  "65535 2\n",
                                              "12 34\r\r\n", "1 2\rx\n", "5 6 \r\n", "7\r\n", "1 2ab\n", "1 2abc\n",
                                              // a lone number; digits to a block's end, and past it
                                              "59\n",      std::string(70, '7') + " 5\n",
                                              "6 " + std::string(70, '8') + "\n"};
  std::string body;
  for (int p = 0; p < 40; ++p) {
    body += std::to_string(p * 37 % 10000) + " " + std::to_string(p * 7919 % 10000) + "\n";
  }
  for (std::size_t pad = 0; pad < 64; ++pad) {
    for (const std::string& odd : odd_lines) {
      std::string lines = "pixel\nlist: 1\n";
      for (std::size_t k = 0; k < pad; ++k) lines += std::to_string(k % 10) + " 2\n";
      lines += odd + body + "-1 -1\n";
      std::string tokens = lines;
      for (char& c : tokens) c = c == '\n' ? '\t' : c;
      SCOPED_TRACE("pad " + std::to_string(pad) + ", odd line \"" + odd + "\"");
      const read_result expected = read_stream(tokens);
      ASSERT_FALSE(expected.lists.empty() && !expected.failed);
      expect_same(read_stream(lines), expected);
      expect_same(read_stream(lines, kernels::portable), expected);
    }
  }
}

TEST(ByteMasks, VectorFormsGiveThePlainBits) {
  // Random blocks of white space, digits, their neighbours in the code table
  // and arbitrary bytes: the white space mask and the line classes alike.
  std::mt19937 random(14);
  const std::string alphabet = std::string(" \t\n\v\f\r") + "\x08\x0e\x1f!-+/09:az\x7f\x80\xb0\xff";
  char block[64];
  for (int round = 0; round < 20000; ++round) {
    for (char& c : block) c = random() % 3 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    std::uint64_t white = 0;
    line_classes expected;
    for (int k = 0; k < 64; ++k) {
      const auto ch = static_cast<unsigned char>(block[k]);
      const std::uint64_t bit = std::uint64_t{1} << k;
      if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r') white |= bit;
      if (ch >= '0' && ch <= '9') expected.digit |= bit;
      if (ch == ' ') expected.blank |= bit;
      if (ch == '\n') expected.line_feed |= bit;
    }
    ASSERT_EQ(white_space_mask_plain(block), white);
#if defined(__SSE2__)
    ASSERT_EQ(white_space_mask_sse2(block), white);
#endif
    for (const line_classes& c : {line_classes_plain(block),
#if defined(__SSE2__)
                                  line_classes_sse2(block),
#endif
                                  classes_of_line_bytes(block)}) {
      ASSERT_EQ(c.digit, expected.digit);
      ASSERT_EQ(c.blank, expected.blank);
      ASSERT_EQ(c.line_feed, expected.line_feed);
    }
  }
}

}  // namespace
}  // namespace arcseg
