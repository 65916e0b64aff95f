/*
 * Loads a pixel file and a description into memory and checks that the two fit together. Both
 * loaders share the same opening and closing helpers, so "-" means standard input for either.
 * Matching needs both results: it pairs lists by number and by order among equal numbers, then
 * looks up the end pixels of each record in the paired list. Failures are reported as false with a
 * message in *error.
 */
#include "chain_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "arcseg/pixel_file.h"

namespace arcseg {

namespace {

// Reads errno, so it has to run before another library call can overwrite the cause left by fopen.
std::string open_failure(const std::string& path) {
  return "cannot open " + path + ": " + std::strerror(errno);
}

// Reads the lists of an opened pixel file.
bool read_chains(std::FILE* in, const std::string& path, std::vector<pixel_chain>* chains_out,
                 std::string* error) {
  pixel_reader reader(in);
  if (!reader.check_header()) {
    *error = path + ": not a pixel file (it does not begin with \"pixel\")";
    return false;
  }
  pixel_list list;
  bool last = false;
  // The list marked last ends the loop, not the end of the stream. At least one read is made, so a
  // header with no readable list after it is refused.
  while (!last) {
    if (!reader.read_list(list)) {
      *error = path + ": " + pixel_file_message(reader.problem().fault);
      return false;
    }
    last = list.last;
    pixel_chain chain;
    chain.number = list.number;
    chain.x.reserve(list.pixels.size());
    chain.y.reserve(list.pixels.size());
    for (const pixel& p : list.pixels) {
      chain.x.push_back(p.x);
      chain.y.push_back(p.y);
    }
    // Chains are handed over as they are completed, so after a later failure chains_out still
    // holds the lists read before it.
    chains_out->push_back(std::move(chain));
  }
  return true;
}

// The file at path, or standard input for "-"; the name messages give it.
std::FILE* open_input(const std::string& path, std::string* name) {
  if (path == "-") {
    *name = "standard input";
    return stdin;
  }
  *name = path;
  // Binary mode keeps platforms with text translation from altering the bytes.
  return std::fopen(path.c_str(), "rb");
}

// Standard input was not opened here, so it is left open.
void close_input(std::FILE* in) {
  if (in != stdin) std::fclose(in);
}

std::string point_text(int x, int y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

}  // namespace

bool load_pixel_file(const std::string& path, std::vector<pixel_chain>* chains_out,
                     std::string* error) {
  chains_out->clear();
  std::string name;
  std::FILE* in = open_input(path, &name);
  if (in == nullptr) {
    *error = open_failure(path);
    return false;
  }
  const bool ok = read_chains(in, name, chains_out, error);
  close_input(in);
  return ok;
}

bool load_description_file(const std::string& path, description* out, std::string* error) {
  std::string name;
  std::FILE* in = open_input(path, &name);
  if (in == nullptr) {
    *error = open_failure(path);
    return false;
  }
  std::string reason;
  const bool ok = read_description(in, out, &reason);
  // Has to be asked before the stream is closed. A read error takes precedence over the parser's
  // reason, which may only reflect input that was cut short.
  const bool read_failed = std::ferror(in) != 0;
  close_input(in);
  if (read_failed) {
    *error = "cannot read " + name;
    return false;
  }
  if (!ok) *error = name + ": " + reason;
  return ok;
}

bool match_description(const std::vector<pixel_chain>& chains, const description& desc,
                       std::string* error, std::vector<std::size_t>* chain_of_list) {
  if (chain_of_list != nullptr) chain_of_list->clear();
  // Pixel lists by number, in file order; each description list takes the next
  // unused one of its number.
  std::map<int, std::vector<int>> lists_by_number;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    lists_by_number[chains[i].number].push_back(static_cast<int>(i));
  }
  std::map<int, std::size_t> used;
  for (const described_list& list : desc.lists) {
    const auto found = lists_by_number.find(list.number);
    const std::string name = "description list " + std::to_string(list.number);
    if (found == lists_by_number.end()) {
      *error = name + " is not a list of the pixel file";
      return false;
    }
    // A reference, so the increment below is remembered for the next list of this number; a new
    // entry starts at 0. With pixel lists numbered 1, 2, 1, the first description list 1 takes
    // index 0, the second takes index 2, and a third is refused.
    std::size_t& next = used[list.number];
    if (next == found->second.size()) {
      *error = name + " appears more often than in the pixel file";
      return false;
    }
    const int index = found->second[next++];
    const pixel_chain& chain = chains[static_cast<std::size_t>(index)];
    // One entry per description list, in the same order. It is added before the records are
    // checked, so the vector may be partly filled when the result is false.
    if (chain_of_list != nullptr) chain_of_list->push_back(static_cast<std::size_t>(index));

    // A set makes each record's lookups cheap on long chains; pixels visited twice simply collapse
    // into one entry.
    std::set<std::pair<int, int>> pixels;
    for (std::size_t i = 0; i < chain.x.size(); ++i) pixels.insert({chain.x[i], chain.y[i]});
    for (std::size_t k = 0; k < list.records.size(); ++k) {
      const described_record& r = list.records[k];
      const char* which = nullptr;
      int x = 0;
      int y = 0;
      // The last pixel is looked up only if the first is found, so a record with both missing is
      // reported for its first.
      if (pixels.count({r.start_x, r.start_y}) == 0) {
        which = "first";
        x = r.start_x;
        y = r.start_y;
      } else if (pixels.count({r.end_x, r.end_y}) == 0) {
        which = "last";
        x = r.end_x;
        y = r.end_y;
      }
      if (which != nullptr) {
        *error = name + ", record " + std::to_string(k + 1) + ": its " + which + " pixel " +
                 point_text(x, y) + " is not a pixel of list " + std::to_string(list.number) +
                 " of the pixel file";
        return false;
      }
    }
  }
  // Pixel lists that no description list has claimed are accepted.
  return true;
}

}  // namespace arcseg
