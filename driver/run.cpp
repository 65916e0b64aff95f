#include "driver/run.h"

#include <cstdio>
#include <string>

#include "common/shared_state.h"
#include "driver/description_writer.h"
#include "driver/pixel_reader.h"
#include "segmentation/segment.h"

namespace arcseg {

namespace {

constexpr int failure_status = -1;

// Prints one failure line on standard output and gives the failure status.
int fail(const std::string& message) {
  std::fputs(message.c_str(), stdout);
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

describe_result describe_lists() {
  describe_result result;
  int end_flag = 0;
  while (end_flag == 0) {
    int list_number = 0;
    result.read = read_list(&number_pixels, &end_flag, &list_number);
    if (result.read != read_ok) return result;
    number_arcs = 0;
    // A list left without pixels gets no record.
    if (number_pixels > 0) {
      float significance = 0.0f;
      segment_list(number_pixels, &significance);
    }
    write_list_records(list_number);
    if (std::ferror(fp_out)) {
      result.write_failed = true;
      return result;
    }
  }
  write_end_of_file();
  return result;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    const std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "arcseg";
    return fail("Usage: " + name + " -i file -o file");
  }
  const command_line line = scan_options(argc, argv);
  if (line.bad_letter != 0) return fail(std::string("illegal option ") + line.bad_letter);
  if (line.missing_after != 0) {
    return fail(std::string("missing file name after -") + line.missing_after + " - aborting");
  }
  if (line.input == nullptr) return fail("no input file specified - aborting");
  if (line.output == nullptr) return fail("no output file specified - aborting");

  fp = std::fopen(line.input, "r");
  if (fp == nullptr) return fail(std::string("cant open ") + line.input);
  if (!check_header()) return fail("not pixel data file - aborting");
  fp_out = std::fopen(line.output, "w");
  if (fp_out == nullptr) return fail(std::string("cant open ") + line.output);

  write_super();
  const describe_result result = describe_lists();
  if (result.read != read_ok) {
    // The lists written so far stay; without "endf:" a reader sees the file is
    // incomplete.
    std::fflush(fp_out);
    return fail(read_status_message(result.read));
  }
  if (result.write_failed || std::fflush(fp_out) != 0 || std::ferror(fp_out) ||
      std::fclose(fp_out) != 0) {
    fp_out = nullptr;
    return fail(std::string("cant write ") + line.output);
  }
  fp_out = nullptr;
  std::fclose(fp);
  fp = nullptr;
  std::fflush(stdout);
  return 0;
}

}  // namespace arcseg
