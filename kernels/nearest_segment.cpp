#include "kernels/nearest_segment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/constants.h"
#include "common/lanes.h"
#include "geometry/angles.h"
#include "kernels/segment_frames.h"
#include "kernels/vector_lanes.h"

namespace arcseg {

namespace {

// Segments per run. Stretches of fewer segments than a few runs are scanned one
// segment after the other.
constexpr int run_length = 8;

// Segments measured (or prepared) together by the scan of every segment.
constexpr int scan_chunk = 256;

// Coordinates of larger magnitude (or not finite) are scanned plainly: the
// rounding bound below is meant for coordinates of pixel chains.
constexpr double max_indexed_magnitude = 1e7;

// How far a measured distance (distance_in_frame) can lie from the exact
// distance between the point and the segment, for coordinates of magnitude at
// most M: a run is passed over only when its box, which holds its segments, lies
// farther from the point than the best measured distance plus this allowance,
// 1e-4 (1 + M). Derived bound, about nine times smaller:
// - The frame's turn. Its angle is off the segment's exact direction by at most
//   3.64e-6 rad, nearly all of it from the turn constants, which lie below the
//   exact turns (2 pi - 6.283182 = 3.31e-6, pi - 3.141591 = 1.65e-6, pi/2 -
//   1.5707955 = 7.9e-7); the rest is the rounding of the angle to single (at most
//   2.4e-7 below 2 pi), of its arc tangent (6e-8) and of the quotient under it
//   (3e-8). The measured distance is then the distance to the segment turned
//   about its first end, with its far end kept exact: a figure within L 3.64e-6
//   of the segment, L its length, at most 2 sqrt 2 M; together at most
//   1.03e-5 M.
// - The rounding of the single-precision differences, products, sums and root on
//   values of magnitude up to about 3 M, and of the frame's cosine and sine: a
//   few units in the last place of 3 M, below 1e-6 M.
// Measured (16 million random segments and points with M from 1 to 1e7, against
// the distance in long double): at most 8.8e-6 (1 + M) for segments of any
// length, 5.7e-7 (1 + M) for segments no longer than 1.5, the steps of a pixel
// chain. tests/geometry_fast_forms.cpp checks the derived bound on random cases.
constexpr double rounding_allowance = 1e-4;

using frame_columns = chain_segment_index::frame_columns;
using box_columns = chain_segment_index::box_columns;

}  // namespace

void chain_segment_index::prepare_frame(int i, int at) {
  segment_frame f;
  const working_points& p = *points_;
  prepare_segment_frame(&f, p.x[i], p.y[i], p.x[i + 1], p.y[i + 1]);
  frames_.c[at] = f.c, frames_.s[at] = f.s;
  frames_.far_u[at] = f.far_u, frames_.far_v[at] = f.far_v;
}

// Frames of segments first..last into positions at.., several at a time where
// the processor allows; a segment the wide form leaves undone is prepared on its
// own.
void chain_segment_index::prepare_frames(int first, int last, int at, float* chain_length) {
  if (!kernels_.use_wide()) {
    for (int i = first; i <= last; ++i) prepare_frame(i, at + (i - first));
    return;
  }
  const working_points& p = *points_;
  // A chunk of segments at a time; each segment's frame is its own.
  unsigned char done[scan_chunk];
  for (int from = first; from <= last; from += scan_chunk) {
    const int to = std::min(from + scan_chunk - 1, last);
    const int to_at = at + (from - first);
    prepare_segment_frames(&p.x[from], &p.y[from], to - from + 1, &frames_.c[to_at], &frames_.s[to_at],
                           &frames_.far_u[to_at], &frames_.far_v[to_at], done, chain_length);
    for (int i = from; i <= to; ++i) {
      if (done[i - from] == 0) prepare_frame(i, to_at + (i - from));
    }
  }
}

#if defined(ARCSEG_WIDE_LANES)
namespace {
// A whole run's distances at once, one segment a lane (run_length is the wide
// lanes' width).
static_assert(run_length == wide_lanes::width);
ARCSEG_WIDE_TARGET void run_distances_wide(const float* x1, const float* y1, const float* c, const float* s,
                                           const float* far_u, const float* far_v, float px, float py,
                                           float* out) {
  const wide_float d = distance_in_frame<wide_float>(
      wide_float(_mm256_loadu_ps(x1)), wide_float(_mm256_loadu_ps(y1)), wide_float(_mm256_loadu_ps(c)),
      wide_float(_mm256_loadu_ps(s)), wide_float(_mm256_loadu_ps(far_u)), wide_float(_mm256_loadu_ps(far_v)),
      wide_float(px), wide_float(py));
  _mm256_storeu_ps(out, d.v);
}
}  // namespace
#endif

// Distances from (px, py) to segments first..last, whose frames lie from
// position at, into out[0..last - first]: distance_in_frame on one lane, segment
// by segment, or a whole run side by side.
void chain_segment_index::distances(int first, int last, int at, float px, float py, float* out) const {
  // A frame's origin is its segment's first end, the working point itself.
  const float* x1 = points_->x.data() + first;
  const float* y1 = points_->y.data() + first;
  const float* c = frames_.c.data() + at;
  const float* s = frames_.s.data() + at;
  const float* far_u = frames_.far_u.data() + at;
  const float* far_v = frames_.far_v.data() + at;
#if defined(ARCSEG_WIDE_LANES)
  if (last - first + 1 == run_length && kernels_.use_wide()) {
    run_distances_wide(x1, y1, c, s, far_u, far_v, px, py, out);
    return;
  }
#endif
  for (int k = 0; k <= last - first; ++k) {
    out[k] = distance_in_frame<float>(x1[k], y1[k], c[k], s[k], far_u[k], far_v[k], px, py);
  }
}

// Room in the frame columns for positions 0..positions - 1.
void chain_segment_index::make_room(std::size_t positions) {
  if (frames_.c.size() >= positions) return;
  const std::size_t size = std::max(positions, 2 * frames_.c.size());
  for (auto* column : {&frames_.c, &frames_.s, &frames_.far_u, &frames_.far_v}) column->resize(size);
}

// Stretches of up to this many segments are measured by the many-point scan: with
// every segment near some point of the arc, the runs' boxes pass over little.
constexpr int max_scanned_segments = 96;

namespace {

// The many-point scan: every segment in index order against groups of points,
// each point keeping the first strictly nearest segment, as the in-order scan of
// the deviation does. Written once over a lane policy (kernels/vector_lanes.h):
// one point at a time on one lane (the plain form), four to a group with SSE2,
// eight with AVX2. Segment by segment, the frame's fields are broadcast to every
// lane and distance_in_frame measures a group of points against it.
// Segment i's frame broadcast to every lane: its first end (the working point)
// and the frame's fields.
template <typename real>
struct frame_lanes {
  real x1, y1, c, s, far_u, far_v;
};
template <typename real>
[[gnu::always_inline]] inline frame_lanes<real> broadcast_frame(const working_points& ends,
                                                                const frame_columns& frames, int i) {
  return {real(ends.x[i]),  real(ends.y[i]),      real(frames.c[i]),
          real(frames.s[i]), real(frames.far_u[i]), real(frames.far_v[i])};
}

// Segment i against a group of points: a point's nearest so far is replaced
// only by a strictly nearer segment.
template <typename real, typename index>
[[gnu::always_inline]] inline void keep_nearer(int i, const frame_lanes<real>& f, const real& qx, const real& qy,
                                               real& best, index& best_index) {
  const real d = distance_in_frame<real>(f.x1, f.y1, f.c, f.s, f.far_u, f.far_v, qx, qy);
  const auto nearer = d < best;
  best = select(nearer, d, best);
  best_index = select(nearer, index(i), best_index);
}

template <typename lanes, int groups>
[[gnu::always_inline]] inline void scan_groups(const working_points& ends, const frame_columns& frames, int segments,
                                               const typename lanes::real* qx, const typename lanes::real* qy,
                                               typename lanes::real* best, typename lanes::index* best_index) {
  for (int i = 1; i <= segments; ++i) {
    const auto frame = broadcast_frame<typename lanes::real>(ends, frames, i);
    for (int g = 0; g < groups; ++g) keep_nearer(i, frame, qx[g], qy[g], best[g], best_index[g]);
  }
}

// scan_groups with as many groups as the points fill (at most lanes::max_groups).
template <typename lanes, int groups = lanes::max_groups>
[[gnu::always_inline]] inline void scan_filled_groups(int filled, const working_points& ends,
                                                      const frame_columns& frames, int segments,
                                                      const typename lanes::real* qx,
                                                      const typename lanes::real* qy, typename lanes::real* best,
                                                      typename lanes::index* best_index) {
  if constexpr (groups > 1) {
    if (filled < groups) {
      scan_filled_groups<lanes, groups - 1>(filled, ends, frames, segments, qx, qy, best, best_index);
      return;
    }
  }
  scan_groups<lanes, groups>(ends, frames, segments, qx, qy, best, best_index);
}

// One pass of the many-point scan over count <= lanes::width * lanes::max_groups
// points: the points loaded into groups (a last, partial group padded with the
// origin, whose results are dropped), the scan, the results stored.
template <typename lanes>
[[gnu::always_inline]] inline void scan_pass(const working_points& ends, const frame_columns& frames, int segments, const float* px,
                                             const float* py, int count, float* distances_out,
                                             int* indices_out) {
  using real = typename lanes::real;
  using index = typename lanes::index;
  constexpr int groups = lanes::max_groups;
  constexpr int points = lanes::width * groups;
  alignas(32) float x[points];
  alignas(32) float y[points];
  for (int k = 0; k < points; ++k) {
    x[k] = k < count ? px[k] : 0.0f;
    y[k] = k < count ? py[k] : 0.0f;
  }
  real qx[groups];
  real qy[groups];
  real best[groups];
  index best_index[groups];
  for (int g = 0; g < groups; ++g) {
    qx[g] = lanes::load(x + lanes::width * g);
    qy[g] = lanes::load(y + lanes::width * g);
    best[g] = real(far_distance);
    best_index[g] = index(0);
  }
  scan_filled_groups<lanes>((count + lanes::width - 1) / lanes::width, ends, frames, segments, qx, qy, best,
                            best_index);
  alignas(32) float d[points];
  alignas(32) int nearest[points];
  for (int g = 0; g < groups; ++g) {
    lanes::store(d + lanes::width * g, best[g]);
    lanes::store(nearest + lanes::width * g, best_index[g]);
  }
  for (int k = 0; k < count; ++k) {
    distances_out[k] = d[k];
    indices_out[k] = nearest[k];
  }
}

// The many-point scan of count points, pass after pass.
template <typename lanes>
[[gnu::always_inline]] inline void scan_points(const working_points& ends, const frame_columns& frames, int segments, const float* px,
                                               const float* py, int count, float* distances_out,
                                               int* indices_out) {
  constexpr int points = lanes::width * lanes::max_groups;
  for (int first = 0; first < count; first += points) {
    scan_pass<lanes>(ends, frames, segments, px + first, py + first, std::min(points, count - first),
                     distances_out + first, indices_out + first);
  }
}

void scan_plain(const working_points& ends, const frame_columns& frames, int segments, const float* px, const float* py, int count,
                float* distances_out, int* indices_out) {
  scan_points<one_lane>(ends, frames, segments, px, py, count, distances_out, indices_out);
}

#if defined(ARCSEG_NARROW_LANES)
void scan_narrow(const working_points& ends, const frame_columns& frames, int segments, const float* px, const float* py, int count,
                 float* distances_out, int* indices_out) {
  scan_points<narrow_lanes>(ends, frames, segments, px, py, count, distances_out, indices_out);
}
#endif

#if defined(ARCSEG_WIDE_LANES)
// The many-point scan of 9 to 12 points, the number of samples of an arc: eight
// of them in a group of the wide lanes and the rest in a group of four, each
// segment's frame broadcast to both, rather than two groups of eight.
ARCSEG_WIDE_TARGET void scan_eight_and_four(const working_points& ends, const frame_columns& frames, int segments,
                                            const float* px, const float* py, int count, float* distances_out,
                                            int* indices_out) {
  alignas(32) float x[12];
  alignas(32) float y[12];
  for (int k = 0; k < 12; ++k) {
    x[k] = k < count ? px[k] : 0.0f;
    y[k] = k < count ? py[k] : 0.0f;
  }
  const wide_float qx(_mm256_load_ps(x));
  const wide_float qy(_mm256_load_ps(y));
  const narrow_float rest_x(_mm_load_ps(x + 8));
  const narrow_float rest_y(_mm_load_ps(y + 8));
  wide_float best(far_distance);
  wide_int best_index(0);
  narrow_float rest_best(far_distance);
  narrow_int rest_index(0);
  for (int i = 1; i <= segments; ++i) {
    keep_nearer(i, broadcast_frame<wide_float>(ends, frames, i), qx, qy, best, best_index);
    keep_nearer(i, broadcast_frame<narrow_float>(ends, frames, i), rest_x, rest_y, rest_best, rest_index);
  }
  alignas(32) float d[12];
  alignas(32) int nearest[12];
  _mm256_store_ps(d, best.v);
  _mm256_store_si256(reinterpret_cast<__m256i*>(nearest), best_index.v);
  _mm_store_ps(d + 8, rest_best.v);
  _mm_store_si128(reinterpret_cast<__m128i*>(nearest + 8), rest_index.v);
  for (int k = 0; k < count; ++k) {
    distances_out[k] = d[k];
    indices_out[k] = nearest[k];
  }
}

ARCSEG_WIDE_TARGET void scan_wide(const working_points& ends, const frame_columns& frames, int segments, const float* px, const float* py,
                                  int count, float* distances_out, int* indices_out) {
  scan_points<wide_lanes>(ends, frames, segments, px, py, count, distances_out, indices_out);
}
#endif

}  // namespace

// The scan of all segments in index order, as the deviation defines it, over
// frames prepared beforehand.
void chain_segment_index::scan(float px, float py, float* nearest, int* index) {
  // Measured a chunk of segments at a time, taken in index order.
  float chunk[scan_chunk];
  for (int first = 1; first <= segments_; first += scan_chunk) {
    const int last = std::min(first + scan_chunk - 1, segments_);
    distances(first, last, first, px, py, chunk);
    for (int i = first; i <= last; ++i) {
      const float d = chunk[i - first];
      if (d < *nearest) {
        *nearest = d;
        *index = i;
      }
    }
  }
}

// A run's frames are prepared together, the first time it is measured, into
// the next free slot.
int chain_segment_index::frames_of_run(int r) {
  int& slot = run_slot_[static_cast<std::size_t>(r)];
  if (slot < 0) {
    slot = slots_used_++;
    const int at = 1 + slot * run_length;
    make_room(static_cast<std::size_t>(at + run_length));
    const int first = 1 + r * run_length;
    prepare_frames(first, std::min(first + run_length - 1, segments_), at);
  }
  return 1 + slot * run_length;
}

// The scan of all segments in index order, run after run, as scan gives it.
void chain_segment_index::scan_runs(float px, float py, float* nearest, int* index) {
  float run_distances[run_length];
  for (int r = 0; r < runs_; ++r) {
    const int first = 1 + r * run_length;
    const int last = std::min(first + run_length - 1, segments_);
    distances(first, last, frames_of_run(r), px, py, run_distances);
    for (int i = first; i <= last; ++i) {
      const float d = run_distances[i - first];
      if (d < *nearest) {
        *nearest = d;
        *index = i;
      }
    }
  }
}

bool chain_segment_index::index(const working_points& points, kernel_choice kernels, float* chain_length) {
  points_ = &points;
  kernels_ = kernels;
  const int n = points.count;
  segments_ = n - 1;
  // The largest coordinate magnitude (needed for the index only); a value that is
  // not finite makes it not finite too (or not a number), which the test below
  // refuses.
  float largest = 0.0f;
  bool finite = true;
  for (int i = 1; i <= n && segments_ > max_scanned_segments; ++i) {
    const float x = std::fabs(points.x[i]);
    const float y = std::fabs(points.y[i]);
    finite = finite && x <= std::numeric_limits<float>::max() && y <= std::numeric_limits<float>::max();
    largest = x > largest ? x : largest;
    largest = y > largest ? y : largest;
  }
  magnitude_ = largest;
  indexed_ = segments_ > max_scanned_segments && finite && magnitude_ <= max_indexed_magnitude;
#if defined(ARCSEG_REFERENCE_FORMS)
  indexed_ = false;  // the reference build measures every segment for every sample
#endif
  if (!indexed_) {
    // Every sample scans every segment: prepare all frames now, segment i's at
    // position i. Sized exactly: the first stretch of a chain is its longest.
    if (frames_.c.size() <= static_cast<std::size_t>(n)) {
      for (auto* column : {&frames_.c, &frames_.s, &frames_.far_u, &frames_.far_v}) {
        column->clear();
        column->shrink_to_fit();
        column->resize(static_cast<std::size_t>(n) + 1);
      }
    }
    const bool measure = chain_length != nullptr && kernels_.use_wide();
    if (measure) *chain_length = 0.0f;
    if (segments_ >= 1) prepare_frames(1, segments_, 1, measure ? chain_length : nullptr);
    return measure;
  }
  const int runs = (segments_ + run_length - 1) / run_length;
  runs_ = runs;
  for (auto* column : {&boxes_.x0, &boxes_.y0, &boxes_.x1, &boxes_.y1}) column->resize(static_cast<std::size_t>(runs));
  box_distance_.resize(static_cast<std::size_t>(runs));
  // No run's frames are prepared yet.
  run_slot_.assign(static_cast<std::size_t>(runs), -1);
  slots_used_ = 0;
  for (int r = 0; r < runs; ++r) {
    // Run r holds segments 1 + r K .. min((r + 1) K, n - 1), whose ends are the
    // points 1 + r K .. min((r + 1) K + 1, n).
    const int first_point = 1 + r * run_length;
    const int last_point = std::min((r + 1) * run_length + 1, n);
    float x0 = points.x[first_point], y0 = points.y[first_point];
    float x1 = x0, y1 = y0;
    for (int i = first_point + 1; i <= last_point; ++i) {
      x0 = std::min(x0, points.x[i]);
      x1 = std::max(x1, points.x[i]);
      y0 = std::min(y0, points.y[i]);
      y1 = std::max(y1, points.y[i]);
    }
    const auto at = static_cast<std::size_t>(r);
    boxes_.x0[at] = x0, boxes_.y0[at] = y0, boxes_.x1[at] = x1, boxes_.y1[at] = y1;
  }
  return false;
}

namespace {

// The squared distance from (qx, qy) to a box, in double (the corners, floats,
// are held exactly): along each axis the distance to the box, 0 inside.
// Before the box qx - x1 is negative and after it x0 - qx is, so the larger of
// the two differences and 0 is that distance, which the lanes take.
inline double box_distance(double qx, double qy, double x0, double y0, double x1, double y1) {
  const double dx = qx < x0 ? x0 - qx : (qx > x1 ? qx - x1 : 0.0);
  const double dy = qy < y0 ? y0 - qy : (qy > y1 ? qy - y1 : 0.0);
  return dx * dx + dy * dy;
}

#if defined(ARCSEG_WIDE_LANES)
// The boxes in fours (as many whole fours as count holds), their squared
// distances into out and the least of them into *least_out (left alone if there
// is no whole four); the number of boxes measured returned.
ARCSEG_WIDE_TARGET int box_distances_wide(const box_columns& boxes, int count, double qx, double qy,
                                          double* out, double* least_out) {
  const __m256d wx = _mm256_set1_pd(qx);
  const __m256d wy = _mm256_set1_pd(qy);
  const __m256d zero = _mm256_setzero_pd();
  __m256d least = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  int r = 0;
  for (; r + 4 <= count; r += 4) {
    const __m256d x0 = _mm256_cvtps_pd(_mm_loadu_ps(boxes.x0.data() + r));
    const __m256d y0 = _mm256_cvtps_pd(_mm_loadu_ps(boxes.y0.data() + r));
    const __m256d x1 = _mm256_cvtps_pd(_mm_loadu_ps(boxes.x1.data() + r));
    const __m256d y1 = _mm256_cvtps_pd(_mm_loadu_ps(boxes.y1.data() + r));
    const __m256d dx = _mm256_max_pd(_mm256_max_pd(_mm256_sub_pd(x0, wx), _mm256_sub_pd(wx, x1)), zero);
    const __m256d dy = _mm256_max_pd(_mm256_max_pd(_mm256_sub_pd(y0, wy), _mm256_sub_pd(wy, y1)), zero);
    const __m256d d = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    _mm256_storeu_pd(out + r, d);
    least = _mm256_min_pd(least, d);
  }
  if (r > 0) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, least);
    *least_out = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
  }
  return r;
}
#endif

}  // namespace

int chain_segment_index::measure_boxes(double qx, double qy) {
  double* out = box_distance_.data();
  int r = 0;
  double least = std::numeric_limits<double>::infinity();
#if defined(ARCSEG_WIDE_LANES)
  if (kernels_.use_wide()) r = box_distances_wide(boxes_, runs_, qx, qy, out, &least);
#endif
  for (; r < runs_; ++r) {
    const auto at = static_cast<std::size_t>(r);
    out[r] = box_distance(qx, qy, boxes_.x0[at], boxes_.y0[at], boxes_.x1[at], boxes_.y1[at]);
    least = std::min(least, out[r]);
  }
  // The first of the least (the distances are finite).
  int closest = 0;
  while (out[closest] != least) ++closest;
  return closest;
}

void chain_segment_index::nearest(float px, float py, float* distance_out, int* index_inout) {
  float nearest = far_distance;
  int index = *index_inout;
  const double qx = px;
  const double qy = py;
  if (!indexed_ || !std::isfinite(qx) || !std::isfinite(qy) ||
      std::max(std::fabs(qx), std::fabs(qy)) > max_indexed_magnitude) {
    // Indexed, but this point is not finite or very far: measure everything.
    if (indexed_) {
      scan_runs(px, py, &nearest, &index);
    } else {
      scan(px, py, &nearest, &index);
    }
    *distance_out = nearest;
    *index_inout = index;
    return;
  }

  // Distances from the point to every run's box; the nearest box first.
  const int runs = runs_;
  const int closest_run = measure_boxes(qx, qy);
  const double point_magnitude = std::fabs(qx) > std::fabs(qy) ? std::fabs(qx) : std::fabs(qy);
  const double allowance =
      rounding_allowance * (1.0 + (magnitude_ > point_magnitude ? magnitude_ : point_magnitude));

  // Measure the nearest run first, for a good bound; then every run whose box
  // could hold a segment at least as near, in index order, keeping the first of
  // equally near segments. A run passed over holds only segments farther than the
  // best found, so the in-order scan would not have taken any of them.
  auto run_first = [](int r) { return 1 + r * run_length; };
  const int segments = segments_;
  auto run_last = [segments](int r) { return std::min((r + 1) * run_length, segments); };
  float best = far_distance;
  int best_index = 0;
  auto measure = [&](int r) {
    const int first = run_first(r), last = run_last(r);
    float run_distances[run_length];
    distances(first, last, frames_of_run(r), px, py, run_distances);
    for (int i = first; i <= last; ++i) {
      const float d = run_distances[i - first];
      if (d < best || (d == best && i < best_index)) {
        best = d;
        best_index = i;
      }
    }
  };
  measure(closest_run);
  for (int r = 0; r < runs; ++r) {
    if (r == closest_run) continue;
    const double reach = static_cast<double>(best) + allowance;
    if (box_distance_[static_cast<std::size_t>(r)] > reach * reach) continue;
    measure(r);
  }
  // The in-order scan replaces 1000000 only by a strictly nearer distance.
  if (best < far_distance) {
    nearest = best;
    index = best_index;
  }
  *distance_out = nearest;
  *index_inout = index;
}

void chain_segment_index::nearest_many(const float* px, const float* py, int count, float* distances_out,
                                       int* indices_out) {
  if (!indexed_) {
#if defined(ARCSEG_WIDE_LANES)
    if (kernels_.use_wide()) {
      if (count > wide_lanes::width && count <= wide_lanes::width + narrow_lanes::width) {
        scan_eight_and_four(*points_, frames_, segments_, px, py, count, distances_out, indices_out);
      } else {
        scan_wide(*points_, frames_, segments_, px, py, count, distances_out, indices_out);
      }
      return;
    }
#endif
#if defined(ARCSEG_NARROW_LANES)
    if (kernels_.use_narrow()) {
      scan_narrow(*points_, frames_, segments_, px, py, count, distances_out, indices_out);
      return;
    }
#endif
    scan_plain(*points_, frames_, segments_, px, py, count, distances_out, indices_out);
    return;
  }
  for (int k = 0; k < count; ++k) {
    indices_out[k] = 0;
    nearest(px[k], py[k], &distances_out[k], &indices_out[k]);
  }
}

}  // namespace arcseg
