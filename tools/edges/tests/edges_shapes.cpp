// Both edge methods on synthetic images drawn without anti-aliasing, and EdgeDrawing on
// a real photograph: the chains lie where the drawn edges are, cover them, and satisfy
// the pixel file's rules (8-connected, no repeats, no pixel on two chains).
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "edge_chains.h"
#include "edges_test_support.h"

namespace {

using arcseg::edges::chain;
using arcseg::edges::edge_method;
using arcseg::edges::edge_options;
using arcseg::edges::find_edge_chains;
using edges_test::chain_faults;

struct method_case {
  const char* name;
  edge_method method;
};

void PrintTo(const method_case& c, std::ostream* out) { *out << c.name; }

class both_methods : public testing::TestWithParam<method_case> {
 protected:
  std::vector<chain> chains_of(const cv::Mat& image, int min_length = 10) const {
    edge_options options;
    options.method = GetParam().method;
    options.min_length = min_length;
    std::vector<chain> chains;
    find_edge_chains(image, options, chains);
    return chains;
  }
};

// Filled disc of radius 40: every chain pixel lies within 1.5 pixels of the drawn circle
// (the edge may sit on either side of the step), and the chains go all the way round:
// each of 72 sectors of 5 degrees holds chain pixels.
TEST_P(both_methods, disc_chains_lie_on_the_circle_and_go_round_it) {
  const cv::Point centre(60, 60);
  constexpr double radius = 40;
  const cv::Mat image = edges_test::filled_disc(120, 120, centre, 40);
  const std::vector<chain> chains = chains_of(image);
  ASSERT_FALSE(chains.empty());
  EXPECT_EQ(chain_faults(chains, image.size(), 10), "");

  constexpr int sectors = 72;
  std::set<int> sectors_hit;
  for (const chain& c : chains) {
    for (const cv::Point p : c) {
      const double dx = p.x - centre.x;
      const double dy = p.y - centre.y;
      EXPECT_NEAR(std::hypot(dx, dy), radius, 1.5) << edges_test::point_text(p);
      const double turn = std::atan2(dy, dx) / (2 * M_PI) + 0.5;  // 0..1
      sectors_hit.insert(std::min(sectors - 1, static_cast<int>(turn * sectors)));
    }
  }
  EXPECT_EQ(sectors_hit.size(), static_cast<std::size_t>(sectors));
}

// Filled axis-aligned rectangle, columns 30..109 and rows 20..79: each side is covered
// along its length (away from the corners, which edge detectors round off) by chain
// pixels just inside or just outside the step, and no chain pixel is more than a pixel
// away from the outline.
TEST_P(both_methods, rectangle_chains_cover_its_four_sides) {
  constexpr int left = 30, right = 109, top = 20, bottom = 79;
  constexpr int corner_margin = 4;
  const cv::Mat image = edges_test::filled_rectangle(140, 100, {left, top}, {right, bottom});
  const std::vector<chain> chains = chains_of(image);
  ASSERT_FALSE(chains.empty());
  EXPECT_EQ(chain_faults(chains, image.size(), 10), "");

  struct side {
    const char* name;
    bool vertical;
    int inside;
    int outside;
    int first;
    int last;
  };
  const side sides[] = {
      {"left", true, left, left - 1, top + corner_margin, bottom - corner_margin},
      {"right", true, right, right + 1, top + corner_margin, bottom - corner_margin},
      {"top", false, top, top - 1, left + corner_margin, right - corner_margin},
      {"bottom", false, bottom, bottom + 1, left + corner_margin, right - corner_margin},
  };
  for (const side& s : sides) {
    std::string missing;
    EXPECT_TRUE(
        edges_test::side_covered(chains, s.vertical, s.inside, s.outside, s.first, s.last, missing))
        << s.name << " side: " << missing;
  }
  for (const chain& c : chains) {
    for (const cv::Point p : c) {
      const bool near_vertical = (std::abs(p.x - left) <= 1 || std::abs(p.x - right) <= 1) &&
                                 p.y >= top - 1 && p.y <= bottom + 1;
      const bool near_horizontal = (std::abs(p.y - top) <= 1 || std::abs(p.y - bottom) <= 1) &&
                                   p.x >= left - 1 && p.x <= right + 1;
      EXPECT_TRUE(near_vertical || near_horizontal) << edges_test::point_text(p);
    }
  }
}

// Edges meeting in T-junctions: the rules hold where chains meet.
TEST_P(both_methods, chains_meeting_at_junctions_keep_the_rules) {
  const cv::Mat image = edges_test::disc_over_rectangle();
  const std::vector<chain> chains = chains_of(image);
  ASSERT_GE(chains.size(), 2u);
  EXPECT_EQ(chain_faults(chains, image.size(), 10), "");
}

// The photograph has chains of every length; a minimum of 60 keeps only the long ones.
TEST_P(both_methods, minimum_length_drops_shorter_chains) {
  const cv::Mat image = cv::imread(ARCSEG_EDGES_EXAMPLES "/coffee.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(image.empty());
  const std::vector<chain> all = chains_of(image, 1);
  const std::vector<chain> long_ones = chains_of(image, 60);
  EXPECT_EQ(chain_faults(all, image.size(), 1), "");
  EXPECT_EQ(chain_faults(long_ones, image.size(), 60), "");
  std::size_t short_ones = 0;
  for (const chain& c : all) short_ones += c.size() < 60 ? 1 : 0;
  EXPECT_GT(short_ones, 0u);
  EXPECT_FALSE(long_ones.empty());
  EXPECT_LT(long_ones.size(), all.size());
}

struct flat_case {
  const char* name;
  int grey;
};

// Uniform images have no edges at all, dark or bright.
TEST_P(both_methods, uniform_images_have_no_chains) {
  for (const flat_case flat :
       {flat_case{"black", 0}, flat_case{"grey", 128}, flat_case{"white", 255}}) {
    const cv::Mat image(50, 60, CV_8UC1, cv::Scalar(flat.grey));
    EXPECT_TRUE(chains_of(image, 1).empty()) << flat.name;
  }
}

// Images of a few pixels, smaller than any smoothing kernel, give valid (here: no)
// chains rather than failing.
TEST_P(both_methods, tiny_images_are_handled) {
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(2, 3), cv::Size(1, 40), cv::Size(40, 1)}) {
    cv::Mat image(size, CV_8UC1, cv::Scalar(0));
    image.at<std::uint8_t>(0, 0) = 255;
    const std::vector<chain> chains = chains_of(image, 1);
    EXPECT_EQ(chain_faults(chains, image.size(), 1), "") << size;
  }
}

INSTANTIATE_TEST_SUITE_P(methods, both_methods,
                         testing::Values(method_case{"edge_drawing", edge_method::edge_drawing},
                                         method_case{"canny", edge_method::canny}),
                         [](const testing::TestParamInfo<method_case>& info) {
                           return info.param.name;
                         });

// On a real photograph EdgeDrawing's own segments share pixels where they meet. After
// the clean-up no pixel is on two chains, and every chain is an unbroken run of one
// segment, in the segment's order.
TEST(edge_drawing_on_photograph, chains_are_runs_of_segments_without_shared_pixels) {
  const cv::Mat image = cv::imread(ARCSEG_EDGES_EXAMPLES "/coffee.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(image.empty());
  std::vector<chain> segments;
  arcseg::edges::detect_edge_drawing_segments(image, {}, segments);
  // Where each pixel sits: (segment, position) for every segment holding it.
  std::map<std::pair<int, int>, std::vector<std::pair<std::size_t, std::size_t>>> places;
  std::size_t shared = 0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    for (std::size_t i = 0; i < segments[k].size(); ++i) {
      auto& at = places[{segments[k][i].x, segments[k][i].y}];
      if (!at.empty() && at.back().first != k) ++shared;
      at.emplace_back(k, i);
    }
  }
  ASSERT_GT(shared, 0u) << "the photograph no longer exercises shared pixels";

  std::vector<chain> chains;
  find_edge_chains(image, edge_options{}, chains);
  ASSERT_FALSE(chains.empty());
  EXPECT_EQ(chain_faults(chains, image.size(), 10), "");
  for (std::size_t c = 0; c < chains.size(); ++c) {
    const auto first = places.find({chains[c][0].x, chains[c][0].y});
    ASSERT_NE(first, places.end()) << "chain " << c + 1 << " starts off every segment";
    bool is_run = false;
    for (const auto& [segment, position] : first->second) {
      const chain& s = segments[segment];
      if (position + chains[c].size() > s.size()) continue;
      is_run = std::equal(chains[c].begin(), chains[c].end(), s.begin() + position);
      if (is_run) break;
    }
    EXPECT_TRUE(is_run) << "chain " << c + 1 << " is not a run of one segment";
  }
}

}  // namespace
