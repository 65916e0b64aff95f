#include "segmentation/segment.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "common/constants.h"
#include "common/shared_state.h"
#include "fitting/stretch_fit.h"

namespace arcseg {

stretch_fit_function stretch_fit = determine_ellipse_fit;
int segment_depth_max = 0;

namespace {

int segment_depth = 0;

// Lists up to this length are segmented on the calling thread's stack: their
// recursion stays within a few hundred levels.
constexpr int long_list = 2000;

// Stack reserved per level of recursion, with a wide margin over what one level
// of segment and the fit below it use (measured frames are a few hundred bytes;
// sanitizer builds make them several times larger). Only touched pages are
// committed, so the reserve costs address space, not memory.
constexpr std::size_t stack_per_level = 4096;
constexpr std::size_t stack_base = std::size_t{8} << 20;

struct list_job {
  int number_pixels;
  float significance;
};

void* segment_job(void* argument) {
  auto* job = static_cast<list_job*>(argument);
  segment(1, job->number_pixels, &job->significance);
  return nullptr;
}

// First record of the current top-level call of segment. When it is record 1,
// every record in the table belongs to that call's tree of stretches: ranges are
// then unique, a stretch's own record is the one it appended, and the records
// lying inside it are exactly those appended after its own, by its halves. The
// marking rules then touch just those records instead of scanning the whole
// table for every split, which would make the split and merge quadratic in the
// number of records. With records from other calls in the table (only a direct
// use of segment leaves them), the rules scan the table as stated.
int call_first_record = 1;

// Marks replaced every record in slots 0..number_arcs that covers exactly
// start..finish (own is the record this stretch appended).
void mark_own_record(int start, int finish, int own) {
  if (call_first_record == 1) {
    arc_status[own] = 1;
    return;
  }
  for (int i = 0; i <= number_arcs; ++i) {
    if (arc_start[i] == start && arc_finish[i] == finish) arc_status[i] = 1;
  }
}

// Marks replaced every record in slots 0..number_arcs that lies inside
// start..finish without being that stretch itself.
void mark_descendants(int start, int finish, int own) {
  if (call_first_record == 1) {
    for (int i = own + 1; i <= number_arcs; ++i) arc_status[i] = 1;
    return;
  }
  for (int i = 0; i <= number_arcs; ++i) {
    if (arc_start[i] >= start && arc_finish[i] <= finish &&
        !(arc_start[i] == start && arc_finish[i] == finish)) {
      arc_status[i] = 1;
    }
  }
}

}  // namespace

void segment(int start, int finish, float* significance_out) {
  ++segment_depth;
  if (segment_depth > segment_depth_max) segment_depth_max = segment_depth;
  if (segment_depth == 1) call_first_record = number_arcs + 1;
  struct depth_guard {
    ~depth_guard() { --segment_depth; }
  } guard;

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
    mark_own_record(start, finish, record);
    *significance_out = best;
  } else {
    progress_text("JUST REPLACED LOWER LEVEL ARCS\n");
    mark_descendants(start, finish, record);
    *significance_out = significance;
  }
}

void segment_list(int number_pixels, float* significance_out) {
  segment_depth_max = 0;
  if (number_pixels <= long_list) {
    segment(1, number_pixels, significance_out);
    return;
  }
  // Each level shortens the stretch by at least six pixels.
  const std::size_t levels = static_cast<std::size_t>(number_pixels) / 6 + 64;
  list_job job{number_pixels, 0.0f};
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = pthread_attr_init(&attributes) == 0 &&
                 pthread_attr_setstacksize(&attributes, stack_base + levels * stack_per_level) == 0 &&
                 pthread_create(&thread, &attributes, segment_job, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started || pthread_join(thread, nullptr) != 0) {
    // Without a thread the list cannot be segmented safely: stop rather than
    // risk a stack overflow.
    std::fputs("cannot start segmentation thread - aborting\n", stdout);
    std::exit(255);
  }
  *significance_out = job.significance;
}

}  // namespace arcseg
