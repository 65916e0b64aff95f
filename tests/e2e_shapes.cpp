// Whole runs of the real binary on chains of known geometry; every expectation
// comes from the geometry of the chain, not from earlier output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "chain_shapes.h"
#include "arcseg/description_file.h"
#include "test_support.h"

namespace {

using namespace arcseg_test;

// Runs arcseg on the chains and parses its description file.
arcseg::description describe(const std::vector<chain>& chains, std::string* progress = nullptr) {
  temp_dir dir;
  write_file(dir.file("in.pix"), pixel_file(chains));
  const auto result = run_arcseg({"-i", dir.file("in.pix"), "-o", dir.file("out.desc")});
  EXPECT_EQ(result.status, 0) << result.out;
  if (progress != nullptr) *progress = result.out;
  arcseg::description parsed;
  std::string error;
  std::FILE* in = std::fopen(dir.file("out.desc").c_str(), "r");
  EXPECT_NE(in, nullptr);
  if (in == nullptr) return parsed;
  EXPECT_TRUE(arcseg::read_description(in, &parsed, &error)) << error;
  std::fclose(in);
  EXPECT_TRUE(parsed.complete);
  EXPECT_EQ(parsed.lists.size(), chains.size());
  return parsed;
}

TEST(Shapes, DigitalCircleIsOneEllipseWithIncreasingAngle) {
  const chain circle = digital_circle(100, 100, 20);
  ASSERT_EQ(circle.front(), (std::pair{120, 100}));
  std::string progress;
  const auto d = describe({circle, reversed(circle)}, &progress);
  // One pass over each list, no split of either.
  EXPECT_EQ(progress.find("JUST REPLACED"), std::string::npos);
  for (int list = 0; list < 2; ++list) {
    ASSERT_EQ(d.lists[list].records.size(), 1u) << "list " << list + 1;
    const auto& r = d.lists[list].records[0];
    EXPECT_TRUE(r.ellipse);
    EXPECT_EQ(r.centre_x, 100);
    EXPECT_EQ(r.centre_y, 100);
    EXPECT_NEAR(r.major_axis, 20.0, 0.5);
    EXPECT_NEAR(r.minor_axis, 20.0, 0.5);
    EXPECT_GE(r.major_axis, r.minor_axis);
    EXPECT_GT(r.significance, 0.0);
    EXPECT_LT(r.significance, 0.05);
    EXPECT_EQ(r.start_x, list == 0 ? circle.front().first : circle.back().first);
    // Traced with increasing angle: direction 2; the other way round: 1.
    EXPECT_EQ(r.direction, list == 0 ? 2 : 1);
  }
}

TEST(Shapes, SevenPixelsAreOneLine) {
  const chain seven{{3, 4}, {4, 4}, {5, 5}, {6, 5}, {7, 6}, {8, 6}, {9, 8}};
  const auto d = describe({seven});
  ASSERT_EQ(d.lists[0].records.size(), 1u);
  const auto& r = d.lists[0].records[0];
  EXPECT_FALSE(r.ellipse);
  EXPECT_EQ(std::tuple(r.start_x, r.start_y, r.end_x, r.end_y), std::tuple(3, 4, 9, 8));
}

TEST(Shapes, StraightRunsAreOneLineEach) {
  // Horizontal, vertical and 45-degree runs: the fit's system is singular.
  std::vector<chain> runs;
  for (int length : {8, 9, 30, 400}) {
    chain h, v, d;
    for (int i = 0; i < length; ++i) {
      h.emplace_back(50 + i, 70);
      v.emplace_back(12, 300 - i);
      d.emplace_back(10 + i, 20 + i);
    }
    runs.insert(runs.end(), {h, v, d});
  }
  std::string progress;
  const auto desc = describe(runs, &progress);
  EXPECT_EQ(progress.find("JUST REPLACED"), std::string::npos);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_EQ(desc.lists[i].records.size(), 1u) << "run " << i;
    const auto& r = desc.lists[i].records[0];
    EXPECT_FALSE(r.ellipse) << "run " << i;
    EXPECT_EQ(std::pair(r.start_x, r.start_y), runs[i].front());
    EXPECT_EQ(std::pair(r.end_x, r.end_y), runs[i].back());
  }
}

TEST(Shapes, EightPixelListSplitsAtItsFourthPixel) {
  // A sharp corner: no ellipse comes within 3 pixels, so the list is split; the
  // halves 1..4 and 4..8 are too short to fit and never beat the whole list.
  const chain corner{{0, 0}, {10, 0}, {20, 0}, {30, 0}, {30, 10}, {30, 20}, {30, 30}, {30, 40}};
  std::string progress;
  const auto d = describe({corner}, &progress);
  EXPECT_NE(progress.find("JUST REPLACED LOWER LEVEL ARCS"), std::string::npos) << progress;
  ASSERT_EQ(d.lists[0].records.size(), 1u);
  EXPECT_EQ(std::pair(d.lists[0].records[0].end_x, d.lists[0].records[0].end_y), (std::pair{30, 40}));
}

TEST(Shapes, ArcIsDescribedWithinItsChain) {
  // A half circle of radius 50: one ellipse close to the drawn circle.
  const chain arc = circle_arc(200, 150, 50, 0.0, M_PI);
  const auto d = describe({arc, reversed(arc)});
  for (int list = 0; list < 2; ++list) {
    ASSERT_EQ(d.lists[list].records.size(), 1u);
    const auto& r = d.lists[list].records[0];
    EXPECT_TRUE(r.ellipse);
    EXPECT_NEAR(r.centre_x, 200, 1);
    EXPECT_NEAR(r.centre_y, 150, 1);
    EXPECT_NEAR(r.major_axis, 50, 1);
    EXPECT_NEAR(r.minor_axis, 50, 1);
    EXPECT_EQ(r.direction, list == 0 ? 2 : 1);
  }
}

}  // namespace
