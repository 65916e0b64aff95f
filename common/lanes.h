// The one-lane case of the lane types that the method's kernels are written
// over. A kernel written once as a template over a lane type runs on float,
// double and int for one value at a time (its plain form) and on the vector types
// of kernels/vector_lanes.h for several values side by side. Arithmetic (+, -, *,
// /) is the type's own; a comparison gives a mask, here a bool; these functions
// complete the set. Each one is the plain operation itself, so a kernel on one
// lane is, operation for operation, its plain form.
#pragma once

#include <cmath>

namespace arcseg {

// m ? if_true : if_false.
inline float select(bool m, float if_true, float if_false) { return m ? if_true : if_false; }
inline double select(bool m, double if_true, double if_false) { return m ? if_true : if_false; }
inline int select(bool m, int if_true, int if_false) { return m ? if_true : if_false; }

// Either mask, both masks; whether any lane, or every lane, of a mask is set.
inline bool either(bool a, bool b) { return a || b; }
inline bool both(bool a, bool b) { return a && b; }
inline bool any_lane(bool m) { return m; }
inline bool all_lanes(bool m) { return m; }

// |v| (the sign bit cleared, also of a value that is not a number).
inline float magnitude(float v) { return std::fabs(v); }
inline double magnitude(double v) { return std::fabs(v); }

// The square root of a single-precision value taken in double and rounded to
// single, as the method takes its point distances.
inline float root_in_double(float v) { return static_cast<float>(std::sqrt(static_cast<double>(v))); }

// The lane policy of the plain forms: one value at a time (see
// kernels/vector_lanes.h for the policies of several).
struct one_lane {
  using real = float;
  using index = int;
  using mask = bool;
  static constexpr int width = 1;
  static constexpr int max_groups = 1;
  static float load(const float* p) { return *p; }
  static void store(float* p, float v) { *p = v; }
  static void store(int* p, int v) { *p = v; }
};

}  // namespace arcseg
