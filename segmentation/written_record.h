// A kept record of the arc table as the description file gives it: written as a
// line when its significance is 99998 or more (or not a number), otherwise as an
// ellipse whose semi-axes are put in order, the larger first, the rotation then
// turned by the method's quarter turn 1.5707955 (the sum formed in double and
// rounded to single). Pixel indices count from 0, as in the chain.
#pragma once

#include <cstddef>
#include <span>

#include "arcseg/record.h"
#include "common/constants.h"

namespace arcseg {

// The arc table's record of the stretch start..finish of chain (counted from 1
// at chain[0]) from its fit: not valid (too short to fit, or the fit failed), it
// has significance 99999 and zeros in every fitted field. Written into r where
// it is to be kept (a slot of the arc table), or returned.
static_assert(sizeof(record) == 23 * 4, "write_stretch_values writes each of a record's fields");
inline void write_stretch_values(record& r, std::span<const pixel> chain, int start, int finish,
                                 const stretch_fit_result& fit) {
  const stretch_fit_result none;
  const stretch_fit_result& f = fit.valid ? fit : none;
  // Every field is written: r may hold an earlier record.
  r.kind = record_kind::line;
  r.significance = fit.valid ? fit.significance : no_ellipse_significance;
  r.centre_x = f.rounded_centre_x;
  r.centre_y = f.rounded_centre_y;
  r.major_axis = 0.0f;
  r.minor_axis = 0.0f;
  r.rotation = 0.0f;
  r.direction = f.direction;
  r.fit_a = f.a;
  r.fit_b = f.b;
  r.fit_rotation = f.rotation;
  const pixel first = chain[static_cast<std::size_t>(start - 1)];
  const pixel last = chain[static_cast<std::size_t>(finish - 1)];
  r.first_x = first.x;
  r.first_y = first.y;
  r.last_x = last.x;
  r.last_y = last.y;
  r.first_index = start;
  r.last_index = finish;
  r.exact_centre_x = f.centre_x;
  r.exact_centre_y = f.centre_y;
  r.deviation = f.deviation;
  r.arc_begin = f.arc_begin;
  r.arc_end = f.arc_end;
  r.arc_length = f.arc_length;
}
inline record stretch_values(std::span<const pixel> chain, int start, int finish, const stretch_fit_result& fit) {
  record r;
  write_stretch_values(r, chain, start, finish, fit);
  return r;
}

inline record as_written(const record& values) {
  record r = values;
  r.first_index -= 1;
  r.last_index -= 1;
  // A significance that is not a number is not below the line threshold.
  if (r.significance < line_significance) {
    r.kind = record_kind::ellipse;
    r.major_axis = r.fit_a;
    r.minor_axis = r.fit_b;
    r.rotation = r.fit_rotation;
    // Equal semi-axes stay as they are.
    if (r.major_axis < r.minor_axis) {
      r.major_axis = r.fit_b;
      r.minor_axis = r.fit_a;
      r.rotation = static_cast<float>(static_cast<double>(r.fit_rotation) + quarter_turn_d);
    }
  } else {
    // A line has no axes.
    r.kind = record_kind::line;
    r.major_axis = r.minor_axis = r.rotation = 0.0f;
  }
  return r;
}

}  // namespace arcseg
