// Built-in thresholds and angle constants of the segmentation and the fit.
// Every one is a fixed part of the method: there is no configuration.
#pragma once

namespace arcseg {

// A stretch with finish - start below this many is too short to fit (fewer than 8 pixels).
constexpr int min_fit_span = 7;
// Scaled deviation (pixels) below which a fitted stretch is not split.
constexpr float split_deviation = 3.0f;
// Significance of a stretch without a usable ellipse.
constexpr float no_ellipse_significance = 99999.0f;
// The writer prints a record as a line from this significance on.
constexpr float line_significance = 99998.0f;
// Coordinates are divided by this before the conic fit.
constexpr double normalisation_scale = 512.0;
// Mean offset from the chord (pixels) below which the direction comes from the centre.
constexpr double direction_offset_limit = 3.0;
// The split index must lie in split_margin_low..n - split_margin_high, else n / 2.
constexpr int split_margin_low = 7;
constexpr int split_margin_high = 6;
// Penalty-weight search: start, upper end, interval tolerance.
constexpr float lambda_low_start = 0.0f;
constexpr float lambda_high_start = 2.0f;
constexpr double lambda_tolerance = 0.1;
// A zero LU pivot is replaced by this.
constexpr float zero_pivot = 1e-20f;
// Chords of the arc length, steps between deviation samples.
constexpr int arc_length_chords = 20;
constexpr int deviation_steps = 10;
// Initial nearest distance of a deviation sample.
constexpr float far_distance = 1000000.0f;

// The quarter, half and full turn as the method uses them (slightly below the exact
// values pi/2 = 1.5707963, pi = 3.1415927, 2 pi = 6.2831853).
constexpr float quarter_turn_f = 1.5707955f;
constexpr double quarter_turn_d = 1.5707955;
constexpr double half_turn = 3.141591;
constexpr double full_turn = 6.283182;

}  // namespace arcseg
