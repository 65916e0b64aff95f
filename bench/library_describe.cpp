// The library's describe on a pixel file held in memory: the file is read first
// (arcseg::read_pixel_file), then every list is described with one segmenter,
// into one reused record vector, REPS times over after one untimed pass; nothing
// is written. Prints `key value` lines: the lists, pixels and kept records of one
// pass, and the median wall time of a pass in seconds (steady_clock).
//   library_describe FILE REPS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arcseg/pixel_file.h"
#include "arcseg/record.h"
#include "arcseg/segmenter.h"

namespace {

// One pass over every list; the kept records it gave, so that the work is used.
long long describe_all(arcseg::segmenter& segmenter, const std::vector<arcseg::pixel_list>& lists,
                       std::vector<arcseg::record>& records) {
  long long kept = 0;
  for (const arcseg::pixel_list& list : lists) {
    segmenter.describe(list.pixels, records);
    kept += static_cast<long long>(records.size());
  }
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: library_describe FILE REPS\n");
    return 2;
  }
  char* end = nullptr;
  long reps = std::strtol(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || reps < 1 || reps > 1000000) {
    std::fprintf(stderr, "bad repetition count %s\n", argv[2]);
    return 2;
  }

  std::vector<arcseg::pixel_list> lists;
  try {
    lists = arcseg::read_pixel_file(argv[1]);
  } catch (const arcseg::pixel_file_error& error) {
    std::fprintf(stderr, "%s\n", error.problem().describe().c_str());
    return 1;
  }
  long long pixels = 0;
  for (const arcseg::pixel_list& list : lists) pixels += static_cast<long long>(list.pixels.size());

  arcseg::segmenter segmenter;
  std::vector<arcseg::record> records;
  // The untimed pass: the segmenter's tables grow to the longest list once.
  const long long kept = describe_all(segmenter, lists, records);

  std::vector<double> seconds;
  seconds.reserve(static_cast<std::size_t>(reps));
  for (long rep = 0; rep < reps; ++rep) {
    const auto start = std::chrono::steady_clock::now();
    const long long again = describe_all(segmenter, lists, records);
    const auto stop = std::chrono::steady_clock::now();
    if (again != kept) {
      std::fprintf(stderr, "pass %ld kept %lld records, the first %lld\n", rep + 1, again, kept);
      return 1;
    }
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const std::size_t n = seconds.size();
  const double median = n % 2 == 1 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;

  std::printf("lists %zu\npixels %lld\nrecords %lld\nmedian_s %.9f\n", lists.size(), pixels, kept, median);
  return 0;
}
