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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "arcseg/kernels.h"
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
  std::int64_t offset = 0;  // byte offset in the file of the offending token, or of its end
  std::string token;   // the token that is not a number (at most 64 bytes of it)
  // The message, then where: "bad number in pixel file - aborting, list 3,
  // byte 170, token "x1"" ("cant open PATH" for a file that cannot be opened).
  std::string describe() const;
};

class pixel_file_error : public std::runtime_error {
 public:
  explicit pixel_file_error(pixel_file_problem problem);
  const pixel_file_problem& problem() const { return problem_; }

 private:
  pixel_file_problem problem_;
};

// Lists split off a pixel file unparsed, to be read elsewhere (on other
// threads): the file's bytes of whole lists, in order.
struct pixel_list_texts {
  std::string text;           // the lists' bytes, then white space
  std::size_t text_size = 0;  // the lists' bytes proper
  std::int64_t offset = 0;    // where text[0] lies in the file
  std::size_t lists = 0;      // how many lists text holds (the last may be cut short)
};

// Reads the lists of a pixel file from a stream, one at a time. The stream is
// the caller's; the reader buffers ahead of what it has returned.
class pixel_reader {
 public:
  // forms: which forms of the tokenizer's kernels run (kernels::portable: the
  // plain ones); every form reads the same.
  explicit pixel_reader(std::FILE* in, kernels forms = kernels::fastest);
  // A reader of lists split off by split_lists: read_list on it gives what
  // read_list on the original stream would have given, problems and their
  // places included. texts must outlive the reader.
  explicit pixel_reader(const pixel_list_texts& texts, kernels forms = kernels::fastest)
      : pixel_reader(texts.text.data(), texts.text.size(), texts.text_size, texts.offset, forms) {}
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

  // Splits off the next lists without reading their numbers: whole lists, until
  // texts holds max_lists of them or at least min_bytes, or the lists end.
  // Finding where a list ends takes a look at only a few of its tokens, so this
  // is several times quicker than read_list. The lists end with the last one, or
  // with one that read_list would not read through (cut short, or not well
  // formed): that one is split off as it is, and read_list on the texts reports
  // its problem. False once no list is left.
  bool split_lists(pixel_list_texts& texts, std::size_t min_bytes, std::size_t max_lists);

 private:
  pixel_reader(const char* text, std::size_t size, std::size_t text_size, std::int64_t offset, kernels forms);
  struct state;
  std::unique_ptr<state> state_;
};

// Every list of the pixel file at path. Throws pixel_file_error.
std::vector<pixel_list> read_pixel_file(const std::string& path);

}  // namespace arcseg
