// The command line, its messages and exit statuses, and the framing of the
// description file, through the real binary on real files.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using arcseg_test::file_exists;
using arcseg_test::read_file;
using arcseg_test::run_arcseg;
using arcseg_test::temp_dir;
using arcseg_test::write_file;

// Two short lists: each is below the fitting length, so each is one line.
const char* const two_lists =
    "pixel\nlist: 1\n10 10\n11 11\n12 12\n-1 0\nlist: 7\n5 5\n6 5\n-1 -1\n";
// The text is compared byte for byte, so spaces and newlines count. The numbers 1 and 7 are the
// input's own list numbers, not a running count, and a line record holds just the end pixels: 10
// 10, 11 11, 12 12 becomes "10 10 12 12". The closing endf: belongs to a complete run; the
// truncated cases below expect a description without it.
const char* const two_lists_description =
    "super\nlist: 1\nline: 0.0 10 10 12 12\nendl:\nlist: 7\nline: 0.0 5 5 6 5\nendl:\nendf:\n";
// One line for each list, with its pixel count. The part up to the list number comes out before
// the pixels are read, which is why the cases that fail inside a list expect "list: 2 " or "list:
// 1 " with nothing after it.
const char* const two_lists_progress = "list: 1 pixels: 3\nlist: 7 pixels: 2\n";

// One run of the binary and everything it must leave behind. The char pointers are not owned: they
// point at string literals, which live as long as the program.
struct cli_case {
  // Also serves as the test's name in gtest, so it must be unique in the table and made of
  // letters, digits and underscores only.
  const char* name;
  std::vector<std::string> args;  // {in}, {out}, {dir} are replaced by paths
  // Null and "" differ: null leaves the path without a file, while "" creates an empty file, as
  // EmptyFileHasNoHeader needs.
  const char* pixel_file;         // contents of {in}, or null for no file
  std::string expected_output;    // {in}, {out}, {dir}, {bin} are replaced
  int expected_status;
  // A run that fails after opening its output still leaves the part written so far, so such a case
  // gives that text here, for instance "super\n" for a bad list number, and not null.
  const char* expected_description;  // contents of {out}, or null: {out} must not exist
};

// Cases print as their names, in test listings and failure messages.
void PrintTo(const cli_case& c, std::ostream* out) { *out << c.name; }

// Works on its own copy of the text. Placeholders may stand inside longer text, as in
// "{dir}/missing.pix", and anything else in braces stays as it is.
std::string substitute(std::string text, const temp_dir& dir) {
  // The keys are replaced in this order, and a later key is also found in text that an earlier one
  // inserted, so no value may contain a key that follows it.
  const std::vector<std::pair<std::string, std::string>> names{
      {"{in}", dir.file("in.pix")}, {"{out}", dir.file("out.desc")},
      {"{dir}", dir.path()}, {"{bin}", ARCSEG_BINARY}};
  for (const auto& [key, value] : names) {
    // The search resumes behind the inserted value, so a value holding its own key cannot loop
    // forever. In "cant open {dir}/missing.pix" the key is at 10; with the value "/tmp/a", six
    // characters long, the next search starts at 16.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// The fixture holds nothing but the parameter; the files of a case belong to the test body.
class CommandLine : public ::testing::TestWithParam<cli_case> {};

TEST_P(CommandLine, MessageStatusAndDescription) {
  const cli_case& c = GetParam();
  // A new directory for each case, so an out.desc found after the run was written by that run and
  // not left by another case.
  temp_dir dir;
  if (c.pixel_file != nullptr) write_file(dir.file("in.pix"), c.pixel_file);
  std::vector<std::string> args;
  for (const auto& arg : c.args) args.push_back(substitute(arg, dir));
  const auto result = run_arcseg(args);
  // The expected text goes through the same substitution with the same directory as the arguments,
  // so the paths in messages match those passed in. The checks from here on are not fatal: one
  // failing case reports output, status and file together.
  EXPECT_EQ(result.out, substitute(c.expected_output, dir));
  EXPECT_EQ(result.status, c.expected_status);
  if (c.expected_description == nullptr) {
    EXPECT_FALSE(file_exists(dir.file("out.desc")));
  } else {
    EXPECT_EQ(read_file(dir.file("out.desc")), c.expected_description);
  }
}

// Several rows fix the order of the checks. A job count is judged once all arguments are scanned,
// so "-j 0" followed by "--jobs=1" succeeds, and "-j 0" alone complains about the count and not
// about the absent input file. An absent output name is likewise reported before an input that
// cannot be opened.
const cli_case cli_cases[] = {
    {"NoArgumentPrintsUsage", {}, two_lists, "Usage: {bin} -i file -o file\n", 255, nullptr},
    {"ArgumentWithoutDashMeansNoInput", {"{in}"}, two_lists,
     "no input file specified - aborting\n", 255, nullptr},
    {"IllegalOptionBeforeAnyFile", {"-x", "{in}"}, two_lists, "illegal option x\n", 255, nullptr},
    {"IllegalLetterAfterValidOne", {"-ix", "{in}", "{out}"}, two_lists, "illegal option x\n", 255,
     nullptr},
    {"QuietDropsTheProgressLines", {"-q", "-i", "{in}", "-o", "{out}"}, two_lists, "", 0, two_lists_description},
    {"QuietLongForm", {"--quiet", "-i", "{in}", "-o", "{out}"}, two_lists, "", 0, two_lists_description},
    {"QuietSharesADash", {"-qio", "{in}", "{out}"}, two_lists, "", 0, two_lists_description},
    {"QuietKeepsTheMessages", {"-q", "-i", "{dir}/missing.pix", "-o", "{out}"}, nullptr,
     "cant open {dir}/missing.pix\n", 255, nullptr},
    {"StrictChangesNothingWithoutSplits", {"--strict", "-i", "{in}", "-o", "{out}"}, two_lists,
     two_lists_progress, 0, two_lists_description},
    {"RecordsWithoutFile", {"-i", "{in}", "-o", "{out}", "--records"}, two_lists,
     "missing file name after --records - aborting\n", 255, nullptr},
    {"RecordsFileCannotBeOpened", {"--records", "{dir}/no/such/dir", "-i", "{in}", "-o", "{out}"}, two_lists,
     "cant open {dir}/no/such/dir\n", 255, nullptr},
    {"InputWithoutOutputOpensNothing", {"-i", "{dir}/missing.pix"}, nullptr,
     "no output file specified - aborting\n", 255, nullptr},
    {"FinalLetterWithoutPath", {"-o", "{out}", "-i"}, two_lists,
     "missing file name after -i - aborting\n", 255, nullptr},
    {"InputCannotBeOpened", {"-i", "{dir}/missing.pix", "-o", "{out}"}, nullptr,
     "cant open {dir}/missing.pix\n", 255, nullptr},
    {"HeaderIsNotPixel", {"-i", "{in}", "-o", "{out}"}, "pixels\nlist: 1\n1 1\n-1 -1\n",
     "not pixel data file - aborting\n", 255, nullptr},
    {"EmptyFileHasNoHeader", {"-i", "{in}", "-o", "{out}"}, "", "not pixel data file - aborting\n",
     255, nullptr},
    {"BlankFileHasNoHeader", {"-i", "{in}", "-o", "{out}"}, " \n\t\n",
     "not pixel data file - aborting\n", 255, nullptr},
    {"OutputCannotBeOpened", {"-i", "{in}", "-o", "{dir}/no/such/dir"}, two_lists,
     "cant open {dir}/no/such/dir\n", 255, nullptr},
    {"TwoListsFramed", {"-i", "{in}", "-o", "{out}"}, two_lists, two_lists_progress, 0,
     two_lists_description},
    {"LettersShareOneDash", {"-io", "{in}", "{out}"}, two_lists, two_lists_progress, 0,
     two_lists_description},
    {"LaterLetterReplacesPath", {"-i", "{dir}/missing.pix", "-o", "{out}", "-i", "{in}"},
     two_lists, two_lists_progress, 0, two_lists_description},
    {"ScanningStopsAtFirstArgumentWithoutDash", {"-i", "{in}", "-o", "{out}", "extra", "-x"},
     two_lists, two_lists_progress, 0, two_lists_description},
    {"BareDashChangesNothing", {"-", "-i", "{in}", "-", "-o", "{out}"}, two_lists,
     two_lists_progress, 0, two_lists_description},
    {"TruncatedInMiddleOfPair", {"-i", "{in}", "-o", "{out}"},
     "pixel\nlist: 1\n1 1\n2 2\n-1 0\nlist: 2\n5 5\n6",
     "list: 1 pixels: 2\nlist: 2 \nunexpected end of pixel file - aborting\n", 255,
     "super\nlist: 1\nline: 0.0 1 1 2 2\nendl:\n"},
    {"TruncatedAfterTerminatorPromisingMore", {"-i", "{in}", "-o", "{out}"},
     "pixel\nlist: 1\n1 1\n2 2\n-1 0\n", "list: 1 pixels: 2\nunexpected end of pixel file - aborting\n",
     255, "super\nlist: 1\nline: 0.0 1 1 2 2\nendl:\n"},
    {"LetterWhereNumberBelongs", {"-i", "{in}", "-o", "{out}"}, "pixel\nlist: 1\n1 1\n2 x\n-1 -1\n",
     "list: 1 \nbad number in pixel file - aborting\n", 255, "super\n"},
    {"BadListNumber", {"-i", "{in}", "-o", "{out}"}, "pixel\nlist: one\n1 1\n-1 -1\n",
     "bad number in pixel file - aborting\n", 255, "super\n"},
    // The job count: -j N, --jobs N or --jobs=N, a whole number from 1 to 4096,
    // checked before any file is opened. Letters that take a value take them in
    // order from the arguments that follow.
    {"JobsShortForm", {"-j", "3", "-i", "{in}", "-o", "{out}"}, two_lists, two_lists_progress, 0,
     two_lists_description},
    {"JobsLongForm", {"--jobs", "2", "-i", "{in}", "-o", "{out}"}, two_lists, two_lists_progress, 0,
     two_lists_description},
    {"JobsLongFormWithEquals", {"--jobs=4", "-i", "{in}", "-o", "{out}"}, two_lists, two_lists_progress, 0,
     two_lists_description},
    {"JobsShareADashWithTheInput", {"-ij", "{in}", "4", "-o", "{out}"}, two_lists, two_lists_progress, 0,
     two_lists_description},
    {"IllegalLetterAfterJobs", {"-ojI", "{out}", "2", "{in}"}, two_lists, "illegal option I\n", 255, nullptr},
    {"JobsLastOfThreeLetters", {"-oij", "{out}", "{in}", "16"}, two_lists, two_lists_progress, 0,
     two_lists_description},
    {"JobsWithLeadingZeros", {"-j", "0008", "-i", "{in}", "-o", "{out}"}, two_lists, two_lists_progress, 0,
     two_lists_description},
    {"LaterJobCountReplacesEarlier", {"-j", "0", "-i", "{in}", "-o", "{out}", "--jobs=1"}, two_lists,
     two_lists_progress, 0, two_lists_description},
    {"JobsZero", {"-j", "0", "-i", "{in}", "-o", "{out}"}, two_lists, "bad job count 0 - aborting\n", 255,
     nullptr},
    {"JobsNotANumber", {"-j", "x", "-i", "{in}", "-o", "{out}"}, two_lists, "bad job count x - aborting\n", 255,
     nullptr},
    {"JobsNegative", {"-j", "-1", "-i", "{in}", "-o", "{out}"}, two_lists, "bad job count -1 - aborting\n", 255,
     nullptr},
    {"JobsSigned", {"--jobs", "+2", "-i", "{in}", "-o", "{out}"}, two_lists, "bad job count +2 - aborting\n", 255,
     nullptr},
    {"JobsWithTrailingLetters", {"-j", "4x", "-i", "{in}", "-o", "{out}"}, two_lists,
     "bad job count 4x - aborting\n", 255, nullptr},
    {"JobsBeyondTheLimit", {"-j", "4097", "-i", "{in}", "-o", "{out}"}, two_lists,
     "bad job count 4097 - aborting\n", 255, nullptr},
    {"JobsBeyondAnyInteger", {"-j", "99999999999999999999", "-i", "{in}", "-o", "{out}"}, two_lists,
     "bad job count 99999999999999999999 - aborting\n", 255, nullptr},
    {"JobsEmptyAfterEquals", {"--jobs=", "-i", "{in}", "-o", "{out}"}, two_lists, "bad job count  - aborting\n",
     255, nullptr},
    {"JobsCheckedBeforeTheFiles", {"-j", "0"}, nullptr, "bad job count 0 - aborting\n", 255, nullptr},
    {"JobsCheckedBeforeOpeningTheInput", {"-i", "{dir}/missing.pix", "-o", "{out}", "-j", "x"}, nullptr,
     "bad job count x - aborting\n", 255, nullptr},
    {"LongJobsTakesTheNextArgumentWhateverItIs", {"--jobs", "-i", "{in}", "-o", "{out}"}, two_lists,
     "bad job count -i - aborting\n", 255, nullptr},
    {"ShortJobsWithoutValue", {"-i", "{in}", "-o", "{out}", "-j"}, two_lists,
     "missing job count after -j - aborting\n", 255, nullptr},
    {"LongJobsWithoutValue", {"-i", "{in}", "-o", "{out}", "--jobs"}, two_lists,
     "missing job count after -j - aborting\n", 255, nullptr},
    {"JobsLetterWithoutValueAfterFiles", {"-ioj", "{in}", "{out}"}, two_lists,
     "missing job count after -j - aborting\n", 255, nullptr},
    {"LongJobsJoinedToItsValue", {"--jobs4", "-i", "{in}", "-o", "{out}"}, two_lists, "illegal option -\n", 255,
     nullptr},
    // The kernel forms: fastest, narrow or portable, all giving the same bytes.
    {"KernelsPortable", {"--kernels", "portable", "-i", "{in}", "-o", "{out}"}, two_lists, two_lists_progress, 0,
     two_lists_description},
    {"KernelsNarrowWithEquals", {"--kernels=narrow", "-i", "{in}", "-o", "{out}", "-j", "2"}, two_lists,
     two_lists_progress, 0, two_lists_description},
    {"KernelsFastest", {"--kernels", "fastest", "-i", "{in}", "-o", "{out}"}, two_lists, two_lists_progress, 0,
     two_lists_description},
    {"KernelsUnknown", {"--kernels", "wide", "-i", "{in}", "-o", "{out}"}, two_lists,
     "bad kernel forms wide - aborting\n", 255, nullptr},
    {"KernelsWithoutValue", {"-i", "{in}", "-o", "{out}", "--kernels"}, two_lists,
     "missing kernel forms after --kernels - aborting\n", 255, nullptr},
};

// The lambda names each test after its case instead of its index, giving for example
// Cases/CommandLine.MessageStatusAndDescription/JobsZero, which a filter can select.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(cli_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// On Linux /dev/full opens normally but every write to it fails for lack of space, so this reaches
// the failure of writing, which the cases with an output that cannot be opened do not.
TEST(CommandLineOutput, FullDeviceIsReportedAsFailure) {
  temp_dir dir;
  // Enough lists to overflow any stream buffer before the end.
  std::string pixels = "pixel\n";
  for (int list = 1; list <= 2000; ++list) {
    // Only list 2000 ends with "-1 -1", which closes the file; the others end with "-1 0", which
    // promises another list. Each list yields some 32 to 35 bytes of description, about 69,000 in
    // all.
    pixels += "list: " + std::to_string(list) + "\n1 1\n2 2\n-1 " + (list == 2000 ? "-1" : "0") + "\n";
  }
  write_file(dir.file("in.pix"), pixels);
  const auto result = run_arcseg({"-i", dir.file("in.pix"), "-o", "/dev/full"});
  EXPECT_EQ(result.status, 255);
  // Progress lines may come before the message, and how many depends on when the failed write is
  // noticed, so only the end of the output is compared.
  const std::string tail = "cant write /dev/full\n";
  // Must be fatal: with output shorter than the tail the unsigned subtraction below would wrap
  // around and substr would throw. The tail has 21 characters, so 5 characters of output would
  // give 5 - 21.
  ASSERT_GE(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
}

}  // namespace
