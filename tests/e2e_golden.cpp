// The real binary on the README's worked example and on real edge chains, byte
// for byte: the worked example against the transcript the README prints, the
// real chains against deliberate golden files (tests/data/golden/README.md).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using arcseg_test::read_file;
using arcseg_test::run_arcseg;
using arcseg_test::temp_dir;

// Runs the built tool on stored pixel files and compares its standard output, standard error, exit
// status and description file with stored text. The shapes test keeps its expectations in the two
// string constants below and uses them twice, against a live run and against the README, so a
// change to either one alone makes it fail. The edge-chain test loads its expectations from the
// golden folder and runs each input under two thread settings. Both send the description to a
// temporary directory.
const std::string repository = std::string(ARCSEG_TEST_DATA) + "/../..";
const std::string golden = std::string(ARCSEG_TEST_DATA) + "/golden/";

// What `bash scripts/example` prints for examples/shapes.pix, as the README's
// worked example gives it: the progress lines, then the description file.
const char* const shapes_progress =
    "list: 1 pixels: 160\n"
    "list: 2 pixels: 236\n"
    "list: 3 pixels: 361\n"
    "JUST REPLACED LOWER LEVEL ARCS\n"
    "JUST REPLACED LOWER LEVEL ARCS\n"
    "JUST REPLACED LOWER LEVEL ARCS\n"
    "JUST REPLACED LOWER LEVEL ARCS\n"
    "JUST REPLACED LOWER LEVEL ARCS\n"
    "list: 4 pixels: 392\n"
    "JUST REPLACED LOWER LEVEL ARCS\n";

// The fourth to seventh numbers of an ellipse record are its start and end pixels. In list 3 the
// first ellipse ends at 121 202, where the second begins, and the line from 44 252 to 42 247 joins
// its neighbours the same way. The comparison is textual, so a change in the sixth decimal, or in
// the sign of -0.000000, fails the test.
const char* const shapes_description =
    "super\n"
    "list: 1\n"
    "ellipse: 0.003255 100 100 120 100 120 99 20.067387 20.067387 0.000000 2\n"
    "endl:\n"
    "list: 2\n"
    "ellipse: 0.001722 260 120 304 157 256 85 60.122440 29.999971 0.523523 2\n"
    "endl:\n"
    "list: 3\n"
    "ellipse: 0.017275 80 567 40 200 121 202 367.281921 367.281891 -0.000021 2\n"
    "ellipse: 0.148724 124 207 121 202 129 214 15.707454 0.404099 0.989320 1\n"
    "ellipse: 0.111900 131 216 129 214 133 220 5.826692 0.416899 1.010483 1\n"
    "ellipse: 0.188076 135 223 133 220 138 227 7.325782 0.414989 0.981301 1\n"
    "ellipse: 0.092686 140 230 138 227 142 233 4.325373 0.432766 0.939863 2\n"
    "ellipse: 0.422227 147 241 142 233 146 240 14.103142 0.432566 0.976231 1\n"
    "ellipse: 0.186563 147 244 146 240 150 246 3.027583 3.027583 0.000000 2\n"
    "ellipse: 0.149167 150 246 150 246 155 253 14.459891 0.418159 0.982303 1\n"
    "ellipse: 0.275915 158 255 155 253 160 259 2.725292 2.725292 0.000000 1\n"
    "ellipse: 0.039900 32 84 160 259 58 295 213.197952 213.197891 1.699628 2\n"
    "ellipse: 0.123853 51 291 58 295 54 283 7.176659 7.176659 0.000000 1\n"
    "ellipse: 0.104828 48 280 54 283 51 274 5.566861 5.566861 0.000000 1\n"
    "ellipse: 1.051532 50 269 51 274 48 263 18.583847 0.260161 1.253595 2\n"
    "ellipse: 0.548172 48 263 48 263 44 252 19.124249 0.277570 1.246084 1\n"
    "line: 0.0 44 252 42 247\n"
    "ellipse: 0.168714 41 244 42 247 40 240 5.590638 0.275736 1.250876 2\n"
    "endl:\n"
    "list: 4\n"
    "ellipse: 0.020321 280 240 235 200 234 200 70.795555 44.142906 -0.000000 2\n"
    "endl:\n"
    "endf:\n";

// The paths used here differ from those in the README's command. The same constants still serve
// both checks, because neither the progress nor the description contains a path.
TEST(Golden, WorkedExampleOfTheReadme) {
  temp_dir dir;
  const auto result = run_arcseg({"-i", repository + "/examples/shapes.pix", "-o", dir.file("shapes.desc")});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, shapes_progress);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(dir.file("shapes.desc")), shapes_description);
  // The README shows this very transcript.
  const std::string transcript = std::string("$ ./build/arcseg -i examples/shapes.pix -o out/shapes.desc\n") +
                                 shapes_progress + "$ cat out/shapes.desc\n" + shapes_description + "```\n";
  // The search is for one unbroken string. The closing fence at its end means that extra lines
  // after "endf:" in the README also fail.
  EXPECT_NE(read_file(repository + "/README.md").find(transcript), std::string::npos)
      << "the README's worked example is not the tool's transcript";
}

// The first line in which two texts differ, for a failure message that does not
// print whole files.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::size_t line = 1, begin = 0;
  for (std::size_t i = 0; i < expected.size() && i < actual.size() && expected[i] == actual[i]; ++i) {
    if (expected[i] == '\n') {
      ++line;
      begin = i + 1;
    }
  }
  // begin is at most the size of either text, so substr accepts it even when one text ends there,
  // and yields an empty line. Without a further newline the huge count is cut to the rest of the
  // text.
  const auto line_at = [begin](const std::string& text) { return text.substr(begin, text.find('\n', begin) - begin); };
  return "line " + std::to_string(line) + ": expected \"" + line_at(expected) + "\", got \"" + line_at(actual) + "\"";
}

TEST(Golden, RealEdgeChains) {
  const std::vector<std::string> names = {"coffee_edgedrawing_chains", "coffee_canny_chains"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string expected = read_file(golden + name + ".desc");
    // Stops the test if the golden text is empty or nearly so, since a match with it would prove
    // little.
    ASSERT_GT(expected.size(), 1000u);
    // The empty list leaves the thread count to the tool's default. Both runs must match the same
    // golden files, so the result may not depend on the number of threads.
    for (const std::vector<std::string>& jobs : {std::vector<std::string>{}, {"-j", "1"}}) {
      temp_dir dir;
      std::vector<std::string> args = {"-i", golden + name + ".pix", "-o", dir.file("out.desc")};
      args.insert(args.end(), jobs.begin(), jobs.end());
      const auto result = run_arcseg(args);
      EXPECT_EQ(result.status, 0);
      const std::string progress = read_file(golden + name + ".progress");
      EXPECT_TRUE(result.out == progress) << "progress, " << first_difference(progress, result.out);
      EXPECT_EQ(result.err, "");
      const std::string description = read_file(dir.file("out.desc"));
      EXPECT_TRUE(description == expected) << "description, " << first_difference(expected, description);
    }
  }
}

}  // namespace
