/*
 * Holds the tables and flags that carry one list from step to step, with the helpers that grow the
 * tables and print progress. Every column starts with one zeroed slot because entries count from
 * 1, and a slot must be reserved before it is written. The reserve functions in the header test
 * one column per table and come here only when it is too short. All of it is plain process-wide
 * data, so one thread at a time may use it.
 */
#include "common/shared_state.h"

#include <charconv>
#include <cstring>

namespace arcseg {

std::vector<std::int16_t> x_c(1, 0);
std::vector<std::int16_t> y_c(1, 0);
int number_pixels = 0;

std::vector<float> arc_sig(1, 0.0f);
std::vector<int> arc_centre_x(1, 0);
std::vector<int> arc_centre_y(1, 0);
std::vector<int> arc_start_x(1, 0);
std::vector<int> arc_start_y(1, 0);
std::vector<int> arc_end_x(1, 0);
std::vector<int> arc_end_y(1, 0);
std::vector<int> arc_dirs(1, 0);
std::vector<float> maj_axis(1, 0.0f);
std::vector<float> min_axis(1, 0.0f);
std::vector<float> rot_ang(1, 0.0f);
std::vector<int> arc_start(1, 0);
std::vector<int> arc_finish(1, 0);
std::vector<std::int16_t> arc_status(1, 0);
int number_arcs = 0;

std::vector<float> x_trans3(1, 0.0f);
std::vector<float> y_trans3(1, 0.0f);
int nseg2 = 0;

int representation_ok = 0;
int conic_type = 0;
double lambda = 0.0;
int global_pos = 0;

std::FILE* fp = nullptr;
std::FILE* fp_out = nullptr;
std::FILE* progress_out = stdout;

namespace {

template <typename T>
void grow(std::vector<T>& column, int last) {
  // Slot last itself must exist, hence the + 1: with size 1 and last = 5, the size doubles 1, 2,
  // 4, 8. The doubling needs a column that is never empty, since 0 would stay 0.
  const auto needed = static_cast<std::size_t>(last) + 1;
  if (column.size() < needed) {
    // Geometric growth keeps the amortised cost linear in the longest list.
    std::size_t size = column.size();
    while (size < needed) size *= 2;
    // Old values are kept, but the storage may move, so pointers into a column do not survive
    // growth.
    column.resize(size, T{});
  }
}

}  // namespace

void grow_pixels(int last) {
  grow(x_c, last);
  grow(y_c, last);
}

void grow_arcs(int last) {
  grow(arc_sig, last);
  grow(arc_centre_x, last);
  grow(arc_centre_y, last);
  grow(arc_start_x, last);
  grow(arc_start_y, last);
  grow(arc_end_x, last);
  grow(arc_end_y, last);
  grow(arc_dirs, last);
  grow(maj_axis, last);
  grow(min_axis, last);
  grow(rot_ang, last);
  grow(arc_start, last);
  grow(arc_finish, last);
  // Last, because reserve_arcs tests this column: if an earlier resize throws, it stays short and
  // the next reserve tries again.
  grow(arc_status, last);
}

void grow_working_points(int last) {
  grow(x_trans3, last);
  grow(y_trans3, last);
}

void progress_text(const char* text) {
  if (progress_out != nullptr) std::fputs(text, progress_out);
}

void progress_count(const char* prefix, int value, const char* suffix) {
  if (progress_out == nullptr) return;
  // One write of the whole fragment: the stream is locked once, not three times.
  char line[64];
  const std::size_t prefix_length = std::strlen(prefix);
  const std::size_t suffix_length = std::strlen(suffix);
  // The 12 covers the longest int, the 11 characters of -2147483648, with one to spare.
  if (prefix_length + suffix_length + 12 > sizeof line) {
    std::fprintf(progress_out, "%s%d%s", prefix, value, suffix);
    return;
  }
  std::memcpy(line, prefix, prefix_length);
  char* end = std::to_chars(line + prefix_length, line + sizeof line, value).ptr;
  std::memcpy(end, suffix, suffix_length);
  end += suffix_length;
  std::fwrite(line, 1, static_cast<std::size_t>(end - line), progress_out);
}

}  // namespace arcseg
