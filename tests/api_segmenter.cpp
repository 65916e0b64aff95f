// The public segmenter: describe gives exactly the records the tool writes, its
// records are consistent with the stretch fits they came from, fit_stretch checks
// its range, and the portable kernel forms give the same bits as the fastest.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "api_records.h"
#include "arcseg/description_file.h"
#include "arcseg/pixel_file.h"
#include "arcseg/segmenter.h"
#include "chain_shapes.h"
#include "segmentation/split_and_merge.h"
#include "test_support.h"

namespace {

using namespace arcseg;
using arcseg_test::bits;
using arcseg_test::same_bits;
using arcseg_test::same_records;

// The description file and progress lines the tool gives for the lists of a
// pixel file, built from segmenter::describe.
struct expected_run {
  std::string description;
  std::string progress;
};

expected_run describe_lists(const std::vector<pixel_list>& lists) {
  expected_run run;
  segmenter s;
  append_description_header(run.description);
  for (const pixel_list& list : lists) {
    const std::vector<record> records = s.describe(list.pixels);
    append_description_list(run.description, list.number, records);
    run.progress += "list: " + std::to_string(list.number) + " ";
    if (list.closing_pixel_removed) run.progress += "removing duplicating end pixel\n";
    run.progress += "pixels: " + std::to_string(list.pixels.size()) + "\n";
    for (int k = 0; k < s.parents_kept(); ++k) run.progress += "JUST REPLACED LOWER LEVEL ARCS\n";
  }
  append_description_end(run.description);
  return run;
}

TEST(Describe, GivesWhatTheToolWrites) {
  arcseg_test::temp_dir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> files = arcseg_test::describable_pixel_files();
  files.push_back(dir.file("assorted.pix"));
  arcseg_test::write_file(files.back(), arcseg_test::pixel_file(arcseg_test::assorted_chains(400, 4)));
  int parents = 0;
  for (const std::string& file : files) {
    const auto result = arcseg_test::run_arcseg({"-j", "1", "-i", file, "-o", dir.file("out.desc")});
    ASSERT_EQ(result.status, 0) << file << ": " << result.out;
    const expected_run expected = describe_lists(read_pixel_file(file));
    const std::string written = arcseg_test::read_file(dir.file("out.desc"));
    EXPECT_TRUE(written == expected.description)
        << file << " (" << written.size() << " bytes written, " << expected.description.size() << " described)";
    EXPECT_EQ(result.out, expected.progress) << file;
    for (auto at = expected.progress.find("JUST"); at != std::string::npos;
         at = expected.progress.find("JUST", at + 1)) {
      ++parents;
    }
  }
  // Kept parents among the chains: their halves' records must not be written.
  EXPECT_GE(parents, 20);
}

TEST(Describe, KeptRecordsAreTheTablesRecordsInOrder) {
  // The split and merge's own table, in table order, with 0-based indices: the
  // records describe returns.
  segmenter s;
  split_and_merge method;
  long kept = 0, parents = 0;
  for (const std::vector<pixel>& chain : arcseg_test::test_chains()) {
    const std::vector<record> records = s.describe(chain);
    if (chain.empty()) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    method.segment(chain, 1, static_cast<int>(chain.size()));
    const arc_table& table = method.table();
    ASSERT_EQ(static_cast<std::size_t>(table.size()), records.size());
    for (int i = 1; i <= table.size(); ++i) {
      ++kept;
      const record& r = records[static_cast<std::size_t>(i - 1)];
      const record& entry = table[i];
      EXPECT_EQ(r.first_index, entry.first_index - 1);
      EXPECT_EQ(r.last_index, entry.last_index - 1);
      EXPECT_EQ(bits(r.significance), bits(entry.significance));
      EXPECT_EQ(bits(r.fit_a), bits(entry.fit_a));
      EXPECT_EQ(bits(r.fit_b), bits(entry.fit_b));
      EXPECT_EQ(bits(r.fit_rotation), bits(entry.fit_rotation));
      EXPECT_EQ(r.centre_x, entry.centre_x);
      EXPECT_EQ(r.centre_y, entry.centre_y);
      EXPECT_EQ(r.direction, entry.direction);
    }
    EXPECT_EQ(s.parents_kept(), method.parents_kept());
    parents += method.parents_kept();
  }
  EXPECT_GT(kept, 500);
  EXPECT_GT(parents, 20);
}

// Every kept record against the fit of its own stretch, and the records of a
// chain against one another.
TEST(KeptRecords, ExactValuesAreConsistent) {
  segmenter s;
  long ellipses = 0, lines = 0, swapped = 0, unfitted = 0;
  for (const std::vector<pixel>& chain : arcseg_test::test_chains()) {
    const std::vector<record> records = s.describe(chain);
    if (chain.empty()) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    // The kept records tile the chain: from its first pixel to its last, each
    // beginning at the pixel where the one before ends.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().first_index, 0);
    EXPECT_EQ(records.back().last_index, static_cast<int>(chain.size()) - 1);
    for (std::size_t k = 1; k < records.size(); ++k) {
      EXPECT_EQ(records[k].first_index, records[k - 1].last_index);
    }
    for (const record& r : records) {
      SCOPED_TRACE(arcseg_test::describe_record(r));
      ASSERT_LE(r.first_index, r.last_index);
      EXPECT_EQ(r.first_x, chain[static_cast<std::size_t>(r.first_index)].x);
      EXPECT_EQ(r.first_y, chain[static_cast<std::size_t>(r.first_index)].y);
      EXPECT_EQ(r.last_x, chain[static_cast<std::size_t>(r.last_index)].x);
      EXPECT_EQ(r.last_y, chain[static_cast<std::size_t>(r.last_index)].y);

      // The stretch alone gives the record itself, and its fit the exact values.
      EXPECT_TRUE(arcseg_test::same_bits(s.stretch_record(chain, r.first_index, r.last_index), r));
      const stretch_fit_result fit = s.fit_stretch(chain, r.first_index, r.last_index);
      if (fit.valid) {
        EXPECT_EQ(bits(r.significance), bits(fit.significance));
        EXPECT_EQ(bits(r.fit_a), bits(fit.a));
        EXPECT_EQ(bits(r.fit_b), bits(fit.b));
        EXPECT_EQ(bits(r.fit_rotation), bits(fit.rotation));
        EXPECT_EQ(bits(r.exact_centre_x), bits(fit.centre_x));
        EXPECT_EQ(bits(r.exact_centre_y), bits(fit.centre_y));
        EXPECT_EQ(bits(r.deviation), bits(fit.deviation));
        EXPECT_EQ(bits(r.arc_begin), bits(fit.arc_begin));
        EXPECT_EQ(bits(r.arc_end), bits(fit.arc_end));
        EXPECT_EQ(r.centre_x, fit.rounded_centre_x);
        EXPECT_EQ(r.centre_y, fit.rounded_centre_y);
        EXPECT_EQ(r.direction, fit.direction);
        // The written centre is the exact one rounded, halves away from zero.
        if (r.centre_x != INT_MIN) {
          EXPECT_EQ(std::round(static_cast<double>(r.exact_centre_x)), r.centre_x);
        }
        if (r.centre_y != INT_MIN) {
          EXPECT_EQ(std::round(static_cast<double>(r.exact_centre_y)), r.centre_y);
        }
      } else {
        // Too short to fit, or a failed fit: no ellipse, zeros in every fitted field.
        ++unfitted;
        EXPECT_EQ(r.significance, 99999.0f);
        EXPECT_EQ(r.kind, record_kind::line);
        for (const float field : {r.fit_a, r.fit_b, r.fit_rotation, r.exact_centre_x, r.exact_centre_y,
                                  r.deviation, r.arc_begin, r.arc_end}) {
          EXPECT_EQ(bits(field), 0u);
        }
        EXPECT_EQ(r.centre_x, 0);
        EXPECT_EQ(r.centre_y, 0);
        EXPECT_EQ(r.direction, travel::none);
      }

      if (r.significance < 99998.0f) {
        ++ellipses;
        EXPECT_EQ(r.kind, record_kind::ellipse);
        EXPECT_GE(r.major_axis, r.minor_axis);
        EXPECT_NE(r.direction, travel::none);
        if (r.fit_a < r.fit_b) {
          // Exchanged: turned by the quarter turn 1.5707955, added in double.
          ++swapped;
          EXPECT_EQ(bits(r.major_axis), bits(r.fit_b));
          EXPECT_EQ(bits(r.minor_axis), bits(r.fit_a));
          EXPECT_EQ(bits(r.rotation), bits(static_cast<float>(static_cast<double>(r.fit_rotation) + 1.5707955)));
        } else {
          EXPECT_EQ(bits(r.major_axis), bits(r.fit_a));
          EXPECT_EQ(bits(r.minor_axis), bits(r.fit_b));
          EXPECT_EQ(bits(r.rotation), bits(r.fit_rotation));
        }
      } else {
        // Significance 99998 or more, or not a number: written as a line.
        ++lines;
        EXPECT_EQ(r.kind, record_kind::line);
        EXPECT_EQ(bits(r.major_axis), 0u);
        EXPECT_EQ(bits(r.minor_axis), 0u);
        EXPECT_EQ(bits(r.rotation), 0u);
      }
    }
  }
  // Every branch met many times.
  EXPECT_GT(ellipses, 300);
  EXPECT_GT(lines, 100);
  EXPECT_GT(swapped, 50);
  EXPECT_GT(unfitted, 50);
}

TEST(Describe, ChainsWithoutPixelsHaveNoRecords) {
  segmenter s;
  EXPECT_TRUE(s.describe(std::vector<pixel>{}).empty());
  EXPECT_EQ(s.parents_kept(), 0);
  // A single pixel is one record, of no ellipse.
  const std::vector<record> one = s.describe(std::vector<pixel>{{4, -7}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].kind, record_kind::line);
  EXPECT_EQ(std::pair(one[0].first_x, one[0].first_y), std::pair(4, -7));
  EXPECT_EQ(std::pair(one[0].last_x, one[0].last_y), std::pair(4, -7));
  EXPECT_EQ(std::pair(one[0].first_index, one[0].last_index), std::pair(0, 0));
}

TEST(Describe, RecordsAreClearedAndEachChainCountsItsOwnParents) {
  // The sharp corner keeps its parent against halves too short to fit; the
  // circle does not split.
  const std::vector<pixel> corner{{0, 0}, {10, 0}, {20, 0}, {30, 0}, {30, 10}, {30, 20}, {30, 30}, {30, 40}};
  const std::vector<pixel> circle = arcseg_test::to_pixels(arcseg_test::digital_circle(100, 100, 20));
  segmenter s;
  const std::vector<record> corner_records = s.describe(corner);
  EXPECT_EQ(s.parents_kept(), 1);
  ASSERT_EQ(corner_records.size(), 1u);
  EXPECT_EQ(std::pair(corner_records[0].first_index, corner_records[0].last_index), std::pair(0, 7));

  std::vector<record> records = corner_records;
  records.insert(records.end(), corner_records.begin(), corner_records.end());
  s.describe(circle, records);
  EXPECT_EQ(s.parents_kept(), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, record_kind::ellipse);
  EXPECT_EQ(records[0].last_index, static_cast<int>(circle.size()) - 1);
  EXPECT_TRUE(same_records(records, segmenter().describe(circle)));
}

TEST(Describe, MovedSegmenterDescribesAlike) {
  const std::vector<pixel> arc = arcseg_test::to_pixels(arcseg_test::circle_arc(200, 150, 50, 0.0, M_PI));
  segmenter first;
  const std::vector<record> before = first.describe(arc);
  segmenter moved(std::move(first));
  EXPECT_TRUE(same_records(moved.describe(arc), before));
  segmenter assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(same_records(assigned.describe(arc), before));
}

TEST(FitStretch, RangeOutsideTheChainThrows) {
  const std::vector<pixel> chain = arcseg_test::to_pixels(arcseg_test::circle_arc(50, 50, 30, 0.0, 1.0));
  ASSERT_GE(chain.size(), 20u);
  const int last = static_cast<int>(chain.size()) - 1;
  segmenter s;
  struct range {
    int first, last;
  };
  for (const range r : {range{-1, 10}, range{5, 4}, range{0, last + 1}, range{last + 1, last + 1},
                        range{3, 1000000}, range{-5, -1}, range{INT_MIN, INT_MAX}}) {
    EXPECT_THROW(s.fit_stretch(chain, r.first, r.last), std::out_of_range) << r.first << ".." << r.last;
  }
  EXPECT_THROW(s.fit_stretch(std::vector<pixel>{}, 0, 0), std::out_of_range);
  EXPECT_NO_THROW(s.fit_stretch(chain, 0, last));
  EXPECT_NO_THROW(s.fit_stretch(chain, last, last));
}

TEST(FitStretch, FewerThanEightPixelsAreNotFitted) {
  // A circle of radius 30: any eight consecutive pixels of it fit an ellipse.
  const std::vector<pixel> chain = arcseg_test::to_pixels(arcseg_test::circle_arc(50, 50, 30, 0.0, 1.5));
  segmenter s;
  for (const int first : {0, 5, 12}) {
    for (int length = 1; length <= 7; ++length) {
      const stretch_fit_result fit = s.fit_stretch(chain, first, first + length - 1);
      EXPECT_FALSE(fit.valid) << first << " " << length;
      EXPECT_EQ(fit.significance, 0.0f);
    }
    const stretch_fit_result eight = s.fit_stretch(chain, first, first + 7);
    EXPECT_TRUE(eight.valid) << first;
    EXPECT_GT(eight.a, 0.0f);
  }
  // A whole half circle of radius 50: the circle it was drawn from.
  const std::vector<pixel> half = arcseg_test::to_pixels(arcseg_test::circle_arc(200, 150, 50, 0.0, M_PI));
  const stretch_fit_result whole = s.fit_stretch(half, 0, static_cast<int>(half.size()) - 1);
  ASSERT_TRUE(whole.valid);
  EXPECT_NEAR(whole.centre_x, 200.0, 1.0);
  EXPECT_NEAR(whole.centre_y, 150.0, 1.0);
  EXPECT_NEAR(whole.a, 50.0, 1.0);
  EXPECT_NEAR(whole.b, 50.0, 1.0);
  EXPECT_EQ(whole.direction, travel::increasing);
}

TEST(Kernels, PortableFormsGiveTheSameBits) {
  segmenter fastest({kernels::fastest});
  segmenter portable({kernels::portable});
  long compared = 0;
  for (const std::vector<pixel>& chain : arcseg_test::test_chains()) {
    const std::vector<record> records = fastest.describe(chain);
    ASSERT_TRUE(same_records(portable.describe(chain), records));
    EXPECT_EQ(portable.parents_kept(), fastest.parents_kept());
    // Stretches of every length from a few places of the chain.
    const int n = static_cast<int>(chain.size());
    for (int first = 0; first + 8 <= n; first += 1 + n / 5) {
      for (int last = first + 7; last < n; last += 3 + (last - first) / 2) {
        EXPECT_TRUE(same_bits(fastest.fit_stretch(chain, first, last), portable.fit_stretch(chain, first, last)))
            << "stretch " << first << ".." << last;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace
