// Preloaded into arcseg-edges by the tests (LD_PRELOAD) to interrupt a run at a known
// point of its output, as a signal from outside would at an unknown one. The signal
// numbered ARCSEG_EDGES_TEST_SIGNAL is raised where ARCSEG_EDGES_TEST_SIGNAL_AT says:
//   write   once half of the pixel file has been written and flushed;
//   rename  just before the written file would be put in place.
// A signal that does not end the process (it should) ends it with status 99.
// Without the two variables nothing changes.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int signal_at(const char* point) {
  const char* where = std::getenv("ARCSEG_EDGES_TEST_SIGNAL_AT");
  const char* number = std::getenv("ARCSEG_EDGES_TEST_SIGNAL");
  if (where == nullptr || number == nullptr || std::strcmp(where, point) != 0) return 0;
  return std::atoi(number);
}

[[noreturn]] void interrupt(int signal_number) {
  ::raise(signal_number);
  ::_exit(99);
}

}  // namespace

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                              std::FILE* stream) {
  using fwrite_function = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
  static const auto real = reinterpret_cast<fwrite_function>(dlsym(RTLD_NEXT, "fwrite"));
  const int signal_number = stream != stderr ? signal_at("write") : 0;
  if (signal_number == 0 || count < 2) return real(data, size, count, stream);
  real(data, size, count / 2, stream);
  std::fflush(stream);
  interrupt(signal_number);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  using rename_function = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<rename_function>(dlsym(RTLD_NEXT, "rename"));
  if (const int signal_number = signal_at("rename"); signal_number != 0) interrupt(signal_number);
  return real(from, to);
}
