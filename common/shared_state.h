// The process-wide tables and flags shared by the reader, the segmentation, the fit
// and the writer. All indices are 1-based; slot 0 is never written. The tables grow
// on demand (never shrink) and are reused from list to list, so a fit allocates
// nothing once they have reached the size of the longest list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace arcseg {

// ---- pixel list (written by the reader, once per list) ----
// Coordinates are the low 16 bits (signed) of the values read. The slot after the
// last pixel holds the terminator pair.
extern std::vector<std::int16_t> x_c;
extern std::vector<std::int16_t> y_c;
extern int number_pixels;

// ---- arc table (written by the segmentation, emptied per list) ----
extern std::vector<float> arc_sig;
extern std::vector<int> arc_centre_x;
extern std::vector<int> arc_centre_y;
extern std::vector<int> arc_start_x;
extern std::vector<int> arc_start_y;
extern std::vector<int> arc_end_x;
extern std::vector<int> arc_end_y;
extern std::vector<int> arc_dirs;
extern std::vector<float> maj_axis;
extern std::vector<float> min_axis;
extern std::vector<float> rot_ang;
extern std::vector<int> arc_start;
extern std::vector<int> arc_finish;
extern std::vector<std::int16_t> arc_status;
extern int number_arcs;

// ---- working points of one stretch (written by the stretch fit) ----
extern std::vector<float> x_trans3;
extern std::vector<float> y_trans3;
extern int nseg2;

// ---- flags of the current fit ----
extern int representation_ok;  // 1 = the current fit is valid
extern int conic_type;         // class of the last solved conic: 0 ellipse, 1 parabola, 2 hyperbola
extern double lambda;          // penalty weight of the conic fit
extern int global_pos;         // split index of the last successful fit, from 1 at its start

// ---- streams ----
extern std::FILE* fp;            // pixel file
extern std::FILE* fp_out;        // description file
extern std::FILE* progress_out;  // progress lines; standard output, or null for none

// Grow the pixel list, the arc table or the working points so that slots 0..last
// exist (new slots hold 0). The columns of each table grow only together, here,
// and the one grown last stands for all when there is room already.
void grow_pixels(int last);
void grow_arcs(int last);
void grow_working_points(int last);
inline void reserve_pixels(int last) {
  if (static_cast<std::size_t>(last) >= y_c.size()) grow_pixels(last);
}
inline void reserve_arcs(int last) {
  if (static_cast<std::size_t>(last) >= arc_status.size()) grow_arcs(last);
}
inline void reserve_working_points(int last) {
  if (static_cast<std::size_t>(last) >= y_trans3.size()) grow_working_points(last);
}

// Print a progress line fragment to progress_out, if any: a fixed text.
void progress_text(const char* text);
// The same for prefix, the decimal value (as "%d" writes it) and suffix.
void progress_count(const char* prefix, int value, const char* suffix);

}  // namespace arcseg
