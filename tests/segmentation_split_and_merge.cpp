// segment: record order, the stop rule, the shared split pixel, both marking
// rules and the strict single-precision comparisons, with a scripted fit in place
// of the real one.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/shared_state.h"
#include "segmentation/segment.h"

namespace {

using namespace arcseg;

const float nan_value = std::numeric_limits<float>::quiet_NaN();

struct scripted_outcome {
  bool ok;
  float deviation;
  float significance;
  int split_index;  // counted from 1 at the stretch's start
};

std::map<std::pair<int, int>, scripted_outcome> script;
std::vector<std::pair<int, int>> fitted;

// The scripted fit: stretches not in the script fail.
void scripted_fit(int start, int finish, float* a, float* b, float* rotation, int* cx, int* cy,
                  float* deviation, int* direction, float* significance) {
  fitted.emplace_back(start, finish);
  const auto found = script.find({start, finish});
  if (found == script.end() || !found->second.ok) {
    representation_ok = 0;
    return;
  }
  representation_ok = 1;
  *a = 10.0f;
  *b = 5.0f;
  *rotation = 0.25f;
  *cx = start;
  *cy = finish;
  *deviation = found->second.deviation;
  *direction = 2;
  *significance = found->second.significance;
  global_pos = found->second.split_index;
}

struct record {
  int start, finish, status;
  bool operator==(const record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const record& r) {
  return out << "(" << r.start << ".." << r.finish << " status " << r.status << ")";
}

class Segmentation : public ::testing::Test {
 protected:
  void SetUp() override {
    script.clear();
    fitted.clear();
    stretch_fit = scripted_fit;
    reserve_pixels(101);
    for (int i = 1; i <= 100; ++i) {
      x_c[i] = static_cast<std::int16_t>(i);
      y_c[i] = static_cast<std::int16_t>(2 * i);
    }
    number_arcs = 0;
    progress_out = open_memstream(&progress_text_, &progress_size_);
  }
  void TearDown() override {
    std::fclose(progress_out);
    progress_out = stdout;
    std::free(progress_text_);
    stretch_fit = nullptr;
  }
  float run(int start, int finish) {
    float significance = -1.0f;
    segment(start, finish, &significance);
    return significance;
  }
  std::vector<record> records() const {
    std::vector<record> out;
    for (int i = 1; i <= number_arcs; ++i) out.push_back({arc_start[i], arc_finish[i], arc_status[i]});
    return out;
  }
  int replaced_messages() {
    std::fflush(progress_out);
    const std::string text(progress_text_, progress_size_);
    int count = 0;
    for (auto at = text.find("JUST REPLACED LOWER LEVEL ARCS\n"); at != std::string::npos;
         at = text.find("JUST REPLACED LOWER LEVEL ARCS\n", at + 1)) {
      ++count;
    }
    return count;
  }

  char* progress_text_ = nullptr;
  std::size_t progress_size_ = 0;
};

TEST_F(Segmentation, ShortStretchIsALineWithoutFit) {
  EXPECT_EQ(run(1, 7), 99999.0f);
  EXPECT_TRUE(fitted.empty());
  ASSERT_EQ(number_arcs, 1);
  EXPECT_EQ(records(), (std::vector<record>{{1, 7, 0}}));
  EXPECT_EQ(arc_sig[1], 99999.0f);
  EXPECT_EQ(arc_start_x[1], 1);
  EXPECT_EQ(arc_start_y[1], 2);
  EXPECT_EQ(arc_end_x[1], 7);
  EXPECT_EQ(arc_end_y[1], 14);
}

TEST_F(Segmentation, FailedFitIsALineAndDoesNotSplit) {
  EXPECT_EQ(run(1, 40), 99999.0f);
  EXPECT_EQ(fitted, (std::vector<std::pair<int, int>>{{1, 40}}));
  EXPECT_EQ(records(), (std::vector<record>{{1, 40, 0}}));
  EXPECT_EQ(arc_sig[1], 99999.0f);
}

TEST_F(Segmentation, GoodFitStopsAndFillsTheRecord) {
  script[{5, 30}] = {true, 2.99f, 0.125f, 9};
  EXPECT_EQ(run(5, 30), 0.125f);
  EXPECT_EQ(records(), (std::vector<record>{{5, 30, 0}}));
  EXPECT_EQ(arc_sig[1], 0.125f);
  EXPECT_EQ(maj_axis[1], 10.0f);
  EXPECT_EQ(min_axis[1], 5.0f);
  EXPECT_EQ(rot_ang[1], 0.25f);
  EXPECT_EQ(arc_centre_x[1], 5);
  EXPECT_EQ(arc_centre_y[1], 30);
  EXPECT_EQ(arc_dirs[1], 2);
  EXPECT_EQ(arc_start_x[1], 5);
  EXPECT_EQ(arc_end_y[1], 60);
}

TEST_F(Segmentation, HalvesShareTheSplitPixelAndReplaceTheirParent) {
  // Split index 10 counted from start 11 is pixel 20.
  script[{11, 40}] = {true, 3.0f, 0.5f, 10};  // a deviation of exactly 3 splits
  script[{11, 20}] = {true, 1.0f, 0.2f, 5};
  script[{20, 40}] = {true, 1.0f, 0.3f, 5};
  EXPECT_EQ(run(11, 40), 0.2f);
  EXPECT_EQ(records(), (std::vector<record>{{11, 40, 1}, {11, 20, 0}, {20, 40, 0}}));
  EXPECT_EQ(replaced_messages(), 0);
}

TEST_F(Segmentation, StandingParentReplacesAllDescendants) {
  script[{1, 60}] = {true, 5.0f, 0.1f, 30};
  script[{1, 30}] = {true, 4.0f, 0.5f, 15};
  script[{1, 15}] = {true, 1.0f, 0.2f, 1};
  script[{15, 30}] = {true, 1.0f, 0.3f, 1};
  script[{30, 60}] = {true, 1.0f, 0.4f, 1};
  EXPECT_EQ(run(1, 60), 0.1f);
  // Records in the order the calls were entered: parent, first subtree, second.
  EXPECT_EQ(records(), (std::vector<record>{
                           {1, 60, 0}, {1, 30, 1}, {1, 15, 1}, {15, 30, 1}, {30, 60, 1}}));
  EXPECT_EQ(replaced_messages(), 1);
}

TEST_F(Segmentation, TieKeepsTheParent) {
  script[{1, 40}] = {true, 5.0f, 0.25f, 20};
  script[{1, 20}] = {true, 1.0f, 0.25f, 1};
  script[{20, 40}] = {true, 1.0f, 0.5f, 1};
  EXPECT_EQ(run(1, 40), 0.25f);
  EXPECT_EQ(records(), (std::vector<record>{{1, 40, 0}, {1, 20, 1}, {20, 40, 1}}));
  EXPECT_EQ(replaced_messages(), 1);
}

TEST_F(Segmentation, ShortHalvesNeverReplaceAFittedParent) {
  // An 8-pixel list split at its fourth pixel: both halves are too short to fit.
  script[{1, 8}] = {true, 4.0f, 99999.0f, 4};
  EXPECT_EQ(run(1, 8), 99999.0f);
  EXPECT_EQ(records(), (std::vector<record>{{1, 8, 0}, {1, 4, 1}, {4, 8, 1}}));
  EXPECT_EQ(replaced_messages(), 1);
}

TEST_F(Segmentation, MarkingIsByIndexRangeOverTheWholeTable) {
  // A record inside the range written earlier (by another top-level call) is
  // marked too: marking is by range, over slots 0..number_arcs.
  script[{1, 40}] = {true, 5.0f, 0.05f, 20};
  script[{1, 20}] = {true, 1.0f, 0.1f, 1};
  script[{20, 40}] = {true, 1.0f, 0.2f, 1};
  run(1, 20);
  run(1, 40);
  EXPECT_EQ(records(), (std::vector<record>{{1, 20, 1}, {1, 40, 0}, {1, 20, 1}, {20, 40, 1}}));
}

struct nan_case {
  const char* name;
  scripted_outcome parent, first, second;
  float expected_return;  // NaN means a NaN return
  int parent_status;
};

// Cases print as their names, in test listings and failure messages.
void PrintTo(const nan_case& c, std::ostream* out) { *out << c.name; }

class SegmentationNaN : public Segmentation, public ::testing::WithParamInterface<nan_case> {};

TEST_P(SegmentationNaN, NotANumberIsNeverBelow) {
  const auto& c = GetParam();
  script[{1, 40}] = c.parent;
  script[{1, 20}] = c.first;
  script[{20, 40}] = c.second;
  const float returned = run(1, 40);
  if (std::isnan(c.expected_return)) {
    EXPECT_TRUE(std::isnan(returned));
  } else {
    EXPECT_EQ(returned, c.expected_return);
  }
  ASSERT_GE(number_arcs, 1);
  EXPECT_EQ(arc_status[1], c.parent_status);
}

const nan_case nan_cases[] = {
    // A deviation that is not a number goes on to split; the halves win here.
    {"DeviationSplits", {true, nan_value, 0.5f, 20}, {true, 1, 0.1f, 1}, {true, 1, 0.2f, 1}, 0.1f, 1},
    // A first half that is not a number makes best the second half's value.
    {"FirstHalfNaN", {true, 5, 0.5f, 20}, {true, 1, nan_value, 1}, {true, 1, 0.3f, 1}, 0.3f, 1},
    // A second half that is not a number: best = s2 (NaN), which keeps the parent.
    {"SecondHalfNaN", {true, 5, 0.5f, 20}, {true, 1, 0.1f, 1}, {true, 1, nan_value, 1}, 0.5f, 0},
    // An own significance that is not a number keeps the stretch's own ellipse.
    {"OwnNaN", {true, 5, nan_value, 20}, {true, 1, 0.1f, 1}, {true, 1, 0.2f, 1}, nan_value, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, SegmentationNaN, ::testing::ValuesIn(nan_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Every stretch fits, deviates by 5 pixels and splits at its seventh pixel: the
// recursion is as deep as a list allows, about a sixth of its length.
void split_near_start_fit(int start, int finish, float* a, float* b, float* rotation, int* cx,
                          int* cy, float* deviation, int* direction, float* significance) {
  representation_ok = 1;
  *a = *b = 1.0f;
  *rotation = 0.0f;
  *cx = *cy = 0;
  *direction = 1;
  *deviation = 5.0f;
  *significance = 1.0f / static_cast<float>(finish - start);
  global_pos = 7;
}

// Runs segment_list on a thread with a stack of only 256 KiB: far too small for
// 10000 nested calls, so this passes only if segment_list sizes its own stack.
struct deep_job {
  int pixels;
  float significance;
};

void* segment_on_small_stack(void* argument) {
  auto* job = static_cast<deep_job*>(argument);
  segment_list(job->pixels, &job->significance);
  return nullptr;
}

TEST(DeepSegmentation, WorstCaseDepthRunsOnASizedStack) {
  const int pixels = 60000;
  reserve_pixels(pixels + 1);
  for (int i = 1; i <= pixels; ++i) {
    x_c[i] = static_cast<std::int16_t>(i % 30000);
    y_c[i] = static_cast<std::int16_t>(i / 30000);
  }
  stretch_fit = split_near_start_fit;
  progress_out = nullptr;
  number_arcs = 0;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  deep_job job{pixels, 0.0f};
  ASSERT_EQ(pthread_create(&thread, &attributes, segment_on_small_stack, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  const float significance = job.significance;
  progress_out = stdout;
  stretch_fit = nullptr;
  // Fitted levels have lengths 59999, 59993, ... down to 11; then one leaf level.
  EXPECT_EQ(segment_depth_max, (pixels - 8) / 6 + 2);
  // Every split: a short first half and a long second half; 2 records a level.
  EXPECT_EQ(number_arcs, 2 * ((pixels - 8) / 6 + 1) + 1);
  // Longer stretches have the smaller significance, so the whole list stands.
  EXPECT_EQ(arc_status[1], 0);
  for (int i = 2; i <= number_arcs; ++i) ASSERT_EQ(arc_status[i], 1) << i;
  EXPECT_EQ(significance, 1.0f / static_cast<float>(pixels - 1));
}

}  // namespace

namespace {

// A scripted fit whose outcome is a fixed pseudo-random function of the stretch:
// deviations on both sides of 3, significances that tie now and then, split
// indices anywhere in the stretch.
unsigned tree_seed = 0;

void random_tree_fit(int start, int finish, float* a, float* b, float* rotation, int* cx, int* cy,
                     float* deviation, int* direction, float* significance) {
  unsigned h = tree_seed ^ (static_cast<unsigned>(start) * 2654435761u) ^
               (static_cast<unsigned>(finish) * 40503u);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  representation_ok = h % 23 != 0;
  if (!representation_ok) return;
  *a = *b = 1.0f;
  *rotation = 0.0f;
  *cx = *cy = 0;
  *direction = 2;
  *deviation = static_cast<float>(h % 10);
  *significance = static_cast<float>((h >> 8) % 5);
  global_pos = 4 + static_cast<int>((h >> 16) % static_cast<unsigned>(finish - start - 6));
}

TEST(SegmentationMarking, TreeMarkingMatchesTheTableScan) {
  // With only its own records in the table, a call marks through its tree; with a
  // record of another call in slot 1 it scans the table as the rules state. That
  // record (covering no pixel) lies inside no stretch, so both must mark the
  // call's records alike.
  stretch_fit = random_tree_fit;
  progress_out = nullptr;
  reserve_pixels(3001);
  int splits = 0;
  long records = 0, replaced = 0;
  for (tree_seed = 1; tree_seed <= 2000; ++tree_seed) {
    const int pixels = 8 + static_cast<int>(tree_seed * 7919u % 3000u);
    number_arcs = 0;
    float through_tree = 0.0f;
    segment(1, pixels, &through_tree);
    const std::vector<std::int16_t> tree_status(arc_status.begin() + 1, arc_status.begin() + number_arcs + 1);
    const int tree_records = number_arcs;

    number_arcs = 1;
    arc_start[1] = arc_finish[1] = 0;
    arc_status[1] = 0;
    float through_scan = 0.0f;
    segment(1, pixels, &through_scan);
    ASSERT_EQ(number_arcs, tree_records + 1);
    const std::vector<std::int16_t> scan_status(arc_status.begin() + 2, arc_status.begin() + number_arcs + 1);
    ASSERT_EQ(tree_status, scan_status) << "seed " << tree_seed;
    ASSERT_EQ(through_tree, through_scan);
    splits += tree_records > 1;
    records += tree_records;
    for (const auto status : tree_status) replaced += status;
  }
  EXPECT_GT(splits, 1000);
  // Deep enough trees that both rules mark many records.
  EXPECT_GT(records, 20000);
  EXPECT_GT(replaced, 5000);
  progress_out = stdout;
  stretch_fit = nullptr;
}

}  // namespace
