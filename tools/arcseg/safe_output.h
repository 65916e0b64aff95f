// Outputs that never destroy what was there before, and inputs they may not
// overwrite.
//
// A regular file (or a symlink to one: then the file it points to) is written
// beside its target under a temporary name with the target's permissions, and
// renamed onto it when the run keeps its output (commit); a run that fails, is
// interrupted by a signal it can catch, or runs out of memory leaves the earlier
// file as it was and no temporary file. Other outputs (standard output, a FIFO,
// /dev/null, /dev/full) are written directly, as before.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace arcseg_tool {

// Opens /dev/null on standard input, output and error where they are closed, so
// that no file the tool opens takes their place.
void reopen_closed_standard_streams();

// The device and inode of an open stream's file, to tell whether an output is an
// input under another name.
struct file_identity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};
file_identity identity_of(std::FILE* stream);
// The identity of the file at path, following symlinks; unknown if it does not exist.
file_identity identity_of(const std::string& path);
bool same_file(const file_identity& a, const file_identity& b);

class safe_output {
 public:
  // Opens the output at path ("-" for standard output). False if it cannot be
  // created; stream() is then null.
  bool open(const std::string& path);
  std::FILE* stream() const { return stream_; }
  // Flushes and closes the output, and puts a temporary file in place of its
  // target. False if anything could not be written (the earlier file then stays).
  bool commit();
  // Drops the output: a temporary file is removed, the earlier file stays.
  void discard();
  ~safe_output() { discard(); }

 private:
  std::FILE* stream_ = nullptr;
  std::string target_;     // the file a temporary file replaces
  std::string temporary_;  // empty when written directly
  int slot_ = -1;          // the temporary file's slot in the signal handler's list
  // The temporary file's stream buffer, which the stream uses until it is closed.
  static constexpr std::size_t file_buffer_bytes = std::size_t{1} << 16;
  std::unique_ptr<char[]> buffer_;
};

// Removes the temporary files of the outputs still open and ends the process
// with the signal's own status, on SIGINT, SIGTERM, SIGHUP and SIGPIPE.
void remove_temporary_files_on_signals();

}  // namespace arcseg_tool
