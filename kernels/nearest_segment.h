// An accelerated kernel: the nearest chain segment to a point, for the deviation
// of an arc from its chain. Its plain form is the scan of segments 1..n - 1 of a
// stretch's working points in index order with distance_to_segment
// (geometry/angles.h), the nearest distance starting at 1000000 and replaced only
// by a strictly nearer segment (so the first of equally near segments wins). This
// search gives exactly what that scan gives, each distance measured by the same
// distance_in_frame, without measuring every segment, or measuring many points
// against every segment side by side.
//
// Each segment's frame (its angle, cosine and sine) is prepared once per set of
// points (its origin is read from the points). For stretches of more than 96
// segments the segments are grouped in runs
// of consecutive segments with a bounding box each: a run whose box lies farther
// from the point than the nearest distance found so far, by more than a measured
// distance can err (see rounding_allowance), holds no segment that could win, and
// is passed over; its frames are prepared the first time it is measured, into the
// next free slot of the frame columns. The samples of an arc lie near few of a
// long stretch's runs, so the frames held follow the runs measured, not the
// stretch's length.
#pragma once

#include <cstdint>
#include <vector>

#include "common/kernel_choice.h"
#include "geometry/working_points.h"

namespace arcseg {

class chain_segment_index {
 public:
  // Indexes the segments of points, which must stay unchanged while the index
  // is used; index again whenever they change. With chain_length given, and when
  // every frame is prepared now with the wide kernels, also measures the chain's
  // length into *chain_length alongside (see prepare_segment_frames) and returns
  // true; otherwise returns false and leaves *chain_length alone.
  bool index(const working_points& points, kernel_choice kernels, float* chain_length = nullptr);

  // Distance from (px, py) to the nearest segment, or 1000000 if none is nearer,
  // in *distance_out; the index of the nearest segment in *index_inout, left as it
  // was if none is nearer than 1000000.
  void nearest(float px, float py, float* distance_out, int* index_inout);

  // The same for points (px[k], py[k]), k = 0..count - 1, each on its own:
  // distances_out[k] as *distance_out above, indices_out[k] the index of the
  // nearest segment, or 0 if none is nearer than 1000000.
  void nearest_many(const float* px, const float* py, int count, float* distances_out,
                    int* indices_out);

  // The segments' frames, one column per field, so that the distances of many
  // segments to one point are computed side by side. Unindexed, segment i's frame
  // is at position i; indexed, a run's frames lie together at the positions of
  // the slot it was given.
  struct frame_columns {
    // Each frame's origin, its segment's first end, is read from the points.
    std::vector<float> c, s, far_u, far_v;
  };

  // The runs' bounding boxes, one column per field: corners are working
  // points, so held exactly.
  struct box_columns {
    std::vector<float> x0, y0, x1, y1;
  };

 private:
  void prepare_frame(int i, int at);
  void prepare_frames(int first, int last, int at, float* chain_length = nullptr);
  void distances(int first, int last, int at, float px, float py, float* out) const;
  void scan(float px, float py, float* nearest, int* index);
  void scan_runs(float px, float py, float* nearest, int* index);
  // The squared distances from (qx, qy) to every run's box into box_distance_;
  // the first run of the least of them returned.
  int measure_boxes(double qx, double qy);
  // The position of run r's first frame, its frames prepared first if need be.
  int frames_of_run(int r);
  void make_room(std::size_t positions);

  const working_points* points_ = nullptr;
  kernel_choice kernels_;
  frame_columns frames_;
  std::vector<int> run_slot_;  // indexed: each run's slot in the frame columns, -1 before it is prepared
  int slots_used_ = 0;
  box_columns boxes_;
  int runs_ = 0;
  std::vector<double> box_distance_;
  int segments_ = 0;
  bool indexed_ = false;
  double magnitude_ = 0.0;  // largest coordinate magnitude of the points
};

}  // namespace arcseg
