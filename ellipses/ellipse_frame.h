// An ellipse's own frame, and the approximate distances and the parameters of
// points in it: what tells whether an arc lies on an ellipse, the way it runs
// round it and the part of it the arc covers. Many are wanted for every arc
// tried against a group, so they are formed four at a time where vectors are
// to be used, every lane with the operations of the plain form in its order:
// the same bits with every choice of lanes. The parameters take an arc tangent
// of this unit's own, within three units in the last place of atan2 and the
// same on every processor.
#pragma once

#include <cstddef>

#include "common/kernel_choice.h"
#include "ellipses/ellipse_fit.h"

namespace arcseg::ellipses {

// Formed once for an ellipse, for the many points measured against it: its
// centre, the cosine and sine of its rotation, the reciprocals of its
// semi-axes and the lesser semi-axis.
struct ellipse_frame {
  explicit ellipse_frame(const ellipse& e);
  double cx, cy;
  double c, s;
  double inverse_a, inverse_b;
  double least_axis;
};

// Approximate orthogonal distance of (x, y) from the ellipse: (r - 1) / |grad r|
// with r = sqrt((u/a)^2 + (v/b)^2) in the ellipse's own frame (u, v). Exact on
// circles; on other ellipses the error is about d^2 / (radius of curvature),
// far below the join distance for the pixels that matter. No iteration, so arcs
// can be tried against groups cheaply. As |grad r| = sqrt((u/a^2)^2 +
// (v/b^2)^2) / r, the distance is (r - 1) r / sqrt((u/a^2)^2 + (v/b^2)^2),
// which takes one division. At the centre, minus the lesser semi-axis.
double approximate_distance(const ellipse_frame& f, double x, double y);

// d[k] = approximate_distance(f, points[k].x, points[k].y).
void approximate_distances(const ellipse_frame& f, const point* points, std::size_t count, double* d,
                           kernel_choice lanes);

// atan2(y, x) for finite x and y, with the signs of zeros as atan2 takes them
// (angle_of(+0, -0) is pi, angle_of(-0, +0) is -0); atan2 itself for the others.
double angle_of(double y, double x);

// The parameter of each point: t[k] = angle_of(v / b, u / a) for points[k] in
// the ellipse's own frame (u, v), u = c dx + s dy and v = -s dx + c dy from the
// centre.
void parameters_of(const ellipse_frame& f, const point* points, std::size_t count, double* t,
                   kernel_choice lanes);

// The step from one parameter to the next, both in [-pi, pi] (as atan2 gives
// them), brought into [-pi, pi]: the value std::remainder(to - from, 2 pi)
// has, without its division. The difference lies within a turn either way, so
// the turn is taken off or added exactly (and a step of a whole turn back is
// -0, as there).
inline double parameter_step(double from, double to) {
  constexpr double pi = 3.141592653589793;
  constexpr double two_pi = 2.0 * pi;
  const double d = to - from;
  return d > pi ? d - two_pi : d < -pi ? -(-d - two_pi) : d;
}

// The bin of a parameter t, the turn [0, 2 pi) cut into `bins` equal bins (t
// taken modulo a turn).
int bin_of(double t, int bins);

// The bins the steps between consecutive parameters cover, the turn cut into
// `bins` equal bins: for each k < count - 1, the step from ts[k] to ts[k + 1]
// (parameter_step) runs from the bin lower[k] of its lower end to the bin
// upper[k] of its upper end, or, where it is more than a quarter turn (a gap,
// not covered), lower[k] is -1.
void step_bins(const double* ts, std::size_t count, int bins, int* lower, int* upper, kernel_choice lanes);

// An ellipse's samples, count of them evenly in its parameter, in blocks of
// sample_block: sample k at parameter t = k dt, dt = 2 pi / count, each block's
// first cosine and sine of t formed afresh from its parameter and the others
// turned from the sample before by dt, so that rounding cannot build up and a
// block's samples are the same wherever a walk starts. Each sample is
// centre + R(theta) (a cos t, b sin t), with its arc length |q'(t)| dt.
constexpr int sample_block = 64;
struct sample_walk {
  sample_walk(const ellipse& e, int count);
  ellipse shape;
  int count;
  double c, s;  // of the rotation
  double dt, cos_dt, sin_dt;
};

// The samples of four blocks from first_block, those before end (and count):
// sample k of block first_block + j at [sample_block j + k] of x, y and arc
// (each of 4 sample_block values); the places of samples from end on hold
// nothing to be read. Every lane's arithmetic is the plain form's, in its order.
void walk_four_blocks(const sample_walk& w, int first_block, int end, double* x, double* y, double* arc,
                      kernel_choice lanes);

}  // namespace arcseg::ellipses
