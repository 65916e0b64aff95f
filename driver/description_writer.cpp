#include "driver/description_writer.h"

#include <cstdio>

#include "common/constants.h"
#include "common/shared_state.h"

namespace arcseg {

void write_super() { std::fputs("super\n", fp_out); }

void write_list_records(int list_number) {
  std::fprintf(fp_out, "list: %d\n", list_number);
  for (int i = 1; i <= number_arcs; ++i) {
    if (arc_status[i] != 0) continue;
    // A significance that is not a number is not below the line threshold.
    if (arc_sig[i] < line_significance) {
      if (maj_axis[i] < min_axis[i]) {
        const float swap = maj_axis[i];
        maj_axis[i] = min_axis[i];
        min_axis[i] = swap;
        rot_ang[i] = static_cast<float>(static_cast<double>(rot_ang[i]) + quarter_turn_d);
      }
      std::fprintf(fp_out, "ellipse: %f %d %d %d %d %d %d %f %f %f %d\n",
                   static_cast<double>(arc_sig[i]), arc_centre_x[i], arc_centre_y[i],
                   arc_start_x[i], arc_start_y[i], arc_end_x[i], arc_end_y[i],
                   static_cast<double>(maj_axis[i]), static_cast<double>(min_axis[i]),
                   static_cast<double>(rot_ang[i]), arc_dirs[i]);
    } else {
      std::fprintf(fp_out, "line: 0.0 %d %d %d %d\n", arc_start_x[i], arc_start_y[i],
                   arc_end_x[i], arc_end_y[i]);
    }
  }
  std::fputs("endl:\n", fp_out);
}

void write_end_of_file() { std::fputs("endf:\n", fp_out); }

}  // namespace arcseg
