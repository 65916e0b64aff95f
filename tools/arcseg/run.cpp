#include "tools/arcseg/run.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "arcseg/description_file.h"
#include "arcseg/pixel_file.h"
#include "tools/arcseg/list_pipeline.h"

namespace arcseg_tool {

namespace {

constexpr int failure_status = -1;
constexpr int max_jobs = 4096;

// Prints one failure line on standard output and gives the failure status.
int fail(const std::string& message) {
  std::fputs(message.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return failure_status;
}

// Command-line scanning. Arguments from the second on that begin with '-' hold
// option letters; 'i', 'o' and 'j' each take the next argument not yet consumed.
// "--jobs N" and "--jobs=N" are the long form of "-j N"; "--kernels NAME" (or
// "--kernels=NAME") chooses the kernel forms: fastest (the default), narrow or
// portable, which give the same bytes and are there to run and compare every
// form. Scanning stops at the first argument without a dash.
struct command_line {
  const char* input = nullptr;
  const char* output = nullptr;
  const char* jobs = nullptr;
  const char* kernels = nullptr;
  bool kernels_missing = false;
  char bad_letter = 0;     // an illegal option letter, if any
  char missing_after = 0;  // a letter that found no argument to take, if any
};

command_line scan_options(int argc, char** argv) {
  command_line line;
  int next = 1;
  while (next < argc && argv[next][0] == '-') {
    const char* argument = argv[next];
    ++next;
    if (std::strcmp(argument, "--jobs") == 0) {
      if (next >= argc) {
        line.missing_after = 'j';
        return line;
      }
      line.jobs = argv[next++];
      continue;
    }
    if (std::strncmp(argument, "--jobs=", 7) == 0) {
      line.jobs = argument + 7;
      continue;
    }
    if (std::strcmp(argument, "--kernels") == 0) {
      if (next >= argc) {
        line.kernels_missing = true;
        return line;
      }
      line.kernels = argv[next++];
      continue;
    }
    if (std::strncmp(argument, "--kernels=", 10) == 0) {
      line.kernels = argument + 10;
      continue;
    }
    for (const char* letters = argument + 1; *letters != '\0'; ++letters) {
      const char letter = *letters;
      if (letter != 'i' && letter != 'o' && letter != 'j') {
        line.bad_letter = letter;
        return line;
      }
      if (next >= argc) {
        line.missing_after = letter;
        return line;
      }
      (letter == 'i' ? line.input : letter == 'o' ? line.output : line.jobs) = argv[next];
      ++next;
    }
  }
  return line;
}

// The processors this process may run on.
int available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return 1;
}

// A job count: a whole number from 1 to max_jobs; 0 when it is not one.
int parse_jobs(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = value * 10 + (*p - '0');
    if (value > max_jobs) return 0;
  }
  return static_cast<int>(value);
}

int run_checked(int argc, char** argv) {
  if (argc < 2) {
    const std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "arcseg";
    return fail("Usage: " + name + " -i file -o file");
  }
  const command_line line = scan_options(argc, argv);
  if (line.bad_letter != 0) return fail(std::string("illegal option ") + line.bad_letter);
  if (line.missing_after == 'j') return fail("missing job count after -j - aborting");
  if (line.missing_after != 0) {
    return fail(std::string("missing file name after -") + line.missing_after + " - aborting");
  }
  if (line.kernels_missing) return fail("missing kernel forms after --kernels - aborting");
  const int jobs = line.jobs == nullptr ? available_processors() : parse_jobs(line.jobs);
  if (jobs == 0) return fail(std::string("bad job count ") + line.jobs + " - aborting");
  arcseg::kernels forms = arcseg::kernels::fastest;
  if (line.kernels != nullptr) {
    const std::string name = line.kernels;
    if (name == "narrow") {
      forms = arcseg::kernels::narrow;
    } else if (name == "portable") {
      forms = arcseg::kernels::portable;
    } else if (name != "fastest") {
      return fail("bad kernel forms " + name + " - aborting");
    }
  }
  if (line.input == nullptr) return fail("no input file specified - aborting");
  if (line.output == nullptr) return fail("no output file specified - aborting");

  std::FILE* in = std::fopen(line.input, "r");
  if (in == nullptr) return fail(std::string("cant open ") + line.input);
  arcseg::pixel_reader reader(in, forms);
  if (!reader.check_header()) return fail("not pixel data file - aborting");
  std::FILE* out = std::fopen(line.output, "w");
  if (out == nullptr) return fail(std::string("cant open ") + line.output);

  std::string header;
  arcseg::append_description_header(header);
  std::fwrite(header.data(), 1, header.size(), out);
  const pipeline_outcome outcome = describe_lists(reader, out, stdout, jobs, forms);
  if (outcome.kind == pipeline_outcome::read_failed) {
    // The lists written so far stay; without "endf:" a reader sees the file is
    // incomplete.
    std::fflush(out);
    return fail(arcseg::pixel_file_message(outcome.problem.fault));
  }
  if (outcome.kind == pipeline_outcome::write_failed || std::fflush(out) != 0 || std::ferror(out) ||
      std::fclose(out) != 0) {
    return fail(std::string("cant write ") + line.output);
  }
  std::fclose(in);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  try {
    return run_checked(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail("out of memory - aborting");
  } catch (const std::system_error&) {
    // The threads of -j could not be started.
    return fail("cannot start threads - aborting");
  }
}

}  // namespace arcseg_tool
