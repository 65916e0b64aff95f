// Writer of the description file fp_out. Format, one item a line:
//   "super"                                     once, first
//   "list: %d"                                  per list, before its records
//   "ellipse: %f %d %d %d %d %d %d %f %f %f %d" per kept record with significance < 99998:
//        significance, centre x, centre y, first pixel x, y, last pixel x, y,
//        major semi-axis, minor semi-axis, rotation (radians), direction (1 or 2)
//   "line: 0.0 %d %d %d %d"                     per other kept record: first pixel x, y, last x, y
//   "endl:"                                     per list, after its records
//   "endf:"                                     once, after the last list
#pragma once

namespace arcseg {

void write_super();

// Writes "list: %d", the kept records of the arc table in table order, and "endl:".
// Orders each written ellipse's semi-axes in the table first (the larger one
// first, the rotation turned by a quarter).
void write_list_records(int list_number);

void write_end_of_file();

}  // namespace arcseg
