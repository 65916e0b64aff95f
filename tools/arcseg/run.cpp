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
#include "arcseg/version.h"
#include "tools/arcseg/list_pipeline.h"
#include "tools/arcseg/safe_output.h"

namespace arcseg_tool {

namespace {

constexpr int failure_status = -1;
constexpr int max_jobs = 4096;

const char* const help_text =
    "Usage: arcseg -i PIXEL_FILE -o DESCRIPTION_FILE [OPTION]...\n"
    "Describes the ordered pixel chains of PIXEL_FILE by elliptical arcs and straight\n"
    "lines and writes them to DESCRIPTION_FILE; progress lines go to standard output.\n"
    "\n"
    "  -i FILE            the pixel file (-: standard input)\n"
    "  -o FILE            the description file (-: standard output; the progress\n"
    "                     lines then go to standard error)\n"
    "  -j N, --jobs N     describe the lists on N threads, 1 to 4096 (default: the\n"
    "                     processors the process may use); the output is the same\n"
    "  -q, --quiet        no progress lines\n"
    "  --records FILE     also write every kept record's exact values to FILE (CSV)\n"
    "  --strict           a stretch whose fit misses the tolerance always takes its\n"
    "                     halves, so that every kept ellipse lies within it\n"
    "  --kernels FORMS    fastest (default), narrow or portable kernel forms; every\n"
    "                     form gives the same bytes\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Option letters may share one dash (-io in.pix out.desc); a later option replaces\n"
    "an earlier one; scanning stops at the first argument without a dash. Every\n"
    "failure prints one line and exits with status 255.\n";

// Where failure lines go: standard output, or standard error once the
// description is being written to standard output.
std::FILE* messages = stdout;

// Prints one failure line and gives the failure status.
int fail(const std::string& message) {
  std::fputs(message.c_str(), messages);
  std::fputc('\n', messages);
  std::fflush(messages);
  return failure_status;
}

// Command-line scanning. Arguments from the second on that begin with '-' hold
// option letters; 'i', 'o' and 'j' each take the next argument not yet consumed,
// 'q' and 'h' take none. An argument that begins with "--" is a long option:
// "--jobs N" (or "--jobs=N"), "--kernels NAME", "--records FILE", "--quiet",
// "--strict", "--help", "--version"; any other is taken as letters, of which the
// first, '-', is illegal. Scanning stops at the first argument without a dash.
struct command_line {
  const char* input = nullptr;
  const char* output = nullptr;
  const char* jobs = nullptr;
  const char* kernels = nullptr;
  const char* records = nullptr;
  bool quiet = false;
  bool strict = false;
  bool help = false;
  bool version = false;
  char bad_letter = 0;               // an illegal option letter, if any
  char missing_after = 0;            // a letter that found no argument to take, if any
  const char* missing_after_long = nullptr;  // a long option that found none
};

command_line scan_options(int argc, char** argv) {
  command_line line;
  int next = 1;
  // A long option with a value: "--name VALUE" or "--name=VALUE".
  auto long_value = [&](const char* argument, const char* name, const char** value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0) return false;
    if (argument[length] == '=') {
      *value = argument + length + 1;
      return true;
    }
    if (argument[length] != '\0') return false;
    if (next >= argc) {
      line.missing_after_long = name;
    } else {
      *value = argv[next++];
    }
    return true;
  };
  while (next < argc && argv[next][0] == '-') {
    const char* argument = argv[next];
    ++next;
    if (argument[1] == '-') {
      if (std::strcmp(argument, "--help") == 0) {
        line.help = true;
        continue;
      }
      if (std::strcmp(argument, "--version") == 0) {
        line.version = true;
        continue;
      }
      if (std::strcmp(argument, "--quiet") == 0) {
        line.quiet = true;
        continue;
      }
      if (std::strcmp(argument, "--strict") == 0) {
        line.strict = true;
        continue;
      }
      if (long_value(argument, "--jobs", &line.jobs) || long_value(argument, "--kernels", &line.kernels) ||
          long_value(argument, "--records", &line.records)) {
        if (line.missing_after_long != nullptr) return line;
        continue;
      }
    }
    for (const char* letters = argument + 1; *letters != '\0'; ++letters) {
      const char letter = *letters;
      if (letter == 'q') {
        line.quiet = true;
        continue;
      }
      if (letter == 'h') {
        line.help = true;
        continue;
      }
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
  if (line.missing_after == 'j' || (line.missing_after_long != nullptr &&
                                    std::strcmp(line.missing_after_long, "--jobs") == 0)) {
    return fail("missing job count after -j - aborting");
  }
  if (line.missing_after != 0) {
    return fail(std::string("missing file name after -") + line.missing_after + " - aborting");
  }
  if (line.missing_after_long != nullptr && std::strcmp(line.missing_after_long, "--kernels") == 0) {
    return fail("missing kernel forms after --kernels - aborting");
  }
  if (line.missing_after_long != nullptr) {
    return fail(std::string("missing file name after ") + line.missing_after_long + " - aborting");
  }
  if (line.help) {
    std::fputs(help_text, stdout);
    return std::fflush(stdout) == 0 ? 0 : failure_status;
  }
  if (line.version) {
    std::printf("arcseg %s\n", arcseg::version());
    return std::fflush(stdout) == 0 ? 0 : failure_status;
  }
  pipeline_options options;
  options.jobs = line.jobs == nullptr ? available_processors() : parse_jobs(line.jobs);
  if (options.jobs == 0) return fail(std::string("bad job count ") + line.jobs + " - aborting");
  if (line.kernels != nullptr) {
    const std::string name = line.kernels;
    if (name == "narrow") {
      options.forms = arcseg::kernels::narrow;
    } else if (name == "portable") {
      options.forms = arcseg::kernels::portable;
    } else if (name != "fastest") {
      return fail("bad kernel forms " + name + " - aborting");
    }
  }
  options.strict = line.strict;
  if (line.input == nullptr) return fail("no input file specified - aborting");
  if (line.output == nullptr) return fail("no output file specified - aborting");

  const bool input_standard = std::strcmp(line.input, "-") == 0;
  std::FILE* in = input_standard ? stdin : std::fopen(line.input, "r");
  if (in == nullptr) return fail(std::string("cant open ") + line.input);
  arcseg::pixel_reader reader(in, options.forms);
  if (!reader.check_header()) return fail("not pixel data file - aborting");

  // No output may be the pixel file (under any name), nor the records file the
  // description file: each is refused before anything is created or emptied.
  const bool output_standard = std::strcmp(line.output, "-") == 0;
  const file_identity input = identity_of(in);
  const file_identity standard_output = identity_of(stdout);
  const file_identity description = output_standard ? standard_output : identity_of(line.output);
  // The description on standard output (named so, or the same open file): the
  // progress lines and messages go to standard error, so as not to mix with it.
  std::FILE* progress = stdout;
  if (output_standard || same_file(description, standard_output)) {
    progress = stderr;
    messages = stderr;
  }
  if (line.quiet) progress = nullptr;
  if (same_file(description, input)) return fail(std::string(line.output) + " is the pixel file - aborting");
  if (line.records != nullptr) {
    const file_identity records = identity_of(line.records);
    if (same_file(records, input)) return fail(std::string(line.records) + " is the pixel file - aborting");
    if (same_file(records, description) || (!output_standard && std::strcmp(line.records, line.output) == 0)) {
      return fail(std::string(line.records) + " is the description file - aborting");
    }
  }

  // The records file before the description file, so that a records file that
  // cannot be created leaves the description file as it was.
  safe_output records_file;
  if (line.records != nullptr) {
    if (!records_file.open(line.records)) return fail(std::string("cant open ") + line.records);
    options.records = records_file.stream();
    std::fputs(records_header(), options.records);
  }
  safe_output description_file;
  if (!description_file.open(line.output)) return fail(std::string("cant open ") + line.output);
  std::FILE* out = description_file.stream();
  const std::string output_name = output_standard ? "standard output" : line.output;

  std::string header;
  arcseg::append_description_header(header);
  std::fwrite(header.data(), 1, header.size(), out);
  const pipeline_outcome outcome = describe_lists(reader, out, progress, options);
  if (outcome.kind == pipeline_outcome::read_failed) {
    // The lists written so far stay; without "endf:" a reader sees the file is
    // incomplete.
    if (!description_file.commit()) return fail("cant write " + output_name);
    if (line.records != nullptr && !records_file.commit()) return fail(std::string("cant write ") + line.records);
    return fail(arcseg::pixel_file_message(outcome.problem.fault));
  }
  // A file that could not be written whole leaves the earlier file in place.
  if (outcome.kind == pipeline_outcome::write_failed || !description_file.commit()) {
    return fail("cant write " + output_name);
  }
  if (line.records != nullptr &&
      (outcome.kind == pipeline_outcome::records_write_failed || !records_file.commit())) {
    return fail(std::string("cant write ") + line.records);
  }
  if (!input_standard) std::fclose(in);
  if (progress != nullptr) std::fflush(progress);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  reopen_closed_standard_streams();
  remove_temporary_files_on_signals();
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
