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

}  // namespace arcseg
