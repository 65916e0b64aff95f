#include "measured_records.h"

#include <cstdio>
#include <map>
#include <span>
#include <utility>

#include "arcseg/segmenter.h"

namespace arcseg {

namespace {

// A stretch of fewer pixels than this is not fitted.
constexpr int min_fitted_pixels = 8;
// Pairs of end-pixel positions tried for one record whose pixels the chain visits
// more than once.
constexpr int max_stretches_tried = 16;

std::vector<pixel> chain_pixels(const pixel_chain& chain) {
  std::vector<pixel> pixels(chain.x.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = {chain.x[i], chain.y[i]};
  return pixels;
}

// The record of an ellipse that the fit of pixels first..last gives, written as
// the description file writes it (segmenter::stretch_record); nothing if it
// would be written as a line.
std::optional<record> stretch_record(segmenter& fitter, std::span<const pixel> chain, int first, int last) {
  const record r = fitter.stretch_record(chain, first, last);
  if (r.kind != record_kind::ellipse) return std::nullopt;
  return r;
}

// Positions of every pixel in a chain, built when a record needs them.
class pixel_positions {
 public:
  explicit pixel_positions(std::span<const pixel> chain) : chain_(chain) {}

  const std::vector<int>& of(int x, int y) {
    if (!built_) {
      for (std::size_t i = 0; i < chain_.size(); ++i) {
        positions_[{chain_[i].x, chain_[i].y}].push_back(static_cast<int>(i));
      }
      built_ = true;
    }
    const auto found = positions_.find({x, y});
    return found == positions_.end() ? none_ : found->second;
  }

 private:
  std::span<const pixel> chain_;
  bool built_ = false;
  std::map<std::pair<int, int>, std::vector<int>> positions_;
  std::vector<int> none_;
};

// The stretch fit between the record's end pixels whose line is the record's line.
std::optional<record> fitted_stretch_of(segmenter& fitter, std::span<const pixel> chain,
                                        pixel_positions& positions, const described_record& r,
                                        const std::string& line) {
  int tried = 0;
  for (const int first : positions.of(r.start_x, r.start_y)) {
    for (const int last : positions.of(r.end_x, r.end_y)) {
      if (last - first + 1 < min_fitted_pixels) continue;
      if (tried++ == max_stretches_tried) return std::nullopt;
      std::optional<record> fitted = stretch_record(fitter, chain, first, last);
      if (fitted && format_record(*fitted) == line) return fitted;
    }
  }
  return std::nullopt;
}

}  // namespace

bool poor_fit(const record& r) { return !(r.deviation < split_threshold); }

record_measures measure_records(const std::vector<pixel_chain>& chains, const description& desc,
                                const std::vector<std::size_t>& chain_of_list) {
  record_measures measures(desc.lists.size());
  segmenter describer;
  std::vector<record> recomputed;
  std::vector<std::string> recomputed_lines;
  for (std::size_t l = 0; l < desc.lists.size() && l < chain_of_list.size(); ++l) {
    const described_list& list = desc.lists[l];
    std::vector<std::optional<record>>& measured = measures[l];
    measured.resize(list.records.size());
    if (list.records.empty()) continue;
    const std::vector<pixel> chain = chain_pixels(chains[chain_of_list[l]]);
    describer.describe(chain, recomputed);
    recomputed_lines.clear();
    for (const record& r : recomputed) recomputed_lines.push_back(format_record(r));

    pixel_positions positions(chain);
    std::size_t next = 0;  // the recomputed records before it are taken
    for (std::size_t k = 0; k < list.records.size(); ++k) {
      const described_record& r = list.records[k];
      const std::string line = format_record(r);
      std::size_t j = next;
      while (j < recomputed.size() && recomputed_lines[j] != line) ++j;
      if (j < recomputed.size()) {
        if (r.ellipse) measured[k] = recomputed[j];
        next = j + 1;
      } else if (r.ellipse) {
        measured[k] = fitted_stretch_of(describer, chain, positions, r, line);
      }
    }
  }
  return measures;
}

}  // namespace arcseg
