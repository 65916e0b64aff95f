// Least-squares conic fit to the working points with a circle-seeking penalty of
// weight lambda, and the search for the smallest weight (on a coarse grid) that
// makes the conic an ellipse. Reads x_trans3, y_trans3, nseg2; writes lambda and
// conic_type; a singular system shows only as representation_ok = 0.
#pragma once

#include "fitting/conic_geometry.h"

namespace arcseg {

// One penalised solve with the current lambda. On success writes A..F (C = 1 - A)
// and conic_type; if the system is singular, or representation_ok is already 0,
// writes neither.
void run_lms_fitting(conic_coefficients& conic);

// The lambda search; leaves conic holding the last successful solve and lambda the
// weight used last.
void determine_ellipse_lms3(conic_coefficients& conic);

// Observation seam: when set, called with lambda at the start of every solve.
extern void (*lms_solve_observer)(double lambda);

}  // namespace arcseg
