// Helpers shared by the tests: temporary files and running the real binary.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace arcseg_test {

// A fresh temporary directory, removed with its contents at destruction.
class temp_dir {
 public:
  temp_dir() {
    char pattern[] = "/tmp/arcseg-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~temp_dir() {
    if (path_.empty()) return;
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::perror("rm");
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct run_result {
  int status = -1;  // exit status 0..255, or -1 if the process did not exit normally
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

// Runs a program with the given argument vector (argv[0] is its path), standard
// output and standard error captured through files.
inline run_result run_program(const std::vector<std::string>& args) {
  run_result result;
  char out_name[] = "/tmp/arcseg-out-XXXXXX";
  char err_name[] = "/tmp/arcseg-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  if (out_fd >= 0 && err_fd >= 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int wait_status = 0;
      waitpid(pid, &wait_status, 0);
      if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  if (out_fd >= 0) {
    close(out_fd);
    result.out = read_file(out_name);
    unlink(out_name);
  }
  if (err_fd >= 0) {
    close(err_fd);
    result.err = read_file(err_name);
    unlink(err_name);
  }
  return result;
}

// Runs the arcseg binary with the given arguments.
#ifdef ARCSEG_BINARY
// With ARCSEG_TEST_KERNELS set (fastest, narrow or portable), every run but the
// one without arguments gets "--kernels" with that value first, so that the
// whole suite of end-to-end tests runs the chosen kernel forms.
inline run_result run_arcseg(const std::vector<std::string>& args) {
  std::vector<std::string> full{ARCSEG_BINARY};
  const char* forms = std::getenv("ARCSEG_TEST_KERNELS");
  if (forms != nullptr && *forms != '\0' && !args.empty()) {
    full.push_back("--kernels");
    full.push_back(forms);
  }
  full.insert(full.end(), args.begin(), args.end());
  return run_program(full);
}

// Runs a shell command line (for redirections, limits and signals); $BIN is the
// arcseg binary.
inline run_result shell(const std::string& command) {
  return run_program({"/bin/sh", "-c", "BIN='" + std::string(ARCSEG_BINARY) + "'; " + command});
}
#endif

}  // namespace arcseg_test
