// Ellipse detection from the arcs of chain descriptions (include/arcseg/ellipses.h).
//
// 1. Arcs: the usable ellipse records (within the method's tolerance, not
//    needles), each with its pixels, its own ellipse and the bounding box of
//    its pixels; and the runs on an ellipse of the longer records that miss
//    the tolerance.
// 2. Groups, greedily from the longest arc: a seed arc's pixels get a direct
//    fit; every other free arc, longest first, joins when its own ellipse (where
//    it turns far enough to have one) is compatible with the group's, nearly all
//    its pixels lie close to the group's ellipse, it does not cover a part of the
//    ellipse the group already covers, it travels the same way round as the
//    group's arcs of its own list, and the fit of the union still holds all the
//    pixels. Passes over the arcs repeat while one joins, since every join
//    sharpens the fit.
// 3. The union's pixels are fitted by orthogonal distances from the direct
//    fit; the group is kept when the chain pixels cover enough of the
//    circumference and the residual is small (where it is not, the arcs are cut
//    to their runs near the refined fit, and then the worst leave the group, and
//    the rest is fitted again). A kept group's arcs are taken; a
//    rejected group frees its arcs again (its seed seeds no other group, but may
//    join one).
// 4. Duplicates (the same ellipse found twice) are merged into the better one
//    where the fit of both groups' pixels still passes, and the detections
//    sorted by score, then centre and semi-axes.
#include "ellipses/ellipse_detection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "arcseg/description_file.h"
#include "arcseg/segmenter.h"
#include "ellipses/ellipse_frame.h"
#include "ellipses/ellipse_lanes.h"

namespace arcseg::ellipses {

namespace {

constexpr double pi = std::numbers::pi;

// The ellipse parameter is cut into this many bins to tell which parts of the
// circumference a group's arcs cover.
constexpr int occupancy_bins = 512;
// A joining arc may cover at most this fraction of its bins where the group
// already has an arc: neighbouring arcs share their split pixel, and a digital
// arc's ends wander by a pixel.
constexpr double max_overlap = 0.2;
// Share of an arc's pixels that must lie within the join distance.
constexpr double min_inliers = 0.9;
// An arc turning at least this far round its own ellipse (radians, half a
// turn) has an ellipse of its own worth comparing with the group's: the
// method's fits of shorter digital arcs can miss the semi-axes by a third.
constexpr double reliable_turn = pi;
// The rounds of joining over all free arcs for one seed.
constexpr int max_join_passes = 3;
// The shortest run of an arc's pixels that joins a group without the rest.
constexpr std::size_t min_run_pixels = 8;
// Arcs a group may lose to bring its residual within the tolerance.
constexpr int max_pruned = 3;
// The fewest pixels a group brings to refining, per pixel of its fit's
// perimeter (see grow).
constexpr double min_pixels_per_perimeter = 0.1;
// The fewest pixels a seed brings, per pixel of its fit's perimeter (see grow).
constexpr double min_seed_pixels_per_perimeter = 0.025;
// A group of at most this many arcs has its travel and overlap tests with an arc
// that does not lie near its fit made on the union's fit (see try_join).
constexpr std::size_t max_members_tested_on_union = 2;
// Ellipse records that miss the tolerance are searched for an arc when they have
// this many pixels (see run_of_a_poor_fit).
constexpr int min_poor_fit_pixels = 40;
// A seed that two straight lines meeting at a corner fit better than an ellipse
// starts no group (see is_corner): its ellipse must miss its pixels by more than
// corner_min_rms (root mean square, pixels) for the lines to be tried; the
// lines' squared distances must sum to less than corner_fraction of the
// ellipse's, no pixel may lie farther than corner_line_distance (pixels) from
// its line, and the lines must turn by corner_min_turn (radians) or more, each
// running corner_min_side pixels or more.
constexpr double corner_min_rms = 0.5;
constexpr double corner_fraction = 0.3;
constexpr double corner_line_distance = 1.0;
constexpr double corner_min_turn = 0.5;
constexpr std::size_t corner_min_side = 6;
// The duplicates merged into one detection at most: each merge fits the
// pixels of all of them, so without a bound a detection with many duplicates
// would cost the square of their number. (The scenes of bench/ellipse_scenes.py
// merge one at most.)
constexpr int max_merges = 8;

struct arc {
  int list = 0;
  int record = 0;
  int first = 0;  // pixel indices in the chain, both included
  int last = 0;
  ellipse own;
  double turn = 0.0;  // arc_end - arc_begin: how far it runs round its own ellipse
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// The arcs by where they lie: square cells over the arcs' boxes, each listing
// the arcs whose boxes meet it. A query gives, in arc order, the arcs after a
// given one whose boxes meet a box: every arc whose box does, and a few more
// from the cells' edges. The cell of a coordinate is monotone in it, so two
// boxes that meet share a cell.
class arc_grid {
 public:
  void build(const std::vector<arc>& arcs) {
    count_ = static_cast<int>(arcs.size());
    if (arcs.empty()) return;
    double max_x = arcs[0].max_x, max_y = arcs[0].max_y;
    origin_x_ = arcs[0].min_x;
    origin_y_ = arcs[0].min_y;
    for (const arc& a : arcs) {
      origin_x_ = std::min(origin_x_, a.min_x);
      origin_y_ = std::min(origin_y_, a.min_y);
      max_x = std::max(max_x, a.max_x);
      max_y = std::max(max_y, a.max_y);
    }
    // Cells of 64 pixels, or larger where that would make more cells than arcs
    // (a query over the whole grid then costs no more than a pass over the
    // arcs), or more than 512 a side; and twice as large again while the arcs
    // would be listed in more than 16 cells each on average (arcs whose boxes
    // span much of the grid).
    const double width = max_x - origin_x_ + 1.0;
    const double height = max_y - origin_y_ + 1.0;
    cell_ = std::max({64.0, std::sqrt(width * height / count_), width / 512.0, height / 512.0});
    for (;;) {
      columns_ = static_cast<int>(std::floor((max_x - origin_x_) / cell_)) + 1;
      rows_ = static_cast<int>(std::floor((max_y - origin_y_) / cell_)) + 1;
      std::int64_t listed = 0;
      for (const arc& a : arcs) {
        listed += static_cast<std::int64_t>(column(a.max_x) - column(a.min_x) + 1) * (row(a.max_y) - row(a.min_y) + 1);
      }
      if (listed <= 16 * static_cast<std::int64_t>(count_) || (columns_ == 1 && rows_ == 1)) break;
      cell_ *= 2.0;
    }
    // The cells' lists, one after the other (arc order within each).
    std::vector<int> counts(static_cast<std::size_t>(columns_) * rows_ + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < count_; ++i) {
        const arc& a = arcs[static_cast<std::size_t>(i)];
        const int c0 = column(a.min_x), c1 = column(a.max_x), r0 = row(a.min_y), r1 = row(a.max_y);
        for (int r = r0; r <= r1; ++r) {
          for (int c = c0; c <= c1; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * columns_ + c;
            if (pass == 0) {
              ++counts[k + 1];
            } else {
              members_[static_cast<std::size_t>(counts[k]++)] = i;
            }
          }
        }
      }
      if (pass == 0) {
        for (std::size_t k = 1; k < counts.size(); ++k) counts[k] += counts[k - 1];
        starts_ = counts;
        members_.resize(static_cast<std::size_t>(counts.back()));
      } else {
        counts = starts_;
      }
    }
    seen_.assign(arcs.size(), 0);
  }

  void arcs_meeting(double x0, double y0, double x1, double y1, int after, std::vector<int>& out) {
    out.clear();
    if (count_ == 0) return;
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) {
      for (int i = after + 1; i < count_; ++i) out.push_back(i);
      return;
    }
    if (x1 < origin_x_ || y1 < origin_y_) return;
    const int c0 = column(x0), c1 = column(x1), r0 = row(y0), r1 = row(y1);
    if (++stamp_ == 0) {
      std::fill(seen_.begin(), seen_.end(), 0u);
      stamp_ = 1;
    }
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        const std::size_t k = static_cast<std::size_t>(r) * columns_ + c;
        for (int m = starts_[k]; m < starts_[k + 1]; ++m) {
          const int i = members_[static_cast<std::size_t>(m)];
          if (i <= after || seen_[static_cast<std::size_t>(i)] == stamp_) continue;
          seen_[static_cast<std::size_t>(i)] = stamp_;
          out.push_back(i);
        }
      }
    }
    std::sort(out.begin(), out.end());
  }

 private:
  // The cell of a coordinate, clamped to the grid.
  int column(double x) const { return clamped((x - origin_x_) / cell_, columns_); }
  int row(double y) const { return clamped((y - origin_y_) / cell_, rows_); }
  static int clamped(double at, int cells) {
    return static_cast<int>(std::floor(std::clamp(at, 0.0, static_cast<double>(cells - 1))));
  }

  int count_ = 0;
  double origin_x_ = 0.0, origin_y_ = 0.0, cell_ = 64.0;
  int columns_ = 0, rows_ = 0;
  std::vector<int> starts_, members_;
  std::vector<unsigned> seen_;
  unsigned stamp_ = 0;
};

// The half-widths of an ellipse's bounding box, from the cosine and sine of its
// rotation.
std::pair<double, double> box_half_widths(const ellipse& e, double c, double s) {
  return {std::hypot(e.a * c, e.b * s), std::hypot(e.a * s, e.b * c)};
}

// Root mean square of the approximate distances of points from e, formed in
// lanes into distances and summed in order.
double approximate_rms(const ellipse& e, std::span<const point> points, std::vector<double>& distances,
                       kernel_choice lanes) {
  distances.resize(points.size());
  approximate_distances(ellipse_frame(e), points.data(), points.size(), distances.data(), lanes);
  double sum = 0.0;
  for (const double d : distances) sum += d * d;
  return points.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(points.size()));
}

// The bins between consecutive pixels' parameters (steps of more than a
// quarter turn are gaps, not covered), with buffers kept from one run to the
// next for the bins of the steps' ends.
class bin_walk {
 public:
  explicit bin_walk(kernel_choice lanes) : lanes_(lanes) {}
  template <typename visit>
  void for_each_covered_bin(std::span<const double> ts, visit&& f) {
    if (ts.size() == 1) {
      f(bin_of(ts[0], occupancy_bins));
      return;
    }
    lower_.resize(ts.size());
    upper_.resize(ts.size());
    step_bins(ts.data(), ts.size(), occupancy_bins, lower_.data(), upper_.data(), lanes_);
    for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
      int b = lower_[i];
      if (b < 0) continue;
      const int end = upper_[i];
      for (int guard = 0; guard <= occupancy_bins; ++guard) {
        f(b);
        if (b == end) break;
        b = (b + 1) % occupancy_bins;
      }
    }
  }

 private:
  kernel_choice lanes_;
  std::vector<int> lower_, upper_;
};

double major_of(const ellipse& e) { return std::max(e.a, e.b); }

// Whether pixels whose ellipse misses them by rms (root mean square) are a
// corner: two straight runs meeting at a pixel, which that ellipse rounds off.
// Two lines fit a digital arc no better than its ellipse does, and where they
// fit nearly straight pixels (an arc of a large ellipse) they turn little.
bool is_corner(std::span<const point> pixels, double rms) {
  if (!(rms > corner_min_rms)) return false;
  const std::optional<two_lines> lines = fit_two_lines(pixels, corner_min_side);
  return lines && lines->squares < corner_fraction * rms * rms * static_cast<double>(pixels.size()) &&
         lines->largest <= corner_line_distance && lines->turn >= corner_min_turn;
}

// Whether semi-axes a and b make a needle, which carries no ellipse worth
// joining: a minor semi-axis below options.needle_minor_axis, or an axis ratio
// below options.needle_axis_ratio (below_needle_ratio); either not a number
// counts as below.
bool below_needle_ratio(double a, double b, const arcseg::ellipse_options& options) {
  return !(std::min(a, b) >= options.needle_axis_ratio * std::max(a, b));
}

bool is_needle(double a, double b, const arcseg::ellipse_options& options) {
  return !(std::min(a, b) >= options.needle_minor_axis) || below_needle_ratio(a, b, options);
}

// A group that passed: its detection and its ellipse.
struct candidate {
  arcseg::ellipse_detection detection;
  ellipse fit;
  std::vector<point> points;  // the pixels it was fitted to
  int merged = 0;             // the duplicates merged into it
  // Which of its samples lie within a pixel of a chain pixel (see coverage).
  std::vector<std::uint64_t> near_samples;
};

// An arc in a group, with the run of its pixels that lies on the group's
// ellipse (all of them, or the part before or after a corner where the chain
// turns off the ellipse onto an occluder's edge).
struct member {
  int arc = 0;
  int first = 0;
  int last = 0;
};

struct group {
  std::vector<member> members;
  std::vector<point> points;
  std::vector<std::uint8_t> occupied = std::vector<std::uint8_t>(occupancy_bins, 0);
  std::vector<std::pair<int, int>> list_travel;  // (list, +1 or -1)
  ellipse fit;
  // Formed once for each fit, for the many arcs tried against it: its frame,
  // the loose distance within which an arc's pixels count as near it, and the
  // half-widths of its bounding box widened by that distance.
  ellipse_frame fit_frame{ellipse{0.0, 0.0, 1.0, 1.0, 0.0}};
  // The moment sums of the group's pixels, about its first pixel.
  moment_sums sums;
  double loose = 0.0;
  double reach_x = 0.0, reach_y = 0.0;
};

class detector {
 public:
  detector(std::span<const std::span<const pixel>> chains, std::span<const std::vector<record>> records,
           const arcseg::ellipse_options& options)
      : chains_(chains), records_(records), options_(options), map_(chains), lanes_(kernel_choice::of(options.forms)) {}

  std::vector<arcseg::ellipse_detection> run();

 private:
  void collect_arcs();
  // An ellipse record whose fit misses the tolerance may hold an arc and, at an
  // end, a straight run (where a bar laid across an ellipse meets it, the chain
  // turns onto the bar's edge, and the method found no split that fits both
  // parts): its longest run within the join distance of the better direct fit
  // of its first and its last two thirds, if that run holds a third of it or
  // more, is taken as an arc, in a. False where it holds none.
  bool run_of_a_poor_fit(const record& r, std::size_t list, arc& a) const;
  // The arc's pixels as points, formed once for every arc.
  std::span<const point> pixels_of(int index) const {
    const std::size_t at = arc_points_start_[static_cast<std::size_t>(index)];
    const arc& a = arcs_[static_cast<std::size_t>(index)];
    return std::span<const point>(arc_points_all_.data() + at, static_cast<std::size_t>(a.last - a.first + 1));
  }
  std::vector<point> points_of(const member& m) const {
    return points_of(arcs_[static_cast<std::size_t>(m.arc)].list, m.first, m.last);
  }
  std::vector<point> points_of(int list, int first, int last) const;
  void points_of(int list, int first, int last, std::vector<point>& points) const;
  double join_distance(const ellipse& e) const {
    return std::max(options_.join_distance, options_.join_fraction * major_of(e));
  }
  void set_fit(group& g, const ellipse& e) const {
    g.fit = e;
    g.fit_frame = ellipse_frame(e);
    g.loose = std::max(3.0 * join_distance(e), 0.1 * major_of(e));
    const auto [half_x, half_y] = box_half_widths(e, g.fit_frame.c, g.fit_frame.s);
    g.reach_x = half_x + g.loose;
    g.reach_y = half_y + g.loose;
  }
  bool compatible(const arc& a, const ellipse& e) const;
  bool try_join(group& g, int index);
  // Whether a run with parameters ts round an ellipse, of the arc a, runs the
  // way the group's arcs of its list run and covers little of what occupied
  // holds; its travel in *travel.
  bool fits_in_turn(const group& g, const arc& a, std::span<const double> ts,
                    const std::vector<unsigned char>& occupied, int* travel) const;
  std::optional<candidate> grow(int seed, std::vector<std::uint8_t>& taken);
  // The refined fit of points from start, given up as grow says; and from the
  // points' own direct fit.
  std::optional<refined_ellipse> refined_from(std::span<const point> points, const ellipse& start) const {
    return refine_fit(points, start, 1.0, 20, {10, options_.min_minor_axis, 2.0 * options_.needle_axis_ratio},
                      lanes_, &refine_work_);
  }
  std::optional<refined_ellipse> refined_from_direct_fit(std::span<const point> points) const {
    const std::optional<ellipse> start = direct_fit(points, lanes_);
    return start ? refined_from(points, *start) : std::nullopt;
  }
  // The pixels of members, one after the other.
  std::vector<point> points_of(const std::vector<member>& members) const {
    std::vector<point> points;
    for (const member& m : members) {
      const std::vector<point> mp = points_of(m);
      points.insert(points.end(), mp.begin(), mp.end());
    }
    return points;
  }
  // The detection of a refined ellipse fitted to points, the records supports
  // holding them; nothing where it fails a kept detection's tests.
  std::optional<candidate> detection_of(const refined_ellipse& e, std::vector<point> points,
                                        std::vector<arcseg::ellipse_support> supports) const;
  // Whether a duplicate's pixels, with a kept detection's, make that detection
  // again (fitted to both and passing every test, still the same ellipse); if so
  // the kept detection becomes the union's.
  bool merge_into(candidate& kept, const candidate& duplicate) const;
  void mark(group& g, std::span<const double> ts);
  // Whether a run with parameters ts covers more than max_overlap of its bins
  // where occupied already holds an arc.
  bool covers_too_much(std::span<const double> ts, const std::vector<unsigned char>& occupied) const;
  // The bins of f's parameter that the group's members cover, member by member
  // (whose pixels lie in g.points in turn), into occupied.
  void occupancy_on(const ellipse_frame& f, const group& g, std::vector<unsigned char>& occupied);

  std::span<const std::span<const pixel>> chains_;
  std::span<const std::vector<record>> records_;
  arcseg::ellipse_options options_;
  pixel_map map_;
  // The vectors the detection's kernels run on, from options_.forms.
  kernel_choice lanes_;
  // The bins runs cover, with their buffers.
  mutable bin_walk bins_{lanes_};
  std::vector<arc> arcs_;
  arc_grid grid_;
  // grow's buffer for the arcs a group's reach meets.
  std::vector<int> reached_;
  // Every arc's pixels as points, one arc after the other, from
  // arc_points_start_[arc].
  std::vector<point> arc_points_all_;
  std::vector<std::size_t> arc_points_start_;
  // try_join's buffers for the arc it tries (the distances also grow's, for a
  // seed's two fits).
  std::vector<double> arc_distances_, arc_parameters_;
  // ... and for the group's occupancy on a union's fit.
  std::vector<unsigned char> union_occupied_;
  // The refinements' buffers.
  mutable refine_workspace refine_work_;
  // occupancy_on's buffer for a member's parameters.
  std::vector<double> member_parameters_;
};

void detector::collect_arcs() {
  for (std::size_t l = 0; l < records_.size(); ++l) {
    const std::span<const pixel> chain = chains_[l];
    for (std::size_t k = 0; k < records_[l].size(); ++k) {
      const record& r = records_[l][k];
      if (r.first_index < 0 || r.last_index < r.first_index ||
          static_cast<std::size_t>(r.last_index) >= chain.size()) {
        throw std::invalid_argument("list " + std::to_string(l + 1) + ", record " + std::to_string(k + 1) +
                                    ": pixel indices outside its chain");
      }
      arc a;
      a.list = static_cast<int>(l);
      a.record = static_cast<int>(k);
      if (usable_arc(r, options_)) {
        a.first = r.first_index;
        a.last = r.last_index;
        a.own = record_ellipse(r);
        a.turn = static_cast<double>(r.arc_end) - static_cast<double>(r.arc_begin);
      } else if (!run_of_a_poor_fit(r, l, a)) {
        continue;
      }
      a.min_x = a.max_x = chain[static_cast<std::size_t>(a.first)].x;
      a.min_y = a.max_y = chain[static_cast<std::size_t>(a.first)].y;
      for (int i = a.first; i <= a.last; ++i) {
        const pixel p = chain[static_cast<std::size_t>(i)];
        a.min_x = std::min<double>(a.min_x, p.x);
        a.max_x = std::max<double>(a.max_x, p.x);
        a.min_y = std::min<double>(a.min_y, p.y);
        a.max_y = std::max<double>(a.max_y, p.y);
      }
      arcs_.push_back(a);
    }
  }
  // Longest first; equal lengths in list and record order.
  std::stable_sort(arcs_.begin(), arcs_.end(),
                   [](const arc& p, const arc& q) { return p.last - p.first > q.last - q.first; });
  std::size_t total = 0;
  for (const arc& a : arcs_) total += static_cast<std::size_t>(a.last - a.first + 1);
  arc_points_all_.reserve(total);
  arc_points_start_.reserve(arcs_.size());
  for (const arc& a : arcs_) {
    arc_points_start_.push_back(arc_points_all_.size());
    const std::span<const pixel> chain = chains_[static_cast<std::size_t>(a.list)];
    for (int i = a.first; i <= a.last; ++i) {
      arc_points_all_.push_back({static_cast<double>(chain[static_cast<std::size_t>(i)].x),
                                 static_cast<double>(chain[static_cast<std::size_t>(i)].y)});
    }
  }
}

void detector::points_of(int list, int first, int last, std::vector<point>& points) const {
  points.clear();
  const std::span<const pixel> chain = chains_[static_cast<std::size_t>(list)];
  for (int i = first; i <= last; ++i) {
    points.push_back({static_cast<double>(chain[static_cast<std::size_t>(i)].x),
                      static_cast<double>(chain[static_cast<std::size_t>(i)].y)});
  }
}

std::vector<point> detector::points_of(int list, int first, int last) const {
  std::vector<point> points;
  points.reserve(static_cast<std::size_t>(last - first + 1));
  points_of(list, first, last, points);
  return points;
}

bool detector::compatible(const arc& a, const ellipse& e) const {
  // An arc that turns half round or more has an ellipse of its own worth
  // comparing: centre, semi-axes, and, where both are clearly not circles, the
  // axis direction.
  if (a.turn < reliable_turn) return true;
  const double major = major_of(e);
  if (std::hypot(a.own.cx - e.cx, a.own.cy - e.cy) > options_.centre_tolerance * major + 2.0) return false;
  const ordered_axes mine = order_axes(a.own);
  const ordered_axes theirs = order_axes(e);
  if (std::fabs(mine.major - theirs.major) > options_.axis_tolerance * theirs.major + 1.0) return false;
  if (std::fabs(mine.minor - theirs.minor) > options_.axis_tolerance * theirs.minor + 1.0) return false;
  if (mine.minor < 0.8 * mine.major && theirs.minor < 0.8 * theirs.major) {
    const double turn = std::fabs(std::remainder(mine.rotation - theirs.rotation, pi));
    if (turn > 0.35) return false;
  }
  return true;
}

void detector::mark(group& g, std::span<const double> ts) {
  bins_.for_each_covered_bin(ts, [&](int b) { g.occupied[static_cast<std::size_t>(b)] = 1; });
}

void detector::occupancy_on(const ellipse_frame& f, const group& g, std::vector<unsigned char>& occupied) {
  occupied.assign(occupancy_bins, 0);
  std::size_t from = 0;
  for (const member& m : g.members) {
    const std::size_t count = static_cast<std::size_t>(m.last - m.first + 1);
    member_parameters_.resize(count);
    parameters_of(f, g.points.data() + from, count, member_parameters_.data(), lanes_);
    bins_.for_each_covered_bin(std::span<const double>(member_parameters_),
                         [&](int b) { occupied[static_cast<std::size_t>(b)] = 1; });
    from += count;
  }
}

// The travel of an arc round an ellipse: +1 for increasing parameter, -1 for
// decreasing, 0 if it does not run steadily one way (its net turn is less than
// half of the turns it makes).
int travel_of(std::span<const double> ts) {
  double net = 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
    const double step = parameter_step(ts[i], ts[i + 1]);
    net += step;
    total += std::fabs(step);
  }
  if (!(total > 0.0) || std::fabs(net) < 0.5 * total) return 0;
  return net > 0 ? 1 : -1;
}

bool detector::covers_too_much(std::span<const double> ts, const std::vector<unsigned char>& occupied) const {
  int covered = 0;
  int overlapping = 0;
  bins_.for_each_covered_bin(ts, [&](int b) {
    ++covered;
    overlapping += occupied[static_cast<std::size_t>(b)];
  });
  return overlapping > max_overlap * covered;
}

bool detector::fits_in_turn(const group& g, const arc& a, std::span<const double> ts,
                            const std::vector<unsigned char>& occupied, int* travel) const {
  *travel = travel_of(ts);
  if (*travel == 0) return false;
  for (const auto& [list, way] : g.list_travel) {
    if (list == a.list && way != *travel) return false;
  }
  return !covers_too_much(ts, occupied);
}

// The longest run of pixels within tolerance of an ellipse, bridging single
// stray pixels; as (first, count) within the given distances.
std::pair<std::size_t, std::size_t> longest_run(std::span<const double> distances, double tolerance) {
  std::size_t best_first = 0, best_count = 0;
  std::size_t first = 0;
  std::size_t last_in = 0;
  bool open = false;
  for (std::size_t i = 0; i < distances.size(); ++i) {
    if (std::fabs(distances[i]) > tolerance) continue;
    if (!open || i > last_in + 2) {
      first = i;
      open = true;
    }
    last_in = i;
    if (last_in - first + 1 > best_count) best_first = first, best_count = last_in - first + 1;
  }
  return {best_first, best_count};
}

// Every run of pixels within tolerance of an ellipse of at least min_count
// pixels, bridging single stray pixels, as (first, count), in chain order.
std::vector<std::pair<std::size_t, std::size_t>> runs_within(std::span<const double> distances, double tolerance,
                                                             std::size_t min_count) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t first = 0;
  std::size_t last_in = 0;
  bool open = false;
  const auto close = [&] {
    if (open && last_in - first + 1 >= min_count) runs.emplace_back(first, last_in - first + 1);
  };
  for (std::size_t i = 0; i < distances.size(); ++i) {
    if (std::fabs(distances[i]) > tolerance) continue;
    if (!open || i > last_in + 2) {
      close();
      first = i;
      open = true;
    }
    last_in = i;
  }
  close();
  return runs;
}

bool detector::run_of_a_poor_fit(const record& r, std::size_t list, arc& a) const {
  if (r.kind != record_kind::ellipse || static_cast<double>(r.deviation) < options_.max_deviation) return false;
  const int n = r.last_index - r.first_index + 1;
  if (n < min_poor_fit_pixels) return false;
  const std::vector<point> all = points_of(static_cast<int>(list), r.first_index, r.last_index);
  std::vector<double> distances(all.size());
  std::size_t best_first = 0, best_count = 0;
  // Its first and its last two thirds: one of them lies on the ellipse alone
  // where the record holds an arc and, at one end, a straight run.
  const std::pair<int, int> parts[] = {{0, 2 * n / 3}, {n / 3, n}};
  for (const auto& [from, to] : parts) {
    const std::optional<ellipse> fit =
        direct_fit(std::span<const point>(all.data() + from, static_cast<std::size_t>(to - from)), lanes_);
    if (!fit) continue;
    approximate_distances(ellipse_frame(*fit), all.data(), all.size(), distances.data(), lanes_);
    const auto [first, count] = longest_run(distances, join_distance(*fit));
    if (count > best_count) best_first = first, best_count = count;
  }
  if (3 * best_count < all.size()) return false;
  const std::optional<ellipse> own =
      direct_fit(std::span<const point>(all.data() + best_first, best_count), lanes_);
  if (!own) return false;
  if (is_needle(own->a, own->b, options_)) return false;
  a.first = r.first_index + static_cast<int>(best_first);
  a.last = a.first + static_cast<int>(best_count) - 1;
  a.own = *own;
  // How far the run turns round its ellipse, as a record's arc turns round its
  // own: its net parameter step.
  std::vector<double> ts(best_count);
  parameters_of(ellipse_frame(*own), all.data() + best_first, best_count, ts.data(), lanes_);
  double net = 0.0;
  for (std::size_t i = 0; i + 1 < ts.size(); ++i) net += parameter_step(ts[i], ts[i + 1]);
  a.turn = std::fabs(net);
  return true;
}

bool detector::try_join(group& g, int index) {
  const arc& a = arcs_[static_cast<std::size_t>(index)];
  const double loose = g.loose;
  // The arc's box must meet the ellipse's, widened by the loose distance.
  if (a.max_x < g.fit.cx - g.reach_x || a.min_x > g.fit.cx + g.reach_x || a.max_y < g.fit.cy - g.reach_y ||
      a.min_y > g.fit.cy + g.reach_y) {
    return false;
  }
  // The arc's pixels, their distances and parameters, in buffers kept from one
  // try to the next.
  const std::span<const point> all = pixels_of(index);
  std::vector<double>& distances = arc_distances_;
  std::vector<double>& all_ts = arc_parameters_;
  distances.resize(all.size());
  all_ts.resize(all.size());
  // Against the group's present fit the arc's pixels need only lie loosely
  // close: a fit of one short arc strays from the ellipse where it is
  // extrapolated, and the union's fit below is the real test.
  const ellipse_frame& f = g.fit_frame;
  approximate_distances(f, all.data(), all.size(), distances.data(), lanes_);
  std::size_t inside = 0;
  for (const double d : distances) inside += std::fabs(d) <= loose ? 1 : 0;
  // The whole arc, or else its longest run on the ellipse if that is at least
  // half of it: a record may run past the corner where its chain leaves the
  // ellipse.
  std::size_t run_first = 0;
  std::size_t run_count = all.size();
  const bool near_fit = inside >= min_inliers * all.size();
  const bool whole = near_fit && compatible(a, g.fit);
  if (!whole) {
    // Where no long run lies near the present fit, the fit may be what is
    // wrong (one short arc extrapolated round to the far side): the whole arc
    // goes to the union's fit, which cuts it again below.
    std::tie(run_first, run_count) = longest_run(distances, loose);
    if (run_count < min_run_pixels || 2 * run_count < all.size()) {
      run_first = 0;
      run_count = all.size();
    }
  }
  // Where the run lies round the ellipse, which way it runs and how much of it
  // the group already covers, from the parameters of its pixels only, once the
  // arc is still in play. Those on the group's fit tell it where the arc lies
  // near that fit, or where the group is held by three arcs or more. A fit of
  // one or two arcs may be extrapolated well away from the ellipse where the arc
  // lies (where a bar across an ellipse cuts its chain in two, each holding one
  // side and a detour along the bar): it still holds near its own arcs, so an
  // arc that covers them is turned away at once, but the travel, and the
  // overlap again, wait for the union's fit.
  const bool tested_on_union = !whole && g.members.size() <= max_members_tested_on_union;
  int travel = 0;
  parameters_of(f, all.data() + run_first, run_count, all_ts.data() + run_first, lanes_);
  const std::span<const double> ts(all_ts.data() + run_first, run_count);
  if (tested_on_union) {
    if (covers_too_much(ts, g.occupied)) return false;
  } else if (!fits_in_turn(g, a, ts, g.occupied, &travel)) {
    return false;
  }

  // The union's fit must hold nearly all of the group's pixels and nearly all
  // of the new run's, within the join distance. A partial run is cut again to
  // the pixels within that distance of the union's fit, and fitted once more.
  // The run is fitted appended to the group's pixels, which lose it again
  // unless it joins.
  const std::size_t old_size = g.points.size();
  struct appended_run {
    std::vector<point>& points;
    std::size_t size;
    bool kept = false;
    ~appended_run() {
      if (!kept) points.resize(size);
    }
  } appended{g.points, old_size};
  // The union is fitted from the group's moment sums and the run's, so that a
  // try costs the run's pixels, not the group's.
  std::vector<point>& joined = g.points;
  std::optional<ellipse> fit;
  moment_sums run_sums(g.sums.origin);
  for (int round = 0; round < 2; ++round) {
    joined.resize(old_size);
    joined.insert(joined.end(), all.begin() + static_cast<std::ptrdiff_t>(run_first),
                  all.begin() + static_cast<std::ptrdiff_t>(run_first + run_count));
    run_sums = moment_sums(g.sums.origin);
    run_sums.add(std::span<const point>(all.data() + run_first, run_count), lanes_);
    moment_sums united = g.sums;
    united += run_sums;
    fit = direct_fit(united);
    if (!fit) return false;
    if (whole || round == 1) break;
    const ellipse_frame rf(*fit);
    approximate_distances(rf, all.data(), all.size(), distances.data(), lanes_);
    const auto [first, count] = longest_run(distances, join_distance(*fit));
    if (count < min_run_pixels || 2 * count < all.size()) return false;
    if (first == run_first && count == run_count) break;
    run_first = first;
    run_count = count;
  }
  const ellipse_frame nf(*fit);
  const double tolerance = join_distance(*fit);
  // Most tries that come this far fail here. The run's pixels are measured
  // first, and the group's stop as soon as too few of them can lie within the
  // distance; the squares are summed in the group's order and then the run's.
  approximate_distances(nf, joined.data() + old_size, run_count, distances.data(), lanes_);
  std::size_t inside_new = 0;
  for (std::size_t k = 0; k < run_count; ++k) inside_new += std::fabs(distances[k]) <= tolerance ? 1 : 0;
  if (inside_new < min_inliers * run_count) return false;
  const double needed_old = min_inliers * old_size;
  std::size_t inside_old = 0;
  double sum2 = 0.0;
  constexpr std::size_t block = 64;
  double old_distances[block];
  for (std::size_t from = 0; from < old_size; from += block) {
    const std::size_t n = std::min(block, old_size - from);
    approximate_distances(nf, joined.data() + from, n, old_distances, lanes_);
    for (std::size_t k = 0; k < n; ++k) {
      const double d = old_distances[k];
      sum2 += d * d;
      if (std::fabs(d) <= tolerance) {
        ++inside_old;
      } else if (inside_old + (old_size - 1 - (from + k)) < needed_old) {
        return false;
      }
    }
  }
  if (inside_old < needed_old) return false;
  for (std::size_t k = 0; k < run_count; ++k) sum2 += distances[k] * distances[k];
  // The algebraic fit of partial arcs sits a little off the geometric one; the
  // final test on the refined fit is options_.max_rms itself.
  if (std::sqrt(sum2 / joined.size()) > 1.5 * options_.max_rms + 0.25) return false;

  if (tested_on_union) {
    occupancy_on(nf, g, union_occupied_);
    parameters_of(nf, joined.data() + old_size, run_count, all_ts.data(), lanes_);
    if (!fits_in_turn(g, a, std::span<const double>(all_ts.data(), run_count), union_occupied_, &travel)) {
      return false;
    }
  }
  appended.kept = true;
  g.sums += run_sums;
  g.members.push_back({index, a.first + static_cast<int>(run_first), a.first + static_cast<int>(run_first + run_count) - 1});
  set_fit(g, *fit);
  g.list_travel.emplace_back(a.list, travel);
  // The occupancy again from the new fit, so that all bins refer to one
  // ellipse. Where the tests were made on the union's fit, that is the
  // occupancy they read, with the new run's bins.
  if (tested_on_union) {
    g.occupied.swap(union_occupied_);
    mark(g, std::span<const double>(all_ts.data(), run_count));
  } else {
    occupancy_on(nf, g, g.occupied);
  }
  return true;
}

std::optional<candidate> detector::grow(int seed, std::vector<std::uint8_t>& taken) {
  const arc& s = arcs_[static_cast<std::size_t>(seed)];
  group g;
  const std::span<const point> all = pixels_of(seed);
  // A seed that is a corner, where its chain turns sharply from one straight
  // run to another, starts no group. Polygons' corners, and the places where an
  // ellipse's edge runs into an occluder's, come out of the description as
  // records of small circles (the fit is pulled towards a circle); as seeds they
  // cost refinements that run to the last iteration and end rejected, or they
  // give small partial ellipses over texture. Where such a record's pixels do
  // lie on an ellipse, it still joins the group another arc of it starts. On the
  // scenes of bench/ellipse_scenes.py this changed no row and took about a
  // fourteenth off the time; on the six photographs of the corpus it left 431
  // detections of 470, those dropped mostly thin ellipses over texture.
  // The seed's own record ellipse, or the direct fit of its pixels where that
  // lies closer to them (the record's fit is pulled towards a circle, and its
  // centre is single precision); by the approximate distances, which are
  // exact enough to tell the closer of two fits of the same pixels.
  set_fit(g, s.own);
  if (const std::optional<ellipse> direct = direct_fit(all, lanes_)) {
    const double direct_rms = approximate_rms(*direct, all, arc_distances_, lanes_);
    if (is_corner(all, direct_rms)) return std::nullopt;
    if (direct_rms < approximate_rms(s.own, all, arc_distances_, lanes_)) set_fit(g, *direct);
  }
  // Nor does a seed whose fit is a needle: a nearly straight run (a polygon's
  // edge, or texture) whose fit, extrapolated far past its pixels, reaches
  // hundreds of arcs and takes in those that lie along it, to end as a needle
  // or as a thin ellipse over texture. Where such a seed does lie on an
  // ellipse, the ellipse's other arcs seed its group, which the seed may join.
  if (is_needle(g.fit.a, g.fit.b, options_)) return std::nullopt;
  // Nor does a seed whose pixels number less than a fortieth of its fit's
  // perimeter: a nearly straight run whose fit is a guess, often a circle of
  // hundreds of pixels, whose reach then takes in most of the arcs of the image,
  // each tried in turn, for a group that seldom grows to the tenth of its
  // perimeter it needs to be refined. Where such a run lies on a real ellipse,
  // that ellipse's longer arcs seed its group. On the scenes of
  // bench/ellipse_scenes.py and the six photographs of the corpus every seed of
  // a kept detection brought a twenty-ninth of its perimeter or more.
  if (static_cast<double>(all.size()) < min_seed_pixels_per_perimeter * perimeter(g.fit)) return std::nullopt;
  // A record may run on past a corner where its chain leaves the ellipse: the
  // seed is cut to its longest run of pixels within the join distance of its
  // fit, and fitted again, twice at most.
  std::size_t run_first = 0;
  std::size_t run_count = all.size();
  // Where no run holds half the seed's pixels, the seed may still be one ellipse
  // whose chain makes detours off it (round a bar laid across it): then its two
  // or three long runs on the ellipse, together half its pixels or more, are the
  // seed, each a member of its own.
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  const auto pixels_of = [&all](const std::vector<std::pair<std::size_t, std::size_t>>& runs) {
    std::vector<point> on;
    for (const auto& [from, n] : runs) {
      on.insert(on.end(), all.begin() + static_cast<std::ptrdiff_t>(from),
                all.begin() + static_cast<std::ptrdiff_t>(from + n));
    }
    return on;
  };
  for (int round = 0; round < 2; ++round) {
    const ellipse_frame f(g.fit);
    std::vector<double> distances(all.size());
    approximate_distances(f, all.data(), all.size(), distances.data(), lanes_);
    const auto [first, count] = longest_run(distances, join_distance(g.fit));
    if (count == run_count && first == run_first) break;
    if (count < min_run_pixels || 2 * count < all.size()) {
      if (round > 0) return std::nullopt;
      pieces = runs_within(distances, join_distance(g.fit), min_run_pixels);
      std::size_t total = 0;
      for (const auto& piece : pieces) total += piece.second;
      if (pieces.size() < 2 || pieces.size() > 3 || 2 * total < all.size()) return std::nullopt;
      const std::optional<ellipse> direct = direct_fit(pixels_of(pieces), lanes_);
      if (!direct) return std::nullopt;
      set_fit(g, *direct);
      break;
    }
    run_first = first;
    run_count = count;
    const std::optional<ellipse> direct =
        direct_fit(std::span<const point>(all.data() + run_first, run_count), lanes_);
    if (!direct) return std::nullopt;
    set_fit(g, *direct);
  }
  if (pieces.empty()) pieces = {{run_first, run_count}};
  g.points = pixels_of(pieces);
  g.sums = moment_sums(g.points.front());
  g.sums.add(g.points, lanes_);
  for (const auto& [from, n] : pieces) {
    g.members.push_back({seed, s.first + static_cast<int>(from), s.first + static_cast<int>(from + n) - 1});
  }
  {
    const ellipse_frame f(g.fit);
    std::vector<double> ts(g.points.size());
    parameters_of(f, g.points.data(), g.points.size(), ts.data(), lanes_);
    const int travel = travel_of(ts);
    if (travel == 0) return std::nullopt;
    g.list_travel.emplace_back(s.list, travel);
    mark(g, ts);
  }
  taken[static_cast<std::size_t>(seed)] = 1;
  // Each pass tries the free arcs in order; only those whose boxes meet the
  // group's reach can join, and the reach changes with each arc that does. The
  // arcs after the last to join in a pass were tried against the group as it
  // still is; until another joins, the next pass need not try them again.
  const auto reach_after = [&](int after) {
    grid_.arcs_meeting(g.fit.cx - g.reach_x, g.fit.cy - g.reach_y, g.fit.cx + g.reach_x, g.fit.cy + g.reach_y,
                       after, reached_);
  };
  int tried_as_it_is = -1;  // arcs after this one have been tried against the group as it is
  bool became_needle = false;
  for (int pass = 0; pass < max_join_passes; ++pass) {
    bool joined = false;
    reach_after(-1);
    std::size_t k = 0;
    while (k < reached_.size()) {
      const int i = reached_[k++];
      if (!joined && pass > 0 && i > tried_as_it_is) break;
      if (taken[static_cast<std::size_t>(i)] || !try_join(g, i)) continue;
      taken[static_cast<std::size_t>(i)] = 1;
      joined = true;
      tried_as_it_is = i;
      // A group whose fit has become a needle by the axis ratio is given up at
      // once (the test before refining below would reject it): it is a run of
      // straight arcs along one line, and each further join tries every arc
      // in its reach.
      if (below_needle_ratio(g.fit.a, g.fit.b, options_)) {
        became_needle = true;
        break;
      }
      // On from the next arc, with the new reach.
      reach_after(i);
      k = 0;
    }
    if (!joined || became_needle) break;
  }
  // The group's arcs are given back unless it is kept; the seed too, which may
  // still join a later seed's group.
  const auto release = [&] {
    for (const member& m : g.members) taken[static_cast<std::size_t>(m.arc)] = 0;
  };
  if (became_needle) {
    release();
    return std::nullopt;
  }

  // The refined fit; while its residual misses the tolerance, the arc that lies
  // worst on it (by its own root mean square distance) leaves the group and the
  // rest is fitted again: one stray arc must not sink a good ellipse.
  // A fit that is still moving after ten iterations (refined_from) and has
  // come within a factor two of a needle (its minor semi-axis below the least kept, or its
  // axis ratio below twice the least kept) is given up: such fits are short or
  // nearly straight runs whose fit goes on to longer and thinner ellipses, which
  // the needle test below rejects. On the scenes of bench/ellipse_scenes.py this
  // found every true ellipse found before and dropped a false detection in 60
  // scenes and one in 40 others, and it spares the slowest images some of their
  // refinements.
  // Nor is a group refined whose fit is already a needle by the axis ratio kept
  // below, or whose pixels number less than a tenth of that fit's perimeter. The
  // first is a short run whose fit only grows thinner; the second is a short arc
  // whose ellipse is guessed from a tenth of it or less: where that ellipse is
  // real its other arcs make a group that finds it better, and the short arc's
  // fit, often closer to its own few pixels, would outscore theirs. On the scenes
  // of bench/ellipse_scenes.py this dropped no true ellipse, and where a circle
  // of 104 px was found from 63 pixels with its centre 0.6 px off, its four arcs
  // now find it within 0.07 px.
  if (below_needle_ratio(g.fit.a, g.fit.b, options_) ||
      !(static_cast<double>(g.points.size()) >= min_pixels_per_perimeter * perimeter(g.fit))) {
    release();
    return std::nullopt;
  }
  std::optional<refined_ellipse> refined = refined_from(g.points, g.fit);
  double rms = refined ? refined->rms : 0.0;
  // A member may hold a few pixels off the ellipse at an end, where its chain
  // turns onto an occluder's edge and its record took them in. The refined fit,
  // whose loss weighs them little, lies right, but they carry the residual past
  // the tolerance: each member is cut to its longest run within the join
  // distance of that fit, and the rest fitted again, before any member leaves.
  if (refined && !(rms <= options_.max_rms)) {
    const ellipse_frame f(*refined);
    const double tolerance = join_distance(*refined);
    std::vector<member> trimmed = g.members;
    bool cut = false;
    std::vector<double> distances;
    for (member& m : trimmed) {
      const std::vector<point> mp = points_of(m);
      distances.resize(mp.size());
      approximate_distances(f, mp.data(), mp.size(), distances.data(), lanes_);
      const auto [first, count] = longest_run(distances, tolerance);
      if (count < min_run_pixels || count == mp.size()) continue;
      m.first += static_cast<int>(first);
      m.last = m.first + static_cast<int>(count) - 1;
      cut = true;
    }
    if (cut) {
      std::vector<point> points = points_of(trimmed);
      std::optional<refined_ellipse> again = refined_from_direct_fit(points);
      if (again) {
        g.members = std::move(trimmed);
        g.points = std::move(points);
        refined = again;
        rms = again->rms;
      }
    }
  }
  for (int pruned = 0; refined && !(rms <= options_.max_rms) && g.members.size() > 1 && pruned < max_pruned;
       ++pruned) {
    std::size_t worst = 0;
    double worst_rms = -1.0;
    for (std::size_t k = 0; k < g.members.size(); ++k) {
      const double r = rms_distance(*refined, points_of(g.members[k]));
      if (r > worst_rms) worst_rms = r, worst = k;
    }
    taken[static_cast<std::size_t>(g.members[worst].arc)] = 0;
    g.members.erase(g.members.begin() + static_cast<std::ptrdiff_t>(worst));
    g.points = points_of(g.members);
    refined = refined_from_direct_fit(g.points);
    rms = refined ? refined->rms : 0.0;
  }
  std::optional<candidate> c;
  if (refined) {
    std::vector<arcseg::ellipse_support> supports;
    for (const member& m : g.members) {
      supports.push_back({arcs_[static_cast<std::size_t>(m.arc)].list, arcs_[static_cast<std::size_t>(m.arc)].record});
    }
    c = detection_of(*refined, std::move(g.points), std::move(supports));
  }
  if (!c) release();
  return c;
}

std::optional<candidate> detector::detection_of(const refined_ellipse& e, std::vector<point> points,
                                                std::vector<arcseg::ellipse_support> supports) const {
  const ordered_axes axes = order_axes(e);
  if (!(axes.minor >= options_.min_minor_axis) || !(axes.minor >= options_.needle_axis_ratio * axes.major) ||
      !(e.rms <= options_.max_rms) || !std::isfinite(e.cx) || !std::isfinite(e.cy) ||
      std::fabs(e.cx) > 1e6 || std::fabs(e.cy) > 1e6 || axes.major > 1e6) {
    return std::nullopt;
  }
  candidate c;
  const double cover = coverage(e, map_, lanes_, &c.near_samples);
  if (!(cover >= options_.min_coverage)) return std::nullopt;
  arcseg::ellipse_detection& d = c.detection;
  d.centre_x = e.cx;
  d.centre_y = e.cy;
  d.major = axes.major;
  d.minor = axes.minor;
  d.rotation = axes.rotation;
  d.coverage = cover;
  d.rms = e.rms;
  const double relative = e.rms / options_.max_rms;
  d.score = cover * std::exp(-relative * relative);
  d.pixels = static_cast<int>(points.size());
  d.arcs = std::move(supports);
  std::sort(d.arcs.begin(), d.arcs.end(), [](const arcseg::ellipse_support& p, const arcseg::ellipse_support& q) {
    return p.list != q.list ? p.list < q.list : p.record < q.record;
  });
  // A seed taken in pieces is one record.
  d.arcs.erase(std::unique(d.arcs.begin(), d.arcs.end(),
                           [](const arcseg::ellipse_support& p, const arcseg::ellipse_support& q) {
                             return p.list == q.list && p.record == q.record;
                           }),
               d.arcs.end());
  c.fit = e;
  c.points = std::move(points);
  return c;
}

// A kept detection's claim on the chain pixels within a pixel of its samples,
// carried out on a map block by block of the samples, each block when first
// needed.
struct claim {
  ellipse fit;
  sample_box box;
  std::vector<sample_box> blocks;  // formed when first needed
  std::vector<unsigned char> erased;
  explicit claim(const ellipse& e) : fit(e), box(e) {}
  // Carries out the blocks whose boxes meet near on map; whether any block's
  // box meets it, carried out now or before.
  bool carry_out_near(const sample_box& near, pixel_map& map, kernel_choice lanes) {
    const int samples = sample_count(fit);
    const int count = (samples + sample_block - 1) / sample_block;
    if (blocks.empty()) {
      blocks.reserve(static_cast<std::size_t>(count));
      for (int b = 0; b < count; ++b) blocks.emplace_back(fit, b, samples);
      erased.assign(static_cast<std::size_t>(count), 0);
    }
    bool met = false;
    for (int b = 0; b < count; ++b) {
      if (!blocks[static_cast<std::size_t>(b)].meets(near)) continue;
      met = true;
      if (erased[static_cast<std::size_t>(b)]) continue;
      map.erase_near(fit, b * sample_block, (b + 1) * sample_block, lanes);
      erased[static_cast<std::size_t>(b)] = 1;
    }
    return met;
  }
};

bool better(const arcseg::ellipse_detection& p, const arcseg::ellipse_detection& q) {
  if (p.score != q.score) return p.score > q.score;
  if (p.centre_x != q.centre_x) return p.centre_x < q.centre_x;
  if (p.centre_y != q.centre_y) return p.centre_y < q.centre_y;
  if (p.major != q.major) return p.major < q.major;
  if (p.minor != q.minor) return p.minor < q.minor;
  return p.arcs.size() > q.arcs.size();
}

// The same ellipse: centres within max(1.5 px, 5% of the major semi-axis),
// semi-axes within 5% and a pixel. Concentric rings differ by more than that.
bool same_ellipse(const arcseg::ellipse_detection& p, const arcseg::ellipse_detection& q) {
  const double major = std::max(p.major, q.major);
  return std::hypot(p.centre_x - q.centre_x, p.centre_y - q.centre_y) <= std::max(1.5, 0.05 * major) &&
         std::fabs(p.major - q.major) <= 0.05 * major + 1.0 &&
         std::fabs(p.minor - q.minor) <= 0.05 * std::max(p.minor, q.minor) + 1.0;
}

std::vector<arcseg::ellipse_detection> detector::run() {
  if (chains_.size() != records_.size()) {
    throw std::invalid_argument("records for " + std::to_string(records_.size()) + " chains, given " +
                                std::to_string(chains_.size()) + " chains");
  }
  collect_arcs();
  grid_.build(arcs_);
  std::vector<std::uint8_t> taken(arcs_.size(), 0);
  std::vector<candidate> found;
  for (std::size_t i = 0; i < arcs_.size(); ++i) {
    if (taken[i]) continue;
    if (std::optional<candidate> c = grow(static_cast<int>(i), taken)) found.push_back(std::move(*c));
  }
  std::sort(found.begin(), found.end(),
            [](const candidate& p, const candidate& q) { return better(p.detection, q.detection); });
  // Best first, each detection claims the chain pixels within 1 pixel of its
  // ellipse; one that is a duplicate of a kept detection, or whose coverage by
  // pixels not yet claimed falls below the minimum, is dropped. So a chain pixel
  // supports one ellipse at most, and an arc that strayed from its ellipse's
  // group does not come out as a second, poorer copy of that ellipse.
  // A detection whose box meets no kept one's has its coverage by unclaimed
  // pixels from the whole map, as its group found it: the pixels a kept
  // detection claims lie within a pixel of its samples, in its box.
  // A duplicate is another group of a kept ellipse's arcs (whose arcs a seed
  // could not reach from the kept group's, or which left it in pruning): its
  // pixels are fitted with the kept detection's, and the union's fit takes its
  // place where it passes every test and is still the same ellipse, so that the
  // ellipse is fitted to all of its arcs and not only to the best-scored group.
  // A claim is carried out on the map only where the box of a block of a later
  // detection's samples meets the box of a block of its own: a block erases
  // pixels in its own box, and in any order the blocks leave the same pixels.
  // The claims are carried out on the map itself, their erasures kept: a merge
  // measures the union's coverage on the map as the groups found it, with the
  // erasures taken back, and they are made again after it.
  pixel_map& unclaimed = map_;
  unclaimed.keep_changes();
  std::vector<candidate> kept;
  std::vector<claim> claimed;
  std::vector<std::size_t> near_claims;  // the claims whose boxes meet a detection's
  for (candidate& c : found) {
    candidate* same = nullptr;
    for (candidate& k : kept) {
      if (same_ellipse(c.detection, k.detection)) {
        same = &k;
        break;
      }
    }
    if (same != nullptr) {
      if (same->merged < max_merges) {
        map_.take_back_changes();
        const bool merged = merge_into(*same, c);
        map_.make_changes_again();
        if (merged) claimed.emplace_back(same->fit);
      }
      continue;
    }
    // Block by block of its samples: a block whose box meets no claimed
    // block's keeps the nearness its group found; the others' is measured
    // again on the unclaimed pixels, once the claims there are carried out.
    const sample_box box(c.fit);
    near_claims.clear();
    for (std::size_t k = 0; k < claimed.size(); ++k) {
      if (claimed[k].box.meets(box)) near_claims.push_back(k);
    }
    double cover = c.detection.coverage;
    if (!near_claims.empty()) {
      const int samples = sample_count(c.fit);
      bool changed = false;
      for (int b = 0; b * sample_block < samples; ++b) {
        const sample_box block(c.fit, b, samples);
        bool met = false;
        for (const std::size_t k : near_claims) {
          if (claimed[k].box.meets(block) && claimed[k].carry_out_near(block, unclaimed, lanes_)) met = true;
        }
        if (!met) continue;
        c.near_samples[static_cast<std::size_t>(b)] = near_samples_of_block(c.fit, b, unclaimed, lanes_);
        changed = true;
      }
      if (changed) cover = coverage_of_near_samples(c.fit, c.near_samples, lanes_);
    }
    if (!(cover >= options_.min_coverage)) continue;
    claimed.emplace_back(c.fit);
    kept.push_back(std::move(c));
  }
  // Merged detections have scores of their own: the best first again.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const candidate& p, const candidate& q) { return better(p.detection, q.detection); });
  std::vector<arcseg::ellipse_detection> detections;
  detections.reserve(kept.size());
  for (candidate& k : kept) detections.push_back(std::move(k.detection));
  return detections;
}

bool detector::merge_into(candidate& kept, const candidate& duplicate) const {
  std::vector<point> points = kept.points;
  points.insert(points.end(), duplicate.points.begin(), duplicate.points.end());
  // From the kept ellipse, which the union's fit lies near where it is to be
  // taken.
  const std::optional<refined_ellipse> refined = refined_from(points, kept.fit);
  if (!refined) return false;
  std::vector<arcseg::ellipse_support> supports = kept.detection.arcs;
  supports.insert(supports.end(), duplicate.detection.arcs.begin(), duplicate.detection.arcs.end());
  std::optional<candidate> merged = detection_of(*refined, std::move(points), std::move(supports));
  if (!merged || !same_ellipse(merged->detection, kept.detection)) return false;
  merged->merged = kept.merged + 1;
  kept = std::move(*merged);
  return true;
}

}  // namespace

bool usable_arc(const record& r, const arcseg::ellipse_options& options) {
  if (r.kind != record_kind::ellipse) return false;
  if (!(static_cast<double>(r.deviation) < options.max_deviation)) return false;
  const double a = r.fit_a;
  const double b = r.fit_b;
  if (!std::isfinite(a) || !std::isfinite(b) || !(a > 0) || !(b > 0)) return false;
  if (!std::isfinite(r.exact_centre_x) || !std::isfinite(r.exact_centre_y)) return false;
  if (is_needle(a, b, options)) return false;
  return r.last_index - r.first_index + 1 >= 5;
}

ellipse record_ellipse(const record& r) {
  return {static_cast<double>(r.exact_centre_x), static_cast<double>(r.exact_centre_y),
          static_cast<double>(r.fit_a), static_cast<double>(r.fit_b), static_cast<double>(r.fit_rotation)};
}

pixel_map::pixel_map(std::span<const std::span<const pixel>> chains) {
  bool any = false;
  int max_x = 0, max_y = 0;
  for (const auto& chain : chains) {
    for (const pixel& p : chain) {
      if (!any) {
        min_x_ = max_x = p.x;
        min_y_ = max_y = p.y;
        any = true;
      }
      min_x_ = std::min<int>(min_x_, p.x);
      min_y_ = std::min<int>(min_y_, p.y);
      max_x = std::max<int>(max_x, p.x);
      max_y = std::max<int>(max_y, p.y);
    }
  }
  if (!any) {
    width_ = height_ = 0;
    return;
  }
  width_ = max_x - min_x_ + 1;
  height_ = max_y - min_y_ + 1;
  const std::int64_t area = static_cast<std::int64_t>(width_) * height_;
  bitmap_ = area <= (std::int64_t{1} << 26);
  if (bitmap_) {
    // One word more than the bits need, so that three bits from any position
    // can be read with the word after.
    bits_.assign(static_cast<std::size_t>((area + 63) / 64 + 1), 0);
    for (const auto& chain : chains) {
      for (const pixel& p : chain) {
        const std::int64_t k = static_cast<std::int64_t>(p.y - min_y_) * width_ + (p.x - min_x_);
        bits_[static_cast<std::size_t>(k >> 6)] |= std::uint64_t{1} << (k & 63);
      }
    }
  } else {
    // Tiles of 64 x 64 positions, only where pixels are: a row of a tile is a
    // word.
    tiles_across_ = (width_ + 63) / 64;
    const std::int64_t tiles_down = (height_ + 63) / 64;
    tile_of_.assign(static_cast<std::size_t>(tiles_across_ * tiles_down), -1);
    for (const auto& chain : chains) {
      for (const pixel& p : chain) {
        std::int32_t& tile = tile_of_[tile_index(p.x, p.y)];
        if (tile < 0) {
          tile = static_cast<std::int32_t>(bits_.size() / 64);
          bits_.resize(bits_.size() + 64, 0);
        }
        bits_[tile_word(tile, p.y)] |= std::uint64_t{1} << ((p.x - min_x_) & 63);
      }
    }
  }
}

bool pixel_map::contains(int x, int y) const {
  if (width_ == 0 || x < min_x_ || y < min_y_ || x >= min_x_ + width_ || y >= min_y_ + height_) return false;
  if (bitmap_) {
    const std::int64_t k = static_cast<std::int64_t>(y - min_y_) * width_ + (x - min_x_);
    return (bits_[static_cast<std::size_t>(k >> 6)] >> (k & 63)) & 1u;
  }
  const std::int32_t tile = tile_of_[tile_index(x, y)];
  return tile >= 0 && ((bits_[tile_word(tile, y)] >> ((x - min_x_) & 63)) & 1u);
}

void pixel_map::erase(int x, int y) {
  if (width_ == 0 || x < min_x_ || y < min_y_ || x >= min_x_ + width_ || y >= min_y_ + height_) return;
  if (bitmap_) {
    const std::int64_t k = static_cast<std::int64_t>(y - min_y_) * width_ + (x - min_x_);
    clear_bit(static_cast<std::size_t>(k >> 6), std::uint64_t{1} << (k & 63));
    return;
  }
  const std::int32_t tile = tile_of_[tile_index(x, y)];
  if (tile >= 0) clear_bit(tile_word(tile, y), std::uint64_t{1} << ((x - min_x_) & 63));
}

// The margin of every sample box: the pixels within a pixel of the samples, and
// the samples' rounding, with room to spare.
constexpr double sample_box_margin = 3.0;

sample_box::sample_box(const ellipse& e) {
  const auto [half_x, half_y] = box_half_widths(e, std::cos(e.theta), std::sin(e.theta));
  min_x = e.cx - half_x - sample_box_margin;
  max_x = e.cx + half_x + sample_box_margin;
  min_y = e.cy - half_y - sample_box_margin;
  max_y = e.cy + half_y + sample_box_margin;
}

sample_box::sample_box(const ellipse& e, int block, int samples) {
  // The block's two ends' box, widened by how far the arc between them may
  // stray from their chord (the ellipse is a circle stretched by at most its
  // major semi-axis, and a circle's arc of less than half a turn strays from its
  // chord by its sagitta at most), and by the margin.
  const double dt = two_pi / samples;
  const int first = block * sample_block;
  const int last = std::min(first + sample_block, samples) - 1;
  const double c = std::cos(e.theta);
  const double s = std::sin(e.theta);
  const auto at = [&](int k) {
    const double u = e.a * std::cos(k * dt);
    const double v = e.b * std::sin(k * dt);
    return std::pair{e.cx + c * u - s * v, e.cy + s * u + c * v};
  };
  const auto [x0, y0] = at(first);
  const auto [x1, y1] = at(last);
  const double stray = std::max(e.a, e.b) * (1.0 - std::cos(0.5 * (last - first) * dt)) + sample_box_margin;
  min_x = std::min(x0, x1) - stray;
  max_x = std::max(x0, x1) + stray;
  min_y = std::min(y0, y1) - stray;
  max_y = std::max(y0, y1) + stray;
}

int sample_count(const ellipse& e) {
  const double fastest = e.a > e.b ? e.a : e.b;
  const double per_pixel = std::ceil(two_pi * fastest);
  double count = std::ceil(two_pi * fastest / 0.5);
  if (count > 1024.0) count = per_pixel > 1024.0 ? per_pixel : 1024.0;
  count = count < 64.0 ? 64.0 : count > 1.0e6 ? 1.0e6 : count;
  return static_cast<int>(count);
}

void pixel_map::erase_window(int x0, int y0, unsigned erased) {
  for (; erased != 0; erased &= erased - 1) {
    const int at = std::countr_zero(erased);
    const std::int64_t k = static_cast<std::int64_t>(y0 + at / 3 - min_y_) * width_ + (x0 + at % 3 - min_x_);
    clear_bit(static_cast<std::size_t>(k >> 6), std::uint64_t{1} << (k & 63));
  }
}

void pixel_map::clear_bit(std::size_t word, std::uint64_t bit) {
  const std::uint64_t before = bits_[word];
  if (!(before & bit)) return;
  bits_[word] = before & ~bit;
  if (keeping_changes_) changes_.push_back({word, before, bits_[word]});
}

void pixel_map::keep_changes() {
  keeping_changes_ = true;
  changes_.clear();
}

void pixel_map::take_back_changes() {
  for (auto k = changes_.rbegin(); k != changes_.rend(); ++k) bits_[k->word] = k->before;
}

void pixel_map::make_changes_again() {
  for (const change& c : changes_) bits_[c.word] = c.after;
}

void pixel_map::erase_near_point(double x, double y) {
  const int x0 = ceiling(x - 1.0);
  const int y0 = ceiling(y - 1.0);
  if (window_inside(x0, y0, x0 + 2, y0 + 2)) {
    // Only the pixels there within the distance are looked at.
    const unsigned pixels = window_bits(x0, y0);
    if (pixels != 0) erase_window(x0, y0, pixels & within_one(x, y, x0, y0));
    return;
  }
  for (int j = y0; j <= y0 + 2; ++j) {
    for (int i = x0; i <= x0 + 2; ++i) {
      if ((i - x) * (i - x) + (j - y) * (j - y) <= 1.0) erase(i, j);
    }
  }
}

void pixel_map::erase_near(const ellipse& e, int first, int end, kernel_choice lanes) {
  const bool wide = lanes.use_wide() && bitmap_ && width_ > 0;
  for_each_sample_run(
      e, first, end,
      [&](const double* x, const double* y, const double*, int count) {
        int k = 0;
        if (wide) {
          // Four samples' windows at once; every pixel within distance 1 of a
          // sample goes, in whatever order, so the samples' windows may be read
          // before the pixels of those before them are erased.
          unsigned hits[4];
          int x0[4], y0[4];
          for (; k + 4 <= count; k += 4) {
            const int in = four_windows(x + k, y + k, hits, x0, y0);
            for (int lane = 0; lane < 4; ++lane) {
              if ((in >> lane) & 1) {
                erase_window(x0[lane], y0[lane], hits[lane]);
              } else {
                erase_near_point(x[k + lane], y[k + lane]);
              }
            }
          }
        }
        for (; k < count; ++k) erase_near_point(x[k], y[k]);
      },
      lanes);
}

void pixel_map::near_many(const double* x, const double* y, int count, unsigned char* near,
                          kernel_choice lanes) const {
  if (lanes.use_wide() && bitmap_ && width_ > 0) {
    near_wide(x, y, count, near);
    return;
  }
  for (int k = 0; k < count; ++k) near[k] = pixel_map::near(x[k], y[k]) ? 1 : 0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Four points' windows, each lane as near() and erase_near find it: the
// window's corner rounded up from (x - 1, y - 1), its three rows' bits read from
// the bitmap's words, and the positions within distance 1 measured as
// within_one measures them. The bits of the positions that hold a pixel and lie
// within the distance go to hits[lane], the corners to x0[lane] and y0[lane],
// for the lanes whose points are measured and whose windows lie in the bitmap:
// those lanes are returned as a mask. The others are not set.
ARCSEG_ELLIPSE_WIDE int pixel_map::four_windows(const double* xs, const double* ys, unsigned* hits, int* x0s,
                                                int* y0s) const {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d limit = _mm256_set1_pd(40000.0);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  const __m128i low_x = _mm_set1_epi32(min_x_);
  const __m128i low_y = _mm_set1_epi32(min_y_);
  // x0 + 2 < min_x + width, as x0 - min_x < width - 2.
  const __m128i room_x = _mm_set1_epi32(width_ - 2);
  const __m128i room_y = _mm_set1_epi32(height_ - 2);
  const __m256i width = _mm256_set1_epi64x(width_);
  const __m256i sixty_three = _mm256_set1_epi64x(63);
  const __m256i seven = _mm256_set1_epi64x(7);
  const long long* const words = reinterpret_cast<const long long*>(bits_.data());
  const __m256d x = _mm256_loadu_pd(xs);
  const __m256d y = _mm256_loadu_pd(ys);
  const __m256d measured = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(x, magnitude), limit, _CMP_LT_OQ),
                                         _mm256_cmp_pd(_mm256_and_pd(y, magnitude), limit, _CMP_LT_OQ));
  // Unmeasured lanes at the origin, so that every conversion is defined.
  const __m256d corner_x = _mm256_and_pd(_mm256_ceil_pd(_mm256_sub_pd(x, one)), measured);
  const __m256d corner_y = _mm256_and_pd(_mm256_ceil_pd(_mm256_sub_pd(y, one)), measured);
  const __m128i x0 = _mm256_cvttpd_epi32(corner_x);
  const __m128i y0 = _mm256_cvttpd_epi32(corner_y);
  const __m128i rel_x = _mm_sub_epi32(x0, low_x);
  const __m128i rel_y = _mm_sub_epi32(y0, low_y);
  // Within the bitmap: 0 <= x0 - min_x < width - 2, and the same for y0.
  const __m128i minus_one = _mm_set1_epi32(-1);
  const __m128i inside32 =
      _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(rel_x, minus_one), _mm_cmpgt_epi32(room_x, rel_x)),
                    _mm_and_si128(_mm_cmpgt_epi32(rel_y, minus_one), _mm_cmpgt_epi32(room_y, rel_y)));
  const __m256i inside = _mm256_and_si256(_mm256_cvtepi32_epi64(inside32), _mm256_castpd_si256(measured));
  // The first row's first position, at 0 where the lane is not taken.
  __m256i at = _mm256_add_epi64(_mm256_mul_epi32(_mm256_cvtepi32_epi64(rel_y), width), _mm256_cvtepi32_epi64(rel_x));
  at = _mm256_and_si256(at, inside);
  __m256i pixels = _mm256_setzero_si256();
  for (int row = 0; row < 3; ++row) {
    const __m256i word = _mm256_srli_epi64(at, 6);
    const __m256i offset = _mm256_and_si256(at, sixty_three);
    const __m256i first = _mm256_i64gather_epi64(words, word, 8);
    const __m256i next = _mm256_i64gather_epi64(words, _mm256_add_epi64(word, _mm256_set1_epi64x(1)), 8);
    // As three_bits: the next word's bits shifted in twice, so that no shift is by 64.
    const __m256i bits = _mm256_or_si256(
        _mm256_srlv_epi64(first, offset),
        _mm256_sllv_epi64(_mm256_slli_epi64(next, 1), _mm256_sub_epi64(sixty_three, offset)));
    pixels = _mm256_or_si256(pixels, _mm256_slli_epi64(_mm256_and_si256(bits, seven), 3 * row));
    at = _mm256_add_epi64(at, width);
  }
  // within_one's nine distances, row after row.
  __m256i within = _mm256_setzero_si256();
  for (int j = 0; j < 3; ++j) {
    const __m256d dy = _mm256_sub_pd(_mm256_add_pd(corner_y, _mm256_set1_pd(j)), y);
    const __m256d dy2 = _mm256_mul_pd(dy, dy);
    for (int i = 0; i < 3; ++i) {
      const __m256d dx = _mm256_sub_pd(_mm256_add_pd(corner_x, _mm256_set1_pd(i)), x);
      const __m256d close = _mm256_cmp_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2), one, _CMP_LE_OQ);
      within = _mm256_or_si256(within,
                               _mm256_and_si256(_mm256_castpd_si256(close), _mm256_set1_epi64x(1LL << (3 * j + i))));
    }
  }
  const __m256i found = _mm256_and_si256(_mm256_and_si256(pixels, within), inside);
  alignas(32) long long lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), found);
  alignas(16) int corners_x[4], corners_y[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(corners_x), x0);
  _mm_store_si128(reinterpret_cast<__m128i*>(corners_y), y0);
  for (int lane = 0; lane < 4; ++lane) {
    hits[lane] = static_cast<unsigned>(lanes[lane]);
    x0s[lane] = corners_x[lane];
    y0s[lane] = corners_y[lane];
  }
  return _mm256_movemask_pd(_mm256_castsi256_pd(inside));
}
#else
int pixel_map::four_windows(const double*, const double*, unsigned*, int*, int*) const { return 0; }
#endif

void pixel_map::near_wide(const double* xs, const double* ys, int count, unsigned char* near) const {
  int k = 0;
  unsigned hits[4];
  int x0[4], y0[4];
  for (; k + 4 <= count; k += 4) {
    const int in = four_windows(xs + k, ys + k, hits, x0, y0);
    for (int lane = 0; lane < 4; ++lane) {
      near[k + lane] = (in >> lane) & 1 ? (hits[lane] != 0 ? 1 : 0) : (pixel_map::near(xs[k + lane], ys[k + lane]) ? 1 : 0);
    }
  }
  for (; k < count; ++k) near[k] = pixel_map::near(xs[k], ys[k]) ? 1 : 0;
}

bool pixel_map::near(double x, double y) const {
  int i, j;
  return near_pixel(x, y, i, j);
}

bool pixel_map::near_pixel(double x, double y, int& hit_x, int& hit_y) const {
  if (!measured(x, y)) return false;
  const int x0 = ceiling(x - 1.0);
  const int y0 = ceiling(y - 1.0);
  if (window_inside(x0, y0, x0 + 2, y0 + 2)) {
    // The whole window at once, without a branch on its pixels: a position
    // beyond x1 or y1 lies farther than 1 from (x, y), so the mask leaves it out.
    const unsigned pixels = window_bits(x0, y0);
    if (pixels == 0) return false;
    const unsigned hits = pixels & within_one(x, y, x0, y0);
    if (hits == 0) return false;
    const int at = std::countr_zero(hits);
    hit_x = x0 + at % 3;
    hit_y = y0 + at / 3;
    return true;
  }
  const int x1 = static_cast<int>(std::floor(x + 1.0));
  const int y1 = static_cast<int>(std::floor(y + 1.0));
  for (int j = y0; j <= y1; ++j) {
    for (int i = x0; i <= x1; ++i) {
      const double dx = i - x;
      const double dy = j - y;
      if (dx * dx + dy * dy <= 1.0 && contains(i, j)) {
        hit_x = i;
        hit_y = j;
        return true;
      }
    }
  }
  return false;
}

double coverage(const ellipse& e, const pixel_map& map, kernel_choice lanes, std::vector<std::uint64_t>* near) {
  double supported = 0.0;
  double total = 0.0;
  if (near != nullptr) near->assign(static_cast<std::size_t>((sample_count(e) + sample_block - 1) / sample_block), 0);
  if (lanes.use_wide()) {
    // A block's samples' nearness at once, four at a time, then the sums in order.
    unsigned char flags[sample_block];
    std::size_t block = 0;
    for_each_sample_run(e, 0, sample_count(e), [&](const double* x, const double* y, const double* arc, int count) {
      map.near_many(x, y, count, flags, lanes);
      std::uint64_t bits = 0;
      for (int k = 0; k < count; ++k) {
        total += arc[k];
        if (flags[k]) {
          supported += arc[k];
          bits |= std::uint64_t{1} << k;
        }
      }
      if (near != nullptr) (*near)[block] = bits;
      ++block;
    }, lanes);
    return total > 0 ? supported / total : 0.0;
  }
  // Samples half a pixel apart are mostly near the pixel the one before was
  // near: that pixel is measured first, as near_pixel measures it.
  bool last = false;
  int last_x = 0, last_y = 0;
  int k = -1;
  for_each_sample(e, [&](double x, double y, double weight) {
    ++k;
    total += weight;
    if (!pixel_map::measured(x, y)) return;
    if (last) {
      const double dx = last_x - x;
      const double dy = last_y - y;
      if (dx * dx + dy * dy <= 1.0) {
        supported += weight;
        if (near != nullptr) (*near)[static_cast<std::size_t>(k / sample_block)] |= std::uint64_t{1} << (k % sample_block);
        return;
      }
    }
    if (map.near_pixel(x, y, last_x, last_y)) {
      last = true;
      supported += weight;
      if (near != nullptr) (*near)[static_cast<std::size_t>(k / sample_block)] |= std::uint64_t{1} << (k % sample_block);
    }
  }, lanes);
  return total > 0 ? supported / total : 0.0;
}

std::uint64_t near_samples_of_block(const ellipse& e, int block, const pixel_map& map, kernel_choice lanes) {
  std::uint64_t near = 0;
  unsigned char flags[sample_block];
  for_each_sample_run(e, block * sample_block, (block + 1) * sample_block,
                      [&](const double* x, const double* y, const double*, int count) {
                        map.near_many(x, y, count, flags, lanes);
                        for (int k = 0; k < count; ++k) near |= static_cast<std::uint64_t>(flags[k]) << k;
                      },
                      lanes);
  return near;
}

double coverage_of_near_samples(const ellipse& e, const std::vector<std::uint64_t>& near, kernel_choice lanes) {
  double supported = 0.0;
  double total = 0.0;
  int k = -1;
  for_each_sample(e, [&](double, double, double weight) {
    ++k;
    total += weight;
    if ((near[static_cast<std::size_t>(k / sample_block)] >> (k % sample_block)) & 1u) supported += weight;
  }, lanes);
  return total > 0 ? supported / total : 0.0;
}

double rms_distance(const ellipse& e, std::span<const point> points) {
  if (points.empty()) return 0.0;
  double sum = 0.0;
  const turned_ellipse turned(e);
  for (const point& p : points) {
    const double d = nearest_by_direction(turned, p).distance;
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(points.size()));
}

}  // namespace arcseg::ellipses

namespace arcseg {

std::vector<ellipse_detection> detect_ellipses(std::span<const std::span<const pixel>> chains,
                                               std::span<const std::vector<record>> records,
                                               const ellipse_options& options) {
  ellipses::detector d(chains, records, options);
  return d.run();
}

std::string format_detections(std::span<const ellipse_detection> detections, std::span<const int> list_numbers) {
  std::string out = "centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records\n";
  char line[256];
  for (const ellipse_detection& d : detections) {
    // A rotation that rounds to nothing is written without a sign: a circle's
    // rotation may come out a hair below zero. One that rounds to the end of the
    // range, -pi/2, is the same axis as +pi/2 and written so: an upright
    // ellipse's rotation may land on either side of the quarter turn.
    constexpr double quarter = 0.5 * std::numbers::pi;
    double rotation = d.rotation;
    if (std::fabs(rotation) < 5e-7) {
      rotation = 0.0;
    } else if (rotation < -quarter + 5e-7) {
      rotation = quarter;
    }
    std::snprintf(line, sizeof line, "%.4f,%.4f,%.4f,%.4f,%.6f,%.4f,%zu,%.4f,", d.centre_x, d.centre_y, d.major,
                  d.minor, rotation, d.coverage, d.arcs.size(), d.score);
    out += line;
    for (std::size_t k = 0; k < d.arcs.size(); ++k) {
      const int list = d.arcs[k].list;
      const int number = list >= 0 && static_cast<std::size_t>(list) < list_numbers.size()
                             ? list_numbers[static_cast<std::size_t>(list)]
                             : list + 1;
      std::snprintf(line, sizeof line, "%s%d:%d", k == 0 ? "" : " ", number, d.arcs[k].record + 1);
      out += line;
    }
    out += '\n';
  }
  return out;
}

namespace {

// Whether some pixel comes twice in the chain (keys: a buffer for the sort).
bool repeats_a_pixel(std::span<const pixel> chain, std::vector<std::uint32_t>& keys) {
  keys.clear();
  for (const pixel& p : chain) {
    keys.push_back(static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.x)) << 16 |
                   static_cast<std::uint16_t>(p.y));
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// A record known only by its line: the written values, the centre as rounded,
// the semi-axes and rotation as written. Its deviation is not known; it is
// taken as within the tolerance, its turn as a whole one (so that its ellipse
// is compared with any group it would join).
record line_record(const described_record& d, int first, int last) {
  record r;
  r.kind = d.ellipse ? record_kind::ellipse : record_kind::line;
  r.significance = static_cast<float>(d.significance);
  r.centre_x = d.centre_x;
  r.centre_y = d.centre_y;
  r.first_x = d.start_x;
  r.first_y = d.start_y;
  r.last_x = d.end_x;
  r.last_y = d.end_y;
  r.first_index = first;
  r.last_index = last;
  if (d.ellipse) {
    r.major_axis = static_cast<float>(d.major_axis);
    r.minor_axis = static_cast<float>(d.minor_axis);
    r.rotation = static_cast<float>(d.rotation);
    r.direction = d.direction == 1 ? travel::decreasing : d.direction == 2 ? travel::increasing : travel::none;
    r.exact_centre_x = static_cast<float>(d.centre_x);
    r.exact_centre_y = static_cast<float>(d.centre_y);
    r.fit_a = r.major_axis;
    r.fit_b = r.minor_axis;
    r.fit_rotation = r.rotation;
    r.deviation = 0.0f;
    r.arc_begin = 0.0f;
    r.arc_end = static_cast<float>(2.0 * std::numbers::pi);
  }
  return r;
}

}  // namespace

std::vector<std::vector<record>> records_of_description(std::span<const pixel_list> lists, const description& desc,
                                                        kernels forms) {
  std::vector<std::vector<record>> result(lists.size());
  std::vector<std::uint8_t> used(lists.size(), 0);
  segmenter_options options;
  options.kernel_forms = forms;
  segmenter describer(options);
  std::vector<record> recomputed;
  std::vector<std::uint32_t> keys;
  for (const described_list& list : desc.lists) {
    // The next pixel list with this number not yet paired.
    std::size_t index = 0;
    while (index < lists.size() && (used[index] || lists[index].number != list.number)) ++index;
    if (index == lists.size()) {
      throw description_mismatch("description list " + std::to_string(list.number) +
                                 " has no list of that number in the pixel file");
    }
    used[index] = 1;
    const std::span<const pixel> chain = lists[index].pixels;
    // A record is found in its chain by its end pixels. Where the chain holds
    // some pixel twice, that could be the wrong place, so such a list is
    // described again whole, and its records taken where their lines are the
    // file's.
    if (repeats_a_pixel(chain, keys)) {
      std::string text = "list: " + std::to_string(list.number) + "\n";
      for (const described_record& r : list.records) text += format_record(r) + "\n";
      text += "endl:\n";
      describer.describe(chain, recomputed);
      if (format_records(list.number, recomputed) == text) {
        result[index] = recomputed;
        continue;
      }
    }
    std::vector<record>& out = result[index];
    // The first place at or after index `at` where the chain has pixel (x, y), or
    // the chain's length.
    const auto find_pixel = [&chain](int at, int x, int y) {
      while (static_cast<std::size_t>(at) < chain.size() &&
             !(chain[static_cast<std::size_t>(at)].x == x && chain[static_cast<std::size_t>(at)].y == y)) {
        ++at;
      }
      return at;
    };
    int from = 0;  // the previous record's last pixel: the next record starts there or later
    for (std::size_t k = 0; k < list.records.size(); ++k) {
      const described_record& r = list.records[k];
      const std::string where =
          "description list " + std::to_string(list.number) + ", record " + std::to_string(k + 1);
      const int first = find_pixel(from, r.start_x, r.start_y);
      if (static_cast<std::size_t>(first) == chain.size()) {
        throw description_mismatch(where + ": its first pixel (" + std::to_string(r.start_x) + ", " +
                                   std::to_string(r.start_y) + ") is not in the chain after the previous record");
      }
      // A record of one pixel (a list of one) ends where it starts.
      int last = find_pixel(first + 1, r.end_x, r.end_y);
      if (static_cast<std::size_t>(last) == chain.size() && r.end_x == r.start_x && r.end_y == r.start_y) {
        last = first;
      }
      if (static_cast<std::size_t>(last) == chain.size()) {
        throw description_mismatch(where + ": its last pixel (" + std::to_string(r.end_x) + ", " +
                                   std::to_string(r.end_y) + ") is not in the chain after its first");
      }
      // The stretch fit gives the record the description has for those pixels,
      // where its line is the file's.
      const record fitted = describer.stretch_record(chain, first, last);
      out.push_back(format_record(fitted) == format_record(r) ? fitted : line_record(r, first, last));
      from = last;
    }
  }
  return result;
}

}  // namespace arcseg
