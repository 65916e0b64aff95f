// The pixel file: text, every run of blanks, tabs or line breaks separates
// tokens (line breaks carry no meaning):
//   pixel                 the header word
//   list: 1               per list: a word (not checked) and the list number
//   120 100               the pixels, "x y", in chain order
//   ...
//   -1 0                  terminator: x = -1; y = -1 after the last list
// Numbers are optionally signed decimal integers within the signed 32-bit range,
// each stored as its low 16 bits (signed), so an x of 65535 ends a list too. A
// closed chain whose last pixel repeats its first loses the repeat. Nothing after
// the last terminator is read.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "arcseg/record.h"

namespace arcseg {

// One list of a pixel file.
struct pixel_list {
  int number = 0;                      // the list number of its header
  std::vector<pixel> pixels;           // in chain order, after the closing-pixel rule
  bool last = false;                   // its terminator ends the file
  bool closing_pixel_removed = false;  // its last pixel repeated its first and was dropped
};

// What went wrong in a pixel file.
enum class pixel_file_fault {
  cannot_open,      // "cant open PATH"
  not_pixel_file,   // "not pixel data file - aborting"
  unexpected_end,   // "unexpected end of pixel file - aborting"
  bad_number,       // "bad number in pixel file - aborting"
};

// The command-line tool's message for a fault ("cant open " without the path).
const char* pixel_file_message(pixel_file_fault fault);

// Where and why reading a pixel file stopped.
struct pixel_file_problem {
  pixel_file_fault fault = pixel_file_fault::unexpected_end;
  std::string path;      // the file's path, where the reader was given one
  bool in_list = false;  // the list's number had been read: list_number holds it
  int list_number = 0;
  long line = 0;       // line of the offending token (1-based), or of the end of the file
  std::string token;   // the token that is not a number (at most 64 bytes of it)
  // The message, then where: "bad number in pixel file - aborting, list 3,
  // line 17, token "x1"" ("cant open PATH" for a file that cannot be opened).
  std::string describe() const;
};

class pixel_file_error : public std::runtime_error {
 public:
  explicit pixel_file_error(pixel_file_problem problem);
  const pixel_file_problem& problem() const { return problem_; }

 private:
  pixel_file_problem problem_;
};

// Reads the lists of a pixel file from a stream, one at a time. The stream is
// the caller's; the reader buffers ahead of what it has returned.
class pixel_reader {
 public:
  explicit pixel_reader(std::FILE* in);
  ~pixel_reader();
  pixel_reader(pixel_reader&&) noexcept;
  pixel_reader& operator=(pixel_reader&&) noexcept;

  // Reads the first word: true only if it is exactly "pixel".
  bool check_header();

  // Reads the next list into list (its pixel vector's capacity is reused). False
  // when the file ends or turns bad before the list's terminator; problem() then
  // says where.
  bool read_list(pixel_list& list);
  const pixel_file_problem& problem() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// Every list of the pixel file at path. Throws pixel_file_error.
std::vector<pixel_list> read_pixel_file(const std::string& path);

}  // namespace arcseg
