// An accelerated kernel: frames of many chain segments at once (the plain form is
// prepare_segment_frame of geometry/angles.h): the angle of each segment, the
// cosine and sine of minus it, and the far end turned, four segments side by side
// on processors with 256-bit vectors. Every value is the one
// prepare_segment_frame gives: the single-precision operations are the same lane
// by lane, the quadrant step is the same template (turn_into_quadrant), and atan,
// cos and sin come from the short forms of rounded_trig.h under the same midpoint
// test; a segment for which a test fails is left to the caller, marked in `done`.
#pragma once

#include "common/kernel_choice.h"

namespace arcseg {

// The angles angle(0, 0, dx[k], dy[k]) of two vectors (k = 0, 1), the same
// singles as angle() gives (which equal angle(x1, y1, x2, y2) for dx = x2 - x1,
// dy = y2 - y1), side by side with the wide kernels: two arc tangents that do
// not wait for each other.
void angles_of_two(kernel_choice kernels, const float dx[2], const float dy[2], float out[2]);

// Segments k = 0..count - 1 run from point (x[k], y[k]) to (x[k + 1], y[k + 1]).
// For each segment either its c, s, far_u and far_v are written and done[k] set to
// 1, or done[k] is set to 0 and nothing else is written for it.
// Runs only with the wide kernels (kernel_choice::wide).
//
// With chain_length given, the segments' lengths are also added to
// *chain_length, in segment order, as the chain length of the arc measures adds
// them (each sum of squares in single, its root and each addition in double, the
// sum rounded to single after every segment): a running sum waits on each
// addition, and beside the frames' work that waiting costs nothing.
void prepare_segment_frames(const float* x, const float* y, int count, float* c, float* s,
                            float* far_u, float* far_v, unsigned char* done, float* chain_length = nullptr);

}  // namespace arcseg
