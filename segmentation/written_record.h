// A kept record of the arc table as the description file gives it: written as a
// line when its significance is 99998 or more (or not a number), otherwise as an
// ellipse whose semi-axes are put in order, the larger first, the rotation then
// turned by the method's quarter turn 1.5707955 (the sum formed in double and
// rounded to single). Pixel indices count from 0, as in the chain.
#pragma once

#include "arcseg/record.h"
#include "common/constants.h"

namespace arcseg {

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
