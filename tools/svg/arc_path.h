// Geometry of a described ellipse arc, as SVG path data.
//
// An "ellipse:" record gives centre c, semi-axes maj and min, rotation rot and a
// direction. The ellipse is c + R(rot)·(maj·cos t, min·sin t) in image
// coordinates (x right, y down). The arc runs from the point whose parameter t is
// that of the record's first pixel to the point whose t is that of its last pixel:
// in increasing t for direction 2 (clockwise on screen, since y points down), in
// decreasing t for direction 1. Like the arc measures of the fit, every direction
// other than 1 counts as 2.
//
// The record arcseg itself keeps (arcseg/record.h) gives the ellipse as fitted:
// exact centre, semi-axis fit_a along fit_rotation and fit_b across it, and the
// parameters arc_begin..arc_end of the arc the method measured, in increasing t.
// That arc is the one its deviation and significance belong to.
#pragma once

#include <string>

#include "arcseg/description_file.h"
#include "arcseg/record.h"

namespace arcseg {

// An arc of the ellipse centre + R(rotation)·(a·cos t, b·sin t): from t_start
// over the signed span (positive: increasing t).
struct ellipse_arc {
  double centre_x = 0.0, centre_y = 0.0;
  double a = 0.0, b = 0.0;  // semi-axes along and across the rotation, in either order
  double rotation = 0.0;    // radians
  double t_start = 0.0;
  double span = 0.0;
};

// Decimal text of a coordinate for SVG: three decimals at most, no trailing
// zeros, never "-0". The value must be finite.
std::string format_number(double value);

// True if the record's semi-axes are normal positive numbers (finite, above 0,
// not subnormal) and its rotation finite.
bool ellipse_drawable(const described_record& r);

// Parameter t in [-pi, pi] of the point (px, py) in the ellipse's own frame: p - c
// turned by -rot, divided by the semi-axes, then atan2. The record must be drawable.
double ellipse_parameter(const described_record& r, double px, double py);

// The point of parameter t on the ellipse.
void ellipse_point(const described_record& r, double t, double* x_out, double* y_out);

// Start parameter and signed span of the arc: it covers t_start .. t_start + span,
// span > 0 for direction 2 and span < 0 for direction 1, |span| in [0, 2 pi).
// The record must be drawable.
void ellipse_arc_span(const described_record& r, double* t_start_out, double* span_out);

// SVG path data of the arc ("M x y" and one or more "A" commands) in *path_out,
// split into pieces of at most a quarter turn so that no piece needs the
// large-arc flag and a (near) full turn stays unambiguous. An arc of span 0 gives
// empty path data. False if the record is not drawable or a point of the arc is
// not finite.
bool ellipse_arc_path(const described_record& r, std::string* path_out);

// The arc of a record's line: its ellipse and ellipse_arc_span. The record must be
// drawable.
ellipse_arc described_arc(const described_record& r);

// True if the measured values of an ellipse record (exact centre, fit_a, fit_b,
// fit_rotation, arc_begin, arc_end) are finite, the semi-axes normal positive
// numbers and arc_begin <= arc_end.
bool measured_arc_drawable(const record& r);

// The arc the method measured for a record: arc_begin to arc_end in increasing t
// on the fitted ellipse. The record must be measured_arc_drawable.
ellipse_arc measured_arc(const record& r);

// SVG path data of an arc, in pieces of at most a quarter turn as for
// ellipse_arc_path. A span of 0 gives empty path data. False if a value or a
// point of the arc is not finite or a semi-axis is not a normal positive number.
bool arc_path(const ellipse_arc& arc, std::string* path_out);

}  // namespace arcseg
