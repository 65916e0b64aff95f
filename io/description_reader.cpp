// Reader of description files, for the companion tools, the bindings and the
// tests: the lines the writer produces, parsed back into records.
#include "arcseg/description_file.h"

#include <vector>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace arcseg {

namespace {

// Reads one line without its newline; false at the end of the stream. *ended
// tells whether the line ended with a newline (the last line of a file cut short
// does not).
bool read_line(std::FILE* in, std::string* line, bool* ended) {
  line->clear();
  int ch = std::fgetc(in);
  if (ch == EOF) return false;
  while (ch != EOF && ch != '\n') {
    line->push_back(static_cast<char>(ch));
    ch = std::fgetc(in);
  }
  *ended = ch == '\n';
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool fail(std::string* error, int line_number, const std::string& what) {
  *error = "line " + std::to_string(line_number) + ": " + what;
  return false;
}

// The directions of travel an ellipse record may give (travel::decreasing and
// travel::increasing).
bool known_direction(int direction) {
  return direction == static_cast<int>(travel::decreasing) || direction == static_cast<int>(travel::increasing);
}

// The blank-separated words of a line.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) return words;
    const std::size_t end = line.find_first_of(" \t", at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return words;
    at = end;
  }
}

// A whole word as a decimal integer within the int range.
bool parse_int(const std::string& word, int* value) {
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// A whole word as a floating value ("nan" and "inf" included, as the writer may
// print them).
bool parse_real(const std::string& word, double* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(word.c_str(), &end);
  return *end == '\0';
}

// Parses the fields after the keyword: 'i' an integer, 'r' a real value.
bool parse_fields(const std::vector<std::string>& words, const char* kinds,
                  const std::vector<void*>& fields) {
  if (words.size() != fields.size() + 1) return false;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const bool ok = kinds[k] == 'i' ? parse_int(words[k + 1], static_cast<int*>(fields[k]))
                                    : parse_real(words[k + 1], static_cast<double*>(fields[k]));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool read_description(std::FILE* in, description* out, std::string* error) {
  *out = description{};
  std::string line;
  bool ended = false;
  int line_number = 0;
  if (!read_line(in, &line, &ended) || line != "super") {
    return fail(error, 1, "not a description file (no \"super\")");
  }
  ++line_number;
  bool in_list = false;
  while (read_line(in, &line, &ended)) {
    ++line_number;
    // Words are cut at NUL bytes when parsed: "12\0junk" would read as 12.
    if (line.find('\0') != std::string::npos) return fail(error, line_number, "NUL byte in the line");
    const std::vector<std::string> words = words_of(line);
    if (words.empty()) continue;
    if (out->complete) return fail(error, line_number, "text after \"endf:\"");
    if (!ended && line != "endl:" && line != "endf:") {
      // The last line, without its newline: the file was cut short in the middle
      // of it, and its numbers may have lost digits. The lines before it stand.
      out->cut_line = line_number;
      return true;
    }
    int number = 0;
    if (words[0] == "list:") {
      if (in_list) return fail(error, line_number, "\"list:\" before \"endl:\"");
      if (!parse_fields(words, "i", {&number})) return fail(error, line_number, "malformed \"list:\" line");
      out->lists.push_back({number, {}});
      in_list = true;
    } else if (words[0] == "ellipse:" || words[0] == "line:") {
      if (!in_list) return fail(error, line_number, "record outside a list");
      described_record r;
      if (words[0] == "ellipse:") {
        r.ellipse = true;
        if (!parse_fields(words, "riiiiiirrri",
                          {&r.significance, &r.centre_x, &r.centre_y, &r.start_x, &r.start_y,
                           &r.end_x, &r.end_y, &r.major_axis, &r.minor_axis, &r.rotation,
                           &r.direction})) {
          return fail(error, line_number, "malformed \"ellipse:\" line");
        }
        if (!known_direction(r.direction)) {
          return fail(error, line_number,
                      "direction " + std::to_string(r.direction) + " of an \"ellipse:\" line is not 1 or 2");
        }
      } else if (!parse_fields(words, "riiii", {&r.significance, &r.start_x, &r.start_y, &r.end_x, &r.end_y}) ||
                 words[1] != "0.0") {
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

description read_description_file(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) throw description_file_error("cant open " + path);
  description result;
  std::string error;
  const bool ok = read_description(in, &result, &error);
  std::fclose(in);
  if (!ok) throw description_file_error(path + ": " + error);
  return result;
}

}  // namespace arcseg
