// arcseg-svg: draws a pixel file and its description file as one SVG document.
//
//   arcseg-svg [options] PIXEL_FILE DESCRIPTION_FILE
//
// Both files are read with the project's own readers; the description must belong
// to the pixel file (every "list:" names one of its lists, every record runs between
// pixels of that list). Each chain is described again with the library, so that
// the records arcseg gives are drawn from the values it measured and the poor fits
// among them (scaled deviation of 3 pixels or more) are told apart. The document
// goes to standard output or to -o FILE ("-": standard output), and is written
// only once both inputs have been read and checked; a file is written beside its
// target and renamed into place (tools/arcseg/safe_output.h), and never onto an
// input. One input may be "-", standard input. With --detections FILE, the
// ellipses arcseg-ellipses found in these files are drawn whole over the rest.
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "chain_files.h"
#include "detection_file.h"
#include "image_size.h"
#include "svg_picture.h"
#include "tools/arcseg/safe_output.h"

namespace {

constexpr const char* program = "arcseg-svg";
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr double max_scale = 1000.0;

void print_usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: %s [options] PIXEL_FILE DESCRIPTION_FILE\n"
               "Draws the pixel chains of PIXEL_FILE and the arcs and lines of DESCRIPTION_FILE\n"
               "(as written by arcseg for that pixel file) as one SVG document.\n"
               "\n"
               "One of the files (the detections' too) may be '-', standard input.\n"
               "\n"
               "Options:\n"
               "  -o, --output FILE     write the document to FILE instead of standard output\n"
               "                        ('-': standard output); FILE is replaced only by a\n"
               "                        whole document, and never when it is an input\n"
               "      --full-ellipses   also draw every fitted ellipse as a faint dashed outline\n"
               "      --labels          write the list numbers beside the lists\n"
               "      --background IMAGE\n"
               "                        put IMAGE underneath, its pixel (x, y) on pixel (x, y);\n"
               "                        it is referred to by its path relative to the output\n"
               "      --scale K         enlarge the document K times (K > 0; default 1)\n"
               "      --poor-fits STYLE how to draw ellipse records whose scaled deviation is\n"
               "                        3 pixels or more: chord (default: a dashed orange chord\n"
               "                        from the first to the last pixel), arc (as every other\n"
               "                        arc) or hide (not at all)\n"
               "      --detections FILE draw the ellipses of FILE, a CSV of arcseg-ellipses for\n"
               "                        these files, as whole green ellipses\n"
               "  -h, --help            show this help and exit\n"
               "      --version         show the version and exit\n"
               "\n"
               "Pixels are light grey squares joined in chain order by a grey line, \"line:\"\n"
               "records blue segments, \"ellipse:\" records red arcs, record end points black dots.\n"
               "The records arcseg gives for the chains are drawn from the values it measured\n"
               "(the arc of the fitted ellipse the deviation was measured on), others from their\n"
               "lines. Every record has a title with its list, its number and its line.\n",
               program);
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, message.c_str(),
               program);
  return exit_usage;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  return exit_failure;
}

bool parse_poor_fits(const char* text, arcseg::poor_fit_style* style_out) {
  const std::string name = text;
  if (name == "chord") {
    *style_out = arcseg::poor_fit_style::chord;
  } else if (name == "arc") {
    *style_out = arcseg::poor_fit_style::arc;
  } else if (name == "hide") {
    *style_out = arcseg::poor_fit_style::hide;
  } else {
    return false;
  }
  return true;
}

bool parse_scale(const char* text, double* scale_out) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value)) return false;
  if (value <= 0.0 || value > max_scale) return false;
  *scale_out = value;
  return true;
}

// Path of the image relative to the directory the document is written to (the
// working directory for standard output), as the renderer resolves it.
std::string relative_href(const std::string& image, const std::string& output) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base = output.empty() ? fs::current_path(ec) : fs::absolute(output, ec).parent_path();
  const fs::path target = fs::absolute(image, ec);
  fs::path relative = fs::relative(target, base, ec);
  if (ec || relative.empty()) relative = target.lexically_normal().lexically_relative(base.lexically_normal());
  if (relative.empty()) relative = image;
  return relative.generic_string();
}

bool to_standard_output(const std::string& output) { return output.empty() || output == "-"; }

// The output must not be one of the inputs under any name (a hard link, a symlink,
// another spelling of its path, standard output appending to it): the document
// would take its place. Checked before anything is opened for writing.
bool output_is_an_input(const std::string& output, const std::vector<std::string>& inputs, std::string* error) {
  using arcseg_tool::identity_of;
  const bool standard = to_standard_output(output);
  const arcseg_tool::file_identity written = standard ? identity_of(stdout) : identity_of(output);
  for (const std::string& input : inputs) {
    const arcseg_tool::file_identity read = input == "-" ? identity_of(stdin) : identity_of(input);
    if (!arcseg_tool::same_file(written, read)) continue;
    const std::string input_name = input == "-" ? "standard input" : "input " + input;
    *error = (standard ? std::string("standard output") : "output " + output) + " is the " + input_name +
             "; not writing over it";
    return true;
  }
  return false;
}

// Writes the document: to standard output, or beside the output file and then in
// its place, so that a run that fails or is interrupted leaves an earlier file as
// it was.
bool write_document(const std::string& svg, const std::string& output, std::string* error) {
  const bool standard = to_standard_output(output);
  arcseg_tool::safe_output out;
  if (!out.open(standard ? "-" : output)) {
    *error = "cannot open " + output + " for writing: " + std::strerror(errno);
    return false;
  }
  int fault = 0;
  if (std::fwrite(svg.data(), 1, svg.size(), out.stream()) != svg.size()) fault = errno;
  if (fault == 0 && !out.commit()) fault = errno != 0 ? errno : EIO;
  if (fault != 0) {
    out.discard();
    *error = (standard ? std::string("cannot write to standard output") : "cannot write " + output) + ": " +
             std::strerror(fault);
    return false;
  }
  return true;
}

// The one line for running out of memory, written without allocating any.
int out_of_memory() {
  std::fputs("arcseg-svg: out of memory\n", stderr);
  return exit_failure;
}

}  // namespace

int run(int argc, char** argv) {
  enum long_only : int {
    opt_full_ellipses = 256,
    opt_labels,
    opt_background,
    opt_scale,
    opt_version,
    opt_poor_fits,
    opt_detections
  };
  static const option long_options[] = {
      {"output", required_argument, nullptr, 'o'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, opt_version},
      {"full-ellipses", no_argument, nullptr, opt_full_ellipses},
      {"labels", no_argument, nullptr, opt_labels},
      {"background", required_argument, nullptr, opt_background},
      {"scale", required_argument, nullptr, opt_scale},
      {"poor-fits", required_argument, nullptr, opt_poor_fits},
      {"detections", required_argument, nullptr, opt_detections},
      {nullptr, 0, nullptr, 0},
  };

  arcseg::picture_options options;
  std::string output;
  std::string background;
  std::string detections_path;
  opterr = 0;  // messages of our own, on standard error
  for (;;) {
    int index = 0;
    const int opt = getopt_long(argc, argv, ":o:h", long_options, &index);
    if (opt == -1) break;
    switch (opt) {
      case 'o':
        output = optarg;
        if (output.empty()) return usage_error("empty output file name");
        break;
      case 'h':
        print_usage(stdout);
        return 0;
      case opt_version:
        std::printf("%s %s\n", program, ARCSEG_SVG_VERSION);
        return 0;
      case opt_full_ellipses:
        options.full_ellipses = true;
        break;
      case opt_labels:
        options.labels = true;
        break;
      case opt_background:
        background = optarg;
        if (background.empty()) return usage_error("empty background image name");
        break;
      case opt_scale:
        if (!parse_scale(optarg, &options.scale)) {
          return usage_error(std::string("invalid scale '") + optarg + "' (a number above 0, at most 1000)");
        }
        break;
      case opt_poor_fits:
        if (!parse_poor_fits(optarg, &options.poor_fits)) {
          return usage_error(std::string("invalid poor-fits style '") + optarg + "' (chord, arc or hide)");
        }
        break;
      case opt_detections:
        detections_path = optarg;
        if (detections_path.empty()) return usage_error("empty detections file name");
        break;
      case ':':
        return usage_error(std::string("option '") + argv[optind - 1] + "' needs an argument");
      default:
        if (optopt != 0) return usage_error(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        return usage_error(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  if (argc - optind != 2) {
    return usage_error(argc - optind < 2 ? "a pixel file and a description file are needed"
                                         : "too many arguments");
  }
  std::vector<std::string> inputs = {argv[optind], argv[optind + 1]};
  const std::string pixel_path = inputs[0];
  const std::string description_path = inputs[1];
  if (pixel_path == "-" && description_path == "-") {
    return usage_error("standard input ('-') can be only one of the two files");
  }
  if (detections_path == "-" && (pixel_path == "-" || description_path == "-")) {
    return usage_error("standard input ('-') can be only one of the files");
  }
  if (!detections_path.empty()) inputs.push_back(detections_path);

  std::string error;
  if (output_is_an_input(output, inputs, &error)) return failure(error);
  std::vector<arcseg::pixel_chain> chains;
  if (!arcseg::load_pixel_file(pixel_path, &chains, &error)) return failure(error);
  arcseg::description desc;
  if (!arcseg::load_description_file(description_path, &desc, &error)) return failure(error);
  std::vector<std::size_t> chain_of_list;
  if (!arcseg::match_description(chains, desc, &error, &chain_of_list)) {
    return failure(description_path + " does not belong to " + pixel_path + ": " + error);
  }
  if (!detections_path.empty()) {
    if (!arcseg::load_detection_file(detections_path, &options.detections, &error)) return failure(error);
    if (!arcseg::match_detections(options.detections, desc, &error)) {
      const std::string name = detections_path == "-" ? "standard input" : detections_path;
      return failure(name + " does not belong to " + description_path + ": " + error);
    }
  }
  const std::string description_name = description_path == "-" ? "standard input" : description_path;
  if (desc.cut_line != 0) {
    std::fprintf(stderr,
                 "%s: warning: %s ends before \"endf:\", in the middle of line %d; drawing the lines "
                 "before it\n",
                 program, description_name.c_str(), desc.cut_line);
  } else if (!desc.complete) {
    std::fprintf(stderr, "%s: warning: %s ends before \"endf:\"; drawing the lists it holds\n", program,
                 description_name.c_str());
  }

  if (!background.empty()) {
    switch (arcseg::read_image_size(background, &options.background_width, &options.background_height)) {
      case arcseg::image_size_status::cannot_open:
        return failure("cannot open background image " + background + ": " + std::strerror(errno));
      case arcseg::image_size_status::unknown_format:
        std::fprintf(stderr,
                     "%s: warning: size of %s not known (not PNG, JPEG or GIF); "
                     "the renderer will use the image's own size\n",
                     program, background.c_str());
        break;
      case arcseg::image_size_status::found:
        break;
    }
    options.background_href =
        arcseg::uri_path(relative_href(background, to_standard_output(output) ? std::string() : output));
  }

  std::vector<std::string> warnings;
  const arcseg::record_measures measures = arcseg::measure_records(chains, desc, chain_of_list);
  const std::string svg = arcseg::make_picture(chains, desc, options, &warnings, &measures);
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "%s: warning: %s\n", program, warning.c_str());
  }
  if (!write_document(svg, output, &error)) return failure(error);
  return 0;
}

int main(int argc, char** argv) {
  // Before any file is opened, so that none takes the place of a closed standard stream.
  arcseg_tool::reopen_closed_standard_streams();
  // A temporary output file is removed when the run is interrupted.
  arcseg_tool::remove_temporary_files_on_signals();
  // Beyond a file size limit a write fails (and the run with it, keeping the earlier
  // file) instead of the process being killed with its temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::length_error&) {  // a size beyond what a container can hold
    return out_of_memory();
  }
}
