#include "geometry/nearest_segment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "common/constants.h"
#include "geometry/angles.h"
#include "geometry/segment_frames.h"

namespace arcseg {

namespace {

// Segments per run. Stretches of fewer segments than a few runs are scanned one
// segment after the other.
constexpr int run_length = 8;

// Coordinates of larger magnitude (or not finite) are scanned plainly: the
// rounding bound below is meant for coordinates of pixel chains.
constexpr double max_indexed_magnitude = 1e7;

// A measured distance differs from the exact distance between the point and the
// segment by the rounding of a few single-precision operations on coordinates of
// magnitude at most M, and by the turn of the segment's frame away from its exact
// direction (its angle is rounded to single): together well below 1e-5 (1 + M).
// A run is passed over only when its box is farther than the best distance by this
// bound, which is ten times that.
constexpr double rounding_allowance = 1e-4;

using frame_columns = chain_segment_index::frame_columns;
using run_box = chain_segment_index::run_box;

}  // namespace

void chain_segment_index::prepare_frame(int i) {
  segment_frame f;
  const working_points& p = *points_;
  prepare_segment_frame(&f, p.x[i], p.y[i], p.x[i + 1], p.y[i + 1]);
  frames_.x1[i] = f.x1, frames_.y1[i] = f.y1, frames_.c[i] = f.c, frames_.s[i] = f.s;
  frames_.far_u[i] = f.far_u, frames_.far_v[i] = f.far_v;
  frame_stamp_[i] = stamp_;
}

// Frames of segments first..last, several at a time where the processor allows;
// a segment the wide form leaves undone is prepared on its own.
void chain_segment_index::prepare_frames(int first, int last) {
  if (!kernels_.use_wide()) {
    for (int i = first; i <= last; ++i) prepare_frame(i);
    return;
  }
  const working_points& p = *points_;
  const int count = last - first + 1;
  if (frame_done_.size() < static_cast<std::size_t>(count)) frame_done_.resize(static_cast<std::size_t>(count));
  prepare_segment_frames(&p.x[first], &p.y[first], count, &frames_.c[first], &frames_.s[first],
                         &frames_.far_u[first], &frames_.far_v[first], frame_done_.data());
  for (int i = first; i <= last; ++i) {
    if (frame_done_[static_cast<std::size_t>(i - first)] == 0) {
      prepare_frame(i);
      continue;
    }
    frames_.x1[i] = p.x[i];
    frames_.y1[i] = p.y[i];
    frame_stamp_[i] = stamp_;
  }
}

// Distances from (px, py) to segments first..last, into out[0..last - first]: the
// operations of distance_in_frame, written without branches so that the compiler
// can compute several segments at once (each lane does the same single and double
// operations as the scalar form).
void chain_segment_index::distances(int first, int last, float px, float py, float* out) const {
  const float* x1 = frames_.x1.data();
  const float* y1 = frames_.y1.data();
  const float* c = frames_.c.data();
  const float* s = frames_.s.data();
  const float* far_u = frames_.far_u.data();
  const float* far_v = frames_.far_v.data();
  for (int i = first; i <= last; ++i) {
    const float qx = px - x1[i];
    const float qy = py - y1[i];
    const float u = qx * c[i] - qy * s[i];
    const float v = qx * s[i] + qy * c[i];
    const float fu = far_u[i];
    const float fv = far_v[i];
    const bool before = u < 0.0f;
    const bool beyond = u > fu;
    // Before the near end: euclid(u, v, 0, 0); beyond the far end:
    // euclid(u, v, far_u, far_v); beside the segment: |v|.
    const float end_x = before ? 0.0f : fu;
    const float end_y = before ? 0.0f : fv;
    const float ax = std::fabs(u - end_x);
    const float ay = std::fabs(v - end_y);
    const float squares = ax * ax + ay * ay;
    const float end_distance = static_cast<float>(std::sqrt(static_cast<double>(squares)));
    out[i - first] = (before | beyond) ? end_distance : std::fabs(v);
  }
}

// Stretches of up to this many segments are measured by the many-point scan: with
// every segment near some point of the arc, the runs' boxes pass over little.
constexpr int max_scanned_segments = 96;

namespace {

// The many-point scan with no vectors: each point against every segment in
// index order, the first strictly nearest kept. Also the form of processors
// without SSE2.
void scan_plain(const frame_columns& frames, int segments, const float* px, const float* py, int count,
                float* distances_out, int* indices_out) {
  for (int k = 0; k < count; ++k) {
    float nearest = far_distance;
    int index = 0;
    for (int i = 1; i <= segments; ++i) {
      segment_frame f{frames.x1[i], frames.y1[i], frames.c[i], frames.s[i], frames.far_u[i], frames.far_v[i]};
      const float d = distance_in_frame(f, px[k], py[k]);
      if (d < nearest) {
        nearest = d;
        index = i;
      }
    }
    distances_out[k] = nearest;
    indices_out[k] = index;
  }
}

#if defined(__SSE2__)
// Points measured side by side by the many-point scan: groups of four, up to
// max_groups groups in one pass over the segments.
constexpr int max_groups = 4;
constexpr int lanes = 4 * max_groups;

// The scan of all segments in index order for groups of four points, over frames
// prepared beforehand: segment by segment, the distance to every point, with the
// operations of distances() lane by lane (products, differences and sums in
// single; the root of the sum of squares in double, rounded to single), each point
// keeping the first strictly nearest segment as the in-order scan does.
template <int groups>
void scan_groups(const frame_columns& frames, int segments, const __m128* qx, const __m128* qy, __m128* best, __m128i* best_index) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 zero = _mm_setzero_ps();
  for (int i = 1; i <= segments; ++i) {
    const __m128 x1 = _mm_set1_ps(frames.x1[i]);
    const __m128 y1 = _mm_set1_ps(frames.y1[i]);
    const __m128 c = _mm_set1_ps(frames.c[i]);
    const __m128 s = _mm_set1_ps(frames.s[i]);
    const __m128 fu = _mm_set1_ps(frames.far_u[i]);
    const __m128 fv = _mm_set1_ps(frames.far_v[i]);
    const __m128i index = _mm_set1_epi32(i);
    for (int g = 0; g < groups; ++g) {
      const __m128 dx = _mm_sub_ps(qx[g], x1);
      const __m128 dy = _mm_sub_ps(qy[g], y1);
      const __m128 u = _mm_sub_ps(_mm_mul_ps(dx, c), _mm_mul_ps(dy, s));
      const __m128 v = _mm_add_ps(_mm_mul_ps(dx, s), _mm_mul_ps(dy, c));
      const __m128 before = _mm_cmplt_ps(u, zero);
      const __m128 beyond = _mm_cmpgt_ps(u, fu);
      const __m128 end_x = _mm_andnot_ps(before, fu);
      const __m128 end_y = _mm_andnot_ps(before, fv);
      const __m128 ax = _mm_andnot_ps(sign, _mm_sub_ps(u, end_x));
      const __m128 ay = _mm_andnot_ps(sign, _mm_sub_ps(v, end_y));
      const __m128 squares = _mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(ay, ay));
      const __m128d low = _mm_sqrt_pd(_mm_cvtps_pd(squares));
      const __m128d high = _mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(squares, squares)));
      const __m128 end_distance = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
      const __m128 at_end = _mm_or_ps(before, beyond);
      const __m128 d = _mm_or_ps(_mm_and_ps(at_end, end_distance),
                                 _mm_andnot_ps(at_end, _mm_andnot_ps(sign, v)));
      const __m128 nearer = _mm_cmplt_ps(d, best[g]);
      best[g] = _mm_or_ps(_mm_and_ps(nearer, d), _mm_andnot_ps(nearer, best[g]));
      const __m128i take = _mm_castps_si128(nearer);
      best_index[g] = _mm_or_si128(_mm_and_si128(take, index), _mm_andnot_si128(take, best_index[g]));
    }
  }
}

void scan_lanes(const frame_columns& frames, int segments, const float* px, const float* py, int count,
                float* distances_out, int* indices_out) {
  alignas(16) float x[lanes];
  alignas(16) float y[lanes];
  for (int k = 0; k < lanes; ++k) {
    x[k] = k < count ? px[k] : 0.0f;
    y[k] = k < count ? py[k] : 0.0f;
  }
  __m128 qx[max_groups];
  __m128 qy[max_groups];
  __m128 best[max_groups];
  __m128i best_index[max_groups];
  for (int g = 0; g < max_groups; ++g) {
    qx[g] = _mm_load_ps(x + 4 * g);
    qy[g] = _mm_load_ps(y + 4 * g);
    best[g] = _mm_set1_ps(far_distance);
    best_index[g] = _mm_setzero_si128();
  }
  switch ((count + 3) / 4) {
    case 1: scan_groups<1>(frames, segments, qx, qy, best, best_index); break;
    case 2: scan_groups<2>(frames, segments, qx, qy, best, best_index); break;
    case 3: scan_groups<3>(frames, segments, qx, qy, best, best_index); break;
    default: scan_groups<4>(frames, segments, qx, qy, best, best_index); break;
  }
  alignas(16) float d[lanes];
  alignas(16) int index[lanes];
  for (int g = 0; g < max_groups; ++g) {
    _mm_store_ps(d + 4 * g, best[g]);
    _mm_store_si128(reinterpret_cast<__m128i*>(index + 4 * g), best_index[g]);
  }
  for (int k = 0; k < count; ++k) {
    distances_out[k] = d[k];
    indices_out[k] = index[k];
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ARCSEG_WIDE_SCAN 1
// The same scan eight points to a group, for processors with 256-bit vectors: the
// same operations lane by lane, so the same bits.
template <int groups>
__attribute__((target("avx2"))) void scan_wide_groups(const frame_columns& frames, int segments,
                                                      const __m256* qx, const __m256* qy,
                                                      __m256* best, __m256* best_index) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 zero = _mm256_setzero_ps();
  for (int i = 1; i <= segments; ++i) {
    const __m256 x1 = _mm256_set1_ps(frames.x1[i]);
    const __m256 y1 = _mm256_set1_ps(frames.y1[i]);
    const __m256 c = _mm256_set1_ps(frames.c[i]);
    const __m256 s = _mm256_set1_ps(frames.s[i]);
    const __m256 fu = _mm256_set1_ps(frames.far_u[i]);
    const __m256 fv = _mm256_set1_ps(frames.far_v[i]);
    const __m256 index = _mm256_castsi256_ps(_mm256_set1_epi32(i));
    for (int g = 0; g < groups; ++g) {
      const __m256 dx = _mm256_sub_ps(qx[g], x1);
      const __m256 dy = _mm256_sub_ps(qy[g], y1);
      const __m256 u = _mm256_sub_ps(_mm256_mul_ps(dx, c), _mm256_mul_ps(dy, s));
      const __m256 v = _mm256_add_ps(_mm256_mul_ps(dx, s), _mm256_mul_ps(dy, c));
      const __m256 before = _mm256_cmp_ps(u, zero, _CMP_LT_OQ);
      const __m256 beyond = _mm256_cmp_ps(u, fu, _CMP_GT_OQ);
      const __m256 end_x = _mm256_andnot_ps(before, fu);
      const __m256 end_y = _mm256_andnot_ps(before, fv);
      const __m256 ax = _mm256_andnot_ps(sign, _mm256_sub_ps(u, end_x));
      const __m256 ay = _mm256_andnot_ps(sign, _mm256_sub_ps(v, end_y));
      const __m256 squares = _mm256_add_ps(_mm256_mul_ps(ax, ax), _mm256_mul_ps(ay, ay));
      const __m256d low = _mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(squares)));
      const __m256d high = _mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(squares, 1)));
      const __m256 end_distance =
          _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
      const __m256 at_end = _mm256_or_ps(before, beyond);
      const __m256 d = _mm256_blendv_ps(_mm256_andnot_ps(sign, v), end_distance, at_end);
      const __m256 nearer = _mm256_cmp_ps(d, best[g], _CMP_LT_OQ);
      best[g] = _mm256_blendv_ps(best[g], d, nearer);
      best_index[g] = _mm256_blendv_ps(best_index[g], index, nearer);
    }
  }
}

__attribute__((target("avx2"))) void scan_wide(const frame_columns& frames, int segments, const float* px,
                                               const float* py, int count, float* distances_out,
                                               int* indices_out) {
  alignas(32) float x[lanes];
  alignas(32) float y[lanes];
  for (int k = 0; k < lanes; ++k) {
    x[k] = k < count ? px[k] : 0.0f;
    y[k] = k < count ? py[k] : 0.0f;
  }
  constexpr int wide_groups = lanes / 8;
  __m256 qx[wide_groups];
  __m256 qy[wide_groups];
  __m256 best[wide_groups];
  __m256 best_index[wide_groups];
  for (int g = 0; g < wide_groups; ++g) {
    qx[g] = _mm256_load_ps(x + 8 * g);
    qy[g] = _mm256_load_ps(y + 8 * g);
    best[g] = _mm256_set1_ps(far_distance);
    best_index[g] = _mm256_setzero_ps();
  }
  if (count <= 8) {
    scan_wide_groups<1>(frames, segments, qx, qy, best, best_index);
  } else {
    scan_wide_groups<2>(frames, segments, qx, qy, best, best_index);
  }
  alignas(32) float d[lanes];
  alignas(32) int index[lanes];
  for (int g = 0; g < wide_groups; ++g) {
    _mm256_store_ps(d + 8 * g, best[g]);
    _mm256_store_ps(reinterpret_cast<float*>(index + 8 * g), best_index[g]);
  }
  for (int k = 0; k < count; ++k) {
    distances_out[k] = d[k];
    indices_out[k] = index[k];
  }
}

#endif
#else
constexpr int lanes = 16;
#endif

}  // namespace

// The scan of all segments in index order, as the deviation defines it, over
// frames prepared beforehand.
void chain_segment_index::scan(float px, float py, float* nearest, int* index) {
  distances(1, segments_, px, py, scratch_.data());
  for (int i = 1; i <= segments_; ++i) {
    const float d = scratch_[i - 1];
    if (d < *nearest) {
      *nearest = d;
      *index = i;
    }
  }
}

void chain_segment_index::index(const working_points& points, kernel_choice kernels) {
  points_ = &points;
  kernels_ = kernels;
  const int n = points.count;
  segments_ = n - 1;
  if (frames_.x1.size() <= static_cast<std::size_t>(n)) {
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    for (auto* column : {&frames_.x1, &frames_.y1, &frames_.c, &frames_.s, &frames_.far_u, &frames_.far_v}) {
      column->resize(size);
    }
    scratch_.resize(size);
    frame_stamp_.assign(size, 0);
  }
  // A new stamp invalidates every prepared frame at once; on wrap-around the
  // stamps are cleared so that an old one can never match.
  if (++stamp_ == 0) {
    std::fill(frame_stamp_.begin(), frame_stamp_.end(), 0);
    stamp_ = 1;
  }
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
  if (!indexed_) {
    // Every sample scans every segment: prepare all frames now.
    if (segments_ >= 1) prepare_frames(1, segments_);
    return;
  }
  const int runs = (segments_ + run_length - 1) / run_length;
  boxes_.resize(static_cast<std::size_t>(runs));
  box_distance_.resize(static_cast<std::size_t>(runs));
  for (int r = 0; r < runs; ++r) {
    // Run r holds segments 1 + r K .. min((r + 1) K, n - 1), whose ends are the
    // points 1 + r K .. min((r + 1) K + 1, n).
    const int first_point = 1 + r * run_length;
    const int last_point = std::min((r + 1) * run_length + 1, n);
    run_box box{points.x[first_point], points.y[first_point], points.x[first_point],
                points.y[first_point]};
    for (int i = first_point + 1; i <= last_point; ++i) {
      box.x0 = std::min<double>(box.x0, points.x[i]);
      box.x1 = std::max<double>(box.x1, points.x[i]);
      box.y0 = std::min<double>(box.y0, points.y[i]);
      box.y1 = std::max<double>(box.y1, points.y[i]);
    }
    boxes_[static_cast<std::size_t>(r)] = box;
  }
}

void chain_segment_index::nearest(float px, float py, float* distance_out, int* index_inout) {
  float nearest = far_distance;
  int index = *index_inout;
  const double qx = px;
  const double qy = py;
  if (!indexed_ || !std::isfinite(qx) || !std::isfinite(qy) ||
      std::max(std::fabs(qx), std::fabs(qy)) > max_indexed_magnitude) {
    if (indexed_) {
      // Indexed, but this point is not finite or very far: measure everything.
      for (int i = 1; i <= segments_; ++i) {
        if (frame_stamp_[i] != stamp_) prepare_frame(i);
      }
    }
    scan(px, py, &nearest, &index);
    *distance_out = nearest;
    *index_inout = index;
    return;
  }

  // Distances from the point to every run's box; the nearest box first.
  const int runs = static_cast<int>(boxes_.size());
  int closest_run = 0;
  for (int r = 0; r < runs; ++r) {
    const run_box& box = boxes_[static_cast<std::size_t>(r)];
    // Distance from the point to the box along each axis (0 inside).
    const double dx = qx < box.x0 ? box.x0 - qx : (qx > box.x1 ? qx - box.x1 : 0.0);
    const double dy = qy < box.y0 ? box.y0 - qy : (qy > box.y1 ? qy - box.y1 : 0.0);
    box_distance_[static_cast<std::size_t>(r)] = dx * dx + dy * dy;  // squared
    if (box_distance_[static_cast<std::size_t>(r)] < box_distance_[static_cast<std::size_t>(closest_run)]) {
      closest_run = r;
    }
  }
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
    // A run's frames are prepared together, the first time it is measured.
    if (frame_stamp_[first] != stamp_) prepare_frames(first, last);
    float run_distances[run_length];
    distances(first, last, px, py, run_distances);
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
#if defined(ARCSEG_WIDE_SCAN)
    if (kernels_.use_wide()) {
      for (int first = 0; first < count; first += lanes) {
        scan_wide(frames_, segments_, px + first, py + first, std::min(lanes, count - first),
                  distances_out + first, indices_out + first);
      }
      return;
    }
#endif
#if defined(__SSE2__)
    if (kernels_.use_narrow()) {
      for (int first = 0; first < count; first += lanes) {
        scan_lanes(frames_, segments_, px + first, py + first, std::min(lanes, count - first),
                   distances_out + first, indices_out + first);
      }
      return;
    }
#endif
    scan_plain(frames_, segments_, px, py, count, distances_out, indices_out);
    return;
  }
  for (int k = 0; k < count; ++k) {
    indices_out[k] = 0;
    nearest(px[k], py[k], &distances_out[k], &indices_out[k]);
  }
}

}  // namespace arcseg
