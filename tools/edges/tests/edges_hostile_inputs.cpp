// arcseg-edges against hostile inputs and surroundings, run as the real binary: an
// output that is the image under another name, runs interrupted or failing while they
// write, memory running out, closed standard streams, image files claiming vast sizes,
// and corrupt images. Whatever happens, the image and any earlier output are left as
// they were, and a failure is one line on standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "crafted_images.h"
#include "edges_test_support.h"

namespace {

using edges_test::read_file;
using edges_test::run_program;
using edges_test::run_result;
using edges_test::temp_dir;
using edges_test::write_file;

const std::string edges_binary = ARCSEG_EDGES_BINARY;
const std::string interrupt_library = ARCSEG_EDGES_INTERRUPT_LIBRARY;
const std::string photograph = ARCSEG_EDGES_EXAMPLES "/coffee.png";
const std::string earlier = "an earlier pixel file\n";

// Runs a shell script with $BIN set to the tool.
run_result shell(const std::string& script) {
  return run_program({"/bin/sh", "-c", "BIN='" + edges_binary + "'\n" + script});
}

// Every "{dir}" in text replaced by the folder's path.
std::string in_folder(std::string text, const temp_dir& dir) {
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
    text.replace(at, 5, dir.path());
    at += dir.path().size();
  }
  return text;
}

// The names in a folder, hidden ones included.
std::set<std::string> names_in(const temp_dir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

mode_t permissions_of(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The folder with the image disc.png in it; `reference` is the pixel file made of it.
class with_disc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(cv::imwrite(dir.file("disc.png"), edges_test::filled_disc(40, 40, {20, 20}, 10)));
    const auto run = run_program({edges_binary, dir.file("disc.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    reference = run.out;
    ASSERT_NE(reference.find("list: 1\n"), std::string::npos);
  }
  temp_dir dir;
  std::string reference;
};

// ---------------------------------------------------------------------------------------
// The output is the image
// ---------------------------------------------------------------------------------------

struct same_file_case {
  const char* name;
  const char* script;   // {dir} is the folder
  const char* message;  // the whole of standard error
};

void PrintTo(const same_file_case& c, std::ostream* out) { *out << c.name; }

class output_is_the_image : public with_disc, public testing::WithParamInterface<same_file_case> {};

// Refused before anything is opened for writing, under whatever name: the image stays
// as it was and no file is added.
TEST_P(output_is_the_image, is_refused_and_the_image_kept) {
  ASSERT_EQ(::link(dir.file("disc.png").c_str(), dir.file("hard.png").c_str()), 0);
  ASSERT_EQ(::symlink("disc.png", dir.file("soft.png").c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
  const std::string image = read_file(dir.file("disc.png"));

  const auto run = shell(in_folder(GetParam().script, dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, in_folder(GetParam().message, dir));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_file(dir.file("disc.png")), image);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"disc.png", "hard.png", "soft.png", "sub"}));
}

INSTANTIATE_TEST_SUITE_P(
    cases, output_is_the_image,
    testing::Values(
        same_file_case{"same_path", "\"$BIN\" {dir}/disc.png -o {dir}/disc.png",
                       "arcseg-edges: output '{dir}/disc.png' is the image '{dir}/disc.png'; not "
                       "writing over it\n"},
        same_file_case{"hard_link", "\"$BIN\" {dir}/disc.png -o {dir}/hard.png",
                       "arcseg-edges: output '{dir}/hard.png' is the image '{dir}/disc.png'; not "
                       "writing over it\n"},
        same_file_case{"symlink", "\"$BIN\" {dir}/disc.png --output={dir}/soft.png",
                       "arcseg-edges: output '{dir}/soft.png' is the image '{dir}/disc.png'; not "
                       "writing over it\n"},
        same_file_case{"image_through_a_symlink", "\"$BIN\" -o {dir}/disc.png {dir}/soft.png",
                       "arcseg-edges: output '{dir}/disc.png' is the image '{dir}/soft.png'; not "
                       "writing over it\n"},
        same_file_case{"dot_spelling", "cd {dir} && \"$BIN\" disc.png -o ./disc.png",
                       "arcseg-edges: output './disc.png' is the image 'disc.png'; not writing "
                       "over it\n"},
        same_file_case{"dot_dot_spelling",
                       "cd {dir}/sub && \"$BIN\" ../disc.png -o {dir}/sub/../hard.png",
                       "arcseg-edges: output '{dir}/sub/../hard.png' is the image '../disc.png'; "
                       "not writing over it\n"},
        same_file_case{"standard_output_appending_to_it",
                       "\"$BIN\" {dir}/disc.png >> {dir}/disc.png",
                       "arcseg-edges: standard output is the image '{dir}/disc.png'; not writing "
                       "over it\n"},
        same_file_case{"standard_output_named_by_dash_appending_to_it",
                       "\"$BIN\" {dir}/disc.png -o - >> {dir}/hard.png",
                       "arcseg-edges: standard output is the image '{dir}/disc.png'; not writing "
                       "over it\n"}),
    [](const testing::TestParamInfo<same_file_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Interrupted runs
// ---------------------------------------------------------------------------------------

struct interruption_case {
  const char* name;
  int signal_number;    // 0: none
  const char* point;    // "write": half of the file written; "rename": all of it
  bool earlier_file;    // an earlier output exists
  bool temporary_left;  // a signal no handler sees leaves the temporary file
};

void PrintTo(const interruption_case& c, std::ostream* out) { *out << c.name; }

class interrupted_run : public with_disc, public testing::WithParamInterface<interruption_case> {};

// A signal arriving while the output is written (reproduced at a known point by a
// preloaded library) ends the run with the signal's status; the earlier file stays as it
// was (or, if there was none, none appears) and the temporary file is removed.
TEST_P(interrupted_run, keeps_the_earlier_file_and_leaves_no_temporary_file) {
  const interruption_case& c = GetParam();
  if (c.earlier_file) write_file(dir.file("out.pix"), earlier);
  std::string variables =
      "LD_PRELOAD='" + interrupt_library +
      "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
  if (c.signal_number != 0) {
    variables += " ARCSEG_EDGES_TEST_SIGNAL=" + std::to_string(c.signal_number) +
                 " ARCSEG_EDGES_TEST_SIGNAL_AT=" + c.point;
  }
  const auto run = shell(variables + " \"$BIN\" '" + dir.file("disc.png") + "' -o '" +
                         dir.file("out.pix") + "'\necho status $?");
  const int status = c.signal_number == 0 ? 0 : 128 + c.signal_number;
  EXPECT_EQ(run.out, "status " + std::to_string(status) + "\n");
  // (The shell may name the signal; the tool says nothing.)
  EXPECT_EQ(run.err.find("arcseg-edges"), std::string::npos) << run.err;

  std::set<std::string> names = names_in(dir);
  std::size_t temporaries = 0;
  for (auto name = names.begin(); name != names.end();) {
    if (name->rfind(".out.pix.arcseg-", 0) == 0) {
      ++temporaries;
      name = names.erase(name);
    } else {
      ++name;
    }
  }
  EXPECT_EQ(temporaries, c.temporary_left ? 1u : 0u);
  if (c.signal_number == 0) {
    EXPECT_EQ(read_file(dir.file("out.pix")), reference);
  } else if (c.earlier_file) {
    EXPECT_EQ(read_file(dir.file("out.pix")), earlier);
  }
  std::set<std::string> expected{"disc.png"};
  if (c.earlier_file || c.signal_number == 0) expected.insert("out.pix");
  EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, interrupted_run,
    testing::Values(
        // The preloaded library alone changes nothing.
        interruption_case{"not_interrupted", 0, "", true, false},
        interruption_case{"hangup_while_writing", SIGHUP, "write", true, false},
        interruption_case{"interrupt_while_writing", SIGINT, "write", true, false},
        interruption_case{"broken_pipe_while_writing", SIGPIPE, "write", true, false},
        interruption_case{"terminate_while_writing", SIGTERM, "write", true, false},
        interruption_case{"terminate_before_the_rename", SIGTERM, "rename", true, false},
        interruption_case{"terminate_while_writing_a_new_file", SIGTERM, "write", false, false},
        // A killed run cannot clean up, but it does not touch the earlier file either.
        interruption_case{"kill_while_writing", SIGKILL, "write", true, true},
        interruption_case{"kill_before_the_rename", SIGKILL, "rename", true, true}),
    [](const testing::TestParamInfo<interruption_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Outputs that cannot be written
// ---------------------------------------------------------------------------------------

struct failed_write_case {
  const char* name;
  const char* script;  // {dir} is the folder holding out.pix, an earlier pixel file
  const char* message;
};

void PrintTo(const failed_write_case& c, std::ostream* out) { *out << c.name; }

class failed_write : public testing::TestWithParam<failed_write_case> {};

// One line, status 1, and the earlier file kept with no temporary file beside it.
TEST_P(failed_write, fails_with_one_line_and_keeps_the_earlier_file) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  write_file(dir.file("out.pix"), earlier);
  const auto run = shell("IMAGE='" + photograph + "'\n" + in_folder(GetParam().script, dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, in_folder(GetParam().message, dir));
  EXPECT_EQ(read_file(dir.file("out.pix")), earlier);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"out.pix"});
}

INSTANTIATE_TEST_SUITE_P(
    cases, failed_write,
    testing::Values(
        // The pixel file of the photograph is far larger than a kilobyte.
        failed_write_case{"beyond_the_file_size_limit",
                          "ulimit -f 2\n\"$BIN\" \"$IMAGE\" -o {dir}/out.pix",
                          "arcseg-edges: cannot write '{dir}/out.pix': File too large\n"},
        failed_write_case{"full_device", "\"$BIN\" \"$IMAGE\" -o /dev/full",
                          "arcseg-edges: cannot write '/dev/full': No space left on device\n"},
        failed_write_case{"missing_folder", "\"$BIN\" \"$IMAGE\" -o {dir}/no-such-folder/out.pix",
                          "arcseg-edges: cannot open '{dir}/no-such-folder/out.pix' for writing: "
                          "No such file or directory\n"},
        failed_write_case{"folder", "\"$BIN\" \"$IMAGE\" -o {dir}",
                          "arcseg-edges: cannot open '{dir}' for writing: Is a directory\n"}),
    [](const testing::TestParamInfo<failed_write_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Outputs that are written
// ---------------------------------------------------------------------------------------

using written_output = with_disc;

TEST_F(written_output, replaced_file_keeps_its_permissions) {
  write_file(dir.file("out.pix"), earlier);
  ASSERT_EQ(::chmod(dir.file("out.pix").c_str(), 0604), 0);
  const auto run = run_program({edges_binary, dir.file("disc.png"), "-o", dir.file("out.pix")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.file("out.pix")), reference);
  EXPECT_EQ(permissions_of(dir.file("out.pix")), 0604u);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"disc.png", "out.pix"}));
}

TEST_F(written_output, new_file_has_the_permissions_the_umask_leaves) {
  const auto run =
      shell("umask 027\n\"$BIN\" '" + dir.file("disc.png") + "' -o '" + dir.file("new.pix") + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.file("new.pix")), reference);
  EXPECT_EQ(permissions_of(dir.file("new.pix")), 0640u);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"disc.png", "new.pix"}));
}

// The file a symlink points to is replaced; the symlink stays.
TEST_F(written_output, symlink_output_replaces_the_file_it_points_to) {
  write_file(dir.file("target.pix"), earlier);
  ASSERT_EQ(::symlink("target.pix", dir.file("link.pix").c_str()), 0);
  const auto run = run_program({edges_binary, dir.file("disc.png"), "-o", dir.file("link.pix")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.pix")));
  EXPECT_EQ(read_file(dir.file("target.pix")), reference);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"disc.png", "link.pix", "target.pix"}));
}

// A FIFO is written directly: no file appears beside it.
TEST_F(written_output, fifo_is_written_directly) {
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  const auto run = shell("cat '" + dir.file("pipe") + "' > '" + dir.file("got") +
                         "' &\n\"$BIN\" '" + dir.file("disc.png") + "' -o '" + dir.file("pipe") +
                         "'\nstatus=$?\nwait\necho status $status");
  EXPECT_EQ(run.out, "status 0\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(dir.file("got")), reference);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"disc.png", "got", "pipe"}));
}

TEST_F(written_output, null_device_is_written_directly) {
  const auto run = run_program({edges_binary, dir.file("disc.png"), "-o", "/dev/null"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"disc.png"});
}

// Where no file can be made beside the target, the target itself is written.
TEST_F(written_output, file_in_a_folder_that_cannot_be_written_to_is_written_directly) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind the superuser";
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("locked")));
  write_file(dir.file("locked/out.pix"), earlier);
  ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0500), 0);
  const auto run =
      run_program({edges_binary, dir.file("disc.png"), "-o", dir.file("locked/out.pix")});
  ::chmod(dir.file("locked").c_str(), 0700);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.file("locked/out.pix")), reference);
}

// ---------------------------------------------------------------------------------------
// Memory running out
// ---------------------------------------------------------------------------------------

struct method_case {
  const char* name;
  const char* arguments;  // for the shell
};

void PrintTo(const method_case& c, std::ostream* out) { *out << c.name; }

class out_of_memory : public testing::TestWithParam<method_case> {};

// Under an address-space limit that the photograph runs in, a 14000 x 14000 image
// (within the pixel limit) needs more than there is: one line, status 1, the earlier
// file kept and no temporary file.
TEST_P(out_of_memory, is_one_line_and_keeps_the_earlier_file) {
#if defined(ARCSEG_SANITIZED)
  GTEST_SKIP() << "sanitizers reserve more address space than the limit";
#endif
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(
      cv::imwrite(dir.file("big.png"), edges_test::filled_disc(14000, 14000, {7000, 7000}, 5000)));
  write_file(dir.file("out.pix"), earlier);
  const std::string method = GetParam().arguments;
  const auto run = shell("ulimit -v 600000\n\"$BIN\" " + method + " '" + photograph + "' -o '" +
                         dir.file("small.pix") + "'\necho small $?\n\"$BIN\" " + method + " '" +
                         dir.file("big.png") + "' -o '" + dir.file("out.pix") + "'\necho big $?");
  EXPECT_EQ(run.out, "small 0\nbig 1\n");
  EXPECT_EQ(run.err, "arcseg-edges: out of memory\n");
  EXPECT_EQ(read_file(dir.file("out.pix")), earlier);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"big.png", "out.pix", "small.pix"}));
}

INSTANTIATE_TEST_SUITE_P(methods, out_of_memory,
                         testing::Values(method_case{"edge_drawing", "--method ed"},
                                         method_case{"canny", "--method canny"}),
                         [](const testing::TestParamInfo<method_case>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------------------
// Closed standard streams
// ---------------------------------------------------------------------------------------

struct closed_streams_case {
  const char* name;
  const char* script;  // {dir} holds disc.png and broken.png; writes the status to {dir}/status
  const char* status;
  bool pixel_file;  // {dir}/out.pix is the disc's pixel file; otherwise it does not exist
};

void PrintTo(const closed_streams_case& c, std::ostream* out) { *out << c.name; }

class closed_standard_streams : public with_disc,
                                public testing::WithParamInterface<closed_streams_case> {};

// With a standard stream closed, no file the tool opens takes its place (the pixel
// file does not end up on standard output's descriptor, nor messages in the pixel
// file); /dev/null stands in for it.
TEST_P(closed_standard_streams, are_not_taken_by_the_files_opened) {
  write_file(dir.file("broken.png"), edges_test::png_claiming(32, 32, 3));
  const auto run = shell(in_folder(GetParam().script, dir));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(dir.file("status")), GetParam().status);
  std::set<std::string> names{"broken.png", "disc.png", "status"};
  if (GetParam().pixel_file) {
    names.insert("out.pix");
    EXPECT_EQ(read_file(dir.file("out.pix")), reference);
  }
  EXPECT_EQ(names_in(dir), names);
}

INSTANTIATE_TEST_SUITE_P(
    cases, closed_standard_streams,
    testing::Values(
        closed_streams_case{"all_three_closed",
                            "exec 0<&- 1>&- 2>&-\n\"$BIN\" {dir}/disc.png -o {dir}/out.pix\n"
                            "echo $? > {dir}/status",
                            "0\n", true},
        closed_streams_case{"output_closed_and_written_to",
                            "exec 1>&-\n\"$BIN\" {dir}/disc.png\necho $? > {dir}/status", "0\n",
                            false},
        closed_streams_case{"error_closed_and_a_corrupt_image",
                            "exec 2>&-\n\"$BIN\" {dir}/broken.png -o {dir}/out.pix\n"
                            "echo $? > {dir}/status",
                            "1\n", false},
        closed_streams_case{"input_and_error_closed_and_a_missing_image",
                            "exec 0<&- 2>&-\n\"$BIN\" {dir}/missing.png -o {dir}/out.pix\n"
                            "echo $? > {dir}/status",
                            "1\n", false}),
    [](const testing::TestParamInfo<closed_streams_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Images claiming vast sizes, and corrupt images
// ---------------------------------------------------------------------------------------

struct image_case {
  const char* name;
  std::string (*bytes)();
  std::vector<std::string> options;
  int status;
  const char* message;  // the whole of standard error, {image} the image's path
};

void PrintTo(const image_case& c, std::ostream* out) { *out << c.name; }

class hostile_image : public testing::TestWithParam<image_case> {};

// A size is refused from the header, before any decoding (the files hold almost no
// pixel data, so a decoder would fail on them with another message); a corrupt image
// gives the tool's one line and none of the image libraries' own.
TEST_P(hostile_image, gives_one_line_or_the_pixel_file) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  const std::string image = dir.file("image");
  write_file(image, GetParam().bytes());
  std::vector<std::string> args{edges_binary};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  args.insert(args.end(), {image, "-o", dir.file("out.pix")});
  const auto run = run_program(args);
  std::string message = GetParam().message;
  if (const auto at = message.find("{image}"); at != std::string::npos)
    message.replace(at, 7, image);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.err, message);
  EXPECT_EQ(run.out, "");
  if (GetParam().status == 0) {
    std::vector<edges_test::chain> chains;
    EXPECT_EQ(edges_test::parse_pixel_file(read_file(dir.file("out.pix")), chains), "");
  } else {
    EXPECT_EQ(names_in(dir), std::set<std::string>{"image"});
  }
}

std::string encoded_jpeg_cut_in_half() {
  std::vector<unsigned char> bytes;
  cv::imencode(".jpg", edges_test::filled_disc(200, 200, {100, 100}, 60), bytes);
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
}

std::string png_with_a_bad_checksum() {
  std::string bytes = edges_test::png_small_square();
  bytes[8 + 4 + 4 + 13] ^= 0x55;  // the image header chunk's CRC
  return bytes;
}

constexpr const char* too_many_pixels =
    "arcseg-edges: image '{image}' is 32767x32767 pixels, more than the limit of 268435456 "
    "pixels (--max-pixels)\n";
constexpr const char* not_an_image =
    "arcseg-edges: cannot read image '{image}': not an image OpenCV can decode\n";

using namespace edges_test;

INSTANTIATE_TEST_SUITE_P(
    cases, hostile_image,
    testing::Values(
        image_case{"png_claiming_32767_square",
                   [] { return png_claiming(32767, 32767); },
                   {},
                   1,
                   too_many_pixels},
        // Raised to it, the limit lets the decoder try, and fail on the missing data.
        image_case{"png_claiming_32767_square_with_the_limit_raised_to_it",
                   [] { return png_claiming(32767, 32767); },
                   {"--max-pixels", "1073676289"},
                   1,
                   not_an_image},
        image_case{"png_claiming_32767_square_with_the_limit_just_below_it",
                   [] { return png_claiming(32767, 32767); },
                   {"--max-pixels=1073676288"},
                   1,
                   "arcseg-edges: image '{image}' is 32767x32767 pixels, more than the limit of "
                   "1073676288 pixels (--max-pixels)\n"},
        image_case{"png_claiming_60000_square",
                   [] { return png_claiming(60000, 60000); },
                   {},
                   1,
                   "arcseg-edges: image '{image}' is 60000x60000 pixels; the pixel file holds "
                   "coordinates of images up to 32767 pixels wide and high\n"},
        image_case{"png_claiming_60000_square_with_the_limit_raised",
                   [] { return png_claiming(60000, 60000); },
                   {"--max-pixels", "3600000000"},
                   1,
                   "arcseg-edges: image '{image}' is 60000x60000 pixels; the pixel file holds "
                   "coordinates of images up to 32767 pixels wide and high\n"},
        image_case{"png_claiming_32768_by_1",
                   [] { return png_claiming(32768, 1); },
                   {},
                   1,
                   "arcseg-edges: image '{image}' is 32768x1 pixels; the pixel file holds "
                   "coordinates of images up to 32767 pixels wide and high\n"},
        // 2^28 pixels exactly are allowed: the decoder tries.
        image_case{"png_claiming_16384_square",
                   [] { return png_claiming(16384, 16384); },
                   {},
                   1,
                   not_an_image},
        image_case{"png_claiming_16385_by_16384",
                   [] { return png_claiming(16385, 16384); },
                   {},
                   1,
                   "arcseg-edges: image '{image}' is 16385x16384 pixels, more than the limit of "
                   "268435456 pixels (--max-pixels)\n"},
        image_case{"jpeg_claiming_40000_by_10",
                   [] { return jpeg_claiming(40000, 10); },
                   {},
                   1,
                   "arcseg-edges: image '{image}' is 40000x10 pixels; the pixel file holds "
                   "coordinates of images up to 32767 pixels wide and high\n"},
        image_case{"bmp_claiming_20000_square",
                   [] { return bmp_claiming(20000, -20000); },
                   {},
                   1,
                   "arcseg-edges: image '{image}' is 20000x20000 pixels, more than the limit of "
                   "268435456 pixels (--max-pixels)\n"},
        image_case{"tiff_claiming_30000_by_20000",
                   [] { return tiff_claiming(30000, 20000, false); },
                   {},
                   1,
                   "arcseg-edges: image '{image}' is 30000x20000 pixels, more than the limit of "
                   "268435456 pixels (--max-pixels)\n"},
        image_case{"pgm_claiming_40000_square",
                   [] { return std::string("P5\n40000 40000\n255\n"); },
                   {},
                   1,
                   "arcseg-edges: image '{image}' is 40000x40000 pixels; the pixel file holds "
                   "coordinates of images up to 32767 pixels wide and high\n"},
        image_case{"small_png_above_a_lowered_limit",
                   png_small_square,
                   {"--max-pixels", "1023"},
                   1,
                   "arcseg-edges: image '{image}' is 32x32 pixels, more than the limit of 1023 "
                   "pixels (--max-pixels)\n"},
        image_case{
            "small_png_at_a_lowered_limit", png_small_square, {"--max-pixels", "1024"}, 0, ""},
        image_case{"png_with_an_invalid_bit_depth",
                   [] { return png_claiming(32, 32, 3); },
                   {},
                   1,
                   not_an_image},
        image_case{"png_with_zero_width", [] { return png_claiming(0, 32); }, {}, 1, not_an_image},
        image_case{"png_with_a_bad_checksum", png_with_a_bad_checksum, {}, 1, not_an_image},
        image_case{"png_cut_short",
                   [] {
                     const std::string whole = png_small_square();
                     return whole.substr(0, whole.size() / 2);
                   },
                   {},
                   1,
                   not_an_image},
        // Decoded as far as it goes, without the library's warning.
        image_case{"jpeg_cut_short", encoded_jpeg_cut_in_half, {}, 0, ""}),
    [](const testing::TestParamInfo<image_case>& info) { return info.param.name; });

}  // namespace
