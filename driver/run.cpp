#include "driver/run.h"

#include <cstdio>

#include "common/shared_state.h"
#include "driver/description_writer.h"
#include "driver/pixel_reader.h"
#include "segmentation/segment.h"

namespace arcseg {

namespace {

constexpr int failure_status = -1;

// Prints one failure line on standard output and gives the failure status.
int fail(const char* format, const char* argument) {
  std::printf(format, argument);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return failure_status;
}

// Command-line scanning. Arguments from the second on that begin with '-' hold
// option letters; 'i' and 'o' each take the next argument not yet consumed.
// Scanning stops at the first argument without a dash.
struct command_line {
  const char* input = nullptr;
  const char* output = nullptr;
  char bad_letter = 0;      // an illegal option letter, if any
  char missing_after = 0;   // a letter that found no argument to take, if any
};

command_line scan_options(int argc, char** argv) {
  command_line line;
  int next = 1;
  while (next < argc && argv[next][0] == '-') {
    const char* letters = argv[next] + 1;
    ++next;
    for (; *letters != '\0'; ++letters) {
      const char letter = *letters;
      if (letter != 'i' && letter != 'o') {
        line.bad_letter = letter;
        return line;
      }
      if (next >= argc) {
        line.missing_after = letter;
        return line;
      }
      (letter == 'i' ? line.input : line.output) = argv[next];
      ++next;
    }
  }
  return line;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 2) {
    return fail("Usage: %s -i file -o file", argc > 0 && argv[0] != nullptr ? argv[0] : "arcseg");
  }
  const command_line line = scan_options(argc, argv);
  if (line.bad_letter != 0) {
    std::printf("illegal option %c\n", line.bad_letter);
    std::fflush(stdout);
    return failure_status;
  }
  if (line.missing_after != 0) {
    std::printf("missing file name after -%c - aborting\n", line.missing_after);
    std::fflush(stdout);
    return failure_status;
  }
  if (line.input == nullptr) return fail("no input file specified - aborting", nullptr);
  if (line.output == nullptr) return fail("no output file specified - aborting", nullptr);

  fp = std::fopen(line.input, "r");
  if (fp == nullptr) return fail("cant open %s", line.input);
  if (!check_header()) return fail("not pixel data file - aborting", nullptr);
  fp_out = std::fopen(line.output, "w");
  if (fp_out == nullptr) return fail("cant open %s", line.output);

  write_super();
  int end_flag = 0;
  while (end_flag == 0) {
    int list_number = 0;
    const read_status status = read_list(&number_pixels, &end_flag, &list_number);
    if (status != read_ok) {
      // The lists written so far stay; without "endf:" a reader sees the file is
      // incomplete.
      std::fflush(fp_out);
      return fail("%s", read_status_message(status));
    }
    number_arcs = 0;
    // A list left without pixels gets no record.
    if (number_pixels > 0) {
      float significance = 0.0f;
      segment(1, number_pixels, &significance);
    }
    write_list_records(list_number);
    if (std::ferror(fp_out)) return fail("cant write %s", line.output);
  }
  write_end_of_file();
  if (std::fflush(fp_out) != 0 || std::ferror(fp_out) || std::fclose(fp_out) != 0) {
    fp_out = nullptr;
    return fail("cant write %s", line.output);
  }
  fp_out = nullptr;
  std::fclose(fp);
  fp = nullptr;
  std::fflush(stdout);
  return 0;
}

}  // namespace arcseg
