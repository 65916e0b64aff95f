// Ellipses fitted to pixels in double precision: the ellipse-specific direct
// least-squares fit, its refinement by orthogonal distances, and the distance
// of a point from an ellipse.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "common/kernel_choice.h"

namespace arcseg::ellipses {

struct point {
  double x = 0.0;
  double y = 0.0;
};

// centre + R(theta) (a cos t, b sin t); a and b positive, in any order.
struct ellipse {
  double cx = 0.0;
  double cy = 0.0;
  double a = 0.0;
  double b = 0.0;
  double theta = 0.0;
};

// The point of an ellipse nearest to p: its parameter t and the signed distance
// of p from the ellipse (positive outside).
struct nearest_point {
  double t = 0.0;
  double distance = 0.0;
  // The cosine and sine of t as the iteration carried them (within a few
  // units of the last place of std::cos and std::sin of t).
  double cos_t = 1.0;
  double sin_t = 0.0;
};

// Nearest point by Newton's method on the condition that p - q(t) is normal to
// the ellipse, from t_start (or, where t_start is not given, from the angle of
// p in the ellipse's own scaled frame).
nearest_point nearest_on_ellipse(const ellipse& e, point p, std::optional<double> t_start = std::nullopt);

// An ellipse with the cosine and sine of its rotation formed once, for the
// nearest points of many pixels.
struct turned_ellipse {
  explicit turned_ellipse(const ellipse& e) : shape(e), c(std::cos(e.theta)), s(std::sin(e.theta)) {}
  ellipse shape;
  double c, s;
};

// The same where only the distance and the nearest point's cosine and sine are
// wanted (t is NaN): from the cosine and sine of a start, or from p's direction
// in the ellipse's scaled frame (the angle nearest_on_ellipse starts from),
// with no arc tangent or cosine to form.
nearest_point nearest_by_direction(const turned_ellipse& e, point p);
nearest_point nearest_by_direction(const turned_ellipse& e, point p, double cos_t, double sin_t);

// The ellipse minimising the algebraic distance sum (a x^2 + b xy + c y^2 + d x + e y + f)^2
// under 4ac - b^2 = 1, on coordinates centred on the points' mean and scaled to
// unit mean square distance. Nothing for fewer than 5 points or where the points
// give no ellipse (all on a line).
// lanes: the vectors its sums are formed in; every choice gives the same bits.
std::optional<ellipse> direct_fit(std::span<const point> points, kernel_choice lanes = kernel_choice::fastest());

// Sums of the monomials x^i y^j (i + j <= 4) of points taken relative to an
// origin, for the direct fits of unions of point sets: a union's sums are the
// sums of its parts'. The origin should lie among the points (a pixel of them),
// so that the centring that the fit makes of these sums loses little.
struct moment_sums {
  point origin;
  double r[5][5] = {};  // r[i][j]: the sum of x^i y^j, for i + j <= 4
  explicit moment_sums(point at = {}) : origin(at) {}
  // Adds the points' monomials, one point after the other. Into sums still
  // empty, points whose offsets from the origin are integers small enough that
  // every sum of their monomials is an integer a double holds exactly (pixels,
  // about a pixel of theirs) are taken four at a time in the vectors of lanes
  // where it has them: in any order those sums are the same.
  void add(std::span<const point> points, kernel_choice lanes = {});
  // Adds sums taken at the same origin.
  moment_sums& operator+=(const moment_sums& other);
  double count() const { return r[0][0]; }
};

// The same fit from such sums: equal to the fit of the points to within the
// rounding of the centring.
std::optional<ellipse> direct_fit(const moment_sums& sums);

// The ellipse minimising the sum of squared orthogonal distances of the points
// (Huber weights beyond huber_k pixels, so that a few stray pixels pull little),
// by damped Gauss-Newton from start. Nothing if the iteration leaves the
// ellipses (a semi-axis not positive or not finite). The fit has converged
// where the next step would move the ellipse by less than 1e-4 pixel (that step
// is not taken) or the cost falls by less than its rounding. Well-posed fits
// converge in two to five iterations; those still moving after 20 are short
// arcs of small ellipses whose pixels leave the shape ill determined, and their
// fit stops there.
// The refined ellipse comes with the root mean square orthogonal distance of the
// points from it, from the nearest points the iteration found on it.
struct refined_ellipse : ellipse {
  double rms = 0.0;
};
// A fit still moving after `patience` iterations whose shape has become a
// needle (its minor semi-axis below min_minor, or below min_ratio times its
// major) is given up, and nothing comes back: these are short arcs whose fit
// runs off along the valley their pixels leave, to ever longer and thinner
// ellipses. The defaults give up nothing.
struct needle_limits {
  int patience = 10;
  double min_minor = 0.0;
  double min_ratio = 0.0;
};
// The buffers of a refinement, a few values a point, kept by a caller that
// refines many point sets so that each refinement need not allocate and clear
// its own.
struct refine_workspace {
  std::vector<double> ds, cos_ts, sin_ts, trial_ds, trial_cos, trial_sin, terms;
  std::vector<unsigned char> counted;
};
// lanes: the vectors the trials' nearest points are found with (four at a
// time, in 128-bit or 256-bit vectors, or one by one); every choice gives the
// same bits. work: the buffers to use (a workspace of the refinement's own
// where it is not given); the result is the same either way.
std::optional<refined_ellipse> refine_fit(std::span<const point> points, const ellipse& start,
                                          double huber_k = 1.0, int max_iterations = 20,
                                          const needle_limits& give_up = {},
                                          kernel_choice lanes = kernel_choice::fastest(),
                                          refine_workspace* work = nullptr);

// The best fit of points in chain order by two straight lines meeting at one of
// them, the corner: the first line through the points up to the corner, the
// second through the corner and the points after it, each the total least
// squares line of its part and each part at least min_side points.
struct two_lines {
  std::size_t corner = 0;  // index of the corner point
  double squares = 0.0;    // the sum of the points' squared distances from their lines
  double largest = 0.0;    // the largest of those distances
  double turn = 0.0;       // from the first part's chord to the second's, radians in [0, pi]
};
// The corner is where the sum of squares is least (the first such). Nothing for
// fewer than 2 min_side - 1 points or min_side below 2.
std::optional<two_lines> fit_two_lines(std::span<const point> points, std::size_t min_side);

// Perimeter (Ramanujan's second approximation: relative error below 5e-5 for any
// axis ratio).
double perimeter(const ellipse& e);

// The semi-axes in order: major >= minor, rotation of the major axis in (-pi/2, pi/2].
struct ordered_axes {
  double major = 0.0;
  double minor = 0.0;
  double rotation = 0.0;
};
ordered_axes order_axes(const ellipse& e);

}  // namespace arcseg::ellipses
