// Writer of the description file (format in arcseg/description_file.h): each
// list's lines formatted into a caller's buffer, written by the caller.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "arcseg/description_file.h"
#include "common/constants.h"

namespace arcseg {

namespace {

void append(std::string& line_buffer, const char* text) { line_buffer.append(text); }

// "%d".
void append_int(std::string& line_buffer, int value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line_buffer.append(digits, end);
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
void append_fixed(std::string& line_buffer, float value) {
  char digits[400];
  const double wide = static_cast<double>(value);
  const double magnitude = std::fabs(wide);
  if (magnitude < 0x1p32) {
    const double micro = (magnitude * 1e6 + 0x1p52) - 0x1p52;
    const auto units = static_cast<std::uint64_t>(micro);
    char* p = digits;
    if (std::signbit(wide)) *p++ = '-';
    p = std::to_chars(p, digits + sizeof digits, units / 1000000).ptr;
    *p++ = '.';
    std::uint64_t fraction = units % 1000000;
    for (int i = 5; i >= 0; --i) {
      p[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    line_buffer.append(digits, p + 6);
    return;
  }
  if (std::isfinite(wide)) {
    const auto end = std::to_chars(digits, digits + sizeof digits, wide, std::chars_format::fixed, 6).ptr;
    line_buffer.append(digits, end);
  } else {
    std::snprintf(digits, sizeof digits, "%f", wide);
    line_buffer.append(digits);
  }
}

// A record's line, without its newline.
void append_record_line(std::string& out, const record& r) {
  if (r.kind == record_kind::ellipse) {
    // "ellipse: %f %d %d %d %d %d %d %f %f %f %d"
    append(out, "ellipse: ");
    append_fixed(out, r.significance);
    for (const int field : {r.centre_x, r.centre_y, r.first_x, r.first_y, r.last_x, r.last_y}) {
      append(out, " ");
      append_int(out, field);
    }
    for (const float field : {r.major_axis, r.minor_axis, r.rotation}) {
      append(out, " ");
      append_fixed(out, field);
    }
    append(out, " ");
    append_int(out, static_cast<int>(r.direction));
  } else {
    // "line: 0.0 %d %d %d %d"
    append(out, "line: 0.0");
    for (const int field : {r.first_x, r.first_y, r.last_x, r.last_y}) {
      append(out, " ");
      append_int(out, field);
    }
  }
}

}  // namespace

std::string format_record(const record& r) {
  std::string out;
  append_record_line(out, r);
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
  append(out, "list: ");
  append_int(out, list_number);
  append(out, "\n");
  for (const record& r : records) {
    append_record_line(out, r);
    append(out, "\n");
  }
  append(out, "endl:\n");
}

std::string format_records(int list_number, std::span<const record> records) {
  std::string out;
  append_description_list(out, list_number, records);
  return out;
}

}  // namespace arcseg
