// Whole ellipses from the arcs of chain descriptions.
//
// A description gives one arc per stretch: a coin's outline may be two or three
// records, and an ellipse cut by an occluder or a gap in the edges is spread over
// several lists. detect_ellipses joins the arcs that lie on one ellipse, within a
// list and across lists, fits the union of their pixels in double precision and
// keeps the ellipses the pixels support:
//
//   arcseg::segmenter s;
//   std::vector<std::vector<arcseg::record>> records;
//   for (const auto& chain : chains) records.push_back(s.describe(chain));
//   for (const arcseg::ellipse_detection& d :
//        arcseg::detect_ellipses(chain_spans, records)) ...
//
// The result depends only on the chains and records given, not on the order of
// work or the machine's threads.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "arcseg/description_file.h"
#include "arcseg/kernels.h"
#include "arcseg/pixel_file.h"
#include "arcseg/record.h"

namespace arcseg {

struct ellipse_options {
  // Records whose scaled deviation reaches this (pixels) are no arcs as they
  // stand: the method's own tolerance, which a kept ellipse misses only when its
  // halves did no better. Such a record of 40 pixels or more may still hold an
  // arc and a straight run (a chain that turns onto an occluder's edge): the
  // longest run of its pixels on the direct fit of its first or its last two
  // thirds, if a third of it, is an arc.
  double max_deviation = 3.0;
  // Needles: records whose minor semi-axis is below needle_minor_axis pixels, or
  // whose axis ratio minor / major is below needle_axis_ratio, are left out (the
  // method fits straight runs with needle-thin or huge ellipses); so is a seed
  // whose pixels' fit is such a needle, and a group whose fit becomes one by the
  // axis ratio as an arc joins.
  double needle_minor_axis = 1.5;
  double needle_axis_ratio = 0.1;
  // An arc joins an ellipse when nearly all its pixels lie within
  // max(join_distance, join_fraction * major semi-axis) pixels of it.
  double join_distance = 1.5;
  double join_fraction = 0.005;
  // Arcs long enough to have an ellipse of their own (half a turn or more)
  // join only an ellipse whose centre lies within centre_tolerance * major + 2
  // pixels of theirs and whose semi-axes are within axis_tolerance of theirs
  // (plus a pixel).
  double centre_tolerance = 0.25;
  double axis_tolerance = 0.3;
  // A detection needs chain pixels within 1 pixel of at least this fraction of
  // its circumference...
  double min_coverage = 0.4;
  // ... a root mean square orthogonal distance of its arcs' pixels of at most
  // this (pixels) ...
  double max_rms = 0.4;
  // ... a minor semi-axis of at least this (pixels: below it the two sides of a
  // thin stroke look like an ellipse), and an axis ratio of at least
  // needle_axis_ratio.
  double min_minor_axis = 3.0;
  // The forms of the detection's vector kernels (the nearest points, distances
  // and parameters of pixels, four at a time); every form gives the same
  // detections.
  kernels forms = kernels::fastest;
};

// A record that supports a detection.
struct ellipse_support {
  int list = 0;    // index of its chain among those given, from 0
  int record = 0;  // index among the chain's kept records, from 0
  friend bool operator==(const ellipse_support&, const ellipse_support&) = default;
};

struct ellipse_detection {
  double centre_x = 0.0;
  double centre_y = 0.0;
  double major = 0.0;     // semi-axes, major >= minor
  double minor = 0.0;
  double rotation = 0.0;  // of the major axis, radians in (-pi/2, pi/2], from +x towards +y
  double coverage = 0.0;  // fraction of the circumference with a chain pixel within 1 pixel
  double rms = 0.0;       // root mean square orthogonal distance of the arcs' pixels, pixels
  // coverage * exp(-(rms / max_rms)^2): 1 for a whole ellipse through its pixels,
  // falling with the part of it missing and with the residual.
  double score = 0.0;
  int pixels = 0;         // the pixels of its arcs
  std::vector<ellipse_support> arcs;  // in order of list, then record
};

// The ellipses of chains and their kept records (records[i] describes
// chains[i]: segmenter::describe's records, or records of a description file),
// best score first; ties are broken by centre, then semi-axes, so the order is
// fixed. Throws std::invalid_argument if records and chains differ in number or
// a record's pixel indices lie outside its chain.
std::vector<ellipse_detection> detect_ellipses(std::span<const std::span<const pixel>> chains,
                                               std::span<const std::vector<record>> records,
                                               const ellipse_options& options = {});

// The detections as CSV, a header then one row each:
//   centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records
// records: the supporting records as "list:record" pairs separated by blanks,
// list the list number (list_numbers[list] where given, else list + 1) and
// record counted from 1 within the list's kept records.
std::string format_detections(std::span<const ellipse_detection> detections,
                              std::span<const int> list_numbers = {});

class description_mismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The records of a description file with the values the method measured: each
// record is found in its chain by its first and last pixel (from where the
// previous record ended) and comes from the stretch fit of those pixels where
// that gives its line exactly (format_record), which for a description arcseg
// made of these pixels is the record describe gives; else from the line's own
// rounded values. A chain that holds some pixel twice, where an end pixel could
// be found at the wrong place, is first described again whole, and its records
// are taken where their lines (format_records) are the file's. Description list
// k goes with the pixel list that has its number, the j-th list numbered N with
// the j-th pixel list numbered N.
// The result has one vector per pixel list, in the pixel file's order (empty for
// a pixel list the description does not name). Throws description_mismatch (one
// line naming the list and record) if a list has no pixel list or a record's end
// pixels are not in its chain. forms: those of the fits' kernels, which all give
// the same records.
std::vector<std::vector<record>> records_of_description(std::span<const pixel_list> lists,
                                                        const description& desc,
                                                        kernels forms = kernels::fastest);

}  // namespace arcseg
