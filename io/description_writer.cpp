// Writer of the description file (format in arcseg/description_file.h): each
// list's lines formatted into a caller's buffer, written by the caller.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "arcseg/description_file.h"
#include "common/constants.h"

namespace arcseg {

namespace {

// A record's line is built in a buffer of this many characters, then appended
// whole: a field takes at most 48 (a float's 39 integer digits, its sign, the
// point and six decimals; "-nan" and "-inf" fewer), so a line of eleven fields
// is well inside it.
constexpr std::size_t line_room = 1024;

// A short text at p; p moved past it.
char* put(char* p, const char* text) {
  while (*text != '\0') *p++ = *text++;
  return p;
}

// The two digits of each whole number 0..99, in order: "00", "01", ..., "99".
struct digit_pair_table {
  char digits[200];
  constexpr digit_pair_table() : digits() {
    for (int v = 0; v < 100; ++v) {
      digits[2 * v] = static_cast<char>('0' + v / 10);
      digits[2 * v + 1] = static_cast<char>('0' + v % 10);
    }
  }
};
constexpr digit_pair_table digit_pairs;

// The two digits of 0..99 at p.
char* put_pair(char* p, unsigned value) {
  std::memcpy(p, &digit_pairs.digits[2 * value], 2);
  return p + 2;
}

// "%d" of 0..9999: the coordinates, centres and whole parts of nearly every
// field.
char* put_small(char* p, unsigned value) {
  if (value < 10) {
    *p = static_cast<char>('0' + value);
    return p + 1;
  }
  if (value < 100) return put_pair(p, value);
  if (value < 1000) {
    *p = static_cast<char>('0' + value / 100);
    return put_pair(p + 1, value % 100);
  }
  return put_pair(put_pair(p, value / 100), value % 100);
}

// "%d".
char* put_int(char* p, int value) {
  if (value >= 0 && value < 10000) return put_small(p, static_cast<unsigned>(value));
  return std::to_chars(p, p + 16, value).ptr;
}

// "%f" of a value widened to double: fixed notation, six decimals, the exact
// decimal value correctly rounded, as the formatted-output conversion gives it.
// Values that are not finite take the conversion itself, so that "inf", "nan" and
// their signs come out as that conversion spells them.
//
// Below 2^32 in magnitude the value times 10^6 is exact in double (a single's 24
// significant bits times 15625 need 38), and below 2^52 adding and subtracting
// 2^52 rounds it to the nearest whole number, ties to even: the six decimals are
// then the digits of that number.
char* put_fixed(char* p, float value) {
  const double wide = static_cast<double>(value);
  const double magnitude = std::fabs(wide);
  if (magnitude < 0x1p32) {
    const double micro = (magnitude * 1e6 + 0x1p52) - 0x1p52;
    const auto units = static_cast<std::uint64_t>(micro);
    if (std::signbit(wide)) *p++ = '-';
    const std::uint64_t whole = units / 1000000;
    p = whole < 10000 ? put_small(p, static_cast<unsigned>(whole)) : std::to_chars(p, p + 24, whole).ptr;
    *p++ = '.';
    // The six decimals, two at a time.
    const auto fraction = static_cast<unsigned>(units % 1000000);
    p = put_pair(p, fraction / 10000);
    p = put_pair(p, fraction / 100 % 100);
    return put_pair(p, fraction % 100);
  }
  if (std::isfinite(wide)) return std::to_chars(p, p + 64, wide, std::chars_format::fixed, 6).ptr;
  char text[64];
  std::snprintf(text, sizeof text, "%f", wide);
  return put(p, text);
}

// A record's line, ended by end_of_line, at p (with line_room characters of
// room); returns its end.
char* put_record_line(char* p, const record& r, const char* end_of_line) {
  if (r.kind == record_kind::ellipse) {
    // "ellipse: %f %d %d %d %d %d %d %f %f %f %d"
    p = put(p, "ellipse: ");
    p = put_fixed(p, r.significance);
    for (const int field : {r.centre_x, r.centre_y, r.first_x, r.first_y, r.last_x, r.last_y}) {
      *p++ = ' ';
      p = put_int(p, field);
    }
    for (const float field : {r.major_axis, r.minor_axis, r.rotation}) {
      *p++ = ' ';
      p = put_fixed(p, field);
    }
    *p++ = ' ';
    p = put_int(p, static_cast<int>(r.direction));
  } else {
    // "line: 0.0 %d %d %d %d"
    p = put(p, "line: 0.0");
    for (const int field : {r.first_x, r.first_y, r.last_x, r.last_y}) {
      *p++ = ' ';
      p = put_int(p, field);
    }
  }
  return put(p, end_of_line);
}

// A record's line, with end_of_line, appended to out.
void append_record_line(std::string& out, const record& r, const char* end_of_line) {
  char line[line_room];
  out.append(line, put_record_line(line, r, end_of_line));
}

}  // namespace

std::string format_record(const record& r) {
  std::string out;
  append_record_line(out, r, "");
  return out;
}

std::string format_record(const described_record& r) {
  char text[2048];
  if (r.ellipse) {
    std::snprintf(text, sizeof text, "ellipse: %f %d %d %d %d %d %d %f %f %f %d", r.significance, r.centre_x,
                  r.centre_y, r.start_x, r.start_y, r.end_x, r.end_y, r.major_axis, r.minor_axis, r.rotation,
                  r.direction);
  } else {
    std::snprintf(text, sizeof text, "line: 0.0 %d %d %d %d", r.start_x, r.start_y, r.end_x, r.end_y);
  }
  return text;
}

void append_description_header(std::string& out) { out.append("super\n"); }

void append_description_end(std::string& out) { out.append("endf:\n"); }

void append_description_list(std::string& out, int list_number, std::span<const record> records) {
  // Room for the list at once, from a generous line length (an ellipse's line
  // is some 60 to 90 characters, a line's fewer): a long list's text is then not
  // copied from one buffer to one twice its size as it grows. The capacity at
  // least doubles, so that many short lists still grow it rarely.
  constexpr std::size_t generous_line = 96;
  const std::size_t needed = out.size() + 32 + records.size() * generous_line;
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  // The lines are put together in a block of a few dozen, appended once it is
  // nearly full.
  char block[16 * line_room];
  char* const block_end = block + sizeof block;
  char* p = put(block, "list: ");
  p = put_int(p, list_number);
  p = put(p, "\n");
  for (const record& r : records) {
    if (block_end - p < static_cast<std::ptrdiff_t>(line_room)) {
      out.append(block, p);
      p = block;
    }
    p = put_record_line(p, r, "\n");
  }
  out.append(block, put(p, "endl:\n"));
}

std::string format_records(int list_number, std::span<const record> records) {
  std::string out;
  append_description_list(out, list_number, records);
  return out;
}

}  // namespace arcseg
