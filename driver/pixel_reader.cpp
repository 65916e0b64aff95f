#include "driver/pixel_reader.h"

#include <cstdint>
#include <cstring>

#include "common/shared_state.h"

namespace arcseg {

namespace {

// Whole-buffer tokenizer over fp. A token is a maximal run of characters other
// than the six white-space characters; it may be arbitrarily long.
constexpr std::size_t buffer_size = 1 << 16;
char buffer[buffer_size];
std::size_t buffer_pos = 0;
std::size_t buffer_len = 0;

inline bool is_white(unsigned char ch) {
  return ch == ' ' || (ch >= '\t' && ch <= '\r');  // blank, tab, LF, VT, FF, CR
}

// Next byte of fp, or -1 at the end of the stream.
inline int next_byte() {
  if (buffer_pos == buffer_len) {
    buffer_len = std::fread(buffer, 1, buffer_size, fp);
    buffer_pos = 0;
    if (buffer_len == 0) return -1;
  }
  return static_cast<unsigned char>(buffer[buffer_pos++]);
}

// Skips white space; returns the first byte of the next token, or -1 at the end.
int skip_white() {
  int ch = next_byte();
  while (ch >= 0 && is_white(static_cast<unsigned char>(ch))) ch = next_byte();
  return ch;
}

// Reads the next word (a token of any length) and copies its first keep - 1 bytes
// at most to word, NUL ended, if word is given. Returns false at the end of the file.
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
// then white space), here. Returns false, having consumed nothing, for anything
// else or for a number that may reach the end of the buffer.
inline bool read_short_int(std::int64_t* value) {
  if (buffer_len - buffer_pos < 32) return false;
  const char* p = buffer + buffer_pos;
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
  buffer_pos = static_cast<std::size_t>(p - buffer);
  *value = negative ? -magnitude : magnitude;
  return true;
}

// Reads the next token as a number: an optionally signed run of decimal digits
// whose value lies within the signed 32-bit range. Returns read_ok with the value,
// read_bad_number for any other token (read to its end), or read_unexpected_end.
__attribute__((noinline)) read_status read_long_int(std::int64_t* value) {
  int ch = skip_white();
  if (ch < 0) return read_unexpected_end;
  bool negative = false;
  if (ch == '+' || ch == '-') {
    negative = ch == '-';
    ch = next_byte();
  }
  bool digits = false;
  std::int64_t magnitude = 0;
  while (ch >= '0' && ch <= '9') {
    digits = true;
    // Past the 32-bit range the value only has to stay out of range.
    if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (ch - '0');
    ch = next_byte();
  }
  bool number = digits;
  while (ch >= 0 && !is_white(static_cast<unsigned char>(ch))) {
    number = false;
    ch = next_byte();
  }
  const std::int64_t signed_value = negative ? -magnitude : magnitude;
  if (!number || signed_value > 2147483647LL || signed_value < -2147483648LL) return read_bad_number;
  *value = signed_value;
  return read_ok;
}

inline read_status read_int(std::int64_t* value) {
  return read_short_int(value) ? read_ok : read_long_int(value);
}

// Low 16 bits of a value, as a signed 16-bit integer.
std::int16_t low_16_bits(std::int64_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

}  // namespace

bool check_header() {
  buffer_pos = 0;
  buffer_len = 0;
  char word[8];
  if (!next_word(word, sizeof word)) return false;
  // word keeps up to 7 bytes of the token, so a longer token than "pixel" that
  // begins with it still compares unequal.
  return std::strcmp(word, "pixel") == 0;
}

read_status read_list(int* count_out, int* end_flag_out, int* list_number_out) {
  std::int64_t value = 0;
  // List header: a word (discarded) and the list number.
  if (!next_word()) return read_unexpected_end;
  read_status status = read_int(&value);
  if (status != read_ok) return status;
  const int list_number = static_cast<int>(value);
  progress_count("list: ", list_number, " ");

  int i = 0;
  for (;;) {
    ++i;
    std::int64_t x = 0;
    std::int64_t y = 0;
    status = read_int(&x);
    if (status == read_ok) status = read_int(&y);
    if (status != read_ok) {
      progress_text("\n");
      return status;
    }
    reserve_pixels(i + 1);
    const std::int16_t stored_x = low_16_bits(x);
    x_c[i] = stored_x;
    y_c[i] = low_16_bits(y);
    if (stored_x == -1) break;
  }
  *end_flag_out = y_c[i] == -1 ? 1 : 0;

  int k = i - 1;
  // A closed chain that repeats its first pixel at the end loses the repeat. The
  // test is made once; for a lone terminator it compares slot 1 with slot 0.
  if (x_c[1] == x_c[k] && y_c[1] == y_c[k]) {
    progress_text("removing duplicating end pixel\n");
    --k;
  }
  *count_out = k;
  *list_number_out = list_number;
  progress_count("pixels: ", k, "\n");
  return read_ok;
}

const char* read_status_message(read_status status) {
  switch (status) {
    case read_unexpected_end:
      return "unexpected end of pixel file - aborting";
    case read_bad_number:
      return "bad number in pixel file - aborting";
    case read_ok:
      break;
  }
  return "";
}

}  // namespace arcseg
