// The values arcseg works with: a pixel of a chain, the record of one stretch as
// the description gives it (with the exact values the description file rounds away
// or leaves out), and the result of fitting one stretch.
#pragma once

#include <cstdint>

namespace arcseg {

// One pixel of a chain: x the column, y the row. Coordinates are signed 16-bit,
// as the pixel file stores them.
struct pixel {
  std::int16_t x = 0;
  std::int16_t y = 0;
  friend bool operator==(const pixel&, const pixel&) = default;
};

// The sense in which a stretch's pixels travel round its ellipse. Angles are
// counted from +x towards +y (clockwise on screen, where y points down).
enum class travel : int {
  none = 0,        // a stretch without ellipse
  decreasing = 1,  // the pixels run round the ellipse with decreasing angle
  increasing = 2,  // with increasing angle
};

// How a record is written: as an "ellipse:" line, or as a "line:" from its first
// to its last pixel (significance 99998 or more, or not a number).
enum class record_kind : std::uint8_t { ellipse, line };

// One kept record of a chain's description.
//
// The fields of its line in the description file:
//   kind, significance, centre_x, centre_y, first_x, first_y, last_x, last_y,
//   major_axis, minor_axis, rotation, direction
// (for a "line:" record only the four pixel coordinates are written). The major
// and minor semi-axes and the rotation are as written: the fit's semi-axes put in
// order, the rotation turned by the method's quarter turn (1.5707955) when they
// were exchanged.
//
// What the method knows besides: the centre before rounding, the stretch's first
// and last pixel index in the chain, the semi-axes and rotation as fitted, the
// scaled deviation, the parameters of the arc's ends and its length. The ellipse is
//   centre + R(fit_rotation) (fit_a cos t, fit_b sin t),
// and the arc the method measured runs from t = arc_begin to t = arc_end in
// increasing t: from the first to the last pixel for travel::increasing, from the
// last to the first for travel::decreasing.
//
// A record of a stretch too short to fit (fewer than 8 pixels) or whose fit
// failed has significance 99999 and zeros in every fitted field.
struct record {
  record_kind kind = record_kind::line;
  float significance = 0.0f;
  int centre_x = 0;  // rounded to whole pixels, halves away from zero
  int centre_y = 0;
  int first_x = 0;  // the stretch's first pixel
  int first_y = 0;
  int last_x = 0;   // and its last
  int last_y = 0;
  float major_axis = 0.0f;
  float minor_axis = 0.0f;
  float rotation = 0.0f;  // of the major axis, radians
  travel direction = travel::none;

  float exact_centre_x = 0.0f;
  float exact_centre_y = 0.0f;
  int first_index = 0;  // 0-based pixel indices in the chain, both included
  int last_index = 0;
  float fit_a = 0.0f;         // semi-axis along fit_rotation
  float fit_b = 0.0f;         // semi-axis across it
  float fit_rotation = 0.0f;  // radians, -pi/4..pi/4
  float deviation = 0.0f;     // worst distance of the arc from the chain, times the length ratio
  float arc_begin = 0.0f;     // ellipse parameters of the arc's ends
  float arc_end = 0.0f;
  float arc_length = 0.0f;    // the arc's length as the method measured it (20 chords)
};

// The fit of one stretch, as the split and merge gets it.
struct stretch_fit_result {
  bool valid = false;  // false: no ellipse (the conic fit's system was singular)
  float a = 0.0f;      // semi-axis along the rotation, pixels
  float b = 0.0f;      // semi-axis across it
  float rotation = 0.0f;
  float centre_x = 0.0f;  // before rounding
  float centre_y = 0.0f;
  int rounded_centre_x = 0;  // halves away from zero; INT_MIN when not representable
  int rounded_centre_y = 0;
  float deviation = 0.0f;  // scaled worst deviation, pixels
  travel direction = travel::none;
  float significance = 0.0f;  // deviation / arc length, or 99999
  int split_index = 0;        // where the stretch is split, counted from 1 at its first pixel
  float arc_begin = 0.0f;     // ellipse parameters of the arc's ends
  float arc_end = 0.0f;
  float arc_length = 0.0f;    // the arc's length, which the significance divides by
};

}  // namespace arcseg
