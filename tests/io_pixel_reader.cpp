// The pixel reader: the header check, the lists read_list leaves, its terminator
// and closing-pixel rules, its number tokens, and where problem() says reading
// stopped. Every test reads its own text through its own reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "arcseg/pixel_file.h"
#include "test_support.h"

namespace {

using namespace arcseg;

using pairs = std::vector<std::pair<int, int>>;

// Widens each coordinate to int, so a test can write the expected list as plain number pairs.
// Order and repeated pixels are kept, which the closing-pixel tests depend on.
pairs as_pairs(const std::vector<pixel>& pixels) {
  pairs out;
  for (const pixel& p : pixels) out.emplace_back(p.x, p.y);
  return out;
}

// A pixel file in memory, read through a reader of its own.
class memory_file {
 public:
  // The text is moved into contents_ first, because fmemopen reads the string's own bytes in place
  // instead of copying them.
  explicit memory_file(std::string text) : contents_(std::move(text)) {
    stream_ = fmemopen(contents_.data(), contents_.size(), "r");
    reader_ = std::make_unique<pixel_reader>(stream_);
  }
  ~memory_file() {
    // The reader was built over stream_, so it is destroyed before the stream is closed. Left to
    // the member destructors, it would go only after this body, with the stream already closed.
    reader_.reset();
    // fmemopen can return null, on some C libraries for a size of zero as with the empty text, and
    // fclose must not be given a null pointer.
    if (stream_ != nullptr) std::fclose(stream_);
  }
  // A copy would close the same stream a second time, and its stream would still read the first
  // object's string.
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;

  pixel_reader& reader() { return *reader_; }
  const pixel_file_problem& problem() const { return reader_->problem(); }
  // Reads the next list into list; false when read_list fails.
  bool read(pixel_list& list) { return reader_->read_list(list); }

 private:
  // Must stay alive and unchanged while stream_ is open, since the stream points into this buffer.
  std::string contents_;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<pixel_reader> reader_;
};

TEST(PixelReader, HeaderMustBeExactlyPixel) {
  // White space before the word is skipped, and the word may end at white space or at the end of
  // the file.
  for (const char* good : {"pixel\n", "  \n pixel list: 1", "pixel"}) {
    memory_file file(good);
    EXPECT_TRUE(file.reader().check_header()) << good;
  }
  const std::string long_word(200, 'p');
  // long_word goes in through c_str() so that the elements of the braced list share the type const
  // char*, without which the loop's range could not be deduced. The byte \x01 is not white space,
  // so it lengthens the word and spoils the match.
  for (const std::string bad : {"", "   \n", "pixels", "pixe", "Pixel", "pixel\x01", long_word.c_str()}) {
    memory_file file(bad);
    EXPECT_FALSE(file.reader().check_header()) << bad;
    EXPECT_EQ(file.problem().fault, pixel_file_fault::not_pixel_file) << bad;
  }
}

TEST(PixelReader, ClosedChainLosesRepeatedEndPixel) {
  // The 3 is the list's number. The pairs are (1,1), (2,1), (2,2), (1,1), and the fourth equals
  // the first, so three remain.
  memory_file file("pixel list: 3 1 1 2 1 2 2 1 1 -1 -1");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  ASSERT_TRUE(file.read(list));
  EXPECT_EQ(list.number, 3);
  EXPECT_TRUE(list.last);
  EXPECT_TRUE(list.closing_pixel_removed);
  EXPECT_EQ(as_pairs(list.pixels), (pairs{{1, 1}, {2, 1}, {2, 2}}));
}

TEST(PixelReader, ClosingRuleRemovesOnlyOnePixel) {
  // Three pixels (4,4) follow the list number 1. Dropping one leaves two whose last still equals
  // the first, so a rule applied repeatedly would fail here.
  memory_file file("pixel list: 1 4 4 4 4 4 4 -1 -1");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  ASSERT_TRUE(file.read(list));
  EXPECT_EQ(as_pairs(list.pixels), (pairs{{4, 4}, {4, 4}}));
  EXPECT_TRUE(list.closing_pixel_removed);
}

TEST(PixelReader, SinglePixelComparesWithItselfAndIsRemoved) {
  memory_file file("pixel\nlist: 1\n9 9\n-1 -1\n");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  ASSERT_TRUE(file.read(list));
  EXPECT_TRUE(list.pixels.empty());
  // The mark is what tells this empty list from one that had no pixels at all, as in the next
  // test.
  EXPECT_TRUE(list.closing_pixel_removed);
}

TEST(PixelReader, LoneTerminatorKeepsZeroPixelsWithoutRemoval) {
  memory_file file("pixel\nlist: 1\n-1 -1\n");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  ASSERT_TRUE(file.read(list));
  EXPECT_TRUE(list.pixels.empty());
  EXPECT_TRUE(list.last);
  EXPECT_FALSE(list.closing_pixel_removed);
}

TEST(PixelReader, TerminatorYDecidesWhetherMoreListsFollow) {
  // The first list ends at -1 5: any y other than -1 promises another list. The words after -1 -1
  // are no numbers, yet the second read must still succeed.
  memory_file file("pixel\nlist: 1\n1 2\n3 4\n-1 5\nlist: 2\n7 8\n9 9\n-1 -1\ntrailing garbage");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  ASSERT_TRUE(file.read(list));
  EXPECT_FALSE(list.last);
  EXPECT_EQ(list.number, 1);
  EXPECT_EQ(as_pairs(list.pixels), (pairs{{1, 2}, {3, 4}}));
  ASSERT_TRUE(file.read(list));
  EXPECT_TRUE(list.last);
  EXPECT_EQ(list.number, 2);
  // The terminator is not a pixel of the list.
  EXPECT_EQ(as_pairs(list.pixels), (pairs{{7, 8}, {9, 9}}));
}

TEST(PixelReader, EachListStartsAfresh) {
  // The second list, read into the same pixel_list, keeps nothing of the first:
  // not its pixels, not its closing-pixel mark.
  memory_file file("pixel list: 4 1 1 2 2 3 3 4 4 1 1 -1 0 list: 5 8 9 10 11 -1 -1");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  ASSERT_TRUE(file.read(list));
  // Five pairs stand before the terminator. The fifth repeats (1,1) and is removed, which leaves
  // four and sets the mark that the second read has to clear.
  EXPECT_EQ(list.pixels.size(), 4u);
  EXPECT_TRUE(list.closing_pixel_removed);
  EXPECT_FALSE(list.last);
  ASSERT_TRUE(file.read(list));
  EXPECT_EQ(list.number, 5);
  EXPECT_EQ(as_pairs(list.pixels), (pairs{{8, 9}, {10, 11}}));
  EXPECT_FALSE(list.closing_pixel_removed);
  EXPECT_TRUE(list.last);
}

TEST(PixelReader, ValuesAreStoredAsTheirLow16Bits) {
  // 65535 is -1 in 16 bits: a terminator. 65536 + 7 is 7; -32769 is 32767.
  memory_file file("pixel list: 1 65543 -32769 32767 -32768 65535 65535 5 5 -1 -1");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  // Reading ends at the pair 65535 65535, so the 5 5 behind it must not turn up among the pixels.
  ASSERT_TRUE(file.read(list));
  EXPECT_TRUE(list.last);  // y = 65535 is -1 too
  EXPECT_EQ(as_pairs(list.pixels), (pairs{{7, 32767}, {32767, -32768}}));
}

TEST(PixelReader, LineBreaksAreNotSignificant) {
  // All six white space bytes occur here: blank, tab, line feed, carriage return, vertical tab and
  // form feed. Each separates tokens and none ends a list.
  memory_file file("pixel\tlist: 1 1 1\r\n2 2\v3 3\f-1 -1");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  ASSERT_TRUE(file.read(list));
  EXPECT_EQ(as_pairs(list.pixels), (pairs{{1, 1}, {2, 2}, {3, 3}}));
}

TEST(PixelReader, NumberTokens) {
  struct token_case {
    const char* token;
    // Whether the token is accepted as a number when it stands as the x of the first pair.
    bool number;
  };
  // Accepted values span the signed 32-bit range, so 2147483647 passes and 2147483648 does not.
  // The low 16 bits of 2147483647 are -1, so with the 0 behind it that token forms a terminator;
  // read still returns true, because the list has ended properly.
  const token_case cases[] = {{"+5", true},         {"-0002", true}, {"2147483647", true},
                              {"-2147483648", true}, {"12x", false}, {"5-3", false},
                              {"2147483648", false}, {"-", false},   {"+", false},
                              {"1.0", false},        {"0x10", false}, {"-2147483649", false},
                              {"99999999999999999999", false}};
  // Each token near the end of the file, and followed by enough pixels that it is
  // read straight from the buffer.
  std::string more_pixels;
  for (int i = 0; i < 20; ++i) more_pixels += " 1 1";
  for (const auto& c : cases) {
    // The leading 0 is the y that completes the pair begun by the token under test.
    for (const std::string& after : {std::string(" 0 -1 -1"), " 0" + more_pixels + " -1 -1"}) {
      memory_file file(std::string("pixel list: 1 ") + c.token + after);
      ASSERT_TRUE(file.reader().check_header());
      pixel_list list;
      // The size of the tail tells the two variants apart in a failure message: 8 bytes for the
      // short one, 88 for the long one.
      EXPECT_EQ(file.read(list), c.number) << c.token << after.size();
      if (!c.number) {
        EXPECT_EQ(file.problem().fault, pixel_file_fault::bad_number) << c.token;
        // The token is reported whole, including any valid start: "12x", not "x".
        EXPECT_EQ(file.problem().token, c.token);
        EXPECT_EQ(file.problem().offset, 14) << c.token;  // after "pixel list: 1 "
        EXPECT_TRUE(file.problem().in_list) << c.token;
        EXPECT_EQ(file.problem().list_number, 1) << c.token;
      }
    }
  }
}

// Numbers of every length, with every kind of white space between them, cross the
// reader's 64 KiB buffer at every offset: each is read whole.
TEST(PixelReader, NumbersAcrossBufferBoundaries) {
  const char* separators[] = {" ", "\n", "\r\n", "\t", "   ", " \v\f "};
  std::string text = "pixel list: 7";
  pairs expected;
  // The two separator indexes, i % 6 and (i / 6) % 6, go through all 36 combinations every 36
  // rounds, while the changing number lengths shift where the buffer's end falls.
  for (int i = 0; i < 40000; ++i) {
    // The remainder lies in 0 to 32766, so no x can read as -1 and end the list early.
    const int x = (i * 7919) % 32767;
    const int y = i % 3 == 0 ? -(i % 1000) : (i * 31) % 100000;
    // The plus sign is put only before a y that is not negative, as "+-3" would be no number.
    text += separators[i % 6] + std::to_string(x) + separators[(i / 6) % 6] + (i % 5 == 0 && y >= 0 ? "+" : "") +
            std::to_string(y);
    // y can reach past 16 bits and is expected wrapped. For i = 2200, y is 68200, and 68200 -
    // 65536 = 2664 is stored.
    expected.emplace_back(x, static_cast<std::int16_t>(y & 0xFFFF));
  }
  memory_file file(text + " -1 -1\n");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  ASSERT_TRUE(file.read(list));
  // None is lost to the closing rule: the first pixel is (0,0), while the last has x = 26259.
  ASSERT_EQ(list.pixels.size(), 40000u);
  EXPECT_EQ(as_pairs(list.pixels), expected);
}

TEST(PixelReader, LongListIsReadWhole) {
  std::string text = "pixel list: 1";
  // Pixel i is (i % 1000, i / 1000), so its place in the list can be read from its value, and the
  // last, 11999, is (999,11). It differs from the first, (0,0), so the closing rule leaves the
  // list whole.
  for (int i = 0; i < 12000; ++i) text += " " + std::to_string(i % 1000) + " " + std::to_string(i / 1000);
  memory_file file(text + " -1 -1");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  ASSERT_TRUE(file.read(list));
  // Stops the test on a wrong count, since front() and the index 11999 below need those pixels to
  // exist.
  ASSERT_EQ(list.pixels.size(), 12000u);
  EXPECT_EQ(list.pixels.front(), (pixel{0, 0}));
  EXPECT_EQ(list.pixels[11999], (pixel{999, 11}));
}

TEST(PixelReader, EndOfFileBeforeTerminatorIsReported) {
  // List 1 holds the pixel (1,1) and then a lone x of 2: the file ends in the middle of a pair.
  memory_file file("pixel list: 1 1 1 2");
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  EXPECT_FALSE(file.read(list));
  EXPECT_EQ(file.problem().fault, pixel_file_fault::unexpected_end);
  // The list's number had been read: the tool ends its open progress line with it.
  EXPECT_TRUE(file.problem().in_list);
  EXPECT_EQ(file.problem().list_number, 1);
}

// ---- where reading stopped ----
//
// A problem's place is the byte offset (from 0) of the offending token's first
// byte, or for an unexpected end the offset of the end: the file's size.

struct place_case {
  const char* name;
  // A std::string rather than a C string, because one case has a zero byte inside its text.
  std::string text;
  pixel_file_fault fault;
  bool in_list;
  // Compared only when in_list is true; the other cases carry 0 as a filler.
  int list_number;
  std::int64_t offset;
  std::string token;  // for a bad number
  std::string message;
};

// GoogleTest finds this through the argument's type, so it must stay in the namespace of
// place_case. It keeps texts of up to 120 KB out of the test output.
void PrintTo(const place_case& c, std::ostream* out) { *out << c.name; }

class PixelReaderPlace : public ::testing::TestWithParam<place_case> {};

TEST_P(PixelReaderPlace, FaultListOffsetAndToken) {
  const place_case& c = GetParam();
  memory_file file(c.text);
  ASSERT_TRUE(file.reader().check_header());
  pixel_list list;
  int lists = 0;
  // Lists before the faulty one must read well, so the loop runs until read fails. A list marked
  // last means the fault was passed over, and the limit of ten keeps a reader that never fails
  // from looping without end.
  while (file.read(list)) {
    ASSERT_FALSE(list.last) << "the file reads to its end";
    ASSERT_LT(++lists, 10);
  }
  const pixel_file_problem& p = file.problem();
  EXPECT_EQ(p.fault, c.fault);
  EXPECT_EQ(p.in_list, c.in_list);
  if (c.in_list) {
    EXPECT_EQ(p.list_number, c.list_number);
  }
  EXPECT_EQ(p.offset, c.offset);
  if (c.fault == pixel_file_fault::bad_number) {
    EXPECT_EQ(p.token, c.token);
  }
  // The reader was given a stream and knows no file name, so describe() leaves out the "file" part
  // that the read_pixel_file tests expect.
  EXPECT_TRUE(p.path.empty());
  EXPECT_EQ(p.describe(), c.message);
}

// n lines "1 1" after "pixel\nlist: 5\n": 14 + 4 n bytes.
std::string long_list_text(int lines) {
  // The list gets no terminator: left as it is, the text gives an unexpected end, and token_at
  // appends the rest itself. The number 5 is the one x9_at puts in its messages.
  std::string text = "pixel\nlist: 5\n";
  for (int i = 0; i < lines; ++i) text += "1 1\n";
  return text;
}

// A list whose bad token "x9" begins at the given byte offset of the file,
// reached by padding the lines of long_list_text with the given white space.
std::string token_at(std::size_t offset, char padding) {
  std::string text = long_list_text(16000);  // 64014 bytes
  // offset must be at least 64014, or the unsigned subtraction wraps to a huge count. For 65534 it
  // adds 1520 bytes. The text already ends in a line feed, so x9 starts a token of its own
  // whatever the padding.
  text.append(offset - text.size(), padding);
  return text + "x9 1\n-1 -1\n";
}

std::string x9_at(std::int64_t offset) {
  return "bad number in pixel file - aborting, list 5, byte " + std::to_string(offset) + ", token \"x9\"";
}

// Must be defined above place_cases, whose initialiser uses it: objects in one source file are
// initialised in the order of their definitions.
const std::string long_bad_token(200, 'z');

// Offsets are counted from the text, so changing a text means recounting them. EndInsideAPair has
// 14 bytes of header, 4 of "1 1\n" and the lone "2", so it ends at 19. After a terminator that
// promises more, and before the next list's number has been read, in_list is false and the message
// names no list. The two-byte token x9 at 65534 fills the last two bytes of the first buffer; at
// 65535 its bytes fall on either side of the buffer's end.
const place_case place_cases[] = {
    // "pixel\n" 0..5, "list: 3\n" 6..13, "1 1\n" 14..17, "2 x\n" from 18.
    {"LetterForACoordinate", "pixel\nlist: 3\n1 1\n2 x\n-1 -1\n", pixel_file_fault::bad_number, true, 3, 20, "x",
     "bad number in pixel file - aborting, list 3, byte 20, token \"x\""},
    {"WordForTheListNumber", "pixel\nlist: one\n1 1\n-1 -1\n", pixel_file_fault::bad_number, false, 0, 12, "one",
     "bad number in pixel file - aborting, byte 12, token \"one\""},
    // List 2's header from 23, its pixels from 33 after two empty lines.
    {"BadTokenInTheSecondList", "pixel\nlist: 1\n1 1\n-1 0\nlist: 2\n\n\n5 5 6 6\n7 +\n",
     pixel_file_fault::bad_number, true, 2, 43, "+",
     "bad number in pixel file - aborting, list 2, byte 43, token \"+\""},
    {"TokenKeepsItsFirst64Bytes", "pixel list: 8 1 " + long_bad_token + " -1 -1", pixel_file_fault::bad_number,
     true, 8, 16, std::string(64, 'z'),
     "bad number in pixel file - aborting, list 8, byte 16, token \"" + std::string(64, 'z') + "\""},
    {"NulByteInANumber", std::string("pixel\nlist: 1\n1\0 2\n-1 -1\n", 23), pixel_file_fault::bad_number, true, 1,
     14, std::string("1\0", 2),
     std::string("bad number in pixel file - aborting, list 1, byte 14, token \"1") + '\0' + "\""},
    {"EndInsideAPair", "pixel\nlist: 1\n1 1\n2", pixel_file_fault::unexpected_end, true, 1, 19, "",
     "unexpected end of pixel file - aborting, list 1, byte 19"},
    {"EndAfterALineBreak", "pixel\nlist: 1\n1 1\n2\n", pixel_file_fault::unexpected_end, true, 1, 20, "",
     "unexpected end of pixel file - aborting, list 1, byte 20"},
    {"EndAfterATerminatorPromisingMore", "pixel\nlist: 1\n1 1\n-1 0\n", pixel_file_fault::unexpected_end, false, 0,
     23, "", "unexpected end of pixel file - aborting, byte 23"},
    {"EndBeforeTheListNumber", "pixel\nlist:", pixel_file_fault::unexpected_end, false, 0, 11, "",
     "unexpected end of pixel file - aborting, byte 11"},
    {"EndOfALongList", long_list_text(30000), pixel_file_fault::unexpected_end, true, 5, 120014, "",
     "unexpected end of pixel file - aborting, list 5, byte 120014"},
    {"BadTokenBeyondTheFirstBuffer", long_list_text(30000) + "x\n", pixel_file_fault::bad_number, true, 5, 120014,
     "x", "bad number in pixel file - aborting, list 5, byte 120014, token \"x\""},
    // The reader's buffer holds 65536 bytes: tokens just before, at and after its
    // end, after blanks or after line breaks.
    {"TokenEndsTheFirstBuffer", token_at(65534, ' '), pixel_file_fault::bad_number, true, 5, 65534, "x9",
     x9_at(65534)},
    {"TokenCrossesTheFirstBuffer", token_at(65535, ' '), pixel_file_fault::bad_number, true, 5, 65535, "x9",
     x9_at(65535)},
    {"TokenBeginsTheSecondBuffer", token_at(65536, ' '), pixel_file_fault::bad_number, true, 5, 65536, "x9",
     x9_at(65536)},
    {"TokenAfterLineBreaksToTheFirstBuffersEnd", token_at(65535, '\n'), pixel_file_fault::bad_number, true, 5,
     65535, "x9", x9_at(65535)},
    {"TokenAfterLineBreaksIntoTheSecondBuffer", token_at(65537, '\n'), pixel_file_fault::bad_number, true, 5,
     65537, "x9", x9_at(65537)},
    {"TokenFarIntoTheSecondBuffer", token_at(100003, '\t'), pixel_file_fault::bad_number, true, 5, 100003, "x9",
     x9_at(100003)},
};

// The case's name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PixelReaderPlace, ::testing::ValuesIn(place_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PixelFileMessages, OnePerFault) {
  // The messages are C strings, so EXPECT_STREQ compares their text and not their addresses. They
  // are the bare beginnings to which describe() adds the place.
  EXPECT_STREQ(pixel_file_message(pixel_file_fault::cannot_open), "cant open");
  EXPECT_STREQ(pixel_file_message(pixel_file_fault::not_pixel_file), "not pixel data file - aborting");
  EXPECT_STREQ(pixel_file_message(pixel_file_fault::unexpected_end), "unexpected end of pixel file - aborting");
  EXPECT_STREQ(pixel_file_message(pixel_file_fault::bad_number), "bad number in pixel file - aborting");
}

// ---- whole files ----

TEST(ReadPixelFile, ReadsEveryList) {
  arcseg_test::temp_dir dir;
  ASSERT_TRUE(dir.ok());
  // The first list's third pixel repeats its first and is dropped. The word behind -1 -1 must
  // neither cause an error nor start a third list.
  arcseg_test::write_file(dir.file("two.pix"),
                          "pixel\nlist: 4\n1 2\n3 4\n1 2\n-1 0\nlist: 9\n5 6\n7 8\n-1 -1\nafter");
  const std::vector<pixel_list> lists = read_pixel_file(dir.file("two.pix"));
  // Both lists must exist before they are indexed below.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].number, 4);
  EXPECT_EQ(as_pairs(lists[0].pixels), (pairs{{1, 2}, {3, 4}}));
  EXPECT_TRUE(lists[0].closing_pixel_removed);
  EXPECT_FALSE(lists[0].last);
  EXPECT_EQ(lists[1].number, 9);
  EXPECT_EQ(as_pairs(lists[1].pixels), (pairs{{5, 6}, {7, 8}}));
  EXPECT_FALSE(lists[1].closing_pixel_removed);
  EXPECT_TRUE(lists[1].last);
}

TEST(ReadPixelFile, ProblemsNameTheFile) {
  arcseg_test::temp_dir dir;
  ASSERT_TRUE(dir.ok());
  struct file_case {
    const char* contents;  // null: no such file
    pixel_file_fault fault;
    // Empty when only the beginning of the message is checked.
    std::string message;  // after the path is put in for {path}
  };
  // Byte 20 is the x after 14 bytes of header, "1 1\n" and "2 ". Byte 32 is the size of the last
  // text: 14 + 4 + 5 + 8 + 1.
  const file_case cases[] = {
      {"pixels 1 1", pixel_file_fault::not_pixel_file, ""},
      {nullptr, pixel_file_fault::cannot_open, "cant open {path}"},
      {"pixel\nlist: 3\n1 1\n2 x\n-1 -1\n", pixel_file_fault::bad_number,
       "bad number in pixel file - aborting, file {path}, list 3, byte 20, token \"x\""},
      {"pixel\nlist: 1\n1 1\n-1 0\nlist: 2\n5", pixel_file_fault::unexpected_end,
       "unexpected end of pixel file - aborting, file {path}, list 2, byte 32"},
  };
  int k = 0;
  for (const auto& c : cases) {
    // A new name for each case keeps the null one truly absent: under a shared name it would open
    // the file written for the case before.
    const std::string path = dir.file("case" + std::to_string(++k) + ".pix");
    if (c.contents != nullptr) arcseg_test::write_file(path, c.contents);
    std::string expected = c.message;
    // The 6 is the length of "{path}". An empty message is skipped because find would return npos,
    // and replace would then throw.
    if (!expected.empty()) expected.replace(expected.find("{path}"), 6, path);
    try {
      read_pixel_file(path);
      // Reached only when nothing was thrown; without it a read that wrongly succeeds would pass
      // unnoticed.
      ADD_FAILURE() << "no error for " << expected;
    } catch (const pixel_file_error& error) {
      EXPECT_EQ(error.problem().fault, c.fault) << expected;
      EXPECT_EQ(error.problem().path, path);
      EXPECT_EQ(std::string(error.what()), error.problem().describe());
      // rfind from position 0 can match only at the very start, so whatever describe() puts after
      // the path is left open.
      if (expected.empty()) {
        // A file of another kind: the message, then the file.
        EXPECT_EQ(error.problem().describe().rfind("not pixel data file - aborting, file " + path, 0), 0u);
      } else {
        EXPECT_EQ(error.problem().describe(), expected);
      }
    }
  }
}

}  // namespace
