// The arcseg-edges binary: its command line, messages and exit statuses, the pixel file
// it writes, and that file read by arcseg (image -> pixel file -> description file).
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "edges_test_support.h"

namespace {

using arcseg::edges::chain;
using edges_test::run_program;
using edges_test::temp_dir;

// Runs the two built programs and checks their exit status, standard output, standard error and
// the files they leave. Most tests are parameterised: a case struct holds the arguments and the
// expectation, a table at the end of each group supplies the rows, and the test body builds its
// inputs in its own temp_dir, so no test depends on another's files or order. The pixel-file tests
// go further: they parse the output into chains, check those chains, and compare the text with a
// second run or pass the file on to arcseg. The binaries' paths come from macros that the build
// has to define.
const std::string edges_binary = ARCSEG_EDGES_BINARY;
const std::string arcseg_binary = ARCSEG_BINARY;

// The cases below expect 2 when the command line itself is at fault and 1 when it is well formed
// but the image cannot be used or the output cannot be opened.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// ---------------------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------------------

TEST(arcseg_edges_command_line, help_shows_usage_on_standard_output) {
  for (const char* flag : {"-h", "--help"}) {
    const auto run = run_program({edges_binary, flag});
    EXPECT_EQ(run.status, 0) << flag;
    // rfind with position 0 can match only at index 0, so this is a prefix test: text further on
    // may change freely, but the usage line must come first.
    EXPECT_EQ(run.out.rfind("Usage: arcseg-edges [OPTION]... IMAGE [-o PIXEL_FILE]\n", 0), 0u)
        << flag;
    for (const char* option : {"--method", "--min-length", "--gradient-threshold",
                               "--anchor-threshold", "--sigma", "--min-path-length", "--operator",
                               "--low", "--high", "--blur", "--output", "--max-pixels"}) {
      // Only the presence of the name is checked, so the help may be reworded or reordered, but
      // dropping one of these options fails here.
      EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(run.err, "");
  }
}

TEST(arcseg_edges_command_line, version_names_the_program) {
  for (const char* flag : {"-V", "--version"}) {
    const auto run = run_program({edges_binary, flag});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("arcseg-edges ", 0), 0u);
    EXPECT_EQ(run.out.back(), '\n');
  }
}

// One bad invocation. The temporary folder is known only once the test runs, so args and message
// carry placeholders that the test body replaces.
struct error_case {
  const char* name;
  std::vector<std::string> args;  // after the program; {disc} is a valid image, {dir} a directory
  int status;
  const char* message;  // must appear in standard error
};

// GoogleTest finds this overload through the type's namespace and prints the case's name when it
// reports a parameter; without it the struct would be shown as raw bytes.
void PrintTo(const error_case& c, std::ostream* out) { *out << c.name; }

class arcseg_edges_errors : public testing::TestWithParam<error_case> {};

// Each bad invocation fails with its own message on standard error, nothing on standard
// output, and creates no output file.
TEST_P(arcseg_edges_errors, fail_with_a_message_on_standard_error) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  const std::string disc = dir.file("disc.png");
  ASSERT_TRUE(cv::imwrite(disc, edges_test::filled_disc(40, 40, {20, 20}, 10)));
  edges_test::write_file(dir.file("notes.txt"), "not an image\n");
  // 32768 is one more than the largest side the tool accepts, 32767. With the other side 1 the
  // image has only 32768 pixels, so the length of the side is what gets it refused, not the total
  // number of pixels.
  ASSERT_TRUE(cv::imwrite(dir.file("wide.png"), cv::Mat(1, 32768, CV_8UC1, cv::Scalar(0))));
  ASSERT_TRUE(cv::imwrite(dir.file("tall.png"), cv::Mat(32768, 1, CV_8UC1, cv::Scalar(0))));

  // Takes the text by value and returns the changed copy, replacing the first occurrence of each
  // placeholder. A case that needed {dir} twice in one string would keep the second as it stands.
  // The cases write "{dir}notes.txt" without a slash, so they rely on dir.file("") ending in one.
  const auto substituted = [&](std::string text) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{disc}", disc}, {"{dir}", dir.file("")}}) {
      if (const auto at = text.find(key); at != std::string::npos)
        text.replace(at, key.size(), value);
    }
    return text;
  };
  // The output option comes first, so that a case can end with an option lacking its value.
  std::vector<std::string> args{edges_binary, "-o", dir.file("out.pix")};
  for (const std::string& arg : GetParam().args) args.push_back(substituted(arg));
  const auto run = run_program(args);
  EXPECT_EQ(run.status, GetParam().status);
  // The expected text goes through the same substitution, since some messages quote the image's
  // path. It is searched for as a substring, so a case may give only the telling part of the
  // message.
  EXPECT_NE(run.err.find(substituted(GetParam().message)), std::string::npos) << run.err;
  // Position 0 ties the match to the start: standard error must open with the program's name, with
  // nothing printed ahead of it.
  EXPECT_EQ(run.err.rfind("arcseg-edges: ", 0), 0u) << run.err;
  EXPECT_EQ(run.out, "");
  // Every invocation names out.pix, including those that fail only at the image, so this also
  // shows that a failed read leaves no empty output behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.pix")));
}

// Each row's name becomes part of the test's name, so it must be unique here and hold only
// letters, digits and underscores. The numeric rows sit on the edges of what is accepted: 0 is
// just below the smallest --max-pixels, and 18446744073709551616 is 2^64, one more than an
// unsigned 64-bit integer holds, so a parser that wrapped round would read it as 0.
INSTANTIATE_TEST_SUITE_P(
    cases, arcseg_edges_errors,
    testing::Values(
        error_case{"no_image", {}, exit_usage, "no IMAGE given"},
        error_case{"two_images", {"{disc}", "{disc}"}, exit_usage, "one IMAGE expected"},
        error_case{"unknown_long_option",
                   {"--colour", "{disc}"},
                   exit_usage,
                   "unrecognised or ambiguous option '--colour'"},
        error_case{"unknown_short_option", {"-q", "{disc}"}, exit_usage, "unknown option '-q'"},
        error_case{"missing_value",
                   {"{disc}", "--min-length"},
                   exit_usage,
                   "option '--min-length' needs a value"},
        error_case{"unknown_method",
                   {"--method", "sobel", "{disc}"},
                   exit_usage,
                   "invalid value 'sobel' for --method"},
        error_case{"min_length_not_a_number",
                   {"--min-length=ten", "{disc}"},
                   exit_usage,
                   "invalid value 'ten' for --min-length"},
        error_case{"min_length_zero",
                   {"-n", "0", "{disc}"},
                   exit_usage,
                   "invalid value '0' for --min-length"},
        error_case{"min_length_trailing_text",
                   {"--min-length", "10px", "{disc}"},
                   exit_usage,
                   "invalid value '10px'"},
        error_case{"negative_threshold",
                   {"--gradient-threshold=-1", "{disc}"},
                   exit_usage,
                   "invalid value '-1' for --gradient-threshold"},
        error_case{"unknown_operator",
                   {"--operator", "roberts", "{disc}"},
                   exit_usage,
                   "invalid value 'roberts' for --operator"},
        error_case{"sigma_not_finite",
                   {"--sigma", "nan", "{disc}"},
                   exit_usage,
                   "invalid value 'nan' for --sigma"},
        error_case{"max_pixels_zero",
                   {"--max-pixels", "0", "{disc}"},
                   exit_usage,
                   "invalid value '0' for --max-pixels: expected an integer of at least 1"},
        error_case{"max_pixels_negative",
                   {"--max-pixels=-1", "{disc}"},
                   exit_usage,
                   "invalid value '-1' for --max-pixels"},
        error_case{"max_pixels_in_exponent_form",
                   {"--max-pixels", "1e9", "{disc}"},
                   exit_usage,
                   "invalid value '1e9' for --max-pixels"},
        error_case{"max_pixels_beyond_64_bits",
                   {"--max-pixels", "18446744073709551616", "{disc}"},
                   exit_usage,
                   "invalid value '18446744073709551616' for --max-pixels"},
        error_case{"canny_option_with_edge_drawing",
                   {"--low", "10", "{disc}"},
                   exit_usage,
                   "--low applies to --method canny only"},
        error_case{"edge_drawing_option_with_canny",
                   {"-m", "canny", "--sigma", "2", "{disc}"},
                   exit_usage,
                   "--sigma applies to --method ed only"},
        error_case{"low_above_high",
                   {"-m", "canny", "--low", "90", "--high", "50", "{disc}"},
                   exit_usage,
                   "--low must not exceed --high"},
        error_case{"missing_image",
                   {"{dir}no-such.png"},
                   exit_failure,
                   "cannot open image '{dir}no-such.png': No such file or directory"},
        error_case{"directory_as_image", {"{dir}"}, exit_failure, "it is a directory"},
        error_case{
            "not_an_image", {"{dir}notes.txt"}, exit_failure, "not an image OpenCV can decode"},
        error_case{"too_wide_for_the_format", {"{dir}wide.png"}, exit_failure, "is 32768x1 pixels"},
        error_case{
            "too_tall_for_the_format", {"{dir}tall.png"}, exit_failure, "is 1x32768 pixels"}),
    [](const testing::TestParamInfo<error_case>& info) { return info.param.name; });

// The image is valid and the folder no-such-dir is never created, so the output is the only thing
// that can fail. The command line is well formed, hence status 1 and not 2.
TEST(arcseg_edges_command_line, unwritable_output_fails_after_reading_the_image) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  const std::string disc = dir.file("disc.png");
  ASSERT_TRUE(cv::imwrite(disc, edges_test::filled_disc(40, 40, {20, 20}, 10)));
  const auto run = run_program({edges_binary, disc, "-o", dir.file("no-such-dir/out.pix")});
  EXPECT_EQ(run.status, exit_failure);
  EXPECT_NE(run.err.find("cannot open '" + dir.file("no-such-dir/out.pix") + "' for writing"),
            std::string::npos)
      << run.err;
}

// ---------------------------------------------------------------------------------------
// The pixel file
// ---------------------------------------------------------------------------------------

struct method_case {
  const char* name;
  // Placed between the program and the image; empty means the tool's default method.
  std::vector<std::string> method_args;
};

void PrintTo(const method_case& c, std::ostream* out) { *out << c.name; }

class arcseg_edges_methods : public testing::TestWithParam<method_case> {
 protected:
  // Builds program, method arguments, image, in that order. Callers extend the result, so the
  // program has to stay at index 0 and further options go in after it or at the end.
  std::vector<std::string> command(const std::string& image) const {
    std::vector<std::string> args{edges_binary};
    args.insert(args.end(), GetParam().method_args.begin(), GetParam().method_args.end());
    args.push_back(image);
    return args;
  }
};

// The same chains go to standard output and, with -o (before or after the image), to
// a file; the file reads back as a valid pixel file whose chains keep the rules.
TEST_P(arcseg_edges_methods, output_is_a_valid_pixel_file_wherever_it_goes) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  const cv::Mat image = edges_test::disc_over_rectangle();
  ASSERT_TRUE(cv::imwrite(dir.file("scene.png"), image));

  // This run is the reference: its text is checked in full here, and the two runs that write files
  // are then only compared with it.
  const auto to_stdout = run_program(command(dir.file("scene.png")));
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.err, "");
  std::vector<chain> chains;
  // An empty string means the text parsed without fault; otherwise the returned text appears in
  // the failure. It is an ASSERT because the checks after it use the chains filled in here.
  ASSERT_EQ(edges_test::parse_pixel_file(to_stdout.out, chains), "");
  ASSERT_GE(chains.size(), 2u);
  // The 10 is the same minimum length that the edge_drawing_defaults case passes as -n 10 and
  // expects to change nothing.
  EXPECT_EQ(edges_test::chain_faults(chains, image.size(), 10), "");

  std::vector<std::string> after = command(dir.file("scene.png"));
  after.insert(after.end(), {"-o", dir.file("after.pix")});
  std::vector<std::string> before = command(dir.file("scene.png"));
  // begin() + 1 keeps the program first and puts the output option ahead of the method arguments
  // and the image, the opposite order to the run above.
  before.insert(before.begin() + 1, {"--output", dir.file("before.pix")});
  for (const auto& args : {after, before}) {
    const auto run = run_program(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Compared byte for byte, so the destination may affect neither the chains nor their order or
  // layout.
  EXPECT_EQ(edges_test::read_file(dir.file("after.pix")), to_stdout.out);
  EXPECT_EQ(edges_test::read_file(dir.file("before.pix")), to_stdout.out);
}

// An image without edges gives one empty list, which arcseg reads as a list without
// records.
TEST_P(arcseg_edges_methods, image_without_edges_gives_one_empty_list) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(cv::imwrite(dir.file("empty.png"), edges_test::blank_image(64, 48)));
  std::vector<std::string> args = command(dir.file("empty.png"));
  args.insert(args.end(), {"-o", dir.file("empty.pix")});
  const auto edges = run_program(args);
  ASSERT_EQ(edges.status, 0) << edges.err;
  // The exact text matters because arcseg reads this file next: the list is announced and closed
  // by -1 -1 even though no coordinates stand between.
  EXPECT_EQ(edges_test::read_file(dir.file("empty.pix")), "pixel\nlist: 1\n-1 -1\n");

  const auto arcseg =
      run_program({arcseg_binary, "-i", dir.file("empty.pix"), "-o", dir.file("empty.desc")});
  EXPECT_EQ(arcseg.status, 0);
  EXPECT_EQ(edges_test::read_file(dir.file("empty.desc")), "super\nlist: 1\nendl:\nendf:\n");
}

// A minimum length longer than the disc's edge leaves nothing.
TEST_P(arcseg_edges_methods, minimum_length_applies) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(cv::imwrite(dir.file("disc.png"), edges_test::filled_disc(120, 120, {60, 60}, 40)));
  std::vector<std::string> args = command(dir.file("disc.png"));
  // The circumference is 2 * pi * 40, about 251 pixels, and even a path of horizontal and vertical
  // steps alone would take about 8 * 40 = 320, so 400 is out of reach however the edge is traced.
  args.insert(args.end(), {"--min-length", "400"});
  const auto run = run_program(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "pixel\nlist: 1\n-1 -1\n");
}

// The disc of radius 40 centred on (60, 60), described by arcseg: every record is an
// ellipse whose centre lies within 1 pixel and whose semi-axes lie within 1.5 pixels of
// the drawn circle's.
TEST_P(arcseg_edges_methods, disc_is_described_by_arcseg_as_its_circle) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  // The disc spans 20 to 100 in both directions, which leaves a margin of about 20 pixels, so its
  // edge is a full circle not cut by the image border.
  ASSERT_TRUE(cv::imwrite(dir.file("disc.png"), edges_test::filled_disc(120, 120, {60, 60}, 40)));
  std::vector<std::string> args = command(dir.file("disc.png"));
  args.insert(args.end(), {"-o", dir.file("disc.pix")});
  const auto edges = run_program(args);
  ASSERT_EQ(edges.status, 0) << edges.err;

  const auto arcseg =
      run_program({arcseg_binary, "-i", dir.file("disc.pix"), "-o", dir.file("disc.desc")});
  ASSERT_EQ(arcseg.status, 0) << arcseg.out;
  std::vector<edges_test::ellipse_record> ellipses;
  int line_records = 0;
  edges_test::read_description(edges_test::read_file(dir.file("disc.desc")), ellipses,
                               line_records);
  // Without this check an empty description would pass, as the loop below would have nothing to
  // test.
  ASSERT_FALSE(ellipses.empty());
  // A line record would mean that part of the circle was taken for a straight segment.
  EXPECT_EQ(line_records, 0);
  for (const auto& e : ellipses) {
    EXPECT_LE(std::abs(e.centre_x - 60), 1);
    EXPECT_LE(std::abs(e.centre_y - 60), 1);
    // Both semi-axes must lie between 38.5 and 41.5, which also rules out a clearly elongated
    // ellipse that matches the circle along one axis only.
    EXPECT_NEAR(e.major, 40.0, 1.5);
    EXPECT_NEAR(e.minor, 40.0, 1.5);
  }
}

// Runs every arcseg_edges_methods test once per method. The first row passes no arguments, so it
// also covers what the tool does when --method is left out.
INSTANTIATE_TEST_SUITE_P(methods, arcseg_edges_methods,
                         testing::Values(method_case{"edge_drawing", {}},
                                         method_case{"canny", {"-m", "canny"}}),
                         [](const testing::TestParamInfo<method_case>& info) {
                           return info.param.name;
                         });

struct format_case {
  const char* name;
  // The extension decides which encoder cv::imwrite uses, so it sets the format under test. It
  // must not be plain.png, which the test writes as its reference.
  const char* file_name;
  bool colour;    // stored as three channels
  bool deep;      // stored with 16-bit samples
  bool lossless;  // decodes to exactly the drawn values
};

void PrintTo(const format_case& c, std::ostream* out) { *out << c.name; }

class arcseg_edges_formats : public testing::TestWithParam<format_case> {};

// Whatever the file's format, depth and channels, the image is read as 8-bit grey: a
// lossless file gives the very chains of the plain 8-bit PNG, a lossy one still a valid
// pixel file.
TEST_P(arcseg_edges_formats, images_are_read_as_8_bit_grey) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  const cv::Mat grey = edges_test::filled_disc(120, 120, {60, 60}, 40);
  // Copying a cv::Mat shares its pixels. grey still stays intact below, because each conversion
  // changes the element type and so gives stored a new buffer.
  cv::Mat stored = grey;
  if (GetParam().colour) cv::cvtColor(grey, stored, cv::COLOR_GRAY2BGR);
  // Multiplying by 257 repeats the byte in both halves of the 16-bit sample, for example 1 ->
  // 0x0101, so reducing it to its high byte gives back exactly the drawn value. The channel count
  // is kept, so a case may be both colour and deep.
  if (GetParam().deep) stored.convertTo(stored, CV_16U, 257);  // 255 -> 65535
  ASSERT_TRUE(cv::imwrite(dir.file("plain.png"), grey));
  ASSERT_TRUE(cv::imwrite(dir.file(GetParam().file_name), stored));

  // Both runs use the default options, so any difference between their outputs comes from how the
  // image was stored.
  const auto plain = run_program({edges_binary, dir.file("plain.png")});
  const auto run = run_program({edges_binary, dir.file(GetParam().file_name)});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<chain> chains;
  ASSERT_EQ(edges_test::parse_pixel_file(run.out, chains), "");
  EXPECT_EQ(edges_test::chain_faults(chains, grey.size(), 10), "");
  // Guards the comparison below: two outputs without chains would be equal and prove nothing.
  EXPECT_FALSE(chains.empty());
  // JPEG may alter the grey values near the edge and so shift the chains; for that case the
  // validity checks above are all that is required.
  if (GetParam().lossless) {
    EXPECT_EQ(run.out, plain.out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, arcseg_edges_formats,
    testing::Values(format_case{"png_16_bit", "deep.png", false, true, true},
                    format_case{"bmp_colour", "colour.bmp", true, false, true},
                    format_case{"pgm", "grey.pgm", false, false, true},
                    format_case{"tiff_16_bit_colour", "deep.tif", true, true, true},
                    format_case{"jpeg_colour", "colour.jpg", true, false, false}),
    [](const testing::TestParamInfo<format_case>& info) { return info.param.name; });

// One set of detector options, to be compared with a run of the same method that is given no other
// options.
struct option_case {
  const char* name;
  std::vector<std::string> args;  // before the image
  bool changes_output;            // against the same method with its defaults
};

void PrintTo(const option_case& c, std::ostream* out) { *out << c.name; }

class arcseg_edges_options : public testing::TestWithParam<option_case> {};

// Each detector option reaches the detector: on the photograph it changes the chains
// (while the output stays a valid pixel file); the defaults spelled out change nothing.
TEST_P(arcseg_edges_options, options_reach_the_detector) {
  const std::string photograph = ARCSEG_EDGES_EXAMPLES "/coffee.png";
  // Looks for an argument that is exactly "canny", so the rows must pass the method as two
  // arguments. Written as --method=canny it would be missed, and the row would be compared with
  // the edge drawing defaults.
  const bool canny =
      std::find(GetParam().args.begin(), GetParam().args.end(), "canny") != GetParam().args.end();
  std::vector<std::string> defaults{edges_binary};
  if (canny) defaults.insert(defaults.end(), {"--method", "canny"});
  defaults.push_back(photograph);
  std::vector<std::string> args{edges_binary};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  args.push_back(photograph);

  const auto reference = run_program(defaults);
  const auto run = run_program(args);
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<chain> chains;
  ASSERT_EQ(edges_test::parse_pixel_file(run.out, chains), "");
  // The photograph's width and height, fixed here rather than read from the file; replacing the
  // picture with one of another size means changing them too.
  EXPECT_EQ(edges_test::chain_faults(chains, cv::Size(600, 400), 10), "");
  // One comparison serves both kinds of row: outputs that differ where a change is expected, and
  // identical text where the defaults are spelled out.
  EXPECT_EQ(run.out != reference.out, GetParam().changes_output);
}

// Each row expected to change the output moves a single option away from the value in its method's
// defaults row, for example --sigma from 1 to 2 or --low from 40 to 20, so a difference can be put
// down to that option. If a default in the tool changes, the matching defaults row has to follow.
INSTANTIATE_TEST_SUITE_P(
    cases, arcseg_edges_options,
    testing::Values(
        option_case{"edge_drawing_defaults",
                    {"--method=ed", "--gradient-threshold=20", "--anchor-threshold=0", "--sigma=1",
                     "--min-path-length=10", "--operator=prewitt", "-n", "10"},
                    false},
        option_case{"gradient_threshold", {"--gradient-threshold", "40"}, true},
        option_case{"anchor_threshold", {"--anchor-threshold", "8"}, true},
        option_case{"sigma", {"--sigma", "2"}, true},
        option_case{"min_path_length", {"--min-path-length", "40"}, true},
        option_case{"operator", {"--operator", "sobel"}, true},
        option_case{"canny_defaults",
                    {"--method", "canny", "--low", "40", "--high", "100", "--blur", "1"},
                    false},
        option_case{"low", {"--method", "canny", "--low", "20"}, true},
        option_case{"high", {"--method", "canny", "--high", "200"}, true},
        option_case{"blur", {"--method", "canny", "--blur", "0"}, true}),
    [](const testing::TestParamInfo<option_case>& info) { return info.param.name; });

}  // namespace
