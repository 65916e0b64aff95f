// Feeds arbitrary bytes to the whole pipeline as a pixel file: the header check,
// then list after list read, described by one segmenter and appended to a
// description in memory, "endf:" after the last list only. Besides the
// sanitizers' checks it asserts what must hold of every input that passes the
// header check: the description reads back as a description file, it is
// complete exactly when every list was read (the last one included), and it
// holds the lists read, in order, each with its number and as many records as
// the segmenter gave it. The records taken back from the description and the
// lists are, bit for bit, the segmenter's, and the ellipses found from either are
// the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "arcseg/description_file.h"
#include "arcseg/ellipses.h"
#include "arcseg/pixel_file.h"
#include "arcseg/record.h"
#include "arcseg/segmenter.h"
#include "record_bits.h"

namespace {

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace arcseg;
  if (size == 0) return 0;  // an empty stream cannot be opened from memory; tested end to end
  std::string input(reinterpret_cast<const char*>(data), size);
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  if (in == nullptr) return 0;
  pixel_reader reader(in);
  if (reader.check_header()) {
    segmenter describer;
    std::vector<record> records;
    pixel_list list;
    // Per list read: its number and how many records it was given.
    std::vector<std::pair<int, std::size_t>> lists_read;
    bool every_list_read = false;
    std::string text;
    append_description_header(text);
    std::vector<pixel_list> lists;
    std::vector<std::vector<record>> described;
    while (reader.read_list(list)) {
      describer.describe(list.pixels, records);
      append_description_list(text, list.number, records);
      lists_read.emplace_back(list.number, records.size());
      lists.push_back(list);
      described.push_back(records);
      if (list.last) {
        every_list_read = true;
        append_description_end(text);
        break;
      }
    }

    std::FILE* written = fmemopen(text.data(), text.size(), "r");
    if (written == nullptr) fault("cannot read the description back from memory");
    description parsed;
    std::string error;
    if (!read_description(written, &parsed, &error)) fault("malformed description: " + error);
    std::fclose(written);
    if (parsed.complete != every_list_read) {
      fault("\"endf:\" read back " + std::to_string(parsed.complete) + " but every list read " +
            std::to_string(every_list_read));
    }
    if (parsed.lists.size() != lists_read.size()) {
      fault(std::to_string(parsed.lists.size()) + " lists read back, " + std::to_string(lists_read.size()) +
            " described");
    }
    for (std::size_t k = 0; k < lists_read.size(); ++k) {
      const described_list& back = parsed.lists[k];
      if (back.number != lists_read[k].first || back.records.size() != lists_read[k].second) {
        fault("list " + std::to_string(k + 1) + " read back as number " + std::to_string(back.number) +
              " with " + std::to_string(back.records.size()) + " records; described as number " +
              std::to_string(lists_read[k].first) + " with " + std::to_string(lists_read[k].second));
      }
    }

    const std::vector<std::vector<record>> taken_back = records_of_description(lists, parsed);
    for (std::size_t k = 0; k < lists.size(); ++k) {
      if (taken_back[k].size() != described[k].size()) {
        fault("list " + std::to_string(k + 1) + ": " + std::to_string(taken_back[k].size()) +
              " records taken back from the description, " + std::to_string(described[k].size()) + " described");
      }
      for (std::size_t r = 0; r < described[k].size(); ++r) {
        if (!arcseg_test::same_bits(taken_back[k][r], described[k][r])) {
          fault("list " + std::to_string(k + 1) + ", record " + std::to_string(r + 1) +
                ": taken back from the description with other values than described");
        }
      }
    }
    std::vector<std::span<const pixel>> chains;
    for (const pixel_list& l : lists) chains.emplace_back(l.pixels);
    const std::string found = format_detections(detect_ellipses(chains, described));
    if (format_detections(detect_ellipses(chains, taken_back)) != found) {
      fault("other ellipses from the records taken back from the description");
    }
  }
  std::fclose(in);
  return 0;
}
