/*
 * Turns elliptical arcs into SVG path data by evaluating the ellipse at the ends of short pieces
 * and joining those points with "A" commands. Two kinds of record are first brought to one common
 * arc: described_arc derives its parameters from end pixels and a direction, while measured_arc
 * copies stored ones, and arc_path writes the text. The matching drawable check has to pass before
 * either conversion, because the conversions themselves test nothing and the first divides by the
 * semi-axes. No state is kept between calls.
 */
#include "arc_path.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace arcseg {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double two_pi = 2.0 * std::numbers::pi;
// Longest arc piece written as one "A" command.
constexpr double max_piece = pi / 2.0;

// A semi-axis that can be drawn: finite, positive and not subnormal (a subnormal
// one is printed as a radius of 0, and its inverse is not finite).
bool drawable_semi_axis(double value) { return std::isnormal(value) && value > 0.0; }

}  // namespace

std::string format_number(double value) {
  // The largest finite double has 309 digits before the point, so with sign, point and three
  // decimals it still fits.
  char text[400];
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string s = text;
  // Zeros are cut only down to the point, so those of the whole part stay: 12.500 becomes 12.5,
  // and 100.000 becomes 100. and then 100.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative value such as -0.0004 prints as -0.000 and is trimmed to -0.
  if (s == "-0") s = "0";
  return s;
}

bool ellipse_drawable(const described_record& r) {
  return drawable_semi_axis(r.major_axis) && drawable_semi_axis(r.minor_axis) && std::isfinite(r.rotation);
}

double ellipse_parameter(const described_record& r, double px, double py) {
  const double dx = px - r.centre_x;
  const double dy = py - r.centre_y;
  const double c = std::cos(r.rotation);
  const double s = std::sin(r.rotation);
  // Turn by -rot: u along the major semi-axis, v along the minor one.
  const double u = c * dx + s * dy;
  const double v = -s * dx + c * dy;
  // Dividing by the semi-axes maps the ellipse to the unit circle, so a pixel slightly off the
  // curve still gets a parameter. With semi-axes 10 and 5 and no rotation, the offset (0, 5) gives
  // atan2(1, 0), a quarter turn.
  return std::atan2(v / r.minor_axis, u / r.major_axis);
}

void ellipse_point(const described_record& r, double t, double* x_out, double* y_out) {
  const double u = r.major_axis * std::cos(t);
  const double v = r.minor_axis * std::sin(t);
  const double c = std::cos(r.rotation);
  const double s = std::sin(r.rotation);
  *x_out = r.centre_x + (c * u - s * v);
  *y_out = r.centre_y + (s * u + c * v);
}

void ellipse_arc_span(const described_record& r, double* t_start_out, double* span_out) {
  const double t_first = ellipse_parameter(r, r.start_x, r.start_y);
  const double t_last = ellipse_parameter(r, r.end_x, r.end_y);
  // The way from the first to the last parameter in the arc's sense, in [0, 2 pi).
  double way = r.direction == 1 ? t_first - t_last : t_last - t_first;
  // The parameters jump from pi to -pi, so a way across that seam comes out negative. For
  // direction 2 from 3.0 to -3.0 it is -6.0, which becomes about 0.283.
  if (way < 0.0) way += two_pi;
  // A tiny negative way, such as -1e-17, rounds to exactly two_pi in the addition above; this
  // brings it back to 0 and keeps the range half open.
  if (way >= two_pi) way -= two_pi;
  *t_start_out = t_first;
  *span_out = r.direction == 1 ? -way : way;
}

namespace {

void arc_point(const ellipse_arc& arc, double t, double* x_out, double* y_out) {
  const double u = arc.a * std::cos(t);
  const double v = arc.b * std::sin(t);
  const double c = std::cos(arc.rotation);
  const double s = std::sin(arc.rotation);
  *x_out = arc.centre_x + (c * u - s * v);
  *y_out = arc.centre_y + (s * u + c * v);
}

}  // namespace

bool arc_path(const ellipse_arc& arc, std::string* path_out) {
  // Cleared first and assigned only after the last piece, so a failure partway leaves an empty
  // path, not half an arc.
  path_out->clear();
  const bool finite = std::isfinite(arc.centre_x) && std::isfinite(arc.centre_y) && std::isfinite(arc.a) &&
                      std::isfinite(arc.b) && std::isfinite(arc.rotation) && std::isfinite(arc.t_start) &&
                      std::isfinite(arc.span);
  if (!finite || !drawable_semi_axis(arc.a) || !drawable_semi_axis(arc.b)) return false;
  if (arc.span == 0.0) return true;
  // Rounding up keeps each piece within max_piece: a span of 3.5 gives 2.23, hence three pieces of
  // about 1.17 each.
  const int pieces = static_cast<int>(std::ceil(std::fabs(arc.span) / max_piece));
  // sweep-flag 1 is the sense of increasing angle in SVG's y-down frame, which is
  // the sense of increasing t here.
  const char* sweep = arc.span > 0.0 ? "1" : "0";
  const std::string radii = format_number(arc.a) + " " + format_number(arc.b) + " " +
                            format_number(std::fmod(arc.rotation * 180.0 / pi, 360.0));
  double x = 0.0;
  double y = 0.0;
  arc_point(arc, arc.t_start, &x, &y);
  // Finite inputs do not ensure a finite point, since a huge centre plus a huge semi-axis can
  // overflow.
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  std::string path = "M" + format_number(x) + " " + format_number(y);
  for (int k = 1; k <= pieces; ++k) {
    // Each end point is computed from t_start, not from the previous point, so rounding errors do
    // not add up along the arc.
    arc_point(arc, arc.t_start + arc.span * k / pieces, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    path += " A" + radii + " 0 " + sweep + " " + format_number(x) + " " + format_number(y);
  }
  *path_out = path;
  return true;
}

ellipse_arc described_arc(const described_record& r) {
  ellipse_arc arc;
  arc.centre_x = r.centre_x;
  arc.centre_y = r.centre_y;
  arc.a = r.major_axis;
  arc.b = r.minor_axis;
  arc.rotation = r.rotation;
  ellipse_arc_span(r, &arc.t_start, &arc.span);
  return arc;
}

bool ellipse_arc_path(const described_record& r, std::string* path_out) {
  path_out->clear();
  // Must come before described_arc, whose parameters would be meaningless with a zero or
  // non-finite semi-axis.
  if (!ellipse_drawable(r)) return false;
  return arc_path(described_arc(r), path_out);
}

bool measured_arc_drawable(const record& r) {
  const float values[] = {r.exact_centre_x, r.exact_centre_y, r.fit_a,    r.fit_b,
                          r.fit_rotation,   r.arc_begin,      r.arc_end};
  for (const float v : values) {
    if (!std::isfinite(v)) return false;
  }
  // The test is made on the floats themselves: a value subnormal as a float would count as normal
  // once widened to double, and so pass the later check in arc_path.
  return std::isnormal(r.fit_a) && std::isnormal(r.fit_b) && r.fit_a > 0.0f && r.fit_b > 0.0f &&
         r.arc_begin <= r.arc_end;
}

ellipse_arc measured_arc(const record& r) {
  ellipse_arc arc;
  arc.centre_x = r.exact_centre_x;
  arc.centre_y = r.exact_centre_y;
  arc.a = r.fit_a;
  arc.b = r.fit_b;
  arc.rotation = r.fit_rotation;
  arc.t_start = r.arc_begin;
  // Widened before subtracting, so the difference is not rounded to float. With arc_begin <=
  // arc_end it is never negative, and the arc is drawn in increasing t.
  arc.span = static_cast<double>(r.arc_end) - static_cast<double>(r.arc_begin);
  return arc;
}

}  // namespace arcseg
