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
// From this significance on a record is written as a line.
constexpr float line_significance = 99998.0f;
// The quarter turn the written rotation is turned by when the semi-axes are
// exchanged (as the description file's format gives it).
constexpr double written_quarter_turn = 1.5707955;
// Pairs of end-pixel positions tried for one record whose pixels the chain visits
// more than once.
constexpr int max_stretches_tried = 16;

std::vector<pixel> chain_pixels(const pixel_chain& chain) {
  std::vector<pixel> pixels(chain.x.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = {chain.x[i], chain.y[i]};
  return pixels;
}

// The record of an ellipse that the fit of pixels first..last gives, written as
// the description file writes it; nothing if it would be written as a line.
std::optional<record> stretch_record(segmenter& fitter, std::span<const pixel> chain, int first, int last) {
  const stretch_fit_result fit = fitter.fit_stretch(chain, first, last);
  if (!fit.valid || !(fit.significance < line_significance)) return std::nullopt;
  record r;
  r.kind = record_kind::ellipse;
  r.significance = fit.significance;
  r.centre_x = fit.rounded_centre_x;
  r.centre_y = fit.rounded_centre_y;
  r.first_x = chain[static_cast<std::size_t>(first)].x;
  r.first_y = chain[static_cast<std::size_t>(first)].y;
  r.last_x = chain[static_cast<std::size_t>(last)].x;
  r.last_y = chain[static_cast<std::size_t>(last)].y;
  r.major_axis = fit.a;
  r.minor_axis = fit.b;
  r.rotation = fit.rotation;
  if (fit.a < fit.b) {
    r.major_axis = fit.b;
    r.minor_axis = fit.a;
    r.rotation = static_cast<float>(static_cast<double>(fit.rotation) + written_quarter_turn);
  }
  r.direction = fit.direction;
  r.exact_centre_x = fit.centre_x;
  r.exact_centre_y = fit.centre_y;
  r.first_index = first;
  r.last_index = last;
  r.fit_a = fit.a;
  r.fit_b = fit.b;
  r.fit_rotation = fit.rotation;
  r.deviation = fit.deviation;
  r.arc_begin = fit.arc_begin;
  r.arc_end = fit.arc_end;
  r.arc_length = fit.arc_length;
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
      if (fitted && description_line(*fitted) == line) return fitted;
    }
  }
  return std::nullopt;
}

}  // namespace

bool poor_fit(const record& r) { return !(r.deviation < split_threshold); }

std::string description_line(const described_record& r) {
  char text[2048];
  if (r.ellipse) {
    std::snprintf(text, sizeof text, "ellipse: %f %d %d %d %d %d %d %f %f %f %d", r.significance, r.centre_x,
                  r.centre_y, r.start_x, r.start_y, r.end_x, r.end_y, r.major_axis, r.minor_axis, r.rotation,
                  r.direction);
  } else {
    std::snprintf(text, sizeof text, "line: 0.0 %d %d %d %d", r.start_x, r.start_y, r.end_x, r.end_y);
  }
  return text;
}

std::string description_line(const record& r) {
  // "list: 0\n", the record's line, "endl:\n".
  const std::string lines = format_records(0, std::span<const record>(&r, 1));
  const std::size_t begin = lines.find('\n') + 1;
  const std::size_t end = lines.find('\n', begin);
  return lines.substr(begin, end - begin);
}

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
    for (const record& r : recomputed) recomputed_lines.push_back(description_line(r));

    pixel_positions positions(chain);
    std::size_t next = 0;  // the recomputed records before it are taken
    for (std::size_t k = 0; k < list.records.size(); ++k) {
      const described_record& r = list.records[k];
      const std::string line = description_line(r);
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
