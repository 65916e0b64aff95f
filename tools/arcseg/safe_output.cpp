#include "tools/arcseg/safe_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace arcseg_tool {

namespace {

// The temporary files a signal handler removes: fixed slots of fixed size, so
// that the handler only reads memory and calls unlink, both safe in a handler.
constexpr int temporary_slots = 4;
constexpr std::size_t temporary_path_size = PATH_MAX + 32;
char temporary_paths[temporary_slots][temporary_path_size];
volatile sig_atomic_t temporary_in_use[temporary_slots];

extern "C" void remove_and_reraise(int signal_number) {
  for (int k = 0; k < temporary_slots; ++k) {
    if (temporary_in_use[k] != 0) unlink(temporary_paths[k]);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

int claim_slot(const std::string& path) {
  if (path.size() + 1 > temporary_path_size) return -1;
  for (int k = 0; k < temporary_slots; ++k) {
    if (temporary_in_use[k] == 0) {
      std::memcpy(temporary_paths[k], path.c_str(), path.size() + 1);
      temporary_in_use[k] = 1;
      return k;
    }
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) temporary_in_use[slot] = 0;
}

// The permissions a new file gets: 0666 less the process's umask.
mode_t default_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void reopen_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free descriptor is fd itself.
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) ::close(opened);
    }
  }
}

file_identity identity_of(std::FILE* stream) {
  struct stat status;
  if (stream == nullptr || fstat(fileno(stream), &status) != 0) return {};
  return {true, status.st_dev, status.st_ino};
}

file_identity identity_of(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return {};
  return {true, status.st_dev, status.st_ino};
}

bool same_file(const file_identity& a, const file_identity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

bool safe_output::open(const std::string& path) {
  if (path == "-") {
    stream_ = stdout;
    return true;
  }
  struct stat status;
  const bool exists = ::stat(path.c_str(), &status) == 0;
  const bool regular = exists && S_ISREG(status.st_mode);
  struct stat link_status;
  const bool dangling_link = !exists && ::lstat(path.c_str(), &link_status) == 0;
  if ((exists && !regular) || dangling_link) {
    // A device, a FIFO, ...: written directly.
    stream_ = std::fopen(path.c_str(), "w");
    return stream_ != nullptr;
  }
  // The file a symlink points to is the one replaced, beside it.
  target_ = path;
  if (exists) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    target_ = resolved;
    std::free(resolved);
  }
  const std::size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern = folder + "." + name + ".arcseg-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    // No file can be made beside it (a folder that cannot be written to, for
    // one): written directly, as before.
    target_.clear();
    stream_ = std::fopen(path.c_str(), "w");
    return stream_ != nullptr;
  }
  temporary_ = pattern;
  slot_ = claim_slot(temporary_);
  if (::fchmod(fd, exists ? (status.st_mode & 07777) : default_mode()) != 0 ||
      (stream_ = ::fdopen(fd, "w")) == nullptr) {
    ::close(fd);
    discard();
    return false;
  }
  // A description of a few hundred kilobytes goes out in a few writes rather
  // than one a block.
  buffer_ = std::make_unique<char[]>(file_buffer_bytes);
  std::setvbuf(stream_, buffer_.get(), _IOFBF, file_buffer_bytes);
  return true;
}

bool safe_output::commit() {
  if (stream_ == nullptr) return false;
  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (stream_ == stdout) {
    stream_ = nullptr;
    return written;
  }
  written = std::fclose(stream_) == 0 && written;
  stream_ = nullptr;
  if (temporary_.empty()) return written;
  if (written && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
    release_slot(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
  }
  discard();
  return false;
}

void safe_output::discard() {
  if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  release_slot(slot_);
  slot_ = -1;
}

void remove_temporary_files_on_signals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remove_and_reraise;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace arcseg_tool
