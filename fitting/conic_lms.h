// Least-squares conic fit to a stretch's working points with a circle-seeking
// penalty of weight lambda, and the search for the smallest weight (on a coarse
// grid) that makes the conic an ellipse. A singular system is reported by the
// result; it ends the fit.
#pragma once

#include <vector>

#include "common/kernel_choice.h"
#include "fitting/conic_geometry.h"
#include "geometry/working_points.h"

namespace arcseg {

// What the conic fit's solves share: the kernels to use and an observation seam.
struct conic_workspace {
  kernel_choice kernels = kernel_choice::fastest();
  // When set, every solve appends its weight (an observation seam for tests).
  std::vector<double>* solve_trace = nullptr;
};

// One penalised solve of the points with weight lambda. On success writes A..F
// (C = 1 - A) into conic and their class into *class_out, and returns true; for a
// singular system returns false and writes neither.
bool run_lms_fitting(const working_points& points, conic_workspace& work, double lambda,
                     conic_coefficients& conic, int* class_out);

// The lambda search. Returns false as soon as a solve is singular (the fit has
// failed; conic may hold an earlier solve). Otherwise conic holds the last solve,
// and *lambda_out (if given) the weight used last.
bool determine_ellipse_lms3(const working_points& points, conic_workspace& work, conic_coefficients& conic,
                            double* lambda_out = nullptr);

}  // namespace arcseg
