// Closed-form computations on the conic A x^2 + B xy + C y^2 + D x + E y + F = 0,
// whose coefficients A..F sit in slots 1..6 of a seven-slot array (slot 0 unused):
// its class, its centre, and the semi-axes and rotation of an ellipse. Degenerate
// conics give infinite or not-a-number results; nothing is checked.
#pragma once

namespace arcseg {

using conic_coefficients = float[7];

enum conic_class : int { conic_ellipse = 0, conic_parabola = 1, conic_hyperbola = 2 };

// Class of the conic from A, B, C: 0 ellipse, 1 parabola (or not a number), 2 hyperbola.
int find_conic_type(double A, double B, double C);

// Centre (xc, yc) of the conic.
void conic_centre(const conic_coefficients& conic, float* xc_out, float* yc_out);

// Semi-axis along the rotation direction, semi-axis across it, and the rotation
// (radians, -pi/4..pi/4).
void determine_parameters(const conic_coefficients& conic, float* a_out, float* b_out,
                          float* rotation_out);

}  // namespace arcseg
