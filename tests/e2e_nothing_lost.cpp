// Nothing is lost whatever happens: an output that is an input is refused before
// anything is emptied, a run that fails, is interrupted or runs out of memory
// leaves the earlier output as it was, and closed standard streams cannot be
// taken by the files the tool opens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using arcseg_test::read_file;
using arcseg_test::run_arcseg;
using arcseg_test::shell;
using arcseg_test::temp_dir;
using arcseg_test::write_file;

const char* const two_lists = "pixel\nlist: 1\n10 10\n11 11\n12 12\n-1 0\nlist: 7\n5 5\n6 5\n-1 -1\n";
const char* const earlier = "an earlier description\n";


// The names in a folder, but . and ..
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

TEST(NothingLost, AnOutputThatIsTheInputIsRefusedUnderAnyName) {
  temp_dir dir;
  write_file(dir.file("in.pix"), two_lists);
  ASSERT_EQ(link(dir.file("in.pix").c_str(), dir.file("hard.pix").c_str()), 0);
  ASSERT_EQ(symlink("in.pix", dir.file("soft.pix").c_str()), 0);
  struct refusal {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<refusal> cases = {
      {{"-i", dir.file("in.pix"), "-o", dir.file("in.pix")}, dir.file("in.pix") + " is the pixel file - aborting\n"},
      {{"-i", dir.file("in.pix"), "-o", dir.file("hard.pix")}, dir.file("hard.pix") + " is the pixel file - aborting\n"},
      {{"-i", dir.file("in.pix"), "-o", dir.file("soft.pix")}, dir.file("soft.pix") + " is the pixel file - aborting\n"},
      {{"-i", dir.file("in.pix"), "-o", dir.path() + "/./in.pix"}, dir.path() + "/./in.pix is the pixel file - aborting\n"},
      {{"-i", dir.file("in.pix"), "-o", dir.file("out.desc"), "--records", dir.file("hard.pix")},
       dir.file("hard.pix") + " is the pixel file - aborting\n"},
      {{"-i", dir.file("in.pix"), "-o", dir.file("out.desc"), "--records", dir.file("out.desc")},
       dir.file("out.desc") + " is the description file - aborting\n"},
  };
  for (const auto& c : cases) {
    const auto result = run_arcseg(c.args);
    EXPECT_EQ(result.status, 255) << c.message;
    EXPECT_EQ(result.out, c.message);
    EXPECT_EQ(read_file(dir.file("in.pix")), two_lists);
  }
  // Standard output appending to the pixel file is the pixel file too.
  const auto appended = shell("\"$BIN\" -i '" + dir.file("in.pix") + "' -o - >> '" + dir.file("in.pix") + "'");
  EXPECT_EQ(appended.status, 255);
  EXPECT_EQ(read_file(dir.file("in.pix")), two_lists);
}

TEST(NothingLost, AFailedRunLeavesTheEarlierFileAndNoTemporaryFile) {
  temp_dir dir;
  write_file(dir.file("out.desc"), earlier);
  ASSERT_EQ(chmod(dir.file("out.desc").c_str(), 0640), 0);
  // A list of a million pixels takes long enough to be interrupted.
  std::string big = "pixel\nlist: 1\n";
  for (int i = 0; i < 1000000; ++i) big += std::to_string(100 + i % 7000) + " " + std::to_string(100 + (i / 7000) * 3 + (i % 2)) + "\n";
  big += "-1 -1\n";
  write_file(dir.file("big.pix"), big);
  const auto interrupted =
      shell("\"$BIN\" -q -j 1 -i '" + dir.file("big.pix") + "' -o '" + dir.file("out.desc") +
            "' & pid=$!; sleep 0.3; kill -TERM $pid; wait $pid; echo status $?");
  EXPECT_EQ(interrupted.out, "status 143\n");
  EXPECT_EQ(read_file(dir.file("out.desc")), earlier);
  // Memory runs out (the list needs some 18 MB): one line, status 255, the
  // earlier file kept. (A sanitized binary cannot start under the limit at all.)
#if !defined(ARCSEG_SANITIZED)
  const auto starved = shell("ulimit -v 10000; \"$BIN\" -q -j 1 -i '" + dir.file("big.pix") + "' -o '" +
                             dir.file("out.desc") + "'");
  EXPECT_EQ(starved.status, 255);
  EXPECT_EQ(starved.out, "out of memory - aborting\n");
  EXPECT_EQ(read_file(dir.file("out.desc")), earlier);
#endif
  EXPECT_EQ(names_in(dir.path()).size(), 2u);  // big.pix and out.desc: no temporary file

  // A good run replaces the file, which keeps its permissions.
  write_file(dir.file("in.pix"), two_lists);
  EXPECT_EQ(run_arcseg({"-q", "-i", dir.file("in.pix"), "-o", dir.file("out.desc")}).status, 0);
  EXPECT_EQ(read_file(dir.file("out.desc")).rfind("super\n", 0), 0u);
  struct stat status;
  ASSERT_EQ(stat(dir.file("out.desc").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(names_in(dir.path()).size(), 3u);
}

TEST(NothingLost, ABrokenInputKeepsTheListsReadAsBefore) {
  // A pixel file that breaks off is a documented failure that keeps the lists
  // completed: they replace the earlier file, without "endf:".
  temp_dir dir;
  write_file(dir.file("out.desc"), earlier);
  write_file(dir.file("in.pix"), "pixel\nlist: 1\n1 1\n2 2\n-1 0\nlist: 2\n3");
  const auto result = run_arcseg({"-i", dir.file("in.pix"), "-o", dir.file("out.desc")});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(read_file(dir.file("out.desc")), "super\nlist: 1\nline: 0.0 1 1 2 2\nendl:\n");
}

TEST(NothingLost, ClosedStandardStreamsAreNotTaken) {
  temp_dir dir;
  write_file(dir.file("in.pix"), two_lists);
  const auto result = shell("exec 0<&- 1>&-; \"$BIN\" -i '" + dir.file("in.pix") + "' -o '" + dir.file("out.desc") +
                            "'; echo status $? >&2");
  EXPECT_EQ(result.err, "status 0\n");
  EXPECT_EQ(read_file(dir.file("out.desc")),
            "super\nlist: 1\nline: 0.0 10 10 12 12\nendl:\nlist: 7\nline: 0.0 5 5 6 5\nendl:\nendf:\n");
}

}  // namespace
