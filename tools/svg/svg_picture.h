// The SVG document of arcseg-svg: the pixel chains of a pixel file with the arcs
// and lines of their description drawn over them.
//
// Image coordinates throughout: x to the right, y down, one user unit per pixel,
// pixel (x, y) centred on the point (x, y). The viewBox is the bounding box of all
// pixels with a small margin; the scale multiplies only the document's width and
// height. Layers from the bottom, each a group with an id: white paper,
// background image, "pixels" (light grey squares), "chains" (a thin grey polyline
// through each list in chain order), "full-ellipses" (dashed, on request),
// "poor-fits" (dashed chords), "lines" ("line:" records), "arcs" ("ellipse:"
// records), "markers" (the end pixels of every record), "detections" (whole
// ellipses, on request), "labels" (list numbers, on request). Every drawn record carries a <title>: its list number, its index
// in the list and its line of the description file, which a browser shows on
// hover.
//
// An ellipse record that arcseg measured (measured_records.h) is drawn from the
// measured values: the arc arc_begin..arc_end of the fitted ellipse, the arc its
// deviation was measured on. If its scaled deviation reaches the method's
// tolerance of 3 pixels it is a poor fit: by default a dashed chord from its
// first to its last pixel in a colour of its own, in "poor-fits". Any other
// ellipse record is drawn from the values of its line.
#pragma once

#include <string>
#include <vector>

#include "arcseg/description_file.h"
#include "chain_files.h"
#include "detection_file.h"
#include "measured_records.h"

namespace arcseg {

// Colours of the picture, also read by the tests.
constexpr const char* paper_colour = "#ffffff";
constexpr const char* pixel_colour = "#d9d9d9";
constexpr const char* chain_colour = "#8c8c8c";
constexpr const char* line_colour = "#1f77b4";
constexpr const char* arc_colour = "#d62728";
constexpr const char* poor_fit_colour = "#ff7f0e";
constexpr const char* marker_colour = "#000000";
constexpr const char* label_colour = "#000000";
constexpr const char* detection_colour = "#2ca02c";

// How ellipse records that miss the tolerance are drawn.
enum class poor_fit_style {
  chord,  // a dashed chord from the first to the last pixel, in "poor-fits"
  arc,    // as every other arc
  hide,   // not at all (their end markers stay)
};

struct picture_options {
  bool full_ellipses = false;
  bool labels = false;
  std::string background_href;  // empty: no background image
  long background_width = 0;    // 0: the image's own size is left to the renderer
  long background_height = 0;
  double scale = 1.0;
  poor_fit_style poor_fits = poor_fit_style::chord;
  // Whole ellipses drawn over the records, in the group "detections", each with
  // a title repeating its row (arcseg-ellipses' detections).
  std::vector<detection_row> detections;
};

// Text with the five XML special characters replaced by entities.
std::string xml_escape(const std::string& text);

// A relative path as a URI reference: bytes other than letters, digits, "-._~/"
// are percent-encoded, so the result is plain ASCII.
std::string uri_path(const std::string& path);

// Builds the document from the pixel lists and a description that belongs to them
// (match_description). measures, if given, holds what arcseg measured for the
// records (measure_records); without it every record is drawn from its line.
// With labels, every pixel list gets its number. Every ellipse record that cannot
// be drawn (non-finite or non-positive parameters) adds a line to *warnings and is
// left out; its end markers are still drawn.
std::string make_picture(const std::vector<pixel_chain>& chains, const description& desc,
                         const picture_options& options, std::vector<std::string>* warnings,
                         const record_measures* measures = nullptr);

}  // namespace arcseg
