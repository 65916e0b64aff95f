/*
 * Builds the whole SVG document as one string and returns it, leaving any writing of it to the
 * caller. The view box comes first, since the header and the paper rectangle both need it; the
 * layers follow from bottom to top, because SVG paints later elements over earlier ones. One pass
 * over the description sorts each record's markup into a string per layer, and those strings are
 * then wrapped in groups. A measured record takes precedence over the rounded values of its line
 * when an arc is drawn. What cannot be drawn is left out and reported through the warnings list,
 * so one bad ellipse does not stop the picture.
 */
#include "svg_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "arc_path.h"

namespace arcseg {

namespace {

// Margin of the viewBox around the pixel centres, in pixels.
constexpr double view_margin = 4.0;
// Stroke widths and sizes, in pixels.
constexpr double chain_width = 0.2;
// Shared by the line, arc and poor-fit layers, so the three keep the same weight.
constexpr double record_width = 0.5;
constexpr double full_ellipse_width = 0.3;
constexpr double marker_radius = 0.7;
constexpr double label_size = 5.0;
// Dashes of the chords of poor fits: on, off.
constexpr const char* poor_fit_dashes = "2 1";
constexpr double detection_width = 0.8;

// Held in pixel coordinates; the scale option never enters it.
struct view_box {
  double x = 0.0, y = 0.0, width = 1.0, height = 1.0;
};

// Bounding box of all pixels with the margin; of the record end points if there
// are no pixels; a unit box with margin at the origin if there is nothing at all.
view_box picture_view(const std::vector<pixel_chain>& chains, const description& desc) {
  bool any = false;
  int min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  auto add = [&](int x, int y) {
    // The first point seeds all four bounds. Without this the initial zeros would count as a point
    // and stretch the box to the origin.
    if (!any) {
      min_x = max_x = x;
      min_y = max_y = y;
      any = true;
    }
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  };
  for (const pixel_chain& chain : chains) {
    for (std::size_t i = 0; i < chain.x.size(); ++i) add(chain.x[i], chain.y[i]);
  }
  // Record end points count only when no chain gave a pixel; otherwise they do not widen the box.
  if (!any) {
    for (const described_list& list : desc.lists) {
      for (const described_record& r : list.records) {
        add(r.start_x, r.start_y);
        add(r.end_x, r.end_y);
      }
    }
  }
  // The margin goes on both sides, hence twice in the size: x from 10 to 20 gives x = 6 and width
  // 18, so the right edge is 24. With no points at all the zeros remain, giving a box from -4 to 4
  // each way.
  view_box box;
  box.x = min_x - view_margin;
  box.y = min_y - view_margin;
  box.width = (max_x - min_x) + 2.0 * view_margin;
  box.height = (max_y - min_y) + 2.0 * view_margin;
  return box;
}

std::string point_pair(double x, double y) { return format_number(x) + "," + format_number(y); }

// All squares of a chain share one path element, each as its own closed subpath. The move is
// absolute and the sides are relative: pixel (3, 4) starts at (2.5, 3.5) and spans one unit right
// and down.
void add_pixels(const pixel_chain& chain, std::string* out) {
  if (chain.x.empty()) return;
  *out += "<path d=\"";
  for (std::size_t i = 0; i < chain.x.size(); ++i) {
    // A unit square centred on the pixel.
    *out += "M" + format_number(chain.x[i] - 0.5) + " " + format_number(chain.y[i] - 0.5) + "h1v1h-1z";
  }
  *out += "\"/>\n";
}

void add_chain(const pixel_chain& chain, std::string* out) {
  // A single pixel has nothing to be joined to; its square from add_pixels still shows it.
  if (chain.x.size() < 2) return;
  *out += "<polyline points=\"";
  for (std::size_t i = 0; i < chain.x.size(); ++i) {
    if (i > 0) *out += ' ';
    *out += point_pair(chain.x[i], chain.y[i]);
  }
  *out += "\"/>\n";
}

// k counts from 0 and is shown from 1, while the list number is the one stored with the list.
// Titles and warnings both use this name, so they can be matched.
std::string record_name(const described_list& list, std::size_t k) {
  return "list " + std::to_string(list.number) + ", record " + std::to_string(k + 1);
}

// The end points of a record as the attributes of a <line>.
std::string segment_attributes(const described_record& r) {
  return " x1=\"" + format_number(r.start_x) + "\" y1=\"" + format_number(r.start_y) + "\" x2=\"" +
         format_number(r.end_x) + "\" y2=\"" + format_number(r.end_y) + "\"";
}

// The hover text of a drawn record: which record it is and its line, then the note.
std::string record_title(const described_list& list, std::size_t k, const described_record& r,
                         const std::string& note) {
  // The line and the note are joined before escaping, so both are covered. The title must be a
  // child of the drawn element for a viewer to show it as that element's tooltip.
  std::string text = record_name(list, k) + ": " + format_record(r);
  if (!note.empty()) text += "\n" + note;
  return "<title>" + xml_escape(text) + "</title>";
}

// The verdict uses the unrounded deviation, so 2.996 prints as 3.00 and is still called below 3
// px. A deviation that is not a number counts as a poor fit.
std::string deviation_note(const record& measured) {
  char text[400];
  std::snprintf(text, sizeof text, "scaled deviation %.2f px", static_cast<double>(measured.deviation));
  return std::string(text) + (poor_fit(measured) ? ": a poor fit (3 px or more)" : " (below 3 px)");
}

// Null means the record is known only by its line: no measures were passed, an index is beyond
// them, or the entry is empty. The pointer refers into measures, so it must not outlive them.
const record* measured_record(const record_measures* measures, std::size_t list, std::size_t k) {
  if (measures == nullptr || list >= measures->size() || k >= (*measures)[list].size()) return nullptr;
  const std::optional<record>& measured = (*measures)[list][k];
  return measured ? &*measured : nullptr;
}

// The hover text of a detection: its rank and its row as written.
std::string detection_title(std::size_t k, const detection_row& row) {
  // Reads fields 0 to 8, so the row must hold at least nine. They are shown as text, not
  // reformatted, and the score (7) is put before the record count (6).
  const std::vector<std::string>& f = row.fields;
  std::string text = "detection " + std::to_string(k + 1) + ": centre (" + f[0] + ", " + f[1] + "), semi-axes " +
                     f[2] + " and " + f[3] + ", rotation " + f[4] + ", coverage " + f[5] + ", score " + f[7] +
                     ", " + f[6] + (f[6] == "1" ? " record: " : " records: ") + f[8];
  return "<title>" + xml_escape(text) + "</title>";
}

}  // namespace

// Each input character is handled once, so the ampersands of the added entities are not escaped
// again. Other bytes pass through unchanged, which keeps multi-byte UTF-8 characters whole.
std::string xml_escape(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch; break;
    }
  }
  return out;
}

// Percent-encodes byte by byte, keeping the slash so that directories remain separate. A space
// becomes %20 and a literal percent sign %25, so the path must not be encoded already.
std::string uri_path(const std::string& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and the
    // shift below would index outside the digits.
    const auto byte = static_cast<unsigned char>(ch);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~' || byte == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
  return out;
}

// measures may be null, but its indices must follow desc.lists and their records; warnings must
// point to a list, as it is written to without a check.
std::string make_picture(const std::vector<pixel_chain>& chains, const description& desc,
                         const picture_options& options, std::vector<std::string>* warnings,
                         const record_measures* measures) {
  const view_box box = picture_view(chains, desc);
  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Only width and height are scaled; the viewBox stays in pixels. A box 18 wide at scale 3 is
  // shown 54 wide, and stroke widths and markers grow with it without any coordinate changing.
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
         " version=\"1.1\" width=\"" + format_number(box.width * options.scale) + "\" height=\"" +
         format_number(box.height * options.scale) + "\" viewBox=\"" + format_number(box.x) + " " +
         format_number(box.y) + " " + format_number(box.width) + " " + format_number(box.height) + "\">\n";
  svg += "<title>pixel chains and their arcs and lines</title>\n";
  svg += std::string("<desc>Grey squares: the pixels, joined in chain order by a grey line. Red: the arcs of "
                     "\"ellipse:\" records. Blue: \"line:\" records. ") +
         (options.poor_fits == poor_fit_style::chord
              ? "Orange dashes: the chords of ellipse records whose scaled deviation is 3 px or more. "
              : "") +
         "Black dots: the first and last pixel of every record." +
         (options.detections.empty() ? "" : " Green: the whole ellipses of the detections.") + "</desc>\n";
  svg += "<rect id=\"paper\" x=\"" + format_number(box.x) + "\" y=\"" + format_number(box.y) +
         "\" width=\"" + format_number(box.width) + "\" height=\"" + format_number(box.height) +
         "\" fill=\"" + paper_colour + "\"/>\n";

  if (!options.background_href.empty()) {
    // The image's pixel (0, 0) is centred on the point (0, 0), like the chains' pixels.
    const std::string href = xml_escape(options.background_href);
    svg += "<image id=\"background\" x=\"-0.5\" y=\"-0.5\"";
    // With either size unknown both attributes are left out, and the renderer falls back on the
    // image's own size.
    if (options.background_width > 0 && options.background_height > 0) {
      svg += " width=\"" + std::to_string(options.background_width) + "\" height=\"" +
             std::to_string(options.background_height) + "\"";
    }
    // The reference is given twice: plain href is the SVG 2 form, xlink:href the one SVG 1.1
    // renderers look for.
    svg += " preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" href=\"" + href +
           "\" xlink:href=\"" + href + "\"/>\n";
  }

  svg += std::string("<g id=\"pixels\" fill=\"") + pixel_colour + "\" stroke=\"none\">\n";
  for (const pixel_chain& chain : chains) add_pixels(chain, &svg);
  svg += "</g>\n";
  svg += std::string("<g id=\"chains\" fill=\"none\" stroke=\"") + chain_colour +
         "\" stroke-width=\"" + format_number(chain_width) + "\" stroke-linejoin=\"round\">\n";
  for (const pixel_chain& chain : chains) add_chain(chain, &svg);
  svg += "</g>\n";

  // Collect the layers of the records in one pass over the description.
  std::string full_ellipses, poor_fits, lines, arcs, markers;
  for (std::size_t l = 0; l < desc.lists.size(); ++l) {
    const described_list& list = desc.lists[l];
    for (std::size_t k = 0; k < list.records.size(); ++k) {
      const described_record& r = list.records[k];
      // Markers are added before any of the skips below, so even a hidden or undrawable record
      // keeps its two end dots.
      markers += "<circle cx=\"" + format_number(r.start_x) + "\" cy=\"" + format_number(r.start_y) +
                 "\" r=\"" + format_number(marker_radius) + "\"/>\n";
      markers += "<circle cx=\"" + format_number(r.end_x) + "\" cy=\"" + format_number(r.end_y) +
                 "\" r=\"" + format_number(marker_radius) + "\"/>\n";
      if (!r.ellipse) {
        lines += "<line" + segment_attributes(r) + ">" + record_title(list, k, r, "") + "</line>\n";
        continue;
      }
      const record* measured = measured_record(measures, l, k);
      // An unmeasured record has no deviation to judge, so it is never treated as poor, whatever
      // the chosen style.
      const bool poor = measured != nullptr && poor_fit(*measured);
      // Both this skip and the chord case leave the loop early, so such records get no full
      // ellipse either.
      if (poor && options.poor_fits == poor_fit_style::hide) continue;
      if (poor && options.poor_fits == poor_fit_style::chord) {
        poor_fits += "<line" + segment_attributes(r) + ">" +
                     record_title(list, k, r, deviation_note(*measured) + "; drawn as its chord") + "</line>\n";
        continue;
      }
      ellipse_arc arc;
      std::string note;
      // The measured arc is tried first; if it is absent or not drawable, the values of the line
      // are used, and only when those fail too is the record given up with a warning.
      if (measured != nullptr && measured_arc_drawable(*measured)) {
        arc = measured_arc(*measured);
        note = deviation_note(*measured) + "; the arc it was measured on";
      } else if (ellipse_drawable(r)) {
        arc = described_arc(r);
        note = "drawn from the values of its line";
      } else {
        warnings->push_back(record_name(list, k) +
                            ": ellipse with non-finite or non-positive parameters is not drawn");
        continue;
      }
      std::string path;
      if (!arc_path(arc, &path)) {
        warnings->push_back(record_name(list, k) +
                            ": ellipse with non-finite or non-positive parameters is not drawn");
        continue;
      }
      // An empty path adds no arc, yet the full ellipse below is still drawn if asked for.
      if (!path.empty()) arcs += "<path d=\"" + path + "\">" + record_title(list, k, r, note) + "</path>\n";
      if (options.full_ellipses) {
        const std::string cx = format_number(arc.centre_x);
        const std::string cy = format_number(arc.centre_y);
        // The radians are turned into degrees and whole turns dropped: 7 rad is about 401.07
        // degrees and is written as about 41.07. Rotating about the centre itself keeps cx and cy
        // in picture coordinates.
        full_ellipses += "<ellipse cx=\"" + cx + "\" cy=\"" + cy + "\" rx=\"" + format_number(arc.a) +
                         "\" ry=\"" + format_number(arc.b) + "\" transform=\"rotate(" +
                         format_number(std::fmod(arc.rotation * 180.0 / std::numbers::pi, 360.0)) + " " + cx +
                         " " + cy + ")\"/>\n";
      }
    }
  }
  // This group exists only on request, whereas the four record groups after it are written even
  // when empty.
  if (options.full_ellipses) {
    svg += std::string("<g id=\"full-ellipses\" fill=\"none\" stroke=\"") + arc_colour +
           "\" stroke-opacity=\"0.4\" stroke-width=\"" + format_number(full_ellipse_width) +
           "\" stroke-dasharray=\"1.5 1\">\n" + full_ellipses + "</g>\n";
  }
  svg += std::string("<g id=\"poor-fits\" stroke=\"") + poor_fit_colour + "\" stroke-width=\"" +
         format_number(record_width) + "\" stroke-dasharray=\"" + poor_fit_dashes + "\">\n" + poor_fits +
         "</g>\n";
  svg += std::string("<g id=\"lines\" stroke=\"") + line_colour + "\" stroke-width=\"" +
         format_number(record_width) + "\" stroke-linecap=\"round\">\n" + lines + "</g>\n";
  svg += std::string("<g id=\"arcs\" fill=\"none\" stroke=\"") + arc_colour + "\" stroke-width=\"" +
         format_number(record_width) + "\" stroke-linecap=\"round\">\n" + arcs + "</g>\n";
  svg += std::string("<g id=\"markers\" fill=\"") + marker_colour + "\" stroke=\"none\">\n" + markers +
         "</g>\n";

  if (!options.detections.empty()) {
    svg += std::string("<g id=\"detections\" fill=\"none\" stroke=\"") + detection_colour +
           "\" stroke-width=\"" + format_number(detection_width) + "\">\n";
    for (std::size_t k = 0; k < options.detections.size(); ++k) {
      const detection_row& row = options.detections[k];
      // A full turn from parameter 0 makes arc_path give the complete ellipse.
      ellipse_arc whole;
      whole.centre_x = row.centre_x;
      whole.centre_y = row.centre_y;
      whole.a = row.major;
      whole.b = row.minor;
      whole.rotation = row.rotation;
      whole.t_start = 0.0;
      whole.span = 2.0 * std::numbers::pi;
      std::string path;
      // Skipping does not renumber: k still advances, so the numbers in titles and warnings stay
      // those of the rows.
      if (!arc_path(whole, &path) || path.empty()) {
        warnings->push_back("detection " + std::to_string(k + 1) + " (line " + std::to_string(row.line) +
                            "): its ellipse cannot be drawn");
        continue;
      }
      // The added z closes the outline, joining its end to its start.
      svg += "<path d=\"" + path + "z\">" + detection_title(k, row) + "</path>\n";
    }
    svg += "</g>\n";
  }

  if (options.labels) {
    svg += std::string("<g id=\"labels\" fill=\"") + label_colour +
           "\" font-family=\"sans-serif\" font-size=\"" + format_number(label_size) + "\">\n";
    for (const pixel_chain& chain : chains) {
      // An empty chain has no first pixel to place the label at, and reading x[0] would be out of
      // bounds.
      if (chain.x.empty()) continue;
      // Just above and to the right of the list's first pixel.
      svg += "<text x=\"" + format_number(chain.x[0] + 1.0) + "\" y=\"" +
             format_number(chain.y[0] - 1.0) + "\">" + xml_escape(std::to_string(chain.number)) +
             "</text>\n";
    }
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace arcseg
