/*
 * Parses a description file back into lists of records, line by line. After the opening "super",
 * in_list tracks whether a list is open; records join the newest list until "endl:" closes it. The
 * first bad line ends the reading with its number in the error text, and what was parsed before it
 * stays in the result. Input that stops between lists without "endf:" still succeeds, but complete
 * is then not set.
 */
#include "driver/description_reader.h"

#include <cstring>

namespace arcseg {

namespace {

// Reads one line without its newline; false at the end of the stream.
bool read_line(std::FILE* in, std::string* line) {
  line->clear();
  int ch = std::fgetc(in);
  // Only an end before the first character counts as no line, so a last line without a newline is
  // still returned.
  if (ch == EOF) return false;
  while (ch != EOF && ch != '\n') {
    line->push_back(static_cast<char>(ch));
    ch = std::fgetc(in);
  }
  // Lets files with CR LF line ends match the exact comparisons below.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool fail(std::string* error, int line_number, const char* what) {
  *error = "line " + std::to_string(line_number) + ": " + what;
  return false;
}

// Parses a line with sscanf and checks that the whole line was consumed.
template <typename... Fields>
bool scan_all(const std::string& line, const char* format, Fields*... fields) {
  // Stays -1 if sscanf stops before reaching the %n, which is not counted in its result.
  int consumed = -1;
  const std::string with_end = std::string(format) + "%n";
  // Text left after the last field, such as the x in "list: 3x", fails the check below; trailing
  // blanks and tabs pass.
  const int got = std::sscanf(line.c_str(), with_end.c_str(), fields..., &consumed);
  return got == static_cast<int>(sizeof...(Fields)) && consumed >= 0 &&
         line.find_first_not_of(" \t", static_cast<std::size_t>(consumed)) == std::string::npos;
}

}  // namespace

bool read_description(std::FILE* in, description* out, std::string* error) {
  *out = description{};
  std::string line;
  int line_number = 0;
  if (!read_line(in, &line) || line != "super") return fail(error, 1, "not a description file (no \"super\")");
  ++line_number;
  bool in_list = false;
  while (read_line(in, &line)) {
    ++line_number;
    // Tested before complete, so empty lines may follow "endf:".
    if (line.empty()) continue;
    if (out->complete) return fail(error, line_number, "text after \"endf:\"");
    int number = 0;
    if (line.rfind("list:", 0) == 0) {
      if (in_list) return fail(error, line_number, "\"list:\" before \"endl:\"");
      if (!scan_all(line, "list: %d", &number)) return fail(error, line_number, "malformed \"list:\" line");
      out->lists.push_back({number, {}});
      in_list = true;
    } else if (line.rfind("ellipse:", 0) == 0 || line.rfind("line:", 0) == 0) {
      if (!in_list) return fail(error, line_number, "record outside a list");
      described_record r;
      // The second letter tells the two apart: "ellipse:" has an l there, "line:" an i.
      if (line[1] == 'l') {
        r.ellipse = true;
        if (!scan_all(line, "ellipse: %lf %d %d %d %d %d %d %lf %lf %lf %d", &r.significance,
                      &r.centre_x, &r.centre_y, &r.start_x, &r.start_y, &r.end_x, &r.end_y,
                      &r.major_axis, &r.minor_axis, &r.rotation, &r.direction)) {
          return fail(error, line_number, "malformed \"ellipse:\" line");
        }
      } else if (!scan_all(line, "line: 0.0 %d %d %d %d", &r.start_x, &r.start_y, &r.end_x, &r.end_y)) {
        return fail(error, line_number, "malformed \"line:\" line");
      }
      out->lists.back().records.push_back(r);
    } else if (line == "endl:") {
      if (!in_list) return fail(error, line_number, "\"endl:\" outside a list");
      in_list = false;
    } else if (line == "endf:") {
      if (in_list) return fail(error, line_number, "\"endf:\" inside a list");
      out->complete = true;
    } else {
      return fail(error, line_number, "unknown line");
    }
  }
  if (in_list) return fail(error, line_number, "file ends inside a list");
  return true;
}

}  // namespace arcseg
