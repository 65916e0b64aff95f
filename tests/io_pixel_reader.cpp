// read_list: the pixel list it leaves, its progress lines and its terminator and
// closing-pixel rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/shared_state.h"
#include "driver/pixel_reader.h"

namespace {

using namespace arcseg;

// Feeds a pixel file from memory to the reader and captures its progress lines.
class PixelReader : public ::testing::Test {
 protected:
  void open(const std::string& text) {
    contents_ = text;
    fp = fmemopen(contents_.data(), contents_.size(), "r");
    progress_out = open_memstream(&progress_text_, &progress_size_);
  }
  void TearDown() override {
    if (fp != nullptr) std::fclose(fp);
    fp = nullptr;
    if (progress_out != nullptr && progress_out != stdout) std::fclose(progress_out);
    progress_out = stdout;
    std::free(progress_text_);
    progress_text_ = nullptr;
    progress_size_ = 0;
  }
  std::string progress_text() {
    std::fflush(progress_out);
    return std::string(progress_text_, progress_size_);
  }
  struct list_read {
    read_status status;
    int count, end_flag, number;
  };
  list_read read() {
    list_read r{read_ok, -7, -7, -7};
    r.status = read_list(&r.count, &r.end_flag, &r.number);
    return r;
  }
  std::vector<std::pair<int, int>> pixels(int count) {
    std::vector<std::pair<int, int>> out;
    for (int i = 1; i <= count; ++i) out.emplace_back(x_c[i], y_c[i]);
    return out;
  }

  std::string contents_;
  char* progress_text_ = nullptr;
  std::size_t progress_size_ = 0;
};

using pairs = std::vector<std::pair<int, int>>;

TEST_F(PixelReader, HeaderMustBeExactlyPixel) {
  for (const char* good : {"pixel\n", "  \n pixel list: 1", "pixel"}) {
    open(good);
    EXPECT_TRUE(check_header()) << good;
    TearDown();
  }
  const std::string long_word(200, 'p');
  for (const std::string bad : {"", "   \n", "pixels", "pixe", "Pixel", "pixel\x01", long_word.c_str()}) {
    open(bad);
    EXPECT_FALSE(check_header()) << bad;
    TearDown();
  }
}

TEST_F(PixelReader, ClosedChainLosesRepeatedEndPixel) {
  open("pixel list: 3 1 1 2 1 2 2 1 1 -1 -1");
  ASSERT_TRUE(check_header());
  const auto r = read();
  EXPECT_EQ(r.status, read_ok);
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.end_flag, 1);
  EXPECT_EQ(r.number, 3);
  EXPECT_EQ(pixels(3), (pairs{{1, 1}, {2, 1}, {2, 2}}));
  EXPECT_EQ(progress_text(), "list: 3 removing duplicating end pixel\npixels: 3\n");
}

TEST_F(PixelReader, ClosingRuleRemovesOnlyOnePixel) {
  open("pixel list: 1 4 4 4 4 4 4 -1 -1");
  ASSERT_TRUE(check_header());
  EXPECT_EQ(read().count, 2);
}

TEST_F(PixelReader, SinglePixelComparesWithItselfAndIsRemoved) {
  open("pixel\nlist: 1\n9 9\n-1 -1\n");
  ASSERT_TRUE(check_header());
  EXPECT_EQ(read().count, 0);
  EXPECT_EQ(progress_text(), "list: 1 removing duplicating end pixel\npixels: 0\n");
}

TEST_F(PixelReader, LoneTerminatorKeepsZeroPixelsWithoutMessage) {
  open("pixel\nlist: 1\n-1 -1\n");
  ASSERT_TRUE(check_header());
  const auto r = read();
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.end_flag, 1);
  EXPECT_EQ(progress_text(), "list: 1 pixels: 0\n");
}

TEST_F(PixelReader, TerminatorYDecidesWhetherMoreListsFollow) {
  open("pixel\nlist: 1\n1 2\n3 4\n-1 5\nlist: 2\n7 8\n9 9\n-1 -1\ntrailing garbage");
  ASSERT_TRUE(check_header());
  auto r = read();
  EXPECT_EQ(r.end_flag, 0);
  EXPECT_EQ(r.count, 2);
  r = read();
  EXPECT_EQ(r.end_flag, 1);
  EXPECT_EQ(r.number, 2);
  EXPECT_EQ(pixels(2), (pairs{{7, 8}, {9, 9}}));
  // The terminator is stored in the slot after the last pixel.
  EXPECT_EQ(x_c[3], -1);
  EXPECT_EQ(y_c[3], -1);
}

TEST_F(PixelReader, ValuesAreStoredAsTheirLow16Bits) {
  // 65535 is -1 in 16 bits: a terminator. 65536 + 7 is 7; -32769 is 32767.
  open("pixel list: 1 65543 -32769 32767 -32768 65535 65535 5 5 -1 -1");
  ASSERT_TRUE(check_header());
  const auto r = read();
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.end_flag, 1);  // y = 65535 is -1 too
  EXPECT_EQ(pixels(2), (pairs{{7, 32767}, {32767, -32768}}));
}

TEST_F(PixelReader, LineBreaksAreNotSignificant) {
  open("pixel\tlist: 1 1 1\r\n2 2\v3 3\f-1 -1");
  ASSERT_TRUE(check_header());
  const auto r = read();
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(pixels(3), (pairs{{1, 1}, {2, 2}, {3, 3}}));
}

TEST_F(PixelReader, NumberTokens) {
  struct token_case {
    const char* token;
    bool number;
  };
  const token_case cases[] = {{"+5", true},         {"-0002", true}, {"2147483647", true},
                              {"-2147483648", true}, {"12x", false}, {"5-3", false},
                              {"2147483648", false}, {"-", false},   {"+", false},
                              {"1.0", false},        {"0x10", false}};
  // Each token near the end of the file, and followed by enough pixels that it is
  // read straight from the buffer.
  std::string more_pixels;
  for (int i = 0; i < 20; ++i) more_pixels += " 1 1";
  for (const auto& c : cases) {
    for (const std::string& after : {std::string(" 0 -1 -1"), " 0" + more_pixels + " -1 -1"}) {
      open(std::string("pixel list: 1 ") + c.token + after);
      ASSERT_TRUE(check_header());
      EXPECT_EQ(read().status, c.number ? read_ok : read_bad_number) << c.token << after.size();
      TearDown();
    }
  }
}

// Numbers of every length, with every kind of white space between them, cross the
// reader's 64 KiB buffer at every offset: each is read whole.
TEST_F(PixelReader, NumbersAcrossBufferBoundaries) {
  const char* separators[] = {" ", "\n", "\r\n", "\t", "   ", " \v\f "};
  std::string text = "pixel list: 7";
  std::vector<std::pair<int, int>> expected;
  for (int i = 0; i < 40000; ++i) {
    const int x = (i * 7919) % 32767;
    const int y = i % 3 == 0 ? -(i % 1000) : (i * 31) % 100000;
    text += separators[i % 6] + std::to_string(x) + separators[(i / 6) % 6] + (i % 5 == 0 && y >= 0 ? "+" : "") +
            std::to_string(y);
    expected.emplace_back(x, static_cast<std::int16_t>(y & 0xFFFF));
  }
  open(text + " -1 -1\n");
  ASSERT_TRUE(check_header());
  const auto r = read();
  ASSERT_EQ(r.status, read_ok);
  ASSERT_EQ(r.count, 40000);
  EXPECT_EQ(pixels(40000), expected);
}

TEST_F(PixelReader, LongListGrowsTheTable) {
  std::string text = "pixel list: 1";
  for (int i = 0; i < 12000; ++i) text += " " + std::to_string(i % 1000) + " " + std::to_string(i / 1000);
  open(text + " -1 -1");
  ASSERT_TRUE(check_header());
  const auto r = read();
  EXPECT_EQ(r.count, 12000);
  EXPECT_EQ(x_c[12000], 999);
  EXPECT_EQ(y_c[12000], 11);
}

TEST_F(PixelReader, EndOfFileBeforeTerminatorIsReported) {
  open("pixel list: 1 1 1 2");
  ASSERT_TRUE(check_header());
  EXPECT_EQ(read().status, read_unexpected_end);
  // The open progress line is ended so that the message stands on its own line.
  EXPECT_EQ(progress_text(), "list: 1 \n");
}

}  // namespace
