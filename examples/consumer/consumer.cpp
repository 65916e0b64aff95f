// A small program built against the installed arcseg library. It makes three
// chains of known geometry in memory, describes each with arcseg::segmenter,
// prints the records and the lines the description file would hold, and checks
// the result against the geometry the chains were made from:
//
//   1. a closed digital circle, radius 25 about (80.3, 60.6), traced with
//      increasing angle: one ellipse, its centre within 0.5 pixel of the true one,
//      both semi-axes within 0.5 pixel of the radius;
//   2. an elliptical arc, semi-axes 60 and 30 rotated by 0.5 rad about
//      (260.4, 120.2), from 20 to 250 degrees: one ellipse with that centre, those
//      semi-axes and that rotation;
//   3. a straight horizontal run of 60 pixels: no ellipse can be fitted to it, so
//      it is one line from its first to its last pixel.
//
// Exit status 0 when every check holds, 1 otherwise.
//
// Build with CMake (see CMakeLists.txt) or with pkg-config:
//   g++ -std=c++20 consumer.cpp $(pkg-config --cflags --libs arcseg) -o arcseg_consumer
#include <arcseg/arcseg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

static_assert(__cplusplus >= 202002L, "arcseg needs C++20");

namespace {

int failures = 0;

void check(bool condition, const char* what) {
  if (!condition) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

// Rounds a dense sampling of a curve to pixels, dropping repeats: 8-connected
// when the samples lie closer than a pixel apart.
template <typename Curve>
std::vector<arcseg::pixel> trace(Curve curve, double t0, double t1, int steps) {
  std::vector<arcseg::pixel> chain;
  for (int k = 0; k <= steps; ++k) {
    const double t = t0 + (t1 - t0) * k / steps;
    double x = 0.0, y = 0.0;
    curve(t, x, y);
    const arcseg::pixel p{static_cast<std::int16_t>(std::floor(x + 0.5)),
                          static_cast<std::int16_t>(std::floor(y + 0.5))};
    if (chain.empty() || !(chain.back() == p)) chain.push_back(p);
  }
  return chain;
}

const char* kind_name(arcseg::record_kind kind) {
  return kind == arcseg::record_kind::ellipse ? "ellipse" : "line";
}

const char* travel_name(arcseg::travel direction) {
  switch (direction) {
    case arcseg::travel::increasing: return "increasing";
    case arcseg::travel::decreasing: return "decreasing";
    case arcseg::travel::none: break;
  }
  return "none";
}

void print_records(const std::vector<arcseg::record>& records) {
  for (const arcseg::record& r : records) {
    std::printf("  %-7s significance %.6f  pixels %d..%d (%d, %d)-(%d, %d)\n", kind_name(r.kind),
                static_cast<double>(r.significance), r.first_index, r.last_index, r.first_x, r.first_y,
                r.last_x, r.last_y);
    if (r.kind == arcseg::record_kind::ellipse) {
      std::printf("          centre (%.4f, %.4f)  semi-axes %.4f, %.4f  rotation %.6f  travel %s\n",
                  static_cast<double>(r.exact_centre_x), static_cast<double>(r.exact_centre_y),
                  static_cast<double>(r.major_axis), static_cast<double>(r.minor_axis),
                  static_cast<double>(r.rotation), travel_name(r.direction));
    }
  }
}

// The description lines of one list: "list: N", one line per record, "endl:".
void check_lines(const std::string& text, int list_number, const std::vector<arcseg::record>& records) {
  const std::string head = "list: " + std::to_string(list_number) + "\n";
  check(text.compare(0, head.size(), head) == 0, "the description lines begin with the list's number");
  check(text.size() >= 6 && text.compare(text.size() - 6, 6, "endl:\n") == 0,
        "the description lines end with endl:");
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  check(lines == records.size() + 2, "one description line per record");
  if (!records.empty()) {
    const char* first = records.front().kind == arcseg::record_kind::ellipse ? "ellipse: " : "line: ";
    check(text.compare(head.size(), std::strlen(first), first) == 0, "the first record line names its kind");
  }
}

// Rotation of an ellipse's major axis folded into (-pi/2, pi/2].
double fold_rotation(double rotation) {
  while (rotation > std::numbers::pi / 2) rotation -= std::numbers::pi;
  while (rotation <= -std::numbers::pi / 2) rotation += std::numbers::pi;
  return rotation;
}

// Checks that a chain is described by exactly one ellipse of the given geometry.
void check_one_ellipse(arcseg::segmenter& segmenter, const std::vector<arcseg::pixel>& chain,
                       const std::vector<arcseg::record>& records, double cx, double cy, double major,
                       double minor, double rotation, bool check_rotation) {
  check(records.size() == 1, "one record");
  if (records.size() != 1) return;
  const arcseg::record& r = records.front();
  check(r.kind == arcseg::record_kind::ellipse, "the record is an ellipse");
  check(r.first_index == 0 && r.last_index == static_cast<int>(chain.size()) - 1,
        "the ellipse covers the whole chain");
  check(r.first_x == chain.front().x && r.first_y == chain.front().y && r.last_x == chain.back().x &&
            r.last_y == chain.back().y,
        "the record runs from the chain's first to its last pixel");
  const double dx = r.exact_centre_x - cx;
  const double dy = r.exact_centre_y - cy;
  check(std::sqrt(dx * dx + dy * dy) < 0.5, "the centre lies within 0.5 pixel of the true centre");
  check(r.centre_x == std::lround(r.exact_centre_x) && r.centre_y == std::lround(r.exact_centre_y),
        "the written centre is the exact centre rounded");
  check(r.major_axis >= r.minor_axis, "the major semi-axis is not shorter than the minor");
  check(std::fabs(r.major_axis - major) < 0.5, "the major semi-axis is within 0.5 pixel");
  check(std::fabs(r.minor_axis - minor) < 0.5, "the minor semi-axis is within 0.5 pixel");
  if (check_rotation) {
    check(std::fabs(fold_rotation(r.rotation) - rotation) < 0.01, "the rotation is within 0.01 rad");
  }
  check(r.direction == arcseg::travel::increasing, "the pixels run round with increasing angle");
  check(r.significance > 0.0f && r.significance < 0.05f, "the ellipse is highly significant");

  // The fit of the record's stretch on its own gives the record's ellipse, bit for bit.
  const arcseg::stretch_fit_result fit = segmenter.fit_stretch(chain, r.first_index, r.last_index);
  check(fit.valid, "the stretch fit of the record's pixels is valid");
  check(fit.centre_x == r.exact_centre_x && fit.centre_y == r.exact_centre_y && fit.a == r.fit_a &&
            fit.b == r.fit_b && fit.rotation == r.fit_rotation && fit.significance == r.significance,
        "the stretch fit gives the record's ellipse exactly");
}

}  // namespace

int main() {
  std::printf("arcseg %s (headers %s)\n", arcseg::version(), ARCSEG_VERSION_STRING);
  check(std::strcmp(arcseg::version(), ARCSEG_VERSION_STRING) == 0,
        "the library linked is the one the headers belong to");

  // 1. A closed digital circle, without a repeated end pixel.
  const double circle_x = 80.3, circle_y = 60.6, radius = 25.0;
  std::vector<arcseg::pixel> circle = trace(
      [&](double t, double& x, double& y) {
        x = circle_x + radius * std::cos(t);
        y = circle_y + radius * std::sin(t);
      },
      0.0, 2.0 * std::numbers::pi, 20000);
  while (circle.size() > 1 && circle.back() == circle.front()) circle.pop_back();

  // 2. An elliptical arc.
  const double ellipse_x = 260.4, ellipse_y = 120.2, semi_major = 60.0, semi_minor = 30.0, turn = 0.5;
  const std::vector<arcseg::pixel> arc = trace(
      [&](double t, double& x, double& y) {
        const double u = semi_major * std::cos(t), v = semi_minor * std::sin(t);
        x = ellipse_x + u * std::cos(turn) - v * std::sin(turn);
        y = ellipse_y + u * std::sin(turn) + v * std::cos(turn);
      },
      20.0 * std::numbers::pi / 180.0, 250.0 * std::numbers::pi / 180.0, 20000);

  // 3. A straight horizontal run.
  std::vector<arcseg::pixel> run;
  for (int x = 10; x < 70; ++x) run.push_back({static_cast<std::int16_t>(x), 200});

  arcseg::segmenter segmenter;
  std::vector<arcseg::record> records;
  std::string description;
  arcseg::append_description_header(description);

  std::printf("list 1: closed circle, %zu pixels\n", circle.size());
  segmenter.describe(circle, records);
  print_records(records);
  check_one_ellipse(segmenter, circle, records, circle_x, circle_y, radius, radius, 0.0, false);
  std::string lines = arcseg::format_records(1, records);
  check_lines(lines, 1, records);
  description += lines;

  std::printf("list 2: elliptical arc, %zu pixels\n", arc.size());
  segmenter.describe(arc, records);
  print_records(records);
  check_one_ellipse(segmenter, arc, records, ellipse_x, ellipse_y, semi_major, semi_minor, turn, true);
  lines = arcseg::format_records(2, records);
  check_lines(lines, 2, records);
  description += lines;

  std::printf("list 3: straight run, %zu pixels\n", run.size());
  records = segmenter.describe(run);
  print_records(records);
  check(records.size() == 1, "the straight run is one record");
  if (records.size() == 1) {
    const arcseg::record& r = records.front();
    check(r.kind == arcseg::record_kind::line, "the straight run is a line");
    check(r.first_x == 10 && r.first_y == 200 && r.last_x == 69 && r.last_y == 200,
          "the line runs from the run's first to its last pixel");
    check(!segmenter.fit_stretch(run, 0, static_cast<int>(run.size()) - 1).valid,
          "no ellipse can be fitted to the straight run");
  }
  lines = arcseg::format_records(3, records);
  check_lines(lines, 3, records);
  check(lines == "list: 3\nline: 0.0 10 200 69 200\nendl:\n", "the line's description line");
  description += lines;
  arcseg::append_description_end(description);

  std::printf("description file:\n%s", description.c_str());
  if (failures != 0) {
    std::printf("%d check(s) failed\n", failures);
    return 1;
  }
  std::printf("all checks passed\n");
  return 0;
}
