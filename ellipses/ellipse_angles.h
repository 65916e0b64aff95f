// The parameters of points round an ellipse: the angle of each point in the
// ellipse's own frame with its semi-axes scaled to the unit circle, which is
// what tells the way an arc runs round an ellipse and the part of it the arc
// covers. Many are wanted for every arc tried against a group, so they are
// formed four at a time where vectors are to be used, with an arc tangent of
// this unit's own: within three units in the last place of atan2, and the same
// bits in every form and on every processor.
#pragma once

#include <cstddef>

#include "common/kernel_choice.h"
#include "ellipses/ellipse_fit.h"

namespace arcseg::ellipses {

// atan2(y, x) for finite x and y, with the signs of zeros as atan2 takes them
// (angle_of(+0, -0) is pi, angle_of(-0, +0) is -0); atan2 itself for the others.
double angle_of(double y, double x);

// Where a parameter is measured from: an ellipse's centre, the cosine and sine
// of its rotation and the reciprocals of its semi-axes.
struct parameter_frame {
  double cx, cy;
  double c, s;
  double inverse_a, inverse_b;
};

// t[k] = angle_of(v * inverse_b, u * inverse_a) for points[k] in the frame,
// with u = c dx + s dy and v = -s dx + c dy from the centre; the same bits with
// every choice of lanes.
void parameters_of(const parameter_frame& f, const point* points, std::size_t count, double* t,
                   kernel_choice lanes);

}  // namespace arcseg::ellipses
