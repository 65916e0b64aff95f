// Unit tests of arcseg-svg: the arc geometry against exact parameters, the text
// helpers, the check that a description belongs to a pixel file, and the image
// size reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "arc_path.h"
#include "chain_files.h"
#include "image_size.h"
#include "svg_picture.h"

namespace arcseg {
namespace {

// Feeds hand-built records, chains, descriptions and image headers to the functions behind the
// picture and compares the results with answers worked out by hand. Arcs are checked both as
// numbers (start, signed span, points) and as path text, which parse_path takes apart again so
// that its numbers can be compared. The cases share no state; the image test alone writes to disk,
// and it removes its files again.
constexpr double pi = std::numbers::pi;

// Radius 1000 about the origin puts whole-number pixels such as (0, 1000) exactly on the circle.
// direction is passed on unchecked, so a case can use a value other than 1 and 2.
described_record circle_arc(int sx, int sy, int ex, int ey, int direction) {
  described_record r;
  r.ellipse = true;
  r.centre_x = 0;
  r.centre_y = 0;
  r.start_x = sx;
  r.start_y = sy;
  r.end_x = ex;
  r.end_y = ey;
  r.major_axis = 1000.0;
  r.minor_axis = 1000.0;
  r.rotation = 0.0;
  r.direction = direction;
  return r;
}

// Pixels on the axes of a circle of radius 1000 about the origin have exact
// parameters: (1000, 0) is 0, (0, 1000) is pi/2 (down on screen), (-1000, 0) is pi,
// (0, -1000) is -pi/2.
struct span_case {
  const char* name;
  int sx, sy, ex, ey, direction;
  double start, span;
};

// The span is the difference of the end parameters, moved by a full turn if its sign does not suit
// the direction. From (0, 1000) to (1000, 0) with direction 2 that is 0 - pi/2 + 2 pi = 3 pi/2.
// Equal end pixels give 0, not a full turn.
const span_case span_cases[] = {
    {"quarter_turn_increasing", 1000, 0, 0, 1000, 2, 0.0, pi / 2},
    {"three_quarters_decreasing", 1000, 0, 0, 1000, 1, 0.0, -3 * pi / 2},
    {"wraps_past_zero_increasing", 0, -1000, 0, 1000, 2, -pi / 2, pi},
    {"wraps_past_zero_decreasing", 0, 1000, 1000, 0, 2, pi / 2, 3 * pi / 2},
    {"decreasing_through_zero", 0, 1000, 0, -1000, 1, pi / 2, -pi},
    {"same_pixel_is_empty", 1000, 0, 1000, 0, 2, 0.0, 0.0},
    {"other_direction_counts_as_2", 1000, 0, 0, 1000, 7, 0.0, pi / 2},
};

// Names the case in test output instead of its bytes.
void PrintTo(const span_case& c, std::ostream* os) { *os << c.name; }

class ArcSpan : public testing::TestWithParam<span_case> {};

TEST_P(ArcSpan, StartAndSignedSpanFollowTheDirection) {
  const span_case& c = GetParam();
  const described_record r = circle_arc(c.sx, c.sy, c.ex, c.ey, c.direction);
  double start = 0.0;
  double span = 0.0;
  ellipse_arc_span(r, &start, &span);
  EXPECT_NEAR(start, c.start, 1e-12);
  EXPECT_NEAR(span, c.span, 1e-12);
}

// The case name becomes part of the test name, so names in the table must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ArcSpan, testing::ValuesIn(span_cases),
                         [](const testing::TestParamInfo<span_case>& info) { return info.param.name; });

TEST(EllipseParameter, IsTheAngleInTheEllipsesOwnFrame) {
  // Centre (260, 120), semi-axes 60 and 30, rotated by 30 degrees: the point of
  // parameter 1.1 is c + R(rot)(60 cos 1.1, 30 sin 1.1).
  described_record r;
  r.ellipse = true;
  r.centre_x = 260;
  r.centre_y = 120;
  r.major_axis = 60.0;
  r.minor_axis = 30.0;
  r.rotation = pi / 6;
  // The semi-axes differ so that parameter and polar angle differ too: (u, v) is about (27.2,
  // 26.7), at a polar angle of about 0.78, not 1.1.
  const double u = 60.0 * std::cos(1.1);
  const double v = 30.0 * std::sin(1.1);
  const double px = 260.0 + std::cos(pi / 6) * u - std::sin(pi / 6) * v;
  const double py = 120.0 + std::sin(pi / 6) * u + std::cos(pi / 6) * v;
  EXPECT_NEAR(ellipse_parameter(r, px, py), 1.1, 1e-12);
  double x = 0.0;
  double y = 0.0;
  ellipse_point(r, 1.1, &x, &y);
  EXPECT_NEAR(x, px, 1e-12);
  EXPECT_NEAR(y, py, 1e-12);
}

struct piece {
  double rx, ry, rotation;
  int large, sweep;
  double x, y;
};

// Splits "M x y A rx ry rot large sweep x y ..." into its start and pieces.
void parse_path(const std::string& d, double* x0, double* y0, std::vector<piece>* pieces) {
  std::smatch m;
  const std::regex move(R"(^M(\S+) (\S+))");
  // ASSERT needs a function returning void, hence the results through pointers. It leaves this
  // helper only, not the calling test; pieces then stays empty, which the callers check for.
  ASSERT_TRUE(std::regex_search(d, m, move)) << d;
  *x0 = std::stod(m[1]);
  *y0 = std::stod(m[2]);
  const std::regex arc(R"( A(\S+) (\S+) (\S+) (\d) (\d) (\S+) (\S+))");
  // Appends to *pieces, so callers pass an empty vector. Text that does not have the form of a
  // piece is skipped without a message, so the number of pieces has to be checked as well.
  for (auto it = std::sregex_iterator(d.begin(), d.end(), arc); it != std::sregex_iterator(); ++it) {
    const std::smatch& a = *it;
    pieces->push_back({std::stod(a[1]), std::stod(a[2]), std::stod(a[3]), std::stoi(a[4]),
                       std::stoi(a[5]), std::stod(a[6]), std::stod(a[7])});
  }
}

TEST(ArcPath, PiecesOfAtMostAQuarterTurnWithTheDirectionsSweepFlag) {
  struct path_case {
    const char* name;
    described_record r;
    int pieces, sweep;
    double x0, y0, x1, y1;
  };
  // The number of pieces is the span divided by pi/2, rounded up. Three quarters is an exact
  // multiple and must stay at 3; the near full turn is 2 pi - 0.001, so 4.
  const path_case cases[] = {
      {"quarter_increasing", circle_arc(1000, 0, 0, 1000, 2), 1, 1, 1000, 0, 0, 1000},
      {"three_quarters_decreasing", circle_arc(1000, 0, 0, 1000, 1), 3, 0, 1000, 0, 0, 1000},
      // (1000, -1) lies just before angle 0: the increasing way round is almost a
      // full turn and needs four pieces.
      {"near_full_turn", circle_arc(1000, 0, 1000, -1, 2), 4, 1, 1000, 0, 1000, -1},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string d;
    ASSERT_TRUE(ellipse_arc_path(c.r, &d));
    double x0 = 0.0;
    double y0 = 0.0;
    std::vector<piece> pieces;
    parse_path(d, &x0, &y0, &pieces);
    ASSERT_EQ(static_cast<int>(pieces.size()), c.pieces) << d;
    EXPECT_NEAR(x0, c.x0, 1e-3);
    EXPECT_NEAR(y0, c.y0, 1e-3);
    EXPECT_NEAR(pieces.back().x, c.x1, 1e-3);
    EXPECT_NEAR(pieces.back().y, c.y1, 1e-3);
    for (const piece& p : pieces) {
      // A piece of at most a quarter turn is never the longer way round, so the large-arc flag
      // stays 0. With y down, sweep 1 is the direction of increasing parameter.
      EXPECT_EQ(p.large, 0);
      EXPECT_EQ(p.sweep, c.sweep);
      EXPECT_EQ(p.rx, 1000.0);
      EXPECT_EQ(p.ry, 1000.0);
      // Every piece ends on the circle.
      EXPECT_NEAR(std::hypot(p.x, p.y), 1000.0, 1e-3);
    }
  }
}

TEST(ArcPath, RotationIsWrittenInDegrees) {
  described_record r = circle_arc(1000, 0, 0, 1000, 2);
  r.minor_axis = 500.0;
  r.rotation = -pi / 6;
  r.start_x = 866;  // on the major axis, turned by -30 degrees: (866, -500)
  r.start_y = -500;
  std::string d;
  ASSERT_TRUE(ellipse_arc_path(r, &d));
  std::vector<piece> pieces;
  double x0 = 0.0;
  double y0 = 0.0;
  parse_path(d, &x0, &y0, &pieces);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces[0].rx, 1000.0);
  EXPECT_EQ(pieces[0].ry, 500.0);
  // The record holds radians, while SVG's arc command takes degrees: -pi/6 is written as -30.
  EXPECT_EQ(pieces[0].rotation, -30.0);
}

TEST(ArcPath, SwappedAxesRecordDrawsTheSameArc) {
  // Semi-axes (30, 60) at rotation rot describe the same ellipse as (60, 30) at
  // rot + pi/2, with the parameter shifted by a quarter turn in the same sense.
  described_record a;
  a.ellipse = true;
  a.centre_x = 260;
  a.centre_y = 120;
  a.start_x = 304;
  a.start_y = 157;
  a.end_x = 256;
  a.end_y = 85;
  a.major_axis = 60.0;
  a.minor_axis = 30.0;
  a.rotation = 0.5236;
  a.direction = 2;
  described_record b = a;
  b.major_axis = 30.0;
  b.minor_axis = 60.0;
  b.rotation = 0.5236 - pi / 2;
  double start_a = 0.0, span_a = 0.0, start_b = 0.0, span_b = 0.0;
  ellipse_arc_span(a, &start_a, &span_a);
  ellipse_arc_span(b, &start_b, &span_b);
  // The starts are not compared, since they differ: with b turned back by pi/2, the point a has at
  // t is the one b has at t + pi/2. The span must be free of that shift.
  EXPECT_NEAR(span_a, span_b, 1e-9);
  // Points at equal fractions of the way must agree, which fixes the sense of travel as well as
  // the curve.
  for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    double xa = 0.0, ya = 0.0, xb = 0.0, yb = 0.0;
    ellipse_point(a, start_a + f * span_a, &xa, &ya);
    ellipse_point(b, start_b + f * span_b, &xb, &yb);
    EXPECT_NEAR(xa, xb, 1e-9);
    EXPECT_NEAR(ya, yb, 1e-9);
  }
}

TEST(ArcPath, RecordsThatCannotBeDrawnGiveNoPath) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct bad_case {
    const char* name;
    double major, minor, rotation;
  };
  // One bad value per row, so that a missing check is not hidden by another. NaN needs its own
  // rows because a comparison such as major <= 0 is false for it.
  const bad_case cases[] = {
      {"nan_major", nan, 10.0, 0.0}, {"nan_minor", 10.0, nan, 0.0},  {"infinite_major", inf, 10.0, 0.0},
      {"nan_rotation", 10.0, 10.0, nan}, {"zero_minor", 10.0, 0.0, 0.0}, {"negative_major", -10.0, 5.0, 0.0},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    described_record r = circle_arc(1000, 0, 0, 1000, 2);
    r.major_axis = c.major;
    r.minor_axis = c.minor;
    r.rotation = c.rotation;
    // Filled beforehand to show that a failing ellipse_arc_path empties the string rather than
    // leaving old text in it.
    std::string d = "unchanged";
    EXPECT_FALSE(ellipse_drawable(r));
    EXPECT_FALSE(ellipse_arc_path(r, &d));
    EXPECT_TRUE(d.empty());
  }
}

TEST(TextHelpers, NumbersEscapesAndUriPaths) {
  EXPECT_EQ(format_number(1.0), "1");
  EXPECT_EQ(format_number(2.5), "2.5");
  EXPECT_EQ(format_number(-3.14159), "-3.142");
  EXPECT_EQ(format_number(1234.5678), "1234.568");
  // Rounded to three decimals this is minus zero, which must lose its sign too.
  EXPECT_EQ(format_number(-0.0001), "0");
  EXPECT_EQ(format_number(-0.0), "0");
  EXPECT_EQ(format_number(1e20), "100000000000000000000");
  EXPECT_EQ(xml_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(uri_path("../img/edge map #1 & 50%.png"), "../img/edge%20map%20%231%20%26%2050%25.png");
  EXPECT_EQ(uri_path("caf\xC3\xA9.png"), "caf%C3%A9.png");
}

pixel_chain chain(int number, std::vector<std::pair<int, int>> pixels) {
  pixel_chain c;
  c.number = number;
  for (const auto& [x, y] : pixels) {
    c.x.push_back(static_cast<std::int16_t>(x));
    c.y.push_back(static_cast<std::int16_t>(y));
  }
  return c;
}

described_list list_with_line(int number, int sx, int sy, int ex, int ey) {
  described_record r;
  r.start_x = sx;
  r.start_y = sy;
  r.end_x = ex;
  r.end_y = ey;
  return {number, {r}};
}

TEST(MatchDescription, ListsAndRecordEndsMustBeThoseOfThePixelFile) {
  // Two lists are numbered 2: numbers may repeat, and the n-th description list of a number stands
  // for the n-th pixel list of that number.
  const std::vector<pixel_chain> chains = {chain(1, {{0, 0}, {1, 0}, {2, 0}}),
                                           chain(2, {{5, 5}, {5, 6}, {5, 7}}),
                                           chain(2, {{9, 9}, {9, 10}})};
  struct match_case {
    const char* name;
    std::vector<described_list> lists;
    const char* error;  // null: the files belong together
  };
  // Record ends need to be pixels of the list, not its ends: (5, 6) in the second row is a middle
  // pixel. In the last row (5, 5) does occur, but in list 2.
  const match_case cases[] = {
      {"all_lists", {list_with_line(1, 0, 0, 2, 0), list_with_line(2, 5, 5, 5, 7), list_with_line(2, 9, 9, 9, 10)}, nullptr},
      {"subset_of_lists", {list_with_line(2, 5, 5, 5, 6)}, nullptr},
      {"unknown_list", {list_with_line(3, 0, 0, 2, 0)}, "description list 3 is not a list of the pixel file"},
      {"list_too_often",
       {list_with_line(2, 5, 5, 5, 7), list_with_line(2, 9, 9, 9, 10), list_with_line(2, 9, 9, 9, 10)},
       "description list 2 appears more often than in the pixel file"},
      // The second list numbered 2 holds (9, 9) .. (9, 10), not (5, 5).
      {"second_list_of_a_number", {list_with_line(2, 5, 5, 5, 7), list_with_line(2, 5, 5, 5, 7)},
       "description list 2, record 1: its first pixel (5, 5) is not a pixel of list 2 of the pixel file"},
      {"last_pixel_elsewhere", {list_with_line(1, 0, 0, 5, 5)},
       "description list 1, record 1: its last pixel (5, 5) is not a pixel of list 1 of the pixel file"},
  };
  for (const match_case& c : cases) {
    SCOPED_TRACE(c.name);
    description desc;
    desc.lists = c.lists;
    desc.complete = true;
    std::string error;
    const bool ok = match_description(chains, desc, &error);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(ImageSize, ReadFromPngGifAndJpegHeaders) {
  struct size_case {
    const char* name;
    std::vector<unsigned char> bytes;
    image_size_status status;
    long width, height;
  };
  // PNG and JPEG store sizes with the high byte first, GIF with the low byte first; widths and
  // heights differ so that swapping them is noticed.
  const size_case cases[] = {
      {"png",
       {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x01, 0x2C,
        0, 0, 0, 0xC8, 8, 2, 0, 0, 0},
       image_size_status::found, 300, 200},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xF0, 0x00, 0, 0}, image_size_status::found, 320, 240},
      // Start of image, an APP0 segment of 4 bytes, then a baseline frame header:
      // precision 8, height 0x01E0 = 480, width 0x0280 = 640.
      {"jpeg",
       {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03},
       image_size_status::found, 640, 480},
      {"text", {'p', 'i', 'x', 'e', 'l', '\n'}, image_size_status::unknown_format, 0, 0},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = testing::TempDir() + "arcseg_svg_image_" + c.name;
    // Binary mode, as the line feeds in the headers must not be translated on any platform.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    // Closing flushes the buffered bytes; before that read_image_size might find an empty file.
    std::fclose(f);
    long width = 0;
    long height = 0;
    EXPECT_EQ(read_image_size(path, &width, &height), c.status);
    if (c.status == image_size_status::found) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    }
    std::remove(path.c_str());
  }
  long width = 0;
  long height = 0;
  EXPECT_EQ(read_image_size(testing::TempDir() + "arcseg_svg_no_such_image.png", &width, &height),
            image_size_status::cannot_open);
}

}  // namespace
}  // namespace arcseg
