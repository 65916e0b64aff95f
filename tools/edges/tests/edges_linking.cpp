// Thinning and linking of hand-drawn edge maps, the clean-up of raw chains, and the
// pixel file text.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <sstream>

#include "edge_chains.h"
#include "edges_test_support.h"
#include "pixel_file_writer.h"

namespace {

using arcseg::edges::chain;
using arcseg::edges::link_edge_map;
using arcseg::edges::make_chains_exclusive;
using arcseg::edges::thin_edge_map;
using arcseg::edges::write_pixel_file;
using edges_test::blank_image;
using edges_test::chain_faults;

std::vector<cv::Point> edge_pixels(const cv::Mat& map) {
  std::vector<cv::Point> pixels;
  cv::findNonZero(map, pixels);
  std::sort(pixels.begin(), pixels.end(),
            [](cv::Point a, cv::Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return pixels;
}

std::vector<cv::Point> chain_pixels(const std::vector<chain>& chains) {
  std::vector<cv::Point> pixels;
  for (const chain& c : chains) pixels.insert(pixels.end(), c.begin(), c.end());
  std::sort(pixels.begin(), pixels.end(),
            [](cv::Point a, cv::Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return pixels;
}

bool is_end_of(const chain& c, cv::Point p) { return c.front() == p || c.back() == p; }

// ---------------------------------------------------------------------------------------
// Thinning
// ---------------------------------------------------------------------------------------

struct line_case {
  const char* name;
  cv::Point from;
  cv::Point to;
};

void PrintTo(const line_case& c, std::ostream* out) { *out << c.name; }

class thin_line : public testing::TestWithParam<line_case> {};

// A one-pixel-wide 8-connected line has nothing to lose: each inner pixel's two
// neighbours do not touch each other, and the ends are kept.
TEST_P(thin_line, eight_connected_line_is_left_as_it_is) {
  cv::Mat map = blank_image(60, 60);
  cv::line(map, GetParam().from, GetParam().to, cv::Scalar(255), 1, cv::LINE_8);
  const std::vector<cv::Point> before = edge_pixels(map);
  thin_edge_map(map);
  EXPECT_EQ(edge_pixels(map), before);
}

INSTANTIATE_TEST_SUITE_P(slopes, thin_line,
                         testing::Values(line_case{"horizontal", {3, 30}, {55, 30}},
                                         line_case{"vertical", {30, 3}, {30, 55}},
                                         line_case{"diagonal", {3, 3}, {50, 50}},
                                         line_case{"shallow", {2, 10}, {57, 31}},
                                         line_case{"steep", {40, 2}, {25, 58}}),
                         [](const testing::TestParamInfo<line_case>& info) {
                           return info.param.name;
                         });

// A 4-connected staircase loses every corner pixel: what is left is a shortest
// 8-connected path between the same ends, max(|dx|, |dy|) + 1 pixels long.
TEST(thin_edge_map, staircase_becomes_shortest_eight_connected_path) {
  cv::Mat map = blank_image(50, 40);
  cv::line(map, cv::Point(5, 5), cv::Point(40, 25), cv::Scalar(255), 1, cv::LINE_4);
  ASSERT_EQ(cv::countNonZero(map), 35 + 20 + 1);
  thin_edge_map(map);
  EXPECT_EQ(cv::countNonZero(map), 36);
  EXPECT_NE(map.at<std::uint8_t>(5, 5), 0);
  EXPECT_NE(map.at<std::uint8_t>(25, 40), 0);
}

// The 3x3 ring round an empty centre: the four corners go (each is bridged by its two
// 4-neighbours, which touch diagonally), the four side pixels stay, and the centre is
// still enclosed.
TEST(thin_edge_map, ring_keeps_its_hole) {
  cv::Mat map = blank_image(11, 11);
  cv::rectangle(map, cv::Point(4, 4), cv::Point(6, 6), cv::Scalar(255), 1, cv::LINE_8);
  ASSERT_EQ(cv::countNonZero(map), 8);
  thin_edge_map(map);
  const std::vector<cv::Point> expected{{5, 4}, {4, 5}, {6, 5}, {5, 6}};
  EXPECT_EQ(edge_pixels(map), expected);
}

// A 2x2 clump has no hole. In raster order its top-left corner goes first; the
// top-right pixel then has one 4-neighbour and stays; the bottom-right one has two and
// goes. Left: the diagonal pair (3,2)-(2,3), both ends.
TEST(thin_edge_map, clump_shrinks_to_a_path) {
  cv::Mat map = blank_image(6, 6);
  cv::rectangle(map, cv::Point(2, 2), cv::Point(3, 3), cv::Scalar(255), cv::FILLED);
  thin_edge_map(map);
  const std::vector<cv::Point> expected{{3, 2}, {2, 3}};
  EXPECT_EQ(edge_pixels(map), expected);
}

// ---------------------------------------------------------------------------------------
// Linking
// ---------------------------------------------------------------------------------------

TEST(link_edge_map, open_path_is_one_chain_from_end_to_end) {
  cv::Mat map = blank_image(50, 40);
  cv::line(map, cv::Point(5, 5), cv::Point(40, 25), cv::Scalar(255), 1, cv::LINE_4);
  std::vector<chain> chains;
  link_edge_map(map, chains);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chain_faults(chains, map.size(), 1), "");
  EXPECT_EQ(chains[0].front(), cv::Point(5, 5));  // the end met first in raster order
  EXPECT_EQ(chains[0].back(), cv::Point(40, 25));
  EXPECT_EQ(chains[0].size(), 36u);
}

// The outline of a rectangle loses its four corner pixels to thinning and is traced
// as one closed chain: its last pixel is next to its first.
TEST(link_edge_map, closed_outline_is_one_closed_chain) {
  cv::Mat map = blank_image(50, 40);
  cv::rectangle(map, cv::Point(10, 10), cv::Point(40, 30), cv::Scalar(255), 1, cv::LINE_8);
  ASSERT_EQ(cv::countNonZero(map), 2 * 31 + 2 * 19);
  std::vector<chain> chains;
  link_edge_map(map, chains);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chain_faults(chains, map.size(), 1), "");
  EXPECT_EQ(chains[0].size(), 2u * 31 + 2 * 19 - 4);
  const cv::Point gap = chains[0].front() - chains[0].back();
  EXPECT_LE(std::max(std::abs(gap.x), std::abs(gap.y)), 1);
}

// A T: the pixel where the stem meets the bar is thinned away, leaving one junction
// pixel below the bar. Each of the three free ends starts a chain (ends first, in raster
// order), each chain stops at the junction, and the junction pixel goes to the first.
TEST(link_edge_map, junction_splits_chains_traced_from_their_ends) {
  cv::Mat map = blank_image(40, 40);
  cv::line(map, cv::Point(0, 10), cv::Point(30, 10), cv::Scalar(255), 1, cv::LINE_8);
  cv::line(map, cv::Point(15, 11), cv::Point(15, 30), cv::Scalar(255), 1, cv::LINE_8);
  cv::Mat thinned = map.clone();
  thin_edge_map(thinned);
  EXPECT_EQ(thinned.at<std::uint8_t>(10, 15), 0);

  std::vector<chain> chains;
  link_edge_map(map, chains);
  ASSERT_EQ(chains.size(), 3u);
  EXPECT_EQ(chain_faults(chains, map.size(), 1), "");
  EXPECT_EQ(chain_pixels(chains), edge_pixels(thinned));  // every pixel once
  EXPECT_EQ(chains[0].front(), cv::Point(0, 10));
  EXPECT_EQ(chains[0].back(), cv::Point(15, 11));  // the junction
  EXPECT_EQ(chains[1].front(), cv::Point(30, 10));
  EXPECT_EQ(chains[1].back(), cv::Point(16, 10));
  EXPECT_EQ(chains[2].front(), cv::Point(15, 30));
  EXPECT_EQ(chains[2].back(), cv::Point(15, 12));
}

// Closed loops come after every open chain, even when the loop is met first in raster
// order.
TEST(link_edge_map, loops_are_traced_after_open_chains) {
  cv::Mat map = blank_image(60, 60);
  cv::circle(map, cv::Point(20, 15), 10, cv::Scalar(255), 1, cv::LINE_8);
  cv::line(map, cv::Point(5, 45), cv::Point(50, 50), cv::Scalar(255), 1, cv::LINE_8);
  std::vector<chain> chains;
  link_edge_map(map, chains);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chain_faults(chains, map.size(), 1), "");
  EXPECT_TRUE(is_end_of(chains[0], cv::Point(5, 45)));
  EXPECT_TRUE(is_end_of(chains[0], cv::Point(50, 50)));
  for (const cv::Point p : chains[1]) EXPECT_LT(p.y, 30);
  const cv::Point gap = chains[1].front() - chains[1].back();
  EXPECT_LE(std::max(std::abs(gap.x), std::abs(gap.y)), 1);
}

// A band two pixels thick thins to one row and links to a single chain over its length.
TEST(link_edge_map, thick_band_becomes_one_chain) {
  cv::Mat map = blank_image(60, 40);
  cv::rectangle(map, cv::Point(5, 20), cv::Point(50, 21), cv::Scalar(255), cv::FILLED);
  std::vector<chain> chains;
  link_edge_map(map, chains);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chain_faults(chains, map.size(), 1), "");
  EXPECT_EQ(chains[0].size(), 46u);
  EXPECT_EQ(std::min(chains[0].front().x, chains[0].back().x), 5);
  EXPECT_EQ(std::max(chains[0].front().x, chains[0].back().x), 50);
}

// Chains are never split for length: an outline of 5592 pixels (the 1600x1200 frame
// less its four corners) stays one chain through linking and clean-up.
TEST(link_edge_map, long_outline_stays_one_chain) {
  cv::Mat map = blank_image(1600, 1200);
  cv::rectangle(map, cv::Point(0, 0), cv::Point(1599, 1199), cv::Scalar(255), 1, cv::LINE_8);
  std::vector<chain> linked;
  link_edge_map(map, linked);
  std::vector<chain> chains;
  make_chains_exclusive(linked, map.size(), 10, chains);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].size(), 2u * 1600 + 2 * 1198 - 4);
  EXPECT_EQ(chain_faults(chains, map.size(), 10), "");
}

TEST(link_edge_map, empty_map_has_no_chains) {
  std::vector<chain> chains{{{1, 1}}};
  link_edge_map(blank_image(30, 20), chains);
  EXPECT_TRUE(chains.empty());
}

// ---------------------------------------------------------------------------------------
// Clean-up of raw chains
// ---------------------------------------------------------------------------------------

chain run_of(cv::Point from, cv::Point step, int count) {
  chain c;
  for (int i = 0; i < count; ++i) c.push_back(from + i * step);
  return c;
}

chain joined(const chain& a, const chain& b) {
  chain c = a;
  c.insert(c.end(), b.begin(), b.end());
  return c;
}

struct exclusive_case {
  const char* name;
  std::vector<chain> raw;
  int min_length;
  std::vector<chain> expected;
};

void PrintTo(const exclusive_case& c, std::ostream* out) { *out << c.name; }

class exclusive_chains : public testing::TestWithParam<exclusive_case> {};

TEST_P(exclusive_chains, cleans_up_as_described) {
  std::vector<chain> cleaned;
  make_chains_exclusive(GetParam().raw, cv::Size(40, 30), GetParam().min_length, cleaned);
  EXPECT_EQ(cleaned, GetParam().expected);
  EXPECT_EQ(chain_faults(cleaned, cv::Size(40, 30), GetParam().min_length), "");
}

const cv::Point east{1, 0};
const cv::Point south{0, 1};
const cv::Point south_east{1, 1};

INSTANTIATE_TEST_SUITE_P(
    cases, exclusive_chains,
    testing::Values(exclusive_case{"clean_chains_pass_unchanged",
                                   {run_of({0, 5}, east, 20), run_of({0, 7}, south_east, 12)},
                                   3,
                                   {run_of({0, 5}, east, 20), run_of({0, 7}, south_east, 12)}},
                    // The later chain crosses the earlier one at (10, 5): it loses that pixel and
                    // goes on as two chains.
                    exclusive_case{"shared_pixel_splits_the_later_chain",
                                   {run_of({0, 5}, east, 20), run_of({10, 0}, south, 20)},
                                   3,
                                   {run_of({0, 5}, east, 20), run_of({10, 0}, south, 5),
                                    run_of({10, 6}, south, 14)}},
                    // Split off pieces shorter than the minimum are dropped.
                    exclusive_case{"short_piece_after_a_split_is_dropped",
                                   {run_of({0, 5}, east, 20), run_of({10, 3}, south, 10)},
                                   3,
                                   {run_of({0, 5}, east, 20), run_of({10, 6}, south, 7)}},
                    exclusive_case{"repeated_pixel_is_dropped",
                                   {joined(run_of({0, 0}, east, 5), run_of({4, 0}, east, 5))},
                                   3,
                                   {run_of({0, 0}, east, 9)}},
                    exclusive_case{"gap_splits_a_chain",
                                   {joined(run_of({0, 0}, east, 5), run_of({7, 0}, east, 5))},
                                   3,
                                   {run_of({0, 0}, east, 5), run_of({7, 0}, east, 5)}},
                    // A closed chain that comes back to its first pixel ends just before it.
                    exclusive_case{"closed_chain_loses_its_repeated_start",
                                   {chain{{5, 5}, {6, 5}, {7, 6}, {6, 7}, {5, 7}, {4, 6}, {5, 5}}},
                                   3,
                                   {chain{{5, 5}, {6, 5}, {7, 6}, {6, 7}, {5, 7}, {4, 6}}}},
                    // The pixels of a dropped chain are on no chain, so a later chain keeps them.
                    exclusive_case{"dropped_chain_leaves_its_pixels_free",
                                   {run_of({0, 5}, east, 2), run_of({0, 5}, east, 6)},
                                   3,
                                   {run_of({0, 5}, east, 6)}},
                    exclusive_case{"pixels_outside_the_image_are_dropped",
                                   {run_of({-3, 2}, east, 10), run_of({35, 2}, east, 10)},
                                   3,
                                   {run_of({0, 2}, east, 7), run_of({35, 2}, east, 5)}},
                    exclusive_case{"nothing_in_nothing_out", {}, 10, {}}),
    [](const testing::TestParamInfo<exclusive_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Pixel file text
// ---------------------------------------------------------------------------------------

TEST(write_pixel_file, lists_are_numbered_and_terminated) {
  std::ostringstream out;
  write_pixel_file(out, {chain{{1, 2}, {2, 3}}, chain{{30000, 5}}});
  EXPECT_EQ(out.str(), "pixel\nlist: 1\n1 2\n2 3\n-1 0\nlist: 2\n30000 5\n-1 -1\n");
}

TEST(write_pixel_file, no_chains_give_one_empty_list) {
  std::ostringstream out;
  write_pixel_file(out, {});
  EXPECT_EQ(out.str(), "pixel\nlist: 1\n-1 -1\n");
}

}  // namespace
