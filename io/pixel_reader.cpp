// Reader of the pixel file (format in arcseg/pixel_file.h): the "pixel" header
// check and read_list, which reads one list at a time from a stream through a
// buffer of its own.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "arcseg/pixel_file.h"
#include "io/white_space_mask.h"

namespace arcseg {

namespace {

constexpr std::size_t buffer_size = 1 << 16;
constexpr std::size_t kept_token_bytes = 64;

inline bool is_white(unsigned char ch) {
  return ch == ' ' || (ch >= '\t' && ch <= '\r');  // blank, tab, LF, VT, FF, CR
}

// Low 16 bits of a value, as a signed 16-bit integer.
std::int16_t low_16_bits(std::int64_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// The value of the first count (1 to width) of width digits (8, or 4 for short
// numbers) loaded little-endian, each byte a digit's value (its character xor
// '0'), the first the lowest byte: shifted to the top count bytes, they convert
// by multiplications that each join neighbouring groups of digits (1+1, 2+2,
// 4+4), the empty low bytes acting as leading zeros; the bytes after them are
// shifted out.
template <int width>
inline std::uint64_t digits_value(std::uint64_t digits, int count) {
  if constexpr (width == 4) {
    std::uint32_t v = static_cast<std::uint32_t>(digits) << (8 * (4 - count));
    v = (v * 10 + (v >> 8)) & 0x00FF00FFU;
    return (v * 100 + (v >> 16)) & 0xFFFFU;
  } else {
    static_assert(width == 8);
    std::uint64_t v = digits << (8 * (8 - count));
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFULL;
  }
}

// A short number at p, which has at least 32 readable bytes: white space (up to
// 16 bytes of it), an optional sign, one to eight digits, then white space (not
// consumed). On success p is moved past the digits; otherwise p is unchanged and
// the caller reads the number the general way.
//
// The digits are found and converted eight bytes at a time. Loaded little-endian,
// the first character is the lowest byte. A byte is a digit when its value xor
// '0' is below 10: adding 0x76 to the low seven bits then leaves its top bit clear
// (and no carry crosses into the next byte), and so does its own top bit. The n
// leading digits convert as digits_value says.
inline bool short_int_at(const char*& p, std::int64_t* value) {
  const char* q = p;
  const char* const start = q;
  while (q - start < 16 && is_white(static_cast<unsigned char>(*q))) ++q;
  const bool negative = *q == '-';
  if (*q == '-' || *q == '+') ++q;
  std::uint64_t word;
  std::memcpy(&word, q, sizeof word);
  const std::uint64_t digits = word ^ 0x3030303030303030ULL;
  const std::uint64_t not_digit =
      (((digits & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | digits) & 0x8080808080808080ULL;
  const int count = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
  if (count == 0 || !is_white(static_cast<unsigned char>(q[count]))) return false;
  const auto magnitude = static_cast<std::int64_t>(digits_value<8>(digits, count));
  p = q + count;
  *value = negative ? -magnitude : magnitude;
  return true;
}

// The value of a token as the general reader takes it, fed one byte at a time:
// an optional sign, then decimal digits, within the signed 32-bit range.
struct number_scan {
  bool started = false;
  bool negative = false;
  bool digits = false;
  bool valid = true;
  std::int64_t magnitude = 0;

  void feed(unsigned char ch) {
    if (!started && (ch == '+' || ch == '-')) {
      negative = ch == '-';
    } else if (ch >= '0' && ch <= '9') {
      digits = true;
      if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (ch - '0');
    } else {
      valid = false;
    }
    started = true;
  }
  // Whether the token is a number whose low 16 bits read -1, as a terminator's x
  // (and the last list's y) are.
  bool number() const {
    const std::int64_t value = negative ? -magnitude : magnitude;
    return valid && digits && value <= 2147483647LL && value >= -2147483648LL;
  }
  bool reads_minus_one() const {
    const std::int64_t value = negative ? -magnitude : magnitude;
    return number() && (value & 0xFFFF) == 0xFFFF;
  }
};

// Whether the token of length bytes at p is a number whose low 16 bits read -1.
// A token of at most four bytes that begins with a digit is at most 9999.
inline bool token_reads_minus_one(const char* p, std::size_t length) {
  if (length <= 4 && *p >= '0' && *p <= '9') return false;
  number_scan scan;
  for (std::size_t k = 0; k < length; ++k) scan.feed(static_cast<unsigned char>(p[k]));
  return scan.reads_minus_one();
}

// A whole token of length bytes at p (followed by white space, with at least 16
// readable bytes from p on) as a short number: an optional sign and one to eight
// digits. False for anything else, which the caller reads the general way. The
// digits are checked and converted eight bytes at a time as in short_int_at.
inline bool short_token(const char* p, int length, std::int64_t* value) {
  const bool signed_token = *p == '-' || *p == '+';
  const bool negative = *p == '-';
  const int count = length - (signed_token ? 1 : 0);
  if (count < 1 || count > 8) return false;
  const char* const first_digit = p + (signed_token ? 1 : 0);
  std::uint64_t word;
  std::memcpy(&word, first_digit, sizeof word);
  const std::uint64_t digits = word ^ 0x3030303030303030ULL;
  const std::uint64_t not_digit =
      (((digits & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | digits) & 0x8080808080808080ULL;
  const std::uint64_t in_token = count == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
  if ((not_digit & in_token) != 0) return false;
  const auto magnitude = static_cast<std::int64_t>(digits_value<8>(digits, count));
  *value = negative ? -magnitude : magnitude;
  return true;
}

// The pixel of one to four digits at p (x) and one to four at q (y), each with
// four readable bytes: the two numbers side by side in the halves of one 64-bit
// word, each converted as digits_value<4> converts it (no step carries across a
// half: a byte holds at most 99 and a 16-bit group at most 9999).
inline pixel pixel_at(const char* p, int x_count, const char* q, int y_count) {
  std::uint32_t x_word;
  std::uint32_t y_word;
  std::memcpy(&x_word, p, sizeof x_word);
  std::memcpy(&y_word, q, sizeof y_word);
  const std::uint32_t x_digits = (x_word ^ 0x30303030U) << (8 * (4 - x_count));
  const std::uint32_t y_digits = (y_word ^ 0x30303030U) << (8 * (4 - y_count));
  std::uint64_t v = x_digits | (static_cast<std::uint64_t>(y_digits) << 32);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
  return pixel{static_cast<std::int16_t>(v & 0xFFFFU), static_cast<std::int16_t>(v >> 32)};
}

// Lines of one pixel each in the spelling nearly every pixel file uses, read
// from data[at] on, 64 bytes at a time while len leaves a block and a margin
// beyond it: a line is one to four digits, a blank, and one to four digits, and
// a line feed ends it (or a carriage return and a line feed). data[at] is white
// space or a token's first byte, and no pair is half read. Such a line reads as the general reader reads its two
// tokens: two numbers of at most 9999, whose low 16 bits are themselves, and an
// x that ends no list. The lines are found from the block's line feeds, so each
// is read on its own. Returns where the caller goes on token by token: at a line
// feed after the last line read, or at data[at] itself.
std::size_t read_pixel_lines(const char* data, std::size_t at, std::size_t len, bool plain,
                             std::vector<pixel>& pixels) {
  while (at + 64 + 16 <= len) {
    const char* const block = data + at;
    const line_classes c = plain ? line_classes_plain(block) : classes_of_line_bytes(block);
    // The first line begins after a line feed at the block's start, or there.
    int start;
    if ((c.line_feed & 1U) != 0) {
      start = 1;
    } else if ((c.digit & 1U) != 0) {
      start = 0;
    } else {
      return at;
    }
    std::uint64_t feeds = c.line_feed & (~std::uint64_t{0} << start);
    const int first_start = start;
    while (feeds != 0) {
      const int end = std::countr_zero(feeds);
      // The blank must lie before the line feed: then every shift below is
      // less than 64.
      const int x_digits = std::countr_one(c.digit >> start);
      const int blank = start + x_digits;
      if (x_digits < 1 || x_digits > 4 || blank >= end || ((c.blank >> blank) & 1U) == 0) break;
      const int y_digits = std::countr_one(c.digit >> (blank + 1));
      const int y_end = blank + 1 + y_digits;
      // The line ends at the line feed, or at a carriage return before it.
      if (y_digits < 1 || y_digits > 4 || (y_end != end && (y_end + 1 != end || block[y_end] != '\r'))) break;
      pixels.push_back(pixel_at(block + start, x_digits, block + blank + 1, y_digits));
      start = end + 1;
      feeds &= feeds - 1;
    }
    // No line read in this block: on token by token from where it began.
    if (start == first_start) return at;
    at += static_cast<std::size_t>(start - 1);
  }
  return at;
}

// A problem as a fresh one is, field by field: the strings keep their storage,
// and no temporary is built for every list.
void clear_problem(pixel_file_problem& problem) {
  problem.fault = pixel_file_problem{}.fault;
  problem.path.clear();
  problem.in_list = false;
  problem.list_number = 0;
  problem.offset = 0;
  problem.token.clear();
}

// What to do after a token of a block (see walk_block).
enum class token_step { go_on, resume_at_start, resume_at_end };

// Runs on_token(start, length) over the tokens that lie wholly within a 64-byte
// block whose white space is the mask white, in order, until it asks to stop.
// Returns where within the block the caller resumes: after the block (64), at the
// start or the end of the token where on_token stopped (*stopped set), or at the
// start of a token that reaches past the block (*long_token set when it begins
// the block, so that the next block could not hold it either).
template <typename on_token_t>
inline int walk_block(std::uint64_t white, bool* stopped, bool* long_token, on_token_t on_token) {
  std::uint64_t tokens = ~white;
  while (tokens != 0) {
    const int start = std::countr_zero(tokens);
    const std::uint64_t after = white >> start;
    if (after == 0) {
      *long_token = start == 0;
      return start;
    }
    const int length = std::countr_zero(after);
    // The token's run of bits cleared: adding the run's lowest bit carries
    // through it into the white-space bit above, which the mask removes.
    tokens &= tokens + (tokens & (~tokens + 1));
    switch (on_token(start, length)) {
      case token_step::go_on:
        break;
      case token_step::resume_at_start:
        *stopped = true;
        return start;
      case token_step::resume_at_end:
        *stopped = true;
        return start + length;
    }
  }
  return 64;
}

}  // namespace

const char* pixel_file_message(pixel_file_fault fault) {
  switch (fault) {
    case pixel_file_fault::cannot_open:
      return "cant open";
    case pixel_file_fault::not_pixel_file:
      return "not pixel data file - aborting";
    case pixel_file_fault::unexpected_end:
      return "unexpected end of pixel file - aborting";
    case pixel_file_fault::bad_number:
      return "bad number in pixel file - aborting";
  }
  return "";
}

std::string pixel_file_problem::describe() const {
  std::string text = pixel_file_message(fault);
  if (fault == pixel_file_fault::cannot_open) return text + " " + path;
  if (!path.empty()) text += ", file " + path;
  if (in_list) text += ", list " + std::to_string(list_number);
  text += ", byte " + std::to_string(offset);
  if (fault == pixel_file_fault::bad_number) text += ", token \"" + token + "\"";
  return text;
}

pixel_file_error::pixel_file_error(pixel_file_problem problem)
    : std::runtime_error(problem.describe()), problem_(std::move(problem)) {}

// A whole-buffer tokenizer over the stream. A token is a maximal run of
// characters other than the six white-space characters; it may be arbitrarily
// long. The place of a problem is given as a byte offset, which costs nothing to
// keep (counting line breaks would cost a pass over the whole file).
struct pixel_reader::state {
  std::FILE* in = nullptr;   // null: the text is all in memory
  std::vector<char> buffer;  // the stream's bytes, when reading a stream
  const char* data = nullptr;  // buffer.data(), or the text in memory
  std::size_t pos = 0;
  std::size_t len = 0;
  std::int64_t bytes_before_buffer = 0;  // bytes of the stream before data[0]
  // Text in memory may be followed by white space of its own (so that the fast
  // paths run to its end); the text proper ends here.
  std::size_t text_end = 0;
  // While lists are being split off unparsed, the bytes from data[copy_from] on
  // go into copy_into before the buffer is refilled.
  std::string* copy_into = nullptr;
  std::size_t copy_from = 0;
  bool split_ended = false;
  bool plain_masks = false;  // the plain form of the white-space masks
  pixel_file_problem problem;

  std::uint64_t white_space_of(const char* block) const {
    return plain_masks ? white_space_mask_plain(block) : white_space_mask(block);
  }

  // The offset in the stream of the byte before data[pos].
  std::int64_t offset_here() const {
    return bytes_before_buffer + static_cast<std::int64_t>(pos > 0 ? pos - 1 : 0);
  }

  // Next byte of the stream, or -1 at its end.
  int next_byte() {
    if (pos == len) {
      if (in == nullptr) return -1;
      if (copy_into != nullptr) {
        copy_into->append(data + copy_from, len - copy_from);
        copy_from = 0;
      }
      bytes_before_buffer += static_cast<std::int64_t>(len);
      len = std::fread(buffer.data(), 1, buffer.size(), in);
      pos = 0;
      if (len == 0) return -1;
    }
    return static_cast<unsigned char>(data[pos++]);
  }

  // Skips white space; returns the first byte of the next token, or -1 at the end.
  int skip_white() {
    int ch = next_byte();
    while (ch >= 0 && is_white(static_cast<unsigned char>(ch))) ch = next_byte();
    return ch;
  }

  // Reads the next word (a token of any length) and copies its first keep - 1
  // bytes at most to word, NUL ended, if word is given, and its whole length to
  // *length_out, if given. False at the end of the file.
  bool next_word(char* word = nullptr, std::size_t keep = 0, std::size_t* length_out = nullptr) {
    int ch = skip_white();
    if (ch < 0) return false;
    std::size_t length = 0;
    while (ch >= 0 && !is_white(static_cast<unsigned char>(ch))) {
      if (word != nullptr && length + 1 < keep) word[length] = static_cast<char>(ch);
      ++length;
      ch = next_byte();
    }
    if (word != nullptr && keep > 0) word[length + 1 < keep ? length : keep - 1] = '\0';
    if (length_out != nullptr) *length_out = length;
    return true;
  }

  // Most numbers of a pixel file are short and lie well inside the buffer: those
  // are read straight from it (see short_int_at). False, having consumed nothing,
  // for anything else or for a number that may reach the end of the buffer.
  bool read_short_int(std::int64_t* value) {
    if (len - pos < 32) return false;
    const char* const base = data;
    const char* p = base + pos;
    if (!short_int_at(p, value)) return false;
    pos = static_cast<std::size_t>(p - base);
    return true;
  }

  // Reads the next token as a number: an optionally signed run of decimal digits
  // whose value lies within the signed 32-bit range. False for any other token
  // (read to its end, and kept in the problem) or at the end of the file.
  __attribute__((noinline)) bool read_long_int(std::int64_t* value) {
    int ch = skip_white();
    if (ch < 0) return fail(pixel_file_fault::unexpected_end);
    const std::int64_t offset = offset_here();
    std::string token;
    auto keep = [&token](int c) {
      if (token.size() < kept_token_bytes) token.push_back(static_cast<char>(c));
    };
    bool negative = false;
    if (ch == '+' || ch == '-') {
      negative = ch == '-';
      keep(ch);
      ch = next_byte();
    }
    bool digits = false;
    std::int64_t magnitude = 0;
    while (ch >= '0' && ch <= '9') {
      digits = true;
      keep(ch);
      // Past the 32-bit range the value only has to stay out of range.
      if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (ch - '0');
      ch = next_byte();
    }
    bool number = digits;
    while (ch >= 0 && !is_white(static_cast<unsigned char>(ch))) {
      number = false;
      keep(ch);
      ch = next_byte();
    }
    const std::int64_t signed_value = negative ? -magnitude : magnitude;
    if (!number || signed_value > 2147483647LL || signed_value < -2147483648LL) {
      problem.fault = pixel_file_fault::bad_number;
      problem.offset = offset;
      problem.token = std::move(token);
      return false;
    }
    *value = signed_value;
    return true;
  }

  bool read_int(std::int64_t* value) { return read_short_int(value) || read_long_int(value); }

  // Splits off one list: moves past its bytes, up to and including its
  // terminator's y. Returns true when no list follows it: it was the last, the
  // file ended, or its terminator's y is not a number (read_list stops there).
  // Only the x of every pair is looked at, and the y after an x that reads -1.
  bool split_one_list() {
    long k = 0;  // tokens of the list so far: its header word, its number, then pairs
    bool x_terminates = false;
    for (;;) {
      // Tokens that lie within 64-byte blocks of the buffer.
      bool stopped = false;
      bool long_token = false;
      bool ends_file = false;
      while (!stopped && !long_token && pos + 64 <= len) {
        const char* const block = data + pos;
        pos += static_cast<std::size_t>(walk_block(white_space_of(block), &stopped, &long_token,
                                                   [&](int start, int length) {
          const char* const token = block + start;
          const auto size = static_cast<std::size_t>(length);
          const long index = k++;
          if (index < 2) return token_step::go_on;
          if (((index - 2) & 1) == 0) {
            x_terminates = token_reads_minus_one(token, size);
            return token_step::go_on;
          }
          if (!x_terminates) return token_step::go_on;
          number_scan y;
          for (std::size_t i = 0; i < size; ++i) y.feed(static_cast<unsigned char>(token[i]));
          ends_file = !y.number() || y.reads_minus_one();
          return token_step::resume_at_end;
        }));
      }
      if (stopped) return ends_file;

      // One token the general way, across the buffer's end.
      int ch = skip_white();
      if (ch < 0) return true;
      number_scan scan;
      while (ch >= 0 && !is_white(static_cast<unsigned char>(ch))) {
        scan.feed(static_cast<unsigned char>(ch));
        ch = next_byte();
      }
      if (k >= 2) {
        if (((k - 2) & 1) == 0) {
          x_terminates = scan.reads_minus_one();
        } else if (x_terminates) {
          return !scan.number() || scan.reads_minus_one();
        }
      }
      ++k;
    }
  }

  bool fail(pixel_file_fault fault) {
    problem.fault = fault;
    const std::size_t at = in == nullptr && pos > text_end ? text_end : pos;
    problem.offset = bytes_before_buffer + static_cast<std::int64_t>(at);
    problem.token.clear();
    return false;
  }
};

pixel_reader::pixel_reader(std::FILE* in, kernels forms) : state_(std::make_unique<state>()) {
  state_->in = in;
  state_->plain_masks = forms == kernels::portable;
  state_->buffer.resize(buffer_size);
  state_->data = state_->buffer.data();
}

pixel_reader::pixel_reader(const char* text, std::size_t size, std::size_t text_size, std::int64_t offset,
                           kernels forms)
    : state_(std::make_unique<state>()) {
  state_->plain_masks = forms == kernels::portable;
  state_->data = text;
  state_->len = size;
  state_->text_end = text_size;
  state_->bytes_before_buffer = offset;
}
pixel_reader::~pixel_reader() = default;
pixel_reader::pixel_reader(pixel_reader&&) noexcept = default;
pixel_reader& pixel_reader::operator=(pixel_reader&&) noexcept = default;

const pixel_file_problem& pixel_reader::problem() const { return state_->problem; }

bool pixel_reader::check_header() {
  state& s = *state_;
  // The place of a problem is the header word's first byte, or the end of a file
  // without one.
  const int first = s.skip_white();
  if (first < 0) {
    s.fail(pixel_file_fault::not_pixel_file);
    return false;
  }
  const std::int64_t start = s.offset_here();
  --s.pos;  // the word's first byte is read again as part of it
  char word[8];
  std::size_t length = 0;
  s.next_word(word, sizeof word, &length);
  // The whole token must be the five bytes "pixel": neither a longer word that
  // begins with them nor "pixel" followed by a NUL byte and more.
  if (length != 5 || std::memcmp(word, "pixel", 5) != 0) {
    s.fail(pixel_file_fault::not_pixel_file);
    s.problem.offset = start;
    return false;
  }
  return true;
}

bool pixel_reader::read_list(pixel_list& list) {
  state& s = *state_;
  clear_problem(s.problem);
  list.pixels.clear();
  list.last = false;
  list.closing_pixel_removed = false;

  // List header: a word (discarded) and the list number.
  if (!s.next_word()) return s.fail(pixel_file_fault::unexpected_end);
  std::int64_t value = 0;
  if (!s.read_int(&value)) return false;
  list.number = static_cast<int>(value);
  s.problem.in_list = true;
  s.problem.list_number = list.number;

  // The pairs: token by token through the white-space masks of 64-byte blocks
  // while the buffer holds a block and a margin beyond the current position, and
  // one number at a time the general way where a token reaches past a block that
  // cannot be masked (the buffer's end) or is not a short number.
  bool have_x = false;
  std::int64_t x = 0;
  for (;;) {
    const char* const base = s.data;
    std::size_t at = s.pos;
    bool stopped = false;
    bool long_token = false;
    bool terminated = false;
    while (!stopped && !long_token && at + 64 + 16 <= s.len) {
      // Lines of one pixel each, while they are spelt the common way; token by
      // token from the first that is not, a block at a time.
      if (!have_x) {
        at = read_pixel_lines(base, at, s.len, s.plain_masks, list.pixels);
        if (at + 64 + 16 > s.len) break;
      }
      const char* const block = base + at;
      at += static_cast<std::size_t>(walk_block(s.white_space_of(block), &stopped, &long_token,
                                                [&](int start, int length) {
        std::int64_t value = 0;
        if (!short_token(block + start, length, &value)) return token_step::resume_at_start;
        if (!have_x) {
          x = value;
          have_x = true;
          return token_step::go_on;
        }
        have_x = false;
        const pixel p{low_16_bits(x), low_16_bits(value)};
        if (p.x == -1) {
          list.last = p.y == -1;
          terminated = true;
          return token_step::resume_at_end;
        }
        list.pixels.push_back(p);
        return token_step::go_on;
      }));
    }
    s.pos = at;
    if (terminated) break;

    // One number the general way.
    std::int64_t value = 0;
    if (!s.read_int(&value)) return false;
    if (!have_x) {
      x = value;
      have_x = true;
      continue;
    }
    have_x = false;
    const pixel p{low_16_bits(x), low_16_bits(value)};
    if (p.x == -1) {
      list.last = p.y == -1;
      break;
    }
    list.pixels.push_back(p);
  }

  // A closed chain that repeats its first pixel at the end loses the repeat. The
  // test is made once. (A lone terminator is compared with the origin, which it
  // never equals: its x is -1.)
  if (!list.pixels.empty() && list.pixels.front() == list.pixels.back()) {
    list.pixels.pop_back();
    list.closing_pixel_removed = true;
  }
  clear_problem(s.problem);
  return true;
}

bool pixel_reader::split_lists(pixel_list_texts& texts, std::size_t min_bytes, std::size_t max_lists) {
  state& s = *state_;
  texts.text.clear();
  texts.lists = 0;
  if (s.split_ended) return false;
  texts.offset = s.bytes_before_buffer + static_cast<std::int64_t>(s.pos);
  // Room for the lists and the white space after them, kept from batch to batch.
  texts.text.reserve(min_bytes + buffer_size + 256);
  s.copy_into = &texts.text;
  s.copy_from = s.pos;
  while (texts.lists < max_lists && texts.text.size() + (s.pos - s.copy_from) < min_bytes) {
    const bool ended = s.split_one_list();
    ++texts.lists;
    if (ended) {
      s.split_ended = true;
      break;
    }
  }
  texts.text.append(s.data + s.copy_from, s.pos - s.copy_from);
  s.copy_into = nullptr;
  texts.text_size = texts.text.size();
  // White space after the lists, so that the reader's fast paths run to their end.
  texts.text.append(128, '\n');
  return true;
}

std::vector<pixel_list> read_pixel_file(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    pixel_file_problem problem;
    problem.fault = pixel_file_fault::cannot_open;
    problem.path = path;
    throw pixel_file_error(problem);
  }
  auto failure = [&path](pixel_file_problem problem) {
    problem.path = path;
    return pixel_file_error(std::move(problem));
  };
  struct closer {
    std::FILE* f;
    ~closer() { std::fclose(f); }
  } close_at_exit{in};
  pixel_reader reader(in);
  if (!reader.check_header()) throw failure(reader.problem());
  std::vector<pixel_list> lists;
  for (;;) {
    pixel_list list;
    if (!reader.read_list(list)) throw failure(reader.problem());
    const bool last = list.last;
    lists.push_back(std::move(list));
    if (last) return lists;
  }
}

}  // namespace arcseg
