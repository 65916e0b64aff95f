// The parts of ellipse detection (include/arcseg/ellipses.h) that its tests
// look at on their own: which records count as arcs, where chain pixels lie, and
// how much of an ellipse they cover.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "arcseg/ellipses.h"
#include "arcseg/record.h"
#include "ellipses/ellipse_fit.h"
#include "ellipses/ellipse_frame.h"

namespace arcseg::ellipses {

constexpr double two_pi = 2.0 * std::numbers::pi;

// True if a record is an arc worth joining: an ellipse record within the
// method's tolerance (scaled deviation below options.max_deviation), with
// finite positive semi-axes, not a needle (minor semi-axis and axis ratio not
// below options.needle_minor_axis and needle_axis_ratio), of at least 5 pixels.
bool usable_arc(const record& r, const arcseg::ellipse_options& options);

// The record's own ellipse: exact centre, fitted semi-axes and rotation.
ellipse record_ellipse(const record& r);

// Which integer positions hold a chain pixel: a bitmap over the pixels'
// bounding box where that is at most 2^26 positions, else tiles of 64 x 64
// positions, kept only where there are pixels.
class pixel_map {
 public:
  explicit pixel_map(std::span<const std::span<const pixel>> chains);
  bool contains(int x, int y) const;
  // Whether (x, y) lies where nearness is measured at all: near() holds
  // nowhere else.
  static bool measured(double x, double y) { return std::fabs(x) < 40000.0 && std::fabs(y) < 40000.0; }
  // The least integer not below v, for |v| < 2^31 - 1 (as std::ceil gives it,
  // without the processor's rounding instruction, which the base instruction
  // set lacks).
  static int ceiling(double v) {
    const int t = static_cast<int>(v);
    return t + (static_cast<double>(t) < v ? 1 : 0);
  }
  // True if a chain pixel lies within distance 1 of (x, y).
  bool near(double x, double y) const;
  // near(x[k], y[k]) into near[k] for k < count: four at a time in 256-bit
  // vectors where lanes has them, one by one otherwise.
  void near_many(const double* x, const double* y, int count, unsigned char* near, kernel_choice lanes) const;
  // The same, and where it holds, one such pixel in (hit_x, hit_y).
  bool near_pixel(double x, double y, int& hit_x, int& hit_y) const;
  void erase(int x, int y);
  // From here on the erasures are kept, so that they can be taken back (the
  // map as it was when they began) and made again, in turn.
  void keep_changes();
  void take_back_changes();
  void make_changes_again();
  // Erases the pixels within distance 1 of the ellipse's samples (those from
  // first up to end, first a multiple of sample_block), walked in lanes.
  void erase_near(const ellipse& e, int first = 0, int end = 1 << 30,
                  kernel_choice lanes = kernel_choice::fastest());

 private:
  // True if the bitmap holds the whole window x0..x1, y0..y1.
  bool window_inside(int x0, int y0, int x1, int y1) const {
    return bitmap_ && x0 >= min_x_ && y0 >= min_y_ && x1 < min_x_ + width_ && y1 < min_y_ + height_;
  }
  // near_many four at a time in 256-bit vectors, within the bitmap.
  void near_wide(const double* x, const double* y, int count, unsigned char* near) const;
  // Four points' windows in 256-bit vectors (see the definition).
  int four_windows(const double* x, const double* y, unsigned* hits, int* x0, int* y0) const;
  // Erases the pixels within distance 1 of (x, y); erases the positions of the
  // window from (x0, y0) (within the bitmap) whose bits erased holds.
  void erase_near_point(double x, double y);
  void erase_window(int x0, int y0, unsigned erased);
  // The window of 3 x 3 positions from (x0, y0), row after row, lowest first:
  // which hold a pixel (within the bitmap), and which lie within distance 1 of
  // (x, y), each distance measured as near() measures it.
  unsigned window_bits(int x0, int y0) const {
    return three_bits(x0, y0) | (three_bits(x0, y0 + 1) << 3) | (three_bits(x0, y0 + 2) << 6);
  }
  static unsigned within_one(double x, double y, int x0, int y0) {
    unsigned mask = 0;
    for (int j = 0; j < 3; ++j) {
      const double dy = (y0 + j) - y;
      const double dy2 = dy * dy;
      for (int i = 0; i < 3; ++i) {
        const double dx = (x0 + i) - x;
        mask |= static_cast<unsigned>(dx * dx + dy2 <= 1.0) << (3 * j + i);
      }
    }
    return mask;
  }
  // The bits of (x, y), (x + 1, y) and (x + 2, y), lowest first, within the
  // bitmap (which has a word to spare at its end for this).
  unsigned three_bits(int x, int y) const {
    const std::int64_t k = static_cast<std::int64_t>(y - min_y_) * width_ + (x - min_x_);
    const std::size_t word = static_cast<std::size_t>(k >> 6);
    const int offset = static_cast<int>(k & 63);
    // The next word's bits shifted in twice, so that no shift is by 64.
    const std::uint64_t bits = (bits_[word] >> offset) | ((bits_[word + 1] << 1) << (63 - offset));
    return static_cast<unsigned>(bits & 7u);
  }

  // Without the bitmap: the tile that holds (x, y), within the box, and the
  // word of its row in bits_.
  std::size_t tile_index(int x, int y) const {
    return static_cast<std::size_t>(static_cast<std::int64_t>((y - min_y_) >> 6) * tiles_across_ + ((x - min_x_) >> 6));
  }
  std::size_t tile_word(std::int32_t tile, int y) const {
    return static_cast<std::size_t>(tile) * 64 + static_cast<std::size_t>((y - min_y_) & 63);
  }

  // Clears bit of word (a mask of one bit), kept as a change where changes are.
  void clear_bit(std::size_t word, std::uint64_t bit);

  int min_x_ = 0, min_y_ = 0, width_ = 0, height_ = 0;
  // The bitmap, row after row; or, without it, the tiles' rows, tile after tile.
  std::vector<std::uint64_t> bits_;
  std::int64_t tiles_across_ = 0;
  std::vector<std::int32_t> tile_of_;  // each tile's place in bits_, -1 for one without pixels
  bool bitmap_ = true;
  // The words the kept erasures changed, as they were before and after each.
  struct change {
    std::size_t word;
    std::uint64_t before, after;
  };
  std::vector<change> changes_;
  bool keeping_changes_ = false;
};

// Samples of an ellipse evenly in its parameter, 64 at least: half a pixel of
// arc length apart where it runs fastest (and closer elsewhere), but no more
// than 1024 of them or one a pixel, whichever is more. Each comes with its own
// arc length |q'(t)| dt, so that sums of them measure the circumference, not
// the parameter range. Large ellipses take most of the time of measuring and
// claiming; half a pixel apart throughout, the scenes of bench/ellipse_scenes.py
// gave the same detections in up to a seventh more time. They come in blocks of
// sample_block (ellipse_frame.h), each block's first formed afresh from its
// parameter, so that a block's samples are the same whether the walk starts
// there or earlier.
int sample_count(const ellipse& e);

// A box that holds every position within a pixel of samples of an ellipse,
// widened by a margin for their rounding, with room to spare: all of its
// samples, or those of one block of them out of samples (see sample_count).
struct sample_box {
  double min_x, min_y, max_x, max_y;
  explicit sample_box(const ellipse& e);
  sample_box(const ellipse& e, int block, int samples);
  bool meets(const sample_box& o) const {
    return !(max_x < o.min_x || o.max_x < min_x || max_y < o.min_y || o.max_y < min_y);
  }
};

// f(x, y, arc, count) for the runs of samples first .. end - 1 (first a
// multiple of sample_block), a block's samples at a time in order: their
// coordinates and arc lengths from x[0], y[0] and arc[0]. They are formed four
// blocks at a time, in lanes.
template <typename visit>
void for_each_sample_run(const ellipse& e, int first, int end, visit&& f,
                         kernel_choice lanes = kernel_choice::fastest()) {
  const int samples = sample_count(e);
  if (end > samples) end = samples;
  const sample_walk walk(e, samples);
  constexpr int chunk = 4 * sample_block;
  double x[chunk], y[chunk], arc[chunk];
  for (int block = first / sample_block; block * sample_block < end; block += 4) {
    walk_four_blocks(walk, block, end, x, y, arc, lanes);
    for (int j = 0; j < 4; ++j) {
      const int from = (block + j) * sample_block;
      if (from >= end) break;
      const int at = sample_block * j;
      f(x + at, y + at, arc + at, std::min(sample_block, end - from));
    }
  }
}

// f(x, y, arc length) for samples first .. end - 1 (first a multiple of
// sample_block): the same samples for_each_sample visits there, in order.
template <typename visit>
void for_each_sample_between(const ellipse& e, int first, int end, visit&& f,
                             kernel_choice lanes = kernel_choice::fastest()) {
  for_each_sample_run(
      e, first, end,
      [&f](const double* x, const double* y, const double* arc, int count) {
        for (int k = 0; k < count; ++k) f(x[k], y[k], arc[k]);
      },
      lanes);
}

template <typename visit>
void for_each_sample(const ellipse& e, visit&& f, kernel_choice lanes = kernel_choice::fastest()) {
  for_each_sample_between(e, 0, sample_count(e), f, lanes);
}

// The fraction of the ellipse's circumference (measured by arc length) within
// distance 1 of a chain pixel, from for_each_sample's samples; and, where near
// is given, which samples are so: bit k of (*near)[b] for sample
// b sample_block + k.
double coverage(const ellipse& e, const pixel_map& map, kernel_choice lanes = kernel_choice::fastest(),
                std::vector<std::uint64_t>* near = nullptr);
// Which samples of a block lie so, as coverage records them.
std::uint64_t near_samples_of_block(const ellipse& e, int block, const pixel_map& map,
                                    kernel_choice lanes = kernel_choice::fastest());
// The coverage that samples near so give: what coverage gives where they are
// the samples it finds near, bit for bit.
double coverage_of_near_samples(const ellipse& e, const std::vector<std::uint64_t>& near,
                                kernel_choice lanes = kernel_choice::fastest());

// Root mean square of the exact orthogonal distances of points from an ellipse.
double rms_distance(const ellipse& e, std::span<const point> points);

}  // namespace arcseg::ellipses
