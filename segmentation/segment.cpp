#include "segmentation/segment.h"

#include "common/constants.h"
#include "common/shared_state.h"
#include "fitting/stretch_fit.h"

namespace arcseg {

stretch_fit_function stretch_fit = determine_ellipse_fit;

namespace {

// Marks replaced every record in slots 0..number_arcs that covers exactly
// start..finish.
void mark_own_record(int start, int finish) {
  for (int i = 0; i <= number_arcs; ++i) {
    if (arc_start[i] == start && arc_finish[i] == finish) arc_status[i] = 1;
  }
}

// Marks replaced every record in slots 0..number_arcs that lies inside
// start..finish without being that stretch itself.
void mark_descendants(int start, int finish) {
  for (int i = 0; i <= number_arcs; ++i) {
    if (arc_start[i] >= start && arc_finish[i] <= finish &&
        !(arc_start[i] == start && arc_finish[i] == finish)) {
      arc_status[i] = 1;
    }
  }
}

}  // namespace

void segment(int start, int finish, float* significance_out) {
  // Everything this call needs of its own fit is kept in locals: the halves' fits
  // overwrite global_pos and the working points.
  float a = 0.0f;
  float b = 0.0f;
  float rotation = 0.0f;
  int centre_x = 0;
  int centre_y = 0;
  float deviation = 0.0f;
  int direction = 0;
  float significance = no_ellipse_significance;
  bool fitted = false;

  if (finish - start >= min_fit_span) {
    stretch_fit(start, finish, &a, &b, &rotation, &centre_x, &centre_y, &deviation, &direction,
                &significance);
    fitted = representation_ok != 0;
    if (!fitted) {
      // A failed fit leaves no ellipse: only the pixel coordinates are meaningful.
      a = b = rotation = 0.0f;
      centre_x = centre_y = direction = 0;
      significance = no_ellipse_significance;
    }
  }
  const int split = global_pos + start - 1;

  ++number_arcs;
  reserve_arcs(number_arcs);
  const int record = number_arcs;
  arc_sig[record] = significance;
  arc_centre_x[record] = centre_x;
  arc_centre_y[record] = centre_y;
  arc_dirs[record] = direction;
  maj_axis[record] = a;
  min_axis[record] = b;
  rot_ang[record] = rotation;
  arc_start_x[record] = x_c[start];
  arc_start_y[record] = y_c[start];
  arc_end_x[record] = x_c[finish];
  arc_end_y[record] = y_c[finish];
  arc_start[record] = start;
  arc_finish[record] = finish;
  arc_status[record] = 0;

  // A deviation that is not a number is not below 3, so it goes on to split.
  if (!fitted || deviation < split_deviation) {
    *significance_out = significance;
    return;
  }

  float first_half = 0.0f;
  float second_half = 0.0f;
  segment(start, split, &first_half);
  segment(split, finish, &second_half);
  const float best = first_half < second_half ? first_half : second_half;

  if (best < significance) {
    mark_own_record(start, finish);
    *significance_out = best;
  } else {
    progress("JUST REPLACED LOWER LEVEL ARCS\n");
    mark_descendants(start, finish);
    *significance_out = significance;
  }
}

}  // namespace arcseg
