// The detections of arcseg-ellipses, read from its CSV for arcseg-svg to draw.
//
// The file is a header line
//   centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records
// then one row per ellipse: the centre and semi-axes in pixels, the rotation of
// the major axis in radians, the coverage, the number of supporting records, the
// score and the supporting records as "list:record" pairs separated by blanks
// (the record counted from 1 among its list's records). The fields are kept as
// written besides their values, so that a drawing's title repeats the row.
#pragma once

#include <string>
#include <vector>

#include "arcseg/description_file.h"

namespace arcseg {

struct detection_support {
  int list = 0;    // the list's number
  int record = 0;  // from 1 within the list
};

struct detection_row {
  int line = 0;  // of the file, from 1
  double centre_x = 0.0, centre_y = 0.0;
  double major = 0.0, minor = 0.0;  // semi-axes, normal positive numbers
  double rotation = 0.0;            // radians
  std::vector<detection_support> records;
  std::vector<std::string> fields;  // the nine fields as written
};

// Parses the text of a detections file; name is used in the message. False with
// a one-line reason in *error ("NAME: line N: ...") for a missing or wrong
// header, a row without nine fields, a value that is not a finite number, a
// semi-axis that is not a positive normal number, a minor semi-axis above the
// major, a coverage or score outside 0..1, or records that are not as many
// "list:record" pairs as the arcs column says.
bool parse_detections(const std::string& text, const std::string& name, std::vector<detection_row>* rows_out,
                      std::string* error);

// Reads and parses the detections file at path ("-": standard input).
bool load_detection_file(const std::string& path, std::vector<detection_row>* rows_out, std::string* error);

// Checks that every supporting record of the detections is a record of the
// description: a list of its number holds at least that many records. Otherwise
// false, and *error names the row and the record.
bool match_detections(const std::vector<detection_row>& rows, const description& desc, std::string* error);

}  // namespace arcseg
