// Measures of a fitted ellipse against its pixel chain. They read a stretch's
// working points, which the stretch fit has put in the ellipse's own frame:
// centre at the origin, semi-axis a along x, b along y, so the ellipse is
// (a cos t, b sin t).
#pragma once

#include <vector>

#include "common/kernel_choice.h"
#include "geometry/working_points.h"
#include "kernels/nearest_segment.h"

namespace arcseg {

// Which way the pixels travel round their ellipse (the description file's
// direction field).
enum direction_of_travel : int {
  travel_decreasing = 1,  // with decreasing angle: the arc runs from the last pixel to the first
  travel_increasing = 2,  // with increasing angle: from the first pixel to the last
};

// Ellipse parameters t1 <= t2 of the arc between the first and last point: the
// arc runs from t1 to t2 in increasing t. Only travel_decreasing exchanges the
// ends; any other direction keeps them.
struct arc_ends {
  float t1 = 0.0f;
  float t2 = 0.0f;
};
// With maths policy maths (geometry/maths_policy.h): library_maths and
// short_series_maths, instantiated in arc_measures.cpp.
template <typename maths>
arc_ends end_parameters_with(const working_points& points, double a, double b, int direction);
// With the library's maths policy.
arc_ends end_parameters(const working_points& points, double a, double b, int direction);
// The same ends, the two angles side by side with the wide kernels.
arc_ends end_parameters(const working_points& points, double a, double b, int direction, kernel_choice kernels);

// The step of a sampling loop of steps steps from t1 to t2.
float parameter_step(float t1, float t2, int steps);

// What the measures of one fit need besides the points: the arc's samples and
// the nearest-segment search, grown as needed and reused, and the kernels to run.
struct arc_measure_workspace {
  std::vector<float> sample_t = std::vector<float>(32);
  std::vector<float> sample_x = std::vector<float>(32);
  std::vector<float> sample_y = std::vector<float>(32);
  std::vector<float> sample_distance = std::vector<float>(32);
  std::vector<int> sample_index = std::vector<int>(32);
  std::vector<float> chord_length = std::vector<float>(32);  // the arc length's chords
  chain_segment_index segments;
  kernel_choice kernels = kernel_choice::fastest();
};

// Arc length of the ellipse over the ends.
float compute_lgt(arc_measure_workspace& work, double a, double b, const arc_ends& ends);

// Length of the polyline through the points.
float compute_poly_lgt(const working_points& points, arc_measure_workspace& work);

// Worst distance from samples of the arc to the chain, and the index of the chain
// segment nearest to the worst sample (segment i joins points i and i + 1); the
// index is 0 if no sample lies off the chain, or none came nearer than 1000000.
// The sampling loops of compute_lgt and compute_dev also end once a step no longer
// moves the single-precision parameter, so equal or nearly equal ends terminate.
struct worst_deviation {
  float deviation = 0.0f;
  int segment = 0;
};
// With chain_length given, also the chain's length into *chain_length, as
// compute_poly_lgt gives it (measured alongside the segments' frames where it can
// be).
worst_deviation compute_dev(const working_points& points, arc_measure_workspace& work, double a, double b,
                            const arc_ends& ends, float* chain_length = nullptr);

}  // namespace arcseg
