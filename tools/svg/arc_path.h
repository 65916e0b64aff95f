// Geometry of a described ellipse arc, as SVG path data.
//
// An "ellipse:" record gives centre c, semi-axes maj and min, rotation rot and a
// direction. The ellipse is c + R(rot)·(maj·cos t, min·sin t) in image
// coordinates (x right, y down). The arc runs from the point whose parameter t is
// that of the record's first pixel to the point whose t is that of its last pixel:
// in increasing t for direction 2 (clockwise on screen, since y points down), in
// decreasing t for direction 1. Like the arc measures of the fit, every direction
// other than 1 counts as 2.
#pragma once

#include <string>

#include "arcseg/description_file.h"

namespace arcseg {

// Decimal text of a coordinate for SVG: three decimals at most, no trailing
// zeros, never "-0". The value must be finite.
std::string format_number(double value);

// True if the record's semi-axes are finite and positive and its rotation finite.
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

}  // namespace arcseg
