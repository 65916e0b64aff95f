// Unit tests of what arcseg-svg takes from the library: the fixture whose short
// stroke the method fits with a needle, the records of a description matched to
// what arcseg measured, the tolerance that makes a poor fit, and the arc drawn from
// measured values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "arc_path.h"
#include "arcseg/description_file.h"
#include "arcseg/segmenter.h"
#include "chain_files.h"
#include "measured_records.h"

namespace arcseg {
namespace {

// Runs the segmenter on fixture files and checks what the drawing side gets back from it. The main
// test loads chains, describes them, writes the records as text, reads the text back, matches it
// to the chains and measures; the measured values must then equal those of the records kept from
// the describing step. The later tests set record values by hand to fix the tolerance of a poor
// fit and the shape of a measured arc. measured_arc_points works out arc points on its own, as a
// reference independent of arc_path.
constexpr double pi = std::numbers::pi;

const std::string test_data = ARCSEG_SVG_TEST_DATA;
const std::string examples = ARCSEG_EXAMPLES;

std::vector<pixel_chain> load(const std::string& path) {
  std::vector<pixel_chain> chains;
  std::string error;
  // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value. After a
  // failure the caller gets whatever was loaded.
  EXPECT_TRUE(load_pixel_file(path, &chains, &error)) << error;
  return chains;
}

std::vector<pixel> pixels_of(const pixel_chain& chain) {
  std::vector<pixel> pixels;
  for (std::size_t i = 0; i < chain.x.size(); ++i) pixels.push_back({chain.x[i], chain.y[i]});
  return pixels;
}

// Points of the arc the method measured, from arc_begin to arc_end.
std::vector<std::pair<double, double>> measured_arc_points(const record& r, int count = 400) {
  std::vector<std::pair<double, double>> points;
  const double c = std::cos(r.fit_rotation);
  const double s = std::sin(r.fit_rotation);
  for (int k = 0; k <= count; ++k) {
    // Cast to double first, so that the difference is not rounded to float. With k from 0 to count
    // both ends are included, which makes count + 1 points.
    const double t = r.arc_begin + (static_cast<double>(r.arc_end) - r.arc_begin) * k / count;
    const double u = r.fit_a * std::cos(t);
    const double v = r.fit_b * std::sin(t);
    points.push_back({r.exact_centre_x + c * u - s * v, r.exact_centre_y + s * u + c * v});
  }
  return points;
}

double distance_to_chain(double x, double y, const std::vector<pixel>& chain) {
  double nearest = std::numeric_limits<double>::infinity();
  for (const pixel& p : chain) nearest = std::min(nearest, std::hypot(x - p.x, y - p.y));
  return nearest;
}

// How far the measured arc of a record strays from the chain at most.
double farthest_from_chain(const record& r, const std::vector<pixel>& chain) {
  double farthest = 0.0;
  // Measured from the arc to the nearest pixel: an arc that runs on beyond the chain shows up
  // here, while the distance from the pixels to the arc could stay small.
  for (const auto& [x, y] : measured_arc_points(r)) farthest = std::max(farthest, distance_to_chain(x, y, chain));
  return farthest;
}

TEST(NeedleFixture, ShortStrokeIsKeptAsANeedleWhoseArcRunsFarBeyondIt) {
  const std::vector<pixel_chain> chains = load(test_data + "/short_stroke_fitted_by_a_needle.pix");
  ASSERT_EQ(chains.size(), 4u);
  segmenter describer;

  const std::vector<pixel> stroke = pixels_of(chains[0]);
  ASSERT_EQ(stroke.size(), 9u);
  const std::vector<record> needle = describer.describe(stroke);
  ASSERT_EQ(needle.size(), 1u);
  EXPECT_EQ(needle[0].kind, record_kind::ellipse);
  EXPECT_EQ(needle[0].first_index, 0);
  EXPECT_EQ(needle[0].last_index, 8);
  EXPECT_TRUE(poor_fit(needle[0])) << "scaled deviation " << needle[0].deviation;
  EXPECT_LT(std::min(needle[0].fit_a, needle[0].fit_b), 1.0f) << "not a needle";
  // The stroke is 11 pixels long; its measured arc reaches its far tip.
  EXPECT_GT(farthest_from_chain(needle[0], stroke), 40.0);

  const std::vector<pixel> circle_arc = pixels_of(chains[1]);
  const std::vector<record> arc = describer.describe(circle_arc);
  ASSERT_EQ(arc.size(), 1u);
  EXPECT_EQ(arc[0].kind, record_kind::ellipse);
  EXPECT_FALSE(poor_fit(arc[0])) << "scaled deviation " << arc[0].deviation;
  EXPECT_LT(farthest_from_chain(arc[0], circle_arc), 2.0);
}

description read_back(const std::string& text) {
  description desc;
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return desc;
  std::fwrite(text.data(), 1, text.size(), f);
  // Switching from writing to reading on one stream needs a repositioning in between, and reading
  // has to start at the first byte.
  std::rewind(f);
  std::string error;
  EXPECT_TRUE(read_description(f, &desc, &error)) << error;
  std::fclose(f);
  return desc;
}

// The description file arcseg writes for the chains, and the records it keeps.
std::string describe_all(const std::vector<pixel_chain>& chains, const segmenter_options& options,
                         std::vector<std::vector<record>>* kept) {
  segmenter describer(options);
  std::string text = "super\n";
  kept->clear();
  for (const pixel_chain& chain : chains) {
    kept->push_back(describer.describe(pixels_of(chain)));
    text += format_records(chain.number, kept->back());
  }
  return text + "endf:\n";
}

void expect_same_values(const record& measured, const record& expected) {
  // Equal lines could hide differences in digits that are not printed, so the fields are compared
  // as well, and exactly: measure_records has to return the numbers the segmenter computed, not
  // ones close to them.
  EXPECT_EQ(format_record(measured), format_record(expected));
  EXPECT_EQ(measured.first_index, expected.first_index);
  EXPECT_EQ(measured.last_index, expected.last_index);
  EXPECT_EQ(measured.exact_centre_x, expected.exact_centre_x);
  EXPECT_EQ(measured.exact_centre_y, expected.exact_centre_y);
  EXPECT_EQ(measured.fit_a, expected.fit_a);
  EXPECT_EQ(measured.fit_b, expected.fit_b);
  EXPECT_EQ(measured.fit_rotation, expected.fit_rotation);
  EXPECT_EQ(measured.deviation, expected.deviation);
  EXPECT_EQ(measured.arc_begin, expected.arc_begin);
  EXPECT_EQ(measured.arc_end, expected.arc_end);
}

// Replaces the significance of the first "ellipse:" line of list N by one in its
// last digit off: a line arcseg does not give.
std::string with_significance_off_by_one_digit(std::string text, int list_number) {
  // The line feed keeps list 1 from matching list 10. The list must exist and hold an ellipse
  // record, as the results of find are not checked.
  const std::size_t list = text.find("list: " + std::to_string(list_number) + "\n");
  const std::size_t line = text.find("ellipse: ", list);
  // The prefix has 9 characters, so line + 9 is where the significance begins; the character
  // before the next space is its last digit.
  const std::size_t last_digit = text.find(' ', line + 9) - 1;
  // A 9 becomes 8 instead of causing a carry, so one character changes and the length stays: 4
  // gives 5, 9 gives 8.
  text[last_digit] = text[last_digit] == '9' ? '8' : static_cast<char>(text[last_digit] + 1);
  return text;
}

TEST(MeasureRecords, RecordsWhoseLinesArcsegGivesCarryItsValues) {
  using expectation = std::vector<std::vector<std::optional<record>>>;
  struct measure_case {
    const char* name;
    std::string pixel_file;
    // The description text, and the measured record each of its records should get.
    std::function<std::string(const std::vector<pixel_chain>&, expectation*)> make;
  };
  // Every ellipse record measured as kept; line records carry no measure.
  const auto as_kept = [](const std::vector<std::vector<record>>& kept, expectation* expected) {
    expected->clear();
    for (const std::vector<record>& list : kept) {
      // An entry even for a list without records, so that positions keep matching those of the
      // description.
      expected->emplace_back();
      for (const record& r : list) {
        expected->back().push_back(r.kind == record_kind::ellipse ? std::optional<record>(r) : std::nullopt);
      }
    }
  };
  const measure_case cases[] = {
      {"arcsegs_own_description", examples + "/shapes.pix",
       [&](const std::vector<pixel_chain>& chains, expectation* expected) {
         std::vector<std::vector<record>> kept;
         const std::string text = describe_all(chains, {}, &kept);
         as_kept(kept, expected);
         return text;
       }},
      // Split stretches that miss the tolerance take their halves: records of
      // stretches the plain description does not keep, found by their fits.
      {"description_made_strict", examples + "/shapes.pix",
       [&](const std::vector<pixel_chain>& chains, expectation* expected) {
         std::vector<std::vector<record>> kept;
         segmenter_options strict;
         strict.strict = true;
         const std::string text = describe_all(chains, strict, &kept);
         as_kept(kept, expected);
         return text;
       }},
      {"needle_fixture", test_data + "/short_stroke_fitted_by_a_needle.pix",
       [&](const std::vector<pixel_chain>& chains, expectation* expected) {
         std::vector<std::vector<record>> kept;
         const std::string text = describe_all(chains, {}, &kept);
         as_kept(kept, expected);
         return text;
       }},
      {"significance_off_in_its_last_digit", test_data + "/short_stroke_fitted_by_a_needle.pix",
       [&](const std::vector<pixel_chain>& chains, expectation* expected) {
         std::vector<std::vector<record>> kept;
         const std::string text = describe_all(chains, {}, &kept);
         // Filled from the unchanged records; then the one whose line is altered below must lose
         // its measure while the others keep theirs.
         as_kept(kept, expected);
         (*expected)[0][0].reset();
         return with_significance_off_by_one_digit(text, 1);
       }},
      {"hand_written_record", test_data + "/circle_0.3_to_2.0_increasing.pix",
       [&](const std::vector<pixel_chain>&, expectation* expected) {
         *expected = {{std::nullopt}};
         // The end pixels must belong to list 1 or match_description would fail first; seen from
         // (100, 100) they lie at about 0.31 and 2.01 radians. The line is not one the segmenter
         // gives, so no measure is expected.
         return std::string("super\nlist: 1\nellipse: 0.01 100 100 138 112 83 136 40.0 40.0 0.0 2\nendl:\nendf:\n");
       }},
  };
  for (const measure_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<pixel_chain> chains = load(c.pixel_file);
    expectation expected;
    const description desc = read_back(c.make(chains, &expected));
    std::vector<std::size_t> chain_of_list;
    std::string error;
    // Numbers may repeat, so the match also hands over which chain belongs to which list;
    // measure_records needs that and must come after it.
    ASSERT_TRUE(match_description(chains, desc, &error, &chain_of_list)) << error;
    const record_measures measured = measure_records(chains, desc, chain_of_list);
    ASSERT_EQ(measured.size(), expected.size());
    for (std::size_t l = 0; l < expected.size(); ++l) {
      ASSERT_EQ(measured[l].size(), expected[l].size()) << "list " << l + 1;
      for (std::size_t k = 0; k < expected[l].size(); ++k) {
        SCOPED_TRACE("list " + std::to_string(desc.lists[l].number) + ", record " + std::to_string(k + 1));
        // ASSERT, because the next line dereferences both.
        ASSERT_EQ(measured[l][k].has_value(), expected[l][k].has_value());
        if (expected[l][k]) expect_same_values(*measured[l][k], *expected[l][k]);
      }
    }
  }
}

TEST(MeasureRecords, StrictDescriptionDiffersFromThePlainOne) {
  // Without this the strict case above would not reach the stretch fits.
  const std::vector<pixel_chain> chains = load(examples + "/shapes.pix");
  // Separate vectors, as describe_all writes through the pointer unconditionally and the order in
  // which the two calls run is not fixed.
  std::vector<std::vector<record>> plain, strict;
  segmenter_options options;
  options.strict = true;
  EXPECT_NE(describe_all(chains, {}, &plain), describe_all(chains, options, &strict));
}

TEST(MeasureRecords, LineOfARecordReadBackIsItsLineInTheFile) {
  const std::vector<pixel_chain> chains = load(examples + "/shapes.pix");
  std::vector<std::vector<record>> kept;
  const std::string text = describe_all(chains, {}, &kept);
  const description desc = read_back(text);
  std::vector<std::string> file_lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // The text ends with a line feed, so find succeeds for the last line too. Otherwise end + 1
    // would wrap to 0 and the loop would start over.
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.rfind("ellipse: ", 0) == 0 || line.rfind("line: ", 0) == 0) file_lines.push_back(line);
    at = end + 1;
  }
  std::vector<std::string> read_lines;
  for (const described_list& list : desc.lists) {
    for (const described_record& r : list.records) read_lines.push_back(format_record(r));
  }
  EXPECT_EQ(read_lines, file_lines);
  // Two empty vectors would be equal as well; this makes sure that there was something to compare.
  EXPECT_GT(file_lines.size(), 10u);
}

TEST(PoorFit, FromAScaledDeviationOfThreePixels) {
  struct deviation_case {
    float deviation;
    bool poor;
  };
  // The limit belongs to the poor fits: the largest float below 3 passes, 3 itself does not. NaN
  // counts as poor although NaN >= 3 is false, so that plain comparison would not do.
  const deviation_case cases[] = {
      {0.0f, false}, {2.999f, false}, {std::nextafter(3.0f, 0.0f), false}, {3.0f, true},
      {93000.0f, true}, {std::numeric_limits<float>::infinity(), true}, {std::nanf(""), true},
  };
  for (const deviation_case& c : cases) {
    record r;
    r.kind = record_kind::ellipse;
    r.deviation = c.deviation;
    EXPECT_EQ(poor_fit(r), c.poor) << c.deviation;
  }
}

record measured_ellipse(float cx, float cy, float a, float b, float rotation, float begin, float end) {
  record r;
  r.kind = record_kind::ellipse;
  r.exact_centre_x = cx;
  r.exact_centre_y = cy;
  r.fit_a = a;
  r.fit_b = b;
  r.fit_rotation = rotation;
  r.arc_begin = begin;
  r.arc_end = end;
  return r;
}

TEST(MeasuredArc, RunsFromArcBeginToArcEndOnTheFittedEllipse) {
  struct arc_case {
    const char* name;
    record r;
    int pieces;
  };
  // The pieces are the span over a quarter turn, rounded up: 1.5 / 1.571 gives 1, (9.5 - 5.0) /
  // 1.571 = 2.86 gives 3 and 3.14 / 1.571 = 1.999 gives 2.
  const arc_case cases[] = {
      // Less than a quarter turn of the circle of radius 10 about (0.5, -0.25): from
      // (10.5, -0.25) down on screen, in one piece.
      {"short_circle_arc", measured_ellipse(0.5f, -0.25f, 10.0f, 10.0f, 0.0f, 0.0f, 1.5f), 1},
      // The semi-axis along the rotation may be the shorter one; past 2 pi.
      {"long_arc_of_a_turned_ellipse", measured_ellipse(260.25f, 120.5f, 30.0f, 60.0f, -0.4f, 5.0f, 9.5f), 3},
      // A needle: half way round.
      {"needle", measured_ellipse(104.0f, 103.5f, 162.9f, 0.35f, 0.785f, 2.0f, 5.14f), 2},
  };
  for (const arc_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(measured_arc_drawable(c.r));
    const ellipse_arc arc = measured_arc(c.r);
    // The span is the plain difference, not reduced by full turns: 5.0 to 9.5 stays 4.5 although
    // 9.5 is past 2 pi.
    EXPECT_NEAR(arc.span, static_cast<double>(c.r.arc_end) - c.r.arc_begin, 1e-12);
    std::string d;
    ASSERT_TRUE(arc_path(arc, &d));
    const std::vector<std::pair<double, double>> points = measured_arc_points(c.r, 1);
    const std::regex move(R"(^M(\S+) (\S+))");
    // The flags 0 1 are part of the pattern: a piece with the large-arc flag set or the opposite
    // sweep is not found, and the count below comes out short.
    const std::regex piece(R"( A(\S+) (\S+) (\S+) 0 1 (\S+) (\S+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(d, m, move)) << d;
    EXPECT_NEAR(std::stod(m[1]), points.front().first, 1e-3);
    EXPECT_NEAR(std::stod(m[2]), points.front().second, 1e-3);
    // The matches hold iterators into d, so d must not change while they are in use.
    std::vector<std::smatch> pieces;
    for (auto it = std::sregex_iterator(d.begin(), d.end(), piece); it != std::sregex_iterator(); ++it) {
      pieces.push_back(*it);
    }
    ASSERT_EQ(static_cast<int>(pieces.size()), c.pieces) << d;
    for (const std::smatch& p : pieces) {
      // fit_a stays the first radius even where it is the shorter one, as in the 30 by 60 case;
      // swapping the two would need the rotation turned by pi/2.
      EXPECT_NEAR(std::stod(p[1]), c.r.fit_a, 1e-3);
      EXPECT_NEAR(std::stod(p[2]), c.r.fit_b, 1e-3);
      EXPECT_NEAR(std::stod(p[3]), c.r.fit_rotation * 180.0 / pi, 1e-3);
    }
    EXPECT_NEAR(std::stod(pieces.back()[4]), points.back().first, 1e-3);
    EXPECT_NEAR(std::stod(pieces.back()[5]), points.back().second, 1e-3);
  }
}

TEST(MeasuredArc, ValuesThatCannotBeDrawn) {
  const float nan = std::nanf("");
  struct bad_case {
    const char* name;
    record r;
  };
  // One value is wrong in each row. The last row shows that a measured arc runs towards increasing
  // parameters: from 1.0 to 0.5 is not taken as a way past 2 pi.
  const bad_case cases[] = {
      {"nan_centre", measured_ellipse(nan, 0.0f, 10.0f, 5.0f, 0.0f, 0.0f, 1.0f)},
      {"infinite_semi_axis", measured_ellipse(0.0f, 0.0f, HUGE_VALF, 5.0f, 0.0f, 0.0f, 1.0f)},
      {"zero_semi_axis", measured_ellipse(0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f, 1.0f)},
      {"nan_rotation", measured_ellipse(0.0f, 0.0f, 10.0f, 5.0f, nan, 0.0f, 1.0f)},
      {"end_before_begin", measured_ellipse(0.0f, 0.0f, 10.0f, 5.0f, 0.0f, 1.0f, 0.5f)},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(measured_arc_drawable(c.r));
  }
}

}  // namespace
}  // namespace arcseg
