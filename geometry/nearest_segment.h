// Nearest chain segment to a point, for the deviation of an arc from its chain:
// the search over segments 1..n - 1 of the working points (x_trans3, y_trans3,
// nseg2) that gives exactly what scanning them in index order with
// compute_minimum_diff gives, with the nearest distance starting at 1000000 and
// replaced only by a strictly nearer segment (so the first of equally near
// segments wins), but without measuring every segment.
//
// The segments are grouped in runs of consecutive segments with a bounding box
// each. A run whose box lies farther from the point than the nearest distance
// found so far, by more than the rounding of any measured distance can account
// for, holds no segment that could win, and is passed over. A segment's frame
// (its angle, cosine and sine) is prepared the first time it is measured.
#pragma once

namespace arcseg {

// Indexes the current working points; call before nearest_chain_segment and again
// whenever the working points change.
void index_chain_segments();

// Distance from (px, py) to the nearest segment, or 1000000 if none is nearer, in
// *distance_out; the index of the nearest segment in *index_inout, left as it was
// if none is nearer than 1000000.
void nearest_chain_segment(float px, float py, float* distance_out, int* index_inout);

// The same for points (px[k], py[k]), k = 0..count - 1, each on its own:
// distances_out[k] as *distance_out above, indices_out[k] the index of the nearest
// segment, or 0 if none is nearer than 1000000.
void nearest_chain_segments(const float* px, const float* py, int count, float* distances_out,
                            int* indices_out);

}  // namespace arcseg
