// Recursive split and merge of one pixel list into elliptical arcs and lines.
// Every stretch visited appends one record to the arc table (common/shared_state.h);
// records that lose the comparison with their parent or their halves are marked
// replaced (arc_status = 1), and the writer prints only the kept ones.
#pragma once

namespace arcseg {

// Signature of the stretch fit, so that tests can put a scripted fit in its place.
using stretch_fit_function = void (*)(int start, int finish, float* a_out, float* b_out,
                                      float* rotation_out, int* centre_x_out, int* centre_y_out,
                                      float* deviation_out, int* direction_out,
                                      float* significance_out);

// The fit that segment calls; determine_ellipse_fit unless a test replaces it.
extern stretch_fit_function stretch_fit;

// Describes pixels start..finish of the current list; *significance_out receives
// the significance of the stretch's best description.
void segment(int start, int finish, float* significance_out);

// Segments the whole current list, pixels 1..number_pixels. The recursion can be
// as deep as about a sixth of the list (each split may shorten a stretch by only
// six pixels), so a long list is segmented on a thread whose stack is sized from
// its length; the order of work, and so the result, is that of segment itself.
void segment_list(int number_pixels, float* significance_out);

// Deepest recursion reached by segment since the last segment_list started.
extern int segment_depth_max;

}  // namespace arcseg
