// Reader of the pixel file (format in arcseg/pixel_file.h): the "pixel" header
// check and read_list, which reads one list at a time from a stream through a
// buffer of its own.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "arcseg/pixel_file.h"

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
  if (line > 0) text += ", line " + std::to_string(line);
  if (fault == pixel_file_fault::bad_number) text += ", token \"" + token + "\"";
  return text;
}

pixel_file_error::pixel_file_error(pixel_file_problem problem)
    : std::runtime_error(problem.describe()), problem_(std::move(problem)) {}

// A whole-buffer tokenizer over the stream. A token is a maximal run of
// characters other than the six white-space characters; it may be arbitrarily
// long. Line breaks are counted only for the place of a problem: those of every
// buffer already used up, and those before the current position.
struct pixel_reader::state {
  std::FILE* in = nullptr;
  std::vector<char> buffer = std::vector<char>(buffer_size);
  std::size_t pos = 0;
  std::size_t len = 0;
  // Line breaks before buffer[counted], in this buffer and all before it: counted
  // on demand, so that the whole file is counted at most once.
  std::size_t counted = 0;
  long lines = 0;
  pixel_file_problem problem;

  // The line (from 1) of the byte before buffer[pos].
  long line_here() {
    const std::size_t upto = pos > 0 ? pos - 1 : 0;
    if (upto > counted) {
      lines += static_cast<long>(std::count(buffer.data() + counted, buffer.data() + upto, '\n'));
      counted = upto;
    }
    return lines + 1;
  }

  // Next byte of the stream, or -1 at its end.
  int next_byte() {
    if (pos == len) {
      lines += static_cast<long>(std::count(buffer.data() + counted, buffer.data() + len, '\n'));
      len = std::fread(buffer.data(), 1, buffer_size, in);
      pos = 0;
      counted = 0;
      if (len == 0) return -1;
    }
    return static_cast<unsigned char>(buffer[pos++]);
  }

  // Skips white space; returns the first byte of the next token, or -1 at the end.
  int skip_white() {
    int ch = next_byte();
    while (ch >= 0 && is_white(static_cast<unsigned char>(ch))) ch = next_byte();
    return ch;
  }

  // Reads the next word (a token of any length) and copies its first keep - 1
  // bytes at most to word, NUL ended, if word is given. False at the end of the file.
  bool next_word(char* word = nullptr, std::size_t keep = 0) {
    int ch = skip_white();
    if (ch < 0) return false;
    std::size_t length = 0;
    while (ch >= 0 && !is_white(static_cast<unsigned char>(ch))) {
      if (word != nullptr && length + 1 < keep) word[length] = static_cast<char>(ch);
      ++length;
      ch = next_byte();
    }
    if (word != nullptr && keep > 0) word[length + 1 < keep ? length : keep - 1] = '\0';
    return true;
  }

  // Most numbers of a pixel file are short and lie well inside the buffer: those
  // are read straight from it (white space, an optional sign, one to nine digits,
  // then white space), here. False, having consumed nothing, for anything else or
  // for a number that may reach the end of the buffer.
  bool read_short_int(std::int64_t* value) {
    if (len - pos < 32) return false;
    const char* const base = buffer.data();
    const char* p = base + pos;
    const char* const start = p;
    while (p - start < 16 && is_white(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* const first_digit = p;
    std::int64_t magnitude = 0;
    while (p - first_digit < 9 && *p >= '0' && *p <= '9') {
      magnitude = magnitude * 10 + (*p - '0');
      ++p;
    }
    if (p == first_digit || !is_white(static_cast<unsigned char>(*p))) return false;
    pos = static_cast<std::size_t>(p - base);
    *value = negative ? -magnitude : magnitude;
    return true;
  }

  // Reads the next token as a number: an optionally signed run of decimal digits
  // whose value lies within the signed 32-bit range. False for any other token
  // (read to its end, and kept in the problem) or at the end of the file.
  __attribute__((noinline)) bool read_long_int(std::int64_t* value) {
    int ch = skip_white();
    if (ch < 0) return fail(pixel_file_fault::unexpected_end);
    const long line = line_here();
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
      problem.line = line;
      problem.token = std::move(token);
      return false;
    }
    *value = signed_value;
    return true;
  }

  bool read_int(std::int64_t* value) { return read_short_int(value) || read_long_int(value); }

  bool fail(pixel_file_fault fault) {
    problem.fault = fault;
    problem.line = line_here();
    problem.token.clear();
    return false;
  }
};

pixel_reader::pixel_reader(std::FILE* in) : state_(std::make_unique<state>()) { state_->in = in; }
pixel_reader::~pixel_reader() = default;
pixel_reader::pixel_reader(pixel_reader&&) noexcept = default;
pixel_reader& pixel_reader::operator=(pixel_reader&&) noexcept = default;

const pixel_file_problem& pixel_reader::problem() const { return state_->problem; }

bool pixel_reader::check_header() {
  state& s = *state_;
  char word[8];
  if (!s.next_word(word, sizeof word)) {
    s.fail(pixel_file_fault::not_pixel_file);
    return false;
  }
  // word keeps up to 7 bytes of the token, so a longer token than "pixel" that
  // begins with it still compares unequal.
  if (std::strcmp(word, "pixel") != 0) {
    s.fail(pixel_file_fault::not_pixel_file);
    return false;
  }
  return true;
}

bool pixel_reader::read_list(pixel_list& list) {
  state& s = *state_;
  s.problem = {};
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

  for (;;) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    if (!s.read_int(&x) || !s.read_int(&y)) return false;
    const pixel p{low_16_bits(x), low_16_bits(y)};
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
  s.problem = {};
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
