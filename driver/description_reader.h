// Reader of description files, for the companion tools and the tests: parses the
// lines the description writer produces ("super", "list:", "ellipse:", "line:",
// "endl:", "endf:") back into records. The tool itself never reads this format.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace arcseg {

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
};

// Parses a whole description file from a stream. Returns false, with a one-line
// reason in *error (naming the line number), if the text is not a description file.
// A file cut short before "endf:" is accepted with complete = false.
bool read_description(std::FILE* in, description* out, std::string* error);

}  // namespace arcseg
