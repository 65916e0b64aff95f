#include "driver/description_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/constants.h"
#include "common/shared_state.h"

namespace arcseg {

namespace {

// One list's lines are formatted into this buffer and written with one call; it
// grows to the longest list and is reused.
std::string line_buffer;

void append(const char* text) { line_buffer.append(text); }

// "%d".
void append_int(int value) {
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
void append_fixed(float value) {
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

}  // namespace

void write_super() { std::fputs("super\n", fp_out); }

void write_list_records(int list_number) {
  line_buffer.clear();
  append("list: ");
  append_int(list_number);
  append("\n");
  for (int i = 1; i <= number_arcs; ++i) {
    if (arc_status[i] != 0) continue;
    // A significance that is not a number is not below the line threshold.
    if (arc_sig[i] < line_significance) {
      if (maj_axis[i] < min_axis[i]) {
        const float swap = maj_axis[i];
        maj_axis[i] = min_axis[i];
        min_axis[i] = swap;
        rot_ang[i] = static_cast<float>(static_cast<double>(rot_ang[i]) + quarter_turn_d);
      }
      // "ellipse: %f %d %d %d %d %d %d %f %f %f %d"
      append("ellipse: ");
      append_fixed(arc_sig[i]);
      for (const int field : {arc_centre_x[i], arc_centre_y[i], arc_start_x[i], arc_start_y[i],
                              arc_end_x[i], arc_end_y[i]}) {
        append(" ");
        append_int(field);
      }
      for (const float field : {maj_axis[i], min_axis[i], rot_ang[i]}) {
        append(" ");
        append_fixed(field);
      }
      append(" ");
      append_int(arc_dirs[i]);
      append("\n");
    } else {
      // "line: 0.0 %d %d %d %d"
      append("line: 0.0");
      for (const int field : {arc_start_x[i], arc_start_y[i], arc_end_x[i], arc_end_y[i]}) {
        append(" ");
        append_int(field);
      }
      append("\n");
    }
  }
  append("endl:\n");
  std::fwrite(line_buffer.data(), 1, line_buffer.size(), fp_out);
}

void write_end_of_file() { std::fputs("endf:\n", fp_out); }

}  // namespace arcseg
