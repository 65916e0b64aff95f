// Fit of one ellipse to a stretch of the current pixel list, and its measures
// against the pixels: semi-axes, rotation, rounded centre, direction of travel,
// scaled worst deviation, significance, and the split index (global_pos).
// Rebuilds the working points twice; sets representation_ok.
#pragma once

namespace arcseg {

// Fits pixels start..finish (finish - start >= 7). On success every output is
// written, global_pos is set and representation_ok is 1; on failure
// representation_ok is 0 and nothing else is written.
void determine_ellipse_fit(int start, int finish, float* a_out, float* b_out, float* rotation_out,
                           int* centre_x_out, int* centre_y_out, float* deviation_out,
                           int* direction_out, float* significance_out);

// Split index from the chain segment k nearest the worst deviation of an n-point
// stretch: k itself if it lies in 7..n - 6, else n / 2.
int choose_split_index(int k, int n);

// A centre coordinate rounded to whole pixels, halves away from zero; a value that
// is not a number or lies outside the signed 32-bit range gives INT_MIN.
int round_centre(float value);

}  // namespace arcseg
