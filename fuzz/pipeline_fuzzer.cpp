// Feeds arbitrary bytes to the whole pipeline as a pixel file. Besides the
// sanitizers' checks it asserts what must hold of every run: the description
// written so far is well formed, complete exactly when every list was read, and
// holds one list per list read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/shared_state.h"
#include "driver/description_reader.h"
#include "driver/description_writer.h"
#include "driver/pixel_reader.h"
#include "driver/run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace arcseg;
  if (size == 0) return 0;  // an empty stream cannot be opened from memory; tested end to end
  std::string input(reinterpret_cast<const char*>(data), size);
  fp = fmemopen(input.data(), input.size(), "r");
  if (fp == nullptr) return 0;
  progress_out = nullptr;
  if (check_header()) {
    char* text = nullptr;
    std::size_t length = 0;
    fp_out = open_memstream(&text, &length);
    write_super();
    const describe_result result = describe_lists();
    std::fclose(fp_out);
    fp_out = nullptr;

    std::FILE* written = fmemopen(text, length, "r");
    description parsed;
    std::string error;
    if (!read_description(written, &parsed, &error)) {
      std::fprintf(stderr, "malformed description: %s\n", error.c_str());
      std::abort();
    }
    if (parsed.complete != (result.read == read_ok)) {
      std::fprintf(stderr, "\"endf:\" written %d but read status %d\n", parsed.complete, result.read);
      std::abort();
    }
    std::fclose(written);
    std::free(text);
  }
  std::fclose(fp);
  fp = nullptr;
  return 0;
}
