// Fit of one ellipse to a stretch of a chain, and its measures against the
// pixels: semi-axes, rotation, centre, direction of travel, scaled worst
// deviation, significance, and the split index. Rebuilds the workspace's working
// points twice.
#pragma once

#include <span>

#include "arcseg/record.h"
#include "common/kernel_choice.h"
#include "fitting/conic_lms.h"
#include "geometry/arc_measures.h"
#include "geometry/working_points.h"

namespace arcseg {

// Everything one stretch fit works on, owned by its caller and reused fit after
// fit: the working points, the conic fit's products, the arc's samples and the
// nearest-segment search.
struct fit_workspace {
  working_points points;
  conic_workspace conic;
  arc_measure_workspace measures;

  explicit fit_workspace(kernel_choice kernels = kernel_choice::fastest()) {
    conic.kernels = kernels;
    measures.kernels = kernels;
  }
};

// Fits pixels start..finish of chain, counted from 1 at chain[0]
// (finish - start >= 7). When the conic fit's system is singular the result is
// not valid and holds nothing else.
stretch_fit_result determine_ellipse_fit(fit_workspace& work, std::span<const pixel> chain, int start,
                                         int finish);
// The same, written into result where it is to be kept (the split and merge's
// stack), so that the fit's fields are not copied on from a temporary.
void determine_ellipse_fit(fit_workspace& work, std::span<const pixel> chain, int start, int finish,
                           stretch_fit_result& result);

// Pixels start..finish of chain (counted as above) into the working points'
// slots 1..n as single floats, centred on their mean and divided by
// normalisation_scale: x' = (x - mean_x) / 512, the mean the single-precision
// sum of the coordinates in chain order over n, each quotient as the quotient
// in double rounded to single. The means in *mean_x, *mean_y.
void load_normalised_points(working_points& points, std::span<const pixel> chain, int start, int finish,
                            float* mean_x, float* mean_y);

// Split index from the chain segment k nearest the worst deviation of an n-point
// stretch: k itself if it lies in 7..n - 6, else n / 2.
int choose_split_index(int k, int n);

// A centre coordinate rounded to whole pixels, halves away from zero; a value that
// is not a number or lies outside the signed 32-bit range gives INT_MIN.
int round_centre(float value);

}  // namespace arcseg
