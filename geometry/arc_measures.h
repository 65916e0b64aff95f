// Measures of a fitted ellipse against its pixel chain. They read the working
// points x_trans3, y_trans3 (slots 1..nseg2), which the stretch fit has put in the
// ellipse's own frame: centre at the origin, semi-axis a along x, b along y, so the
// ellipse is (a cos t, b sin t). Direction 1 runs the arc from the last to the
// first point; any other value from the first to the last.
#pragma once

namespace arcseg {

// Arc length of the ellipse between the parameters of the first and last point.
void compute_lgt(float* length_out, double a, double b, int direction);

// Length of the polyline through the working points.
void compute_poly_lgt(float* length_out);

// Worst distance from samples of the arc to the chain, and the index of the chain
// segment nearest to the worst sample (segment i joins points i and i + 1).
// *deviation_out is set to 0 first; *index_out is written only when a sample
// raises the deviation (0 if no segment came nearer than 1000000 to that sample).
// The sampling loops of compute_lgt and compute_dev also end once a step no longer
// moves the single-precision parameter, so equal or nearly equal ends terminate.
void compute_dev(float* deviation_out, int* index_out, double a, double b, int direction);

}  // namespace arcseg
