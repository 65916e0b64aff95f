/*
 * Reads a detections CSV whole into memory, cuts it into lines and fields, and turns each row into
 * checked numbers and list:record pairs. load_detection_file passes its text to parse_detections,
 * which delivers either all rows or none, and match_detections compares such rows with a
 * description. Lines and fields are views into the text while parsing, so whatever a row keeps has
 * to be copied out of them.
 */
#include "detection_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

namespace arcseg {

namespace {

constexpr const char* detection_header = "centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records";
constexpr std::size_t detection_fields = 9;

// Keeps empty parts: n separators give n + 1 parts, so "a,,b" gives three and empty text gives one
// empty part. The result therefore has a first element in every case. The parts point into text
// and are valid only as long as its characters are.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

bool parse_double(std::string_view token, double* value_out) {
  double value = 0.0;
  const auto [end, fault] = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars stops at the first character that does not fit, so the end test is what refuses
  // "1.5x". It also accepts "inf" and "nan", which the finite test rules out. Leading blanks and a
  // plus sign are refused as well.
  if (token.empty() || fault != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) {
    return false;
  }
  *value_out = value;
  return true;
}

bool parse_int(std::string_view token, int* value_out) {
  int value = 0;
  const auto [end, fault] = std::from_chars(token.data(), token.data() + token.size(), value);
  // A number too large for int sets fault and is refused, not clipped.
  if (token.empty() || fault != std::errc() || end != token.data() + token.size()) return false;
  *value_out = value;
  return true;
}

// The row's reason for being refused, empty if it is good.
std::string parse_row(std::string_view line, detection_row* row) {
  const std::vector<std::string_view> fields = split(line, ',');
  // Checked first, because the code below indexes the fields by fixed position.
  if (fields.size() != detection_fields) {
    return std::to_string(fields.size()) + " fields, not " + std::to_string(detection_fields);
  }
  static constexpr const char* names[] = {"centre_x", "centre_y", "major", "minor", "rotation",
                                          "coverage", "arcs",     "score", "records"};
  double values[8] = {};
  // The arcs column is read here as a double too and again below as an int, so "2.0" passes this
  // loop but is refused there.
  for (std::size_t k = 0; k < 8; ++k) {
    if (!parse_double(fields[k], &values[k])) {
      return std::string(names[k]) + " '" + std::string(fields[k]) + "' is not a finite number";
    }
  }
  row->centre_x = values[0];
  row->centre_y = values[1];
  row->major = values[2];
  row->minor = values[3];
  row->rotation = values[4];
  // Zero is not a normal number, so isnormal refuses it together with subnormal values; only the
  // sign is left to test.
  if (!std::isnormal(row->major) || row->major < 0.0 || !std::isnormal(row->minor) || row->minor < 0.0) {
    return "semi-axes " + std::string(fields[2]) + " and " + std::string(fields[3]) + " are not both positive";
  }
  // Equal semi-axes, a circle, are allowed.
  if (row->minor > row->major) return "minor semi-axis " + std::string(fields[3]) + " above the major";
  if (values[5] < 0.0 || values[5] > 1.0) return "coverage " + std::string(fields[5]) + " outside 0..1";
  if (values[7] < 0.0 || values[7] > 1.0) return "score " + std::string(fields[7]) + " outside 0..1";
  int arcs = 0;
  if (!parse_int(fields[6], &arcs) || arcs < 1) {
    return "arcs '" + std::string(fields[6]) + "' is not a positive whole number";
  }
  row->records.clear();
  // Splitting at each single blank means that a doubled or trailing blank yields an empty pair,
  // which is refused for having no colon.
  for (const std::string_view pair : split(fields[8], ' ')) {
    const std::size_t colon = pair.find(':');
    detection_support support;
    // The colon test comes first because the substr calls rely on a valid position. Only the first
    // colon separates, so "3:4:5" leaves "4:5" as the record and fails. The record must be at
    // least 1, while the list may be any int.
    if (colon == std::string_view::npos || !parse_int(pair.substr(0, colon), &support.list) ||
        !parse_int(pair.substr(colon + 1), &support.record) || support.record < 1) {
      return "record '" + std::string(pair) + "' is not list:record";
    }
    row->records.push_back(support);
  }
  // The cast cannot wrap, since arcs was found to be at least 1.
  if (row->records.size() != static_cast<std::size_t>(arcs)) {
    return std::to_string(row->records.size()) + " records for " + std::to_string(arcs) + " arcs";
  }
  // Copied into strings of the row's own, since the views end with the text. This comes last, so
  // only a row that passed every check carries its fields.
  row->fields.assign(fields.begin(), fields.end());
  return {};
}

}  // namespace

bool parse_detections(const std::string& text, const std::string& name, std::vector<detection_row>* rows_out,
                      std::string* error) {
  rows_out->clear();
  std::vector<std::string_view> lines = split(text, '\n');
  // The newline that ends the last row ends no further row.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  for (std::string_view& line : lines) {
    // Accepts files with CRLF line ends; without this the header comparison would fail on its
    // trailing carriage return.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  // Also reached by a text of a single newline, whose second empty part was dropped above.
  if (lines.size() == 1 && lines[0].empty()) {
    *error = name + ": empty, not a detections file (no header " + detection_header + ")";
    return false;
  }
  if (lines[0] != detection_header) {
    *error = name + ": line 1: not the header " + detection_header;
    return false;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    detection_row row;
    row.line = static_cast<int>(i + 1);
    const std::string reason = parse_row(lines[i], &row);
    if (!reason.empty()) {
      *error = name + ": line " + std::to_string(i + 1) + ": " + reason;
      // Rows accepted before the bad one are discarded, so the caller does not get a partial
      // result.
      rows_out->clear();
      return false;
    }
    rows_out->push_back(std::move(row));
  }
  // A header with no rows below it is valid and gives an empty result.
  return true;
}

bool load_detection_file(const std::string& path, std::vector<detection_row>* rows_out, std::string* error) {
  const bool standard = path == "-";
  const std::string name = standard ? "standard input" : path;
  std::FILE* in = standard ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(in) != 0;
  // Saved before fclose, which may change errno, so the message names the cause of the read
  // failure.
  const int fault = errno;
  if (!standard) std::fclose(in);
  if (failed) {
    *error = "cannot read " + name + ": " + std::strerror(fault);
    return false;
  }
  if (text.find('\0') != std::string::npos) {
    *error = name + ": holds a NUL byte, not a detections file";
    return false;
  }
  return parse_detections(text, name, rows_out, error);
}

bool match_detections(const std::vector<detection_row>& rows, const description& desc, std::string* error) {
  // Several lists may share a number, and a detection names only the number, so the longest of
  // them sets the limit. With two lists numbered 3 of 4 and 7 records, 3:7 is accepted and 3:8 is
  // not.
  std::map<int, std::size_t> most_records;
  for (const described_list& list : desc.lists) {
    std::size_t& most = most_records[list.number];
    if (list.records.size() > most) most = list.records.size();
  }
  for (const detection_row& row : rows) {
    for (const detection_support& s : row.records) {
      const auto found = most_records.find(s.list);
      // The number is looked up first because found->second exists only for a known list. Parsed
      // records are at least 1, so the cast keeps their value.
      if (found == most_records.end() || static_cast<std::size_t>(s.record) > found->second) {
        *error = "line " + std::to_string(row.line) + ": record " + std::to_string(s.list) + ":" +
                 std::to_string(s.record) + " is not a record of the description";
        return false;
      }
    }
  }
  return true;
}

}  // namespace arcseg
