// arcseg-ellipses: reads a pixel file and its description file, joins the arcs
// that lie on one ellipse and writes the ellipses found as CSV.
#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arcseg/description_file.h"
#include "arcseg/ellipses.h"
#include "arcseg/pixel_file.h"

#ifndef ARCSEG_ELLIPSES_VERSION
// A build that defines its own ARCSEG_ELLIPSES_VERSION takes precedence; otherwise --version
// prints "arcseg-ellipses unknown".
#define ARCSEG_ELLIPSES_VERSION "unknown"
#endif

namespace {

constexpr const char* program_name = "arcseg-ellipses";

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;  // unreadable or mismatched input, unwritable output
constexpr int exit_usage = 2;    // bad command line

// The defaults quoted in this text are plain words, not derived from arcseg::ellipse_options. An
// option the user leaves out keeps the value that struct was constructed with, so a change to a
// default there has to be repeated here by hand.
constexpr const char* usage_text =
    "Usage: arcseg-ellipses [OPTION]... PIXEL_FILE DESCRIPTION_FILE [-o FILE]\n"
    "Join the arcs of a description that lie on one ellipse, within a list and\n"
    "across lists, fit each ellipse to its pixels and write the ellipses as CSV:\n"
    "centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records\n"
    "(best score first; standard output unless -o).\n"
    "\n"
    "  -o, --output=FILE          write the CSV to FILE ('-': standard output)\n"
    "      --max-deviation=D      records whose scaled deviation reaches D pixels\n"
    "                             (default 3, the method's tolerance) are no arcs\n"
    "                             as they stand; in one of 40 pixels or more, a run\n"
    "                             on the fit of a part of it may be\n"
    "      --needle-ratio=R       leave out needles: records with minor/major below R\n"
    "                             (default 0.1; detections and groups below it are\n"
    "                             dropped too)\n"
    "      --needle-minor=P       ... and records with a minor semi-axis below P pixels\n"
    "                             (default 1.5); a record whose pixels fit a needle\n"
    "                             starts no group\n"
    "      --join-distance=P      an arc joins an ellipse when nearly all its pixels lie\n"
    "                             within P pixels of the joint fit (default 1.5) ...\n"
    "      --join-fraction=F      ... or within F times its major semi-axis where that\n"
    "                             is more (default 0.005)\n"
    "      --centre-tolerance=F   an arc turning half round or more joins only an ellipse\n"
    "                             whose centre is within F times its major semi-axis\n"
    "                             plus 2 pixels of the arc's own (default 0.25)\n"
    "      --axis-tolerance=F     and whose semi-axes are within F of the arc's own\n"
    "                             (default 0.3)\n"
    "      --min-coverage=F       keep ellipses whose circumference has chain pixels\n"
    "                             within 1 pixel over at least F of it (default 0.4)\n"
    "      --max-rms=P            whose pixels lie at most P pixels from it, root mean\n"
    "                             square (default 0.4)\n"
    "      --min-minor-axis=P     and whose minor semi-axis is at least P pixels\n"
    "                             (default 3)\n"
    "      --kernels=FORMS        fastest (default), narrow or portable kernel forms,\n"
    "                             for the fits of the records and the detection;\n"
    "                             every form gives the same rows\n"
    "  -h, --help                 show this help and exit\n"
    "      --version              show the version and exit\n"
    "\n"
    "The description must belong to the pixel file (arcseg -i PIXEL_FILE -o\n"
    "DESCRIPTION_FILE). Its records are fitted again from their pixels to get the\n"
    "values the method measured; records whose lines differ are taken as written.\n"
    "Exit status: 0 on success, 1 for unreadable or mismatched input or an output\n"
    "that cannot be written, 2 on a bad command line.\n";

// Codes for the options that have no short letter. They start at 256, above any single-character
// code, so they cannot collide with 'o', 'h' or the ':' and '?' that getopt_long returns for
// errors.
enum option_code : int {
  opt_max_deviation = 256,
  opt_needle_ratio,
  opt_needle_minor,
  opt_min_minor_axis,
  opt_join_distance,
  opt_join_fraction,
  opt_centre_tolerance,
  opt_axis_tolerance,
  opt_min_coverage,
  opt_max_rms,
  opt_kernels,
  opt_version,
};

// With a null flag pointer, getopt_long returns the last field of the matching entry, which is
// what the switch in parse_command_line tests. The all-zero entry marks the end of the table and
// has to stay last.
const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"max-deviation", required_argument, nullptr, opt_max_deviation},
    {"needle-ratio", required_argument, nullptr, opt_needle_ratio},
    {"needle-minor", required_argument, nullptr, opt_needle_minor},
    {"min-minor-axis", required_argument, nullptr, opt_min_minor_axis},
    {"join-distance", required_argument, nullptr, opt_join_distance},
    {"join-fraction", required_argument, nullptr, opt_join_fraction},
    {"centre-tolerance", required_argument, nullptr, opt_centre_tolerance},
    {"axis-tolerance", required_argument, nullptr, opt_axis_tolerance},
    {"min-coverage", required_argument, nullptr, opt_min_coverage},
    {"max-rms", required_argument, nullptr, opt_max_rms},
    {"kernels", required_argument, nullptr, opt_kernels},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// Messages go to standard error because standard output may be carrying the CSV.
void report(const std::string& message) { std::cerr << program_name << ": " << message << '\n'; }

// Returns the exit status, so a caller can report the problem and leave in one return statement.
int usage_error(const std::string& message) {
  report(message + " (try '" + program_name + " --help')");
  return exit_usage;
}

// A whole-token finite number in [lowest, highest].
bool parse_real(const char* text, double lowest, double highest, double& value_out) {
  const std::string_view token(text);
  double value = 0;
  // from_chars ignores the locale and skips no leading blanks. It stops at the first character
  // that does not fit, so "3px" leaves end short of the token's end and is refused, as is an
  // overflowing "1e999" through its error code.
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (token.empty() || error != std::errc() || end != token.data() + token.size()) return false;
  // from_chars also accepts "inf" and "nan". The finiteness test is needed because both range
  // comparisons are false for a NaN and would let it through.
  if (!std::isfinite(value) || value < lowest || value > highest) return false;
  // Written only after every test has passed, so a refused value leaves the caller's field as it
  // was.
  value_out = value;
  return true;
}

// Filled by parse_command_line and then only read by run. The two input paths are set at the very
// end of parsing, so they are meaningful only when the parser has returned -1.
struct command_line {
  arcseg::ellipse_options options;
  std::string pixel_path;
  std::string description_path;
  std::string output_path;  // empty or "-": standard output
};

// Parses argv; -1 to go on, otherwise the status to exit with.
int parse_command_line(int argc, char** argv, command_line& line) {
  // Turns off getopt's own messages, since this function words its own. The leading ':' in the
  // option string makes a missing value come back as ':' instead of '?', which lets the two errors
  // be told apart.
  opterr = 0;
  int code = 0;
  while ((code = getopt_long(argc, argv, ":o:h", long_options, nullptr)) != -1) {
    // The argument getopt_long has just stepped past, used to quote the user's own spelling in the
    // two error cases at the end of the switch. The bounds test keeps the index inside argv.
    const std::string written = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    // Parses optarg straight into one field of the options and follows the function's own
    // convention: -1 to go on, otherwise an exit status. Both ends of the range are allowed. For
    // example, --needle-ratio=1.5 fails the range 0 to 1 and yields "invalid value '1.5' for
    // --needle-ratio: expected a number from 0 to 1" with status 2.
    const auto real = [&](const char* name, double lowest, double highest, double& field) {
      if (!parse_real(optarg, lowest, highest, field)) {
        char range[96];
        std::snprintf(range, sizeof range, "a number from %g to %g", lowest, highest);
        return usage_error("invalid value '" + std::string(optarg) + "' for --" + name + ": expected " + range);
      }
      return -1;
    };
    // Stays -1 for the cases that only store a value, so they fall through to the next option.
    int status = -1;
    switch (code) {
      case 'o':
        // A repeated -o simply overwrites the path, so the last one counts.
        line.output_path = optarg;
        break;
      // Help and version return at once, so operands and later options go unchecked, though a bad
      // option earlier on the line has already ended the parse. Their status is 0, which is why
      // "go on" has to be a different value, -1.
      case 'h':
        std::cout << usage_text;
        return exit_ok;
      case opt_version:
        std::cout << program_name << ' ' << ARCSEG_ELLIPSES_VERSION << '\n';
        return exit_ok;
      case opt_max_deviation:
        status = real("max-deviation", 0.0, 1e6, line.options.max_deviation);
        break;
      case opt_needle_ratio:
        status = real("needle-ratio", 0.0, 1.0, line.options.needle_axis_ratio);
        break;
      case opt_needle_minor:
        status = real("needle-minor", 0.0, 1e6, line.options.needle_minor_axis);
        break;
      case opt_min_minor_axis:
        status = real("min-minor-axis", 0.0, 1e6, line.options.min_minor_axis);
        break;
      case opt_join_distance:
        status = real("join-distance", 0.0, 1e3, line.options.join_distance);
        break;
      case opt_join_fraction:
        status = real("join-fraction", 0.0, 1.0, line.options.join_fraction);
        break;
      case opt_centre_tolerance:
        status = real("centre-tolerance", 0.0, 10.0, line.options.centre_tolerance);
        break;
      case opt_axis_tolerance:
        status = real("axis-tolerance", 0.0, 10.0, line.options.axis_tolerance);
        break;
      case opt_min_coverage:
        status = real("min-coverage", 0.0, 1.0, line.options.min_coverage);
        break;
      case opt_max_rms:
        status = real("max-rms", 0.0, 1e3, line.options.max_rms);
        break;
      case opt_kernels: {
        const std::string forms = optarg;
        if (forms == "fastest") {
          line.options.forms = arcseg::kernels::fastest;
        } else if (forms == "narrow") {
          line.options.forms = arcseg::kernels::narrow;
        } else if (forms == "portable") {
          line.options.forms = arcseg::kernels::portable;
        } else {
          return usage_error("invalid value '" + forms + "' for --kernels: expected fastest, narrow or portable");
        }
        break;
      }
      case ':':
        return usage_error("option '" + written + "' needs a value");
      default:
        return usage_error("unknown option '" + written + "'");
    }
    // Stops at the first bad value, so one run reports one command-line error.
    if (status != -1) return status;
  }
  // GNU getopt_long moves operands behind the options as it scans, so optind now points at the
  // first operand even when -o FILE was written after the two paths.
  const int operands = argc - optind;
  if (operands < 2) return usage_error(operands == 0 ? "no pixel file and no description file given"
                                                     : "no description file given");
  if (operands > 2) return usage_error("one pixel file and one description file expected, extra '" +
                                       std::string(argv[optind + 2]) + "'");
  line.pixel_path = argv[optind];
  line.description_path = argv[optind + 1];
  return -1;
}

// Writes text to path (standard output for "" and "-"); false with a reason.
bool write_output(const std::string& path, const std::string& text, std::string& reason) {
  const bool to_stdout = path.empty() || path == "-";
  // Mode "wb" empties an existing file as soon as it is opened, so the text must be complete
  // before this call.
  std::FILE* out = to_stdout ? stdout : std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    reason = "cannot open '" + path + "' for writing: " + std::strerror(errno);
    return false;
  }
  // With an item size of 1 the result counts bytes, so a short write shows up as a mismatch, and
  // an empty text compares 0 with 0 and passes.
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // The close below can overwrite errno, so the value left by a failed write is kept for the
  // message.
  const int saved = errno;
  // Buffered data may reach the file only here, so a full disk can first show as a failed flush or
  // close. Standard output is flushed but left open, as this function did not open it.
  const bool closed = to_stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (!written || !closed) {
    reason = "cannot write '" + (to_stdout ? std::string("standard output") : path) +
             "': " + std::strerror(written ? errno : saved);
    return false;
  }
  return true;
}

// Reads both files, matches the description to the pixel lists, detects the ellipses and writes
// them, returning the exit status. Output comes last, so unreadable or mismatched input leaves an
// existing output file untouched. Exceptions not handled here go on to main.
int run(const command_line& line) {
  std::vector<arcseg::pixel_list> lists;
  try {
    lists = arcseg::read_pixel_file(line.pixel_path);
  } catch (const arcseg::pixel_file_error& e) {
    // This error's text is given without the path, so the path is put in front.
    report(line.pixel_path + ": " + e.problem().describe());
    return exit_failure;
  }
  arcseg::description desc;
  try {
    desc = arcseg::read_description_file(line.description_path);
  } catch (const arcseg::description_file_error& e) {
    // The reader's message names the file: "cant open PATH", "PATH: line N: ...".
    report(e.what());
    return exit_failure;
  }
  std::vector<std::vector<arcseg::record>> records;
  try {
    // Needs both inputs, and is the step that notices a description made from another pixel file;
    // the message therefore names both paths.
    records = arcseg::records_of_description(lists, desc, line.options.forms);
  } catch (const arcseg::description_mismatch& e) {
    report(line.description_path + " does not belong to " + line.pixel_path + ": " + e.what());
    return exit_failure;
  }
  // The spans own nothing and refer to the pixels held in lists, so lists must stay alive and
  // unchanged until detection is done.
  std::vector<std::span<const arcseg::pixel>> chains;
  // Runs parallel to chains: index k in both is the same pixel list, and the value is the number
  // that list carries in the file. Both must be filled in the same loop.
  std::vector<int> numbers;
  // The reference matters: with a copy per iteration, each span would point into a list already
  // destroyed.
  for (const arcseg::pixel_list& l : lists) {
    chains.emplace_back(l.pixels);
    numbers.push_back(l.number);
  }
  const std::vector<arcseg::ellipse_detection> found = arcseg::detect_ellipses(chains, records, line.options);
  std::string reason;
  if (!write_output(line.output_path, arcseg::format_detections(found, numbers), reason)) {
    report(reason);
    return exit_failure;
  }
  return exit_ok;
}

}  // namespace

// The last stop for exceptions, turning them into a message and status 1 instead of an abnormal
// end. The bad_alloc handler has to come before the one for std::exception, its base class, or it
// would never be reached.
int main(int argc, char** argv) {
  try {
    command_line line;
    const int status = parse_command_line(argc, argv, line);
    // Any status but -1 ends the program here, including the 0 from --help and --version.
    if (status != -1) return status;
    return run(line);
  } catch (const std::bad_alloc&) {
    report("out of memory");
    return exit_failure;
  } catch (const std::exception& e) {
    report(e.what());
    return exit_failure;
  }
}
