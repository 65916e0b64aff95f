// The arcseg-ellipses binary: its command line, its messages and statuses for
// bad input, and that it writes exactly what the library gives for the same
// chains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arcseg/ellipses.h"
#include "ellipses_test_support.h"
#include "test_support.h"

namespace {

using arcseg_test::read_file;
using arcseg_test::run_program;
using arcseg_test::temp_dir;
using arcseg_test::write_file;
using ellipses_test::ellipse_arc;
using ellipses_test::ellipse_chain;
using ellipses_test::scene;

const std::string tool = ARCSEG_ELLIPSES_BINARY;
const std::string arcseg_tool = ARCSEG_BINARY;

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// A circle in two lists, two concentric ellipses, a partial circle and a line.
scene example_scene() {
  scene s;
  s.chains.push_back(ellipse_arc({100.3, 80.7, 40.0, 40.0, 0.0}, 0.0, 3.2));
  s.chains.push_back(ellipse_chain({300.4, 200.6, 80.0, 50.0, 0.3}));
  s.chains.push_back(ellipse_arc({100.3, 80.7, 40.0, 40.0, 0.0}, 3.3, 6.2));
  s.chains.push_back(ellipse_chain({300.4, 200.6, 56.0, 35.0, 0.3}));
  s.chains.push_back(ellipses_test::segment(10, 300, 400, 330));
  s.chains.push_back(ellipse_arc({500.0, 90.0, 25.0, 15.0, -0.6}, 0.5, 4.5));
  return s;
}

// The scene's pixel file and arcseg's description of it, in dir.
struct files {
  std::string pixels, description;
};
files write_scene(const temp_dir& dir, const scene& s) {
  files f{dir.file("scene.pix"), dir.file("scene.desc")};
  write_file(f.pixels, s.pixel_file());
  const auto run = run_program({arcseg_tool, "-q", "-i", f.pixels, "-o", f.description});
  EXPECT_EQ(run.status, 0) << run.err;
  return f;
}

TEST(arcseg_ellipses_command_line, help_and_version) {
  for (const char* flag : {"-h", "--help"}) {
    const auto run = run_program({tool, flag});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: arcseg-ellipses [OPTION]... PIXEL_FILE DESCRIPTION_FILE [-o FILE]\n", 0), 0u);
    for (const char* option : {"--output", "--max-deviation", "--needle-ratio", "--needle-minor", "--join-distance",
                               "--join-fraction", "--centre-tolerance", "--axis-tolerance", "--min-coverage",
                               "--max-rms", "--min-minor-axis", "--kernels", "--version"}) {
      EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(run.err, "");
  }
  const auto run = run_program({tool, "--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("arcseg-ellipses ", 0), 0u);
}

// The same detections as the library's for the chains in memory, to standard
// output or to a file, byte for byte.
TEST(arcseg_ellipses_command_line, writes_what_the_library_gives) {
  temp_dir dir;
  scene s = example_scene();
  const files f = write_scene(dir, s);
  const std::string expected = arcseg::format_detections(s.detect());
  // The scene holds the split circle, the two concentric ellipses and the
  // partial ellipse.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 5);

  const auto to_stdout = run_program({tool, f.pixels, f.description});
  EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, expected);
  EXPECT_EQ(to_stdout.err, "");

  const std::string out = dir.file("found.csv");
  const auto to_file = run_program({tool, "-o", out, f.pixels, f.description});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(read_file(out), expected);

  // Options reach the library: without the coverage bound the partial arcs of
  // the line's neighbourhood may add rows, with a strict one only whole
  // ellipses stay.
  arcseg::ellipse_options strict;
  strict.min_coverage = 0.9;
  const auto strict_run = run_program({tool, "--min-coverage=0.9", f.pixels, f.description});
  EXPECT_EQ(strict_run.status, 0) << strict_run.err;
  EXPECT_EQ(strict_run.out, arcseg::format_detections(s.detect(strict)));
  EXPECT_LT(strict_run.out.size(), expected.size());

  // Every form of the kernels gives the same rows.
  for (const char* forms : {"--kernels=narrow", "--kernels=portable", "--kernels=fastest"}) {
    const auto run = run_program({tool, forms, f.pixels, f.description});
    EXPECT_EQ(run.status, 0) << forms << ": " << run.err;
    EXPECT_EQ(run.out, expected) << forms;
  }
}

// The ellipses of the real edge chains of tests/data/golden, byte for byte as
// kept there: they change only on purpose, when the detection is meant to
// change (a rule of the joining, the refinement or the validation that moves
// any row of the photograph's ellipses fails here).
TEST(arcseg_ellipses_command_line, golden_ellipses_of_a_photograph) {
  for (const char* name : {"coffee_edgedrawing_chains", "coffee_canny_chains"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(ARCSEG_GOLDEN) + "/" + name;
    const auto run = run_program({tool, base + ".pix", base + ".desc"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, read_file(base + ".ellipses.csv"));
  }
}

// The ellipses of the fixtures of tools/ellipses/tests/data (the lists near an
// ellipse, cut from scenes of bench/ellipse_scenes.py or from EdgeDrawing's
// chains of examples/coffee.png, and one whole photograph's chains), described by
// arcseg and found by arcseg-ellipses, byte for byte as kept beside each
// (NAME.ellipses.csv): they change only on purpose. The detection tests check
// what each fixture shows; these rows pin the rest, supports and decimals
// included, so that a rule whose change moves only those still fails here.
TEST(arcseg_ellipses_command_line, golden_ellipses_of_the_scene_fixtures) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* name :
       {"short_arc_of_a_circle", "ellipse_cut_by_a_bar", "ellipse_with_an_occluders_edge_in_its_record",
        "ring_with_a_poorly_fitted_record", "circle_with_a_record_that_leaves_it",
        "ellipse_cut_by_a_bar_through_a_record", "ring_with_a_record_that_runs_off_it",
        "ellipse_with_a_short_poorly_fitted_record", "circle_with_a_record_that_runs_off_it",
        "large_ellipse_of_one_list", "large_circle_of_one_list", "short_records_of_a_photograph",
        "corners_of_a_photograph", "ellipse_with_a_corner_in_a_record", "astronaut_edgedrawing_chains",
        "scene_with_a_merge_beside_claims", "ellipse_seeded_by_a_short_arc"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(ARCSEG_ELLIPSES_TEST_DATA) + "/" + name;
    const std::string description = dir.file(std::string(name) + ".desc");
    const auto described = run_program({arcseg_tool, "-q", "-i", base + ".pix", "-o", description});
    ASSERT_EQ(described.status, 0) << described.err;
    const auto run = run_program({tool, base + ".pix", description});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, read_file(base + ".ellipses.csv"));
  }
}

// A description not made by this arcseg (a line changed) still works: the
// record is taken from its line.
TEST(arcseg_ellipses_command_line, description_from_elsewhere) {
  temp_dir dir;
  scene s = example_scene();
  const files f = write_scene(dir, s);
  std::string text = read_file(f.description);
  // Every significance of list 2 gets a different last digit: no line is arcseg's.
  const std::size_t list2 = text.find("list: 2\n");
  const std::size_t end2 = text.find("endl:", list2);
  for (std::size_t p = text.find("ellipse: ", list2); p < end2; p = text.find("ellipse: ", p + 1)) {
    const std::size_t digit = text.find(' ', p + 9) - 1;
    text[digit] = text[digit] == '9' ? '8' : '9';
  }
  const std::string changed = dir.file("changed.desc");
  write_file(changed, text);
  const auto run = run_program({tool, f.pixels, changed});
  EXPECT_EQ(run.status, 0) << run.err;
  // The ellipse of list 2 is still found, from its pixels.
  EXPECT_NE(run.out.find(",2:1"), std::string::npos) << run.out;
}

struct error_case {
  const char* name;
  std::vector<std::string> args;  // {pix} and {desc}: the scene's files; {dir}: the folder
  int status;
  const char* message;  // the one line of standard error starts with it
};

TEST(arcseg_ellipses_command_line, bad_command_lines_and_inputs) {
  temp_dir dir;
  const files f = write_scene(dir, example_scene());
  write_file(dir.file("not.pix"), "pixels\nlist: 1\n1 1\n-1 -1\n");
  write_file(dir.file("cut.pix"), "pixel\nlist: 1\n1 1\n2 2\n");
  write_file(dir.file("not.desc"), "nothing here\n");
  write_file(dir.file("cut.desc"), "super\nlist: 1\n");
  write_file(dir.file("stray.desc"), "super\nlist: 9\nline: 0.0 1 1 2 2\nendl:\nendf:\n");
  write_file(dir.file("moved.desc"), "super\nlist: 1\nline: 0.0 1000 1000 2 2\nendl:\nendf:\n");
  const error_case cases[] = {
      {"nothing", {}, exit_usage, "arcseg-ellipses: no pixel file and no description file given"},
      {"one file", {"{pix}"}, exit_usage, "arcseg-ellipses: no description file given"},
      {"three files", {"{pix}", "{desc}", "{desc}"}, exit_usage, "arcseg-ellipses: one pixel file and one"},
      {"unknown option", {"--frobnicate", "{pix}", "{desc}"}, exit_usage, "arcseg-ellipses: unknown option"},
      {"missing value", {"{pix}", "{desc}", "-o"}, exit_usage, "arcseg-ellipses: option '-o' needs a value"},
      {"bad number", {"--min-coverage", "lots", "{pix}", "{desc}"}, exit_usage,
       "arcseg-ellipses: invalid value 'lots' for --min-coverage"},
      {"out of range", {"--min-coverage=1.5", "{pix}", "{desc}"}, exit_usage,
       "arcseg-ellipses: invalid value '1.5' for --min-coverage: expected a number from 0 to 1"},
      {"not a finite number", {"--max-rms", "nan", "{pix}", "{desc}"}, exit_usage, "arcseg-ellipses: invalid value"},
      {"unknown kernel forms", {"--kernels", "wide", "{pix}", "{desc}"}, exit_usage,
       "arcseg-ellipses: invalid value 'wide' for --kernels: expected fastest, narrow or portable"},
      {"missing pixel file", {"{dir}/none.pix", "{desc}"}, exit_failure, "arcseg-ellipses: {dir}/none.pix: cant open"},
      {"not a pixel file", {"{dir}/not.pix", "{desc}"}, exit_failure,
       "arcseg-ellipses: {dir}/not.pix: not pixel data file"},
      {"pixel file cut short", {"{dir}/cut.pix", "{desc}"}, exit_failure,
       "arcseg-ellipses: {dir}/cut.pix: unexpected end of pixel file"},
      {"missing description", {"{pix}", "{dir}/none.desc"}, exit_failure, "arcseg-ellipses: cant open {dir}/none.desc"},
      {"not a description", {"{pix}", "{dir}/not.desc"}, exit_failure, "arcseg-ellipses: {dir}/not.desc: line 1"},
      {"description cut short", {"{pix}", "{dir}/cut.desc"}, exit_failure, "arcseg-ellipses: {dir}/cut.desc: line 2"},
      {"list not in the pixel file", {"{pix}", "{dir}/stray.desc"}, exit_failure,
       "arcseg-ellipses: {dir}/stray.desc does not belong to {pix}: description list 9"},
      {"record pixel not in its chain", {"{pix}", "{dir}/moved.desc"}, exit_failure,
       "arcseg-ellipses: {dir}/moved.desc does not belong to {pix}: description list 1, record 1"},
      {"output in a missing folder", {"{pix}", "{desc}", "-o", "{dir}/no/such/out.csv"}, exit_failure,
       "arcseg-ellipses: cannot open '{dir}/no/such/out.csv' for writing"},
  };
  const auto expand = [&](std::string text) {
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"{pix}", f.pixels}, {"{desc}", f.description},
                                                          {"{dir}", dir.path()}}) {
      for (std::size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + value.size())) {
        text.replace(p, key.size(), value);
      }
    }
    return text;
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{tool};
    for (const std::string& a : c.args) args.push_back(expand(a));
    const auto run = run_program(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(expand(c.message), 0), 0u) << run.err;
    // One line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
