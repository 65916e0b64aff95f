// The tool with several threads (-j N, --jobs N): the description file, standard
// output and exit status are byte for byte those of -j 1, on the example and
// fixture files, on a file of many lists with long ones, on inputs that break off
// or turn bad part way, and when the description cannot be written.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "chain_shapes.h"
#include "test_support.h"

namespace {

using namespace arcseg_test;

struct tool_run {
  int status = -1;
  std::string out;
  std::string err;
  std::string description;
};

using job_arguments = std::vector<std::string>;

// The job counts compared with -j 1: fewer threads than batches, more threads
// than the file has lists, the long form, and the default (one a processor).
const std::vector<job_arguments> several_jobs{{"-j", "2"}, {"-j", "3"}, {"-j", "8"}, {"--jobs=5"}, {}};
const std::vector<job_arguments> some_jobs{{"-j", "2"}, {"-j", "3"}, {"-j", "8"}};

std::string label(const job_arguments& jobs) {
  std::string text;
  for (const auto& a : jobs) text += (text.empty() ? "" : " ") + a;
  return text.empty() ? "(no -j)" : text;
}

tool_run run_tool(const std::string& input, const job_arguments& jobs, const std::string& output) {
  std::vector<std::string> args = jobs;
  args.insert(args.end(), {"-i", input, "-o", output});
  const run_result result = run_arcseg(args);
  tool_run run{result.status, result.out, result.err, ""};
  if (output != "/dev/full") run.description = read_file(output);
  return run;
}

// Where two texts first differ, for a failure message that does not print
// megabytes.
std::string difference(const std::string& a, const std::string& b) {
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  const std::size_t offset = static_cast<std::size_t>(at.first - a.begin());
  const std::size_t from = offset > 80 ? offset - 80 : 0;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(offset) + ":\n<<" + a.substr(from, 160) + ">>\n<<" + b.substr(from, 160) + ">>";
}

// Runs the tool on input with -j 1 and with each of jobs, expects every run to
// give the same bytes and status as -j 1 and to write nothing on standard error,
// and returns the run of -j 1. output is "/dev/full" or a name in dir.
tool_run expect_same_as_one_job(const std::string& input, const std::vector<job_arguments>& jobs,
                                const temp_dir& dir, const std::string& output = "out") {
  const auto path = [&](int k) {
    return output == "/dev/full" ? output : dir.file(output + std::to_string(k) + ".desc");
  };
  const tool_run one = run_tool(input, {"-j", "1"}, path(0));
  EXPECT_EQ(one.err, "") << input;
  int k = 0;
  for (const job_arguments& j : jobs) {
    const tool_run many = run_tool(input, j, path(++k));
    EXPECT_EQ(many.status, one.status) << input << " " << label(j);
    EXPECT_TRUE(many.out == one.out) << input << " " << label(j)
                                     << ", standard output: " << difference(one.out, many.out);
    EXPECT_TRUE(many.description == one.description)
        << input << " " << label(j) << ", description: " << difference(one.description, many.description);
    EXPECT_EQ(many.err, "") << input << " " << label(j);
  }
  return one;
}

int count_of(const std::string& text, const std::string& piece) {
  int count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string repository() { return std::string(ARCSEG_TEST_DATA) + "/../.."; }

// The generated files: 2000 lists of every kind, forty of them waves of 5000
// pixels or more; and a smaller one of 600 lists for the many runs on its cut and
// damaged forms.
const std::vector<chain>& many_chains() {
  static const std::vector<chain> chains = assorted_chains(2000, 1);
  return chains;
}
const std::string& many_lists_file() {
  static const std::string text = pixel_file(many_chains());
  return text;
}
const std::string& fewer_lists_file() {
  static const std::string text = pixel_file(assorted_chains(600, 2));
  return text;
}

TEST(Jobs, ExampleAndFixturePixelFiles) {
  std::vector<std::string> files{repository() + "/examples/shapes.pix"};
  for (const std::string& folder : {repository() + "/tools/svg/tests/data", repository() + "/fuzz/seeds"}) {
    DIR* listing = opendir(folder.c_str());
    ASSERT_NE(listing, nullptr) << folder;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pix") == 0) files.push_back(folder + "/" + name);
    }
    closedir(listing);
  }
  std::sort(files.begin() + 1, files.end());
  ASSERT_GE(files.size(), 10u);
  int complete = 0, failed = 0;
  for (const std::string& file : files) {
    temp_dir dir;
    const tool_run one = expect_same_as_one_job(file, several_jobs, dir);
    ASSERT_TRUE(one.status == 0 || one.status == 255) << file;
    (one.status == 0 ? complete : failed) += 1;
    if (file == files.front()) {
      // The example: several lists, parents kept against their halves.
      EXPECT_EQ(one.status, 0);
      EXPECT_GE(count_of(one.out, "JUST REPLACED LOWER LEVEL ARCS\n"), 5);
      EXPECT_TRUE(ends_with(one.description, "endl:\nendf:\n"));
    }
  }
  // Both kinds among the fixtures: files that describe, and files that fail.
  EXPECT_GE(complete, 5);
  EXPECT_GE(failed, 2);
}

TEST(Jobs, ManyListsWithLongOnes) {
  std::size_t longest = 0, long_ones = 0;
  for (const chain& c : many_chains()) {
    longest = std::max(longest, c.size());
    long_ones += c.size() >= 5000;
  }
  ASSERT_GE(long_ones, 30u);
  ASSERT_GE(longest, 8000u);
  temp_dir dir;
  write_file(dir.file("many.pix"), many_lists_file());
  const tool_run one = expect_same_as_one_job(dir.file("many.pix"), several_jobs, dir);
  EXPECT_EQ(one.status, 0);
  // Every kind of list is there to be written in order: lists that split and keep
  // parents, closed chains, empty lists.
  EXPECT_EQ(count_of(one.out, "pixels: "), 2000);
  EXPECT_GE(count_of(one.out, "JUST REPLACED LOWER LEVEL ARCS\n"), 500);
  EXPECT_GE(count_of(one.out, "removing duplicating end pixel\n"), 100);
  EXPECT_GE(count_of(one.out, " pixels: 0\n"), 100);
  EXPECT_EQ(count_of(one.description, "endl:\n"), 2000);
  EXPECT_GE(count_of(one.description, "ellipse: "), 5000);
  EXPECT_TRUE(ends_with(one.description, "endf:\n"));
}

TEST(Jobs, LongListsDescribedOnSeveralThreads) {
  // Two random walks of 120000 and 60000 pixels among short lists: the idle
  // threads describe the halves of their long stretches side by side.
  std::vector<chain> chains = assorted_chains(200, 5);
  for (const auto& [n, at] : {std::pair{120000, 50}, std::pair{60000, 150}}) {
    chain walk;
    unsigned state = static_cast<unsigned>(n);
    int x = 16000, y = 16000;
    for (int i = 0; i < n; ++i) {
      state = state * 1664525u + 1013904223u;
      x += static_cast<int>((state >> 16) % 3) - 1;
      y += static_cast<int>((state >> 24) % 3) - 1;
      walk.emplace_back(x, y);
    }
    chains.insert(chains.begin() + at, walk);
  }
  temp_dir dir;
  write_file(dir.file("long.pix"), pixel_file(chains));
  const tool_run one = expect_same_as_one_job(dir.file("long.pix"), some_jobs, dir);
  EXPECT_EQ(one.status, 0);
  EXPECT_GE(count_of(one.out, "JUST REPLACED LOWER LEVEL ARCS\n"), 1000);
  EXPECT_GE(count_of(one.description, "ellipse: "), 10000);
}

TEST(Jobs, InputsThatBreakOff) {
  const std::string& whole = fewer_lists_file();
  // Cut at fractions of the file, right after a terminator that promises more,
  // inside a list header's word, and inside a long list.
  std::vector<std::size_t> cuts;
  for (const double fraction : {0.02, 0.31, 0.5, 0.77, 0.999}) {
    cuts.push_back(static_cast<std::size_t>(static_cast<double>(whole.size()) * fraction));
  }
  cuts.push_back(whole.find("-1 0\n", whole.size() / 3) + 5);
  cuts.push_back(whole.find("list: ", whole.size() / 4) + 3);
  std::size_t long_list = 0;
  for (std::size_t at = whole.find("list: "); at != std::string::npos;) {
    const std::size_t next = whole.find("list: ", at + 1);
    if (next != std::string::npos && next - at > 40000) {
      long_list = at;
      break;
    }
    at = next;
  }
  ASSERT_GT(long_list, 0u);
  cuts.push_back(long_list + 20000);
  for (const std::size_t cut : cuts) {
    temp_dir dir;
    write_file(dir.file("cut.pix"), whole.substr(0, cut));
    const tool_run one = expect_same_as_one_job(dir.file("cut.pix"), some_jobs, dir);
    EXPECT_EQ(one.status, 255) << cut;
    EXPECT_TRUE(ends_with(one.out, "\nunexpected end of pixel file - aborting\n")) << cut;
    EXPECT_EQ(one.description.find("endf:"), std::string::npos) << cut;
    EXPECT_TRUE(ends_with(one.description, "super\n") || ends_with(one.description, "endl:\n")) << cut;
  }
}

TEST(Jobs, MalformedTokens) {
  const std::string& whole = fewer_lists_file();
  struct damage {
    const char* token;
    std::size_t near;  // the damage replaces the first coordinate after this offset
  };
  const damage damages[] = {{"x1", 20},
                            {"1.5", whole.size() / 3},
                            {"--3", whole.size() / 2},
                            {"99999999999", whole.size() - 40},
                            {"0x10", whole.size() * 9 / 10}};
  for (const auto& d : damages) {
    // The next line that holds a pixel: two numbers, not a header, not a terminator.
    std::size_t line = whole.find('\n', d.near) + 1;
    while (whole.compare(line, 5, "list:") == 0 || whole.compare(line, 3, "-1 ") == 0) {
      line = whole.find('\n', line) + 1;
    }
    const std::size_t blank = whole.find(' ', line);
    std::string damaged = whole;
    damaged.replace(line, blank - line, d.token);
    temp_dir dir;
    write_file(dir.file("bad.pix"), damaged);
    const tool_run one = expect_same_as_one_job(dir.file("bad.pix"), some_jobs, dir);
    EXPECT_EQ(one.status, 255) << d.token;
    EXPECT_TRUE(ends_with(one.out, " \nbad number in pixel file - aborting\n")) << d.token;
    EXPECT_EQ(one.description.find("endf:"), std::string::npos) << d.token;
  }
  // A list number that is not a number.
  std::string damaged = whole;
  const std::size_t header = damaged.find("list: ", whole.size() / 2);
  damaged.replace(header + 6, damaged.find('\n', header) - header - 6, "seven");
  temp_dir dir;
  write_file(dir.file("bad.pix"), damaged);
  const tool_run one = expect_same_as_one_job(dir.file("bad.pix"), some_jobs, dir);
  EXPECT_EQ(one.status, 255);
  EXPECT_TRUE(ends_with(one.out, "\nbad number in pixel file - aborting\n"));
  EXPECT_TRUE(ends_with(one.description, "endl:\n"));
}

TEST(Jobs, DescriptionThatCannotBeWritten) {
  temp_dir dir;
  write_file(dir.file("many.pix"), many_lists_file());
  const tool_run one = expect_same_as_one_job(dir.file("many.pix"), some_jobs, dir, "/dev/full");
  EXPECT_EQ(one.status, 255);
  EXPECT_TRUE(ends_with(one.out, "\ncant write /dev/full\n"));
  // The run stops soon after the first failed write, long before the last list.
  EXPECT_LT(count_of(one.out, "pixels: "), 2000);
}

// Small inputs: each as a table case, every job count against -j 1.
struct small_case {
  const char* name;
  std::string text;
  int status;
  std::string out;  // standard output of every run
};

void PrintTo(const small_case& c, std::ostream* out) { *out << c.name; }

std::string many_empty_lists(int count) {
  std::string text = "pixel\n";
  for (int l = 1; l <= count; ++l) text += "list: " + std::to_string(l) + (l == count ? "\n-1 -1\n" : "\n-1 0\n");
  return text;
}

std::string many_empty_lists_progress(int count) {
  std::string text;
  for (int l = 1; l <= count; ++l) text += "list: " + std::to_string(l) + " pixels: 0\n";
  return text;
}

const small_case small_cases[] = {
    {"HeaderOnly", "pixel\n", 255, "unexpected end of pixel file - aborting\n"},
    {"OneEmptyList", "pixel\nlist: 1\n-1 -1\n", 0, "list: 1 pixels: 0\n"},
    // More lists than a batch holds, none with a pixel.
    {"ThousandsOfEmptyLists", many_empty_lists(3000), 0, many_empty_lists_progress(3000)},
    // No ellipse comes near the corner; the halves are too short to fit.
    {"SharpCornerKeepsItsParent", "pixel\nlist: 1\n0 0\n10 0\n20 0\n30 0\n30 10\n30 20\n30 30\n30 40\n-1 -1\n", 0,
     "list: 1 pixels: 8\nJUST REPLACED LOWER LEVEL ARCS\n"},
    {"NotAPixelFile", "pixels\nlist: 1\n-1 -1\n", 255, "not pixel data file - aborting\n"},
    {"BadNumberInTheFirstList", "pixel\nlist: 1\n1 1\n2 y\n-1 -1\n", 255,
     "list: 1 \nbad number in pixel file - aborting\n"},
};

class JobsOnSmallInputs : public ::testing::TestWithParam<small_case> {};

TEST_P(JobsOnSmallInputs, SameAsOneJob) {
  const small_case& c = GetParam();
  temp_dir dir;
  write_file(dir.file("in.pix"), c.text);
  const tool_run one = expect_same_as_one_job(dir.file("in.pix"), several_jobs, dir);
  EXPECT_EQ(one.status, c.status);
  EXPECT_EQ(one.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobsOnSmallInputs, ::testing::ValuesIn(small_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
