// The description file: text, one item a line,
//   super                                          first line
//   list: N                                        per list, before its records
//   ellipse: S CX CY X1 Y1 X2 Y2 MAJ MIN ROT DIR   a kept arc
//   line: 0.0 X1 Y1 X2 Y2                          a kept line
//   endl:                                          per list, after its records
//   endf:                                          last line
// S, MAJ, MIN and ROT in fixed notation with six decimals (as "%f" writes a
// single float widened to double), the rest as whole numbers.
#pragma once

#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "arcseg/record.h"

namespace arcseg {

// ---- writing ----

// "super\n".
void append_description_header(std::string& out);
// "list: N\n", one line per record, "endl:\n".
void append_description_list(std::string& out, int list_number, std::span<const record> records);
// "endf:\n".
void append_description_end(std::string& out);

// One list's lines as a string.
std::string format_records(int list_number, std::span<const record> records);

struct described_record;
// A record's line, without its newline.
std::string format_record(const record& r);
// The line a record read back had, for a file arcseg wrote ("%f" of the values
// read gives back the digits they were read from).
std::string format_record(const described_record& r);

// ---- reading ----

// A record as read back from its line: the values the file holds.
struct described_record {
  bool ellipse = false;  // false: a "line:" record
  double significance = 0.0;
  int centre_x = 0, centre_y = 0;
  int start_x = 0, start_y = 0, end_x = 0, end_y = 0;
  double major_axis = 0.0, minor_axis = 0.0, rotation = 0.0;
  int direction = 0;
};

struct described_list {
  int number = 0;
  std::vector<described_record> records;
};

struct description {
  std::vector<described_list> lists;
  bool complete = false;  // the file ends with "endf:"
  // The number of the file's last line when it lacks its newline and was left
  // out (the file was cut short in the middle of that line), else 0. "endl:" and
  // "endf:" without a newline are whole lines.
  int cut_line = 0;
};

class description_file_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a whole description file from a stream. Returns false, with a one-line
// reason in *error (naming the line number), if the text is not a description
// file: among others a line holding a NUL byte, or an ellipse direction other
// than 1 and 2. A file cut short before "endf:" is accepted with complete =
// false; where it was cut in the middle of a line (its last line has no newline,
// other than "endl:" or "endf:"), that line is left out (cut_line), and the file
// may then also end inside a list, whose whole records are kept.
bool read_description(std::FILE* in, description* out, std::string* error);

// The description file at path. Throws description_file_error.
description read_description_file(const std::string& path);

}  // namespace arcseg
