// Writer of the description file (format in arcseg/description_file.h): each
// list's lines formatted into a caller's buffer, written by the caller.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

// "%d".
char* put_int(char* p, int value) { return std::to_chars(p, p + 16, value).ptr; }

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
    p = std::to_chars(p, p + 24, units / 1000000).ptr;
    *p++ = '.';
    std::uint64_t fraction = units % 1000000;
    for (int i = 5; i >= 0; --i) {
      p[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    return p + 6;
  }
  if (std::isfinite(wide)) return std::to_chars(p, p + 64, wide, std::chars_format::fixed, 6).ptr;
  char text[64];
  std::snprintf(text, sizeof text, "%f", wide);
  return put(p, text);
}

// A record's line, with its newline, appended to out.
void append_record_line(std::string& out, const record& r, const char* end_of_line) {
  char line[line_room];
  char* p = line;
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
  p = put(p, end_of_line);
  out.append(line, p);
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
  char header[32];
  char* p = put(header, "list: ");
  p = put_int(p, list_number);
  p = put(p, "\n");
  out.append(header, p);
  for (const record& r : records) append_record_line(out, r, "\n");
  out.append("endl:\n");
}

std::string format_records(int list_number, std::span<const record> records) {
  std::string out;
  append_description_list(out, list_number, records);
  return out;
}

}  // namespace arcseg
