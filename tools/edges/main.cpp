// arcseg-edges: reads an image, finds its edge chains and writes them as a pixel file
// for arcseg. Parse the command line, load the image, find the chains, write the file.
// The output never replaces the image, and a regular file is written beside its target
// and renamed into place only when the run succeeds (tools/arcseg/safe_output.h).
#include <getopt.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "edge_chains.h"
#include "image_input.h"
#include "pixel_file_writer.h"
#include "tools/arcseg/safe_output.h"

#ifndef ARCSEG_EDGES_VERSION
#define ARCSEG_EDGES_VERSION "unknown"
#endif

namespace {

using namespace arcseg::edges;

constexpr const char* program_name = "arcseg-edges";

// Exit statuses.
constexpr int exit_ok = 0;
constexpr int exit_failure = 1;  // unreadable or too large image, unwritable output, no memory
constexpr int exit_usage = 2;    // bad command line

constexpr const char* usage_text =
    "Usage: arcseg-edges [OPTION]... IMAGE [-o PIXEL_FILE]\n"
    "Find the edge chains of IMAGE and write them as a pixel file for arcseg:\n"
    "ordered 8-connected chains, no pixel on two chains (standard output unless -o).\n"
    "\n"
    "  -o, --output=FILE          write the pixel file to FILE ('-': standard output)\n"
    "  -m, --method=METHOD        edge method: 'ed' (EdgeDrawing, the default) or 'canny'\n"
    "  -n, --min-length=N         drop chains of fewer than N pixels (default 10)\n"
    "\n"
    "EdgeDrawing (--method ed):\n"
    "      --gradient-threshold=N smallest gradient magnitude of an edge pixel (default 20)\n"
    "      --anchor-threshold=N   margin by which an anchor's gradient beats its\n"
    "                             neighbours' (default 0)\n"
    "      --sigma=S              Gaussian smoothing sigma (default 1; below 1: none)\n"
    "      --min-path-length=N    EdgeDrawing's shortest segment in pixels (default 10)\n"
    "      --operator=OP          gradient operator: prewitt (default), sobel, scharr, lsd\n"
    "\n"
    "Canny (--method canny):\n"
    "      --low=T                lower hysteresis threshold (default 40)\n"
    "      --high=T               upper hysteresis threshold (default 100)\n"
    "      --blur=S               Gaussian blur sigma before Canny, 0 for none (default 1)\n"
    "\n"
    "      --max-pixels=N         refuse images of more than N pixels (default 268435456)\n"
    "  -h, --help                 show this help and exit\n"
    "  -V, --version              show the version and exit\n"
    "\n"
    "IMAGE may be any image OpenCV reads (PNG, JPEG, PGM, TIFF, BMP, ...); it is\n"
    "converted to 8-bit grey. Its width and height may be at most 32767 pixels. The\n"
    "pixel file never replaces IMAGE, and a file is replaced only by a complete one.\n"
    "Example: arcseg-edges photo.png -o photo.pix && arcseg -i photo.pix -o photo.desc\n"
    "Exit status: 0 on success, 1 if the image or the output fails, 2 on a bad command line.\n";

// Long-only options get codes above the character range.
enum option_code : int {
  opt_gradient_threshold = 256,
  opt_anchor_threshold,
  opt_sigma,
  opt_min_path_length,
  opt_operator,
  opt_low,
  opt_high,
  opt_blur,
  opt_max_pixels,
};

const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"method", required_argument, nullptr, 'm'},
    {"min-length", required_argument, nullptr, 'n'},
    {"gradient-threshold", required_argument, nullptr, opt_gradient_threshold},
    {"anchor-threshold", required_argument, nullptr, opt_anchor_threshold},
    {"sigma", required_argument, nullptr, opt_sigma},
    {"min-path-length", required_argument, nullptr, opt_min_path_length},
    {"operator", required_argument, nullptr, opt_operator},
    {"low", required_argument, nullptr, opt_low},
    {"high", required_argument, nullptr, opt_high},
    {"blur", required_argument, nullptr, opt_blur},
    {"max-pixels", required_argument, nullptr, opt_max_pixels},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

struct command_line {
  edge_options options;
  std::string image_path;
  std::string output_path;  // empty or "-": standard output
  std::uint64_t max_pixels = default_max_pixels;
  bool edge_drawing_option_given = false;
  bool canny_option_given = false;
  std::string last_edge_drawing_option;
  std::string last_canny_option;
};

void report(const std::string& message) { std::cerr << program_name << ": " << message << '\n'; }

int usage_error(const std::string& message) {
  report(message);
  std::cerr << "Try '" << program_name << " --help' for more information.\n";
  return exit_usage;
}

// Whole-token integer in [lowest, highest].
bool parse_integer(const char* text, int lowest, int highest, int& value_out) {
  const std::string_view token(text);
  int value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size() || token.empty()) return false;
  if (value < lowest || value > highest) return false;
  value_out = value;
  return true;
}

// Whole-token unsigned integer of at least 1.
bool parse_count(const char* text, std::uint64_t& value_out) {
  const std::string_view token(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size() || token.empty()) return false;
  if (value < 1) return false;
  value_out = value;
  return true;
}

// Whole-token finite real number, at least `lowest`.
bool parse_real(const char* text, double lowest, double& value_out) {
  const std::string_view token(text);
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size() || token.empty()) return false;
  if (!std::isfinite(value) || value < lowest) return false;
  value_out = value;
  return true;
}

int bad_value(const std::string& option_name, const char* text, const char* expected) {
  return usage_error("invalid value '" + std::string(text) + "' for " + option_name +
                     ": expected " + expected);
}

// Parses argv into `line`; returns -1 to go on, otherwise the exit status to end with.
int parse_command_line(int argc, char** argv, command_line& line) {
  constexpr int largest_int = std::numeric_limits<int>::max();
  opterr = 0;  // messages are ours, with the program's name
  int code = 0;
  while ((code = getopt_long(argc, argv, ":o:m:n:hV", long_options, nullptr)) != -1) {
    // The option as the user wrote it, for messages.
    const std::string written = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    std::string name;
    for (const option& o : long_options) {
      if (o.name != nullptr && o.val == code) name = std::string("--") + o.name;
    }
    const char* value = optarg;
    switch (code) {
      case 'h':
        std::cout << usage_text;
        return exit_ok;
      case 'V':
        std::cout << program_name << ' ' << ARCSEG_EDGES_VERSION << " (OpenCV " << CV_VERSION
                  << ")\n";
        return exit_ok;
      case 'o':
        line.output_path = value;
        break;
      case 'm':
        if (std::strcmp(value, "ed") == 0) {
          line.options.method = edge_method::edge_drawing;
        } else if (std::strcmp(value, "canny") == 0) {
          line.options.method = edge_method::canny;
        } else {
          return bad_value(name, value, "'ed' or 'canny'");
        }
        break;
      case 'n':
        if (!parse_integer(value, 1, largest_int, line.options.min_length)) {
          return bad_value(name, value, "an integer of at least 1");
        }
        break;
      case opt_gradient_threshold:
        if (!parse_integer(value, 0, largest_int, line.options.edge_drawing.gradient_threshold)) {
          return bad_value(name, value, "an integer of at least 0");
        }
        break;
      case opt_anchor_threshold:
        if (!parse_integer(value, 0, largest_int, line.options.edge_drawing.anchor_threshold)) {
          return bad_value(name, value, "an integer of at least 0");
        }
        break;
      case opt_sigma: {
        double sigma = 0;
        if (!parse_real(value, 0, sigma) || sigma > 100) {
          return bad_value(name, value, "a number from 0 to 100");
        }
        line.options.edge_drawing.sigma = static_cast<float>(sigma);
        break;
      }
      case opt_min_path_length:
        if (!parse_integer(value, 1, largest_int, line.options.edge_drawing.min_path_length)) {
          return bad_value(name, value, "an integer of at least 1");
        }
        break;
      case opt_operator: {
        const std::string_view op(value);
        gradient_operator& target = line.options.edge_drawing.edge_operator;
        if (op == "prewitt") {
          target = gradient_operator::prewitt;
        } else if (op == "sobel") {
          target = gradient_operator::sobel;
        } else if (op == "scharr") {
          target = gradient_operator::scharr;
        } else if (op == "lsd") {
          target = gradient_operator::lsd;
        } else {
          return bad_value(name, value, "prewitt, sobel, scharr or lsd");
        }
        break;
      }
      case opt_low:
        if (!parse_real(value, 0, line.options.canny.low_threshold)) {
          return bad_value(name, value, "a number of at least 0");
        }
        break;
      case opt_high:
        if (!parse_real(value, 0, line.options.canny.high_threshold)) {
          return bad_value(name, value, "a number of at least 0");
        }
        break;
      case opt_blur:
        if (!parse_real(value, 0, line.options.canny.blur_sigma) ||
            line.options.canny.blur_sigma > 100) {
          return bad_value(name, value, "a number from 0 to 100");
        }
        break;
      case opt_max_pixels:
        if (!parse_count(value, line.max_pixels)) {
          return bad_value(name, value, "an integer of at least 1");
        }
        break;
      case ':':
        return usage_error("option '" + written + "' needs a value");
      default:  // '?'
        if (optopt != 0)
          return usage_error(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        return usage_error("unrecognised or ambiguous option '" + written + "'");
    }
    if (code >= opt_gradient_threshold && code <= opt_operator) {
      line.edge_drawing_option_given = true;
      line.last_edge_drawing_option = name;
    } else if (code >= opt_low && code <= opt_blur) {
      line.canny_option_given = true;
      line.last_canny_option = name;
    }
  }

  if (optind >= argc) return usage_error("no IMAGE given");
  if (argc - optind > 1) {
    return usage_error("one IMAGE expected, got also '" + std::string(argv[optind + 1]) + "'");
  }
  line.image_path = argv[optind];

  if (line.options.method == edge_method::edge_drawing && line.canny_option_given) {
    return usage_error(line.last_canny_option + " applies to --method canny only");
  }
  if (line.options.method == edge_method::canny && line.edge_drawing_option_given) {
    return usage_error(line.last_edge_drawing_option + " applies to --method ed only");
  }
  if (line.options.canny.low_threshold > line.options.canny.high_threshold) {
    return usage_error("--low must not exceed --high");
  }
  return -1;
}

bool to_standard_output(const command_line& line) {
  return line.output_path.empty() || line.output_path == "-";
}

// The output must not be the image under any name (a hard link, a symlink, another
// spelling of its path, or standard output appending to it): writing it would
// destroy the image. Checked before anything is opened for writing.
bool output_is_the_image(const command_line& line) {
  using arcseg_tool::identity_of;
  const arcseg_tool::file_identity image = identity_of(line.image_path);
  if (to_standard_output(line)) {
    if (!arcseg_tool::same_file(identity_of(stdout), image)) return false;
    report("standard output is the image '" + line.image_path + "'; not writing over it");
    return true;
  }
  if (!arcseg_tool::same_file(identity_of(line.output_path), image)) return false;
  report("output '" + line.output_path + "' is the image '" + line.image_path +
         "'; not writing over it");
  return true;
}

int write_output(const command_line& line, const std::vector<chain>& chains) {
  const bool standard = to_standard_output(line);
  const std::string text = pixel_file_text(chains);
  arcseg_tool::safe_output output;
  if (!output.open(standard ? "-" : line.output_path)) {
    report("cannot open '" + line.output_path + "' for writing: " + std::strerror(errno));
    return exit_failure;
  }
  std::FILE* stream = output.stream();
  int error = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) error = errno;
  if (error == 0 && std::fflush(stream) != 0) error = errno;
  if (error == 0 && !output.commit()) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    output.discard();
    report((standard ? std::string("cannot write the pixel file to standard output")
                     : "cannot write '" + line.output_path + "'") +
           ": " + std::strerror(error));
    return exit_failure;
  }
  return exit_ok;
}

int run(int argc, char** argv) {
  command_line line;
  const int parsed = parse_command_line(argc, argv, line);
  if (parsed >= 0) return parsed;
  if (output_is_the_image(line)) return exit_failure;

  cv::Mat grey;
  const std::string failure = load_grey_image(line.image_path, line.max_pixels, grey);
  if (!failure.empty()) {
    report(failure);
    return exit_failure;
  }

  std::vector<chain> chains;
  find_edge_chains(grey, line.options, chains);
  grey.release();
  return write_output(line, chains);
}

bool address_space_is_limited() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

// The one line for running out of memory, written without allocating any.
int out_of_memory() {
  std::fputs("arcseg-edges: out of memory\n", stderr);
  return exit_failure;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened, so that none takes the place of a closed standard stream.
  arcseg_tool::reopen_closed_standard_streams();
  // A temporary output file is removed when the run is interrupted.
  arcseg_tool::remove_temporary_files_on_signals();
  // Beyond a file size limit a write fails (and the run with it, keeping the earlier
  // file) instead of the process being killed with its temporary file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
  // OpenCV's own log lines would mix with ours on standard error.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  // Under an address-space or data size limit, one thread: each worker thread takes
  // address space (its stack, its own malloc arena), and a worker that cannot be
  // created ends the process from inside the thread library, past any handler of
  // ours. The cost is small: EdgeDrawing is sequential, and Canny gains a few per cent
  // at most from the workers.
  if (address_space_is_limited()) cv::setNumThreads(1);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::length_error&) {  // a size beyond what a container can hold
    return out_of_memory();
  } catch (const cv::Exception& error) {
    if (error.code == cv::Error::StsNoMem) return out_of_memory();
    // Written without allocating: memory may be short.
    std::fprintf(stderr, "%s: OpenCV error: %s\n", program_name, error.err.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program_name, error.what());
  }
  return exit_failure;
}
