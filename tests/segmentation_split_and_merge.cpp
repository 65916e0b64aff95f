// split_and_merge: record order, the stop rule, the shared split pixel, which
// side of a split stands and the strict single-precision comparisons, with a scripted fit in place
// of the real one. Every test owns its split_and_merge and its script.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "scripted_fits.h"
#include "segmentation/split_and_merge.h"

namespace {

using namespace arcseg;
// The chain of the scripted tests.
using arcseg_test::diagonal_chain;

const float nan_value = std::numeric_limits<float>::quiet_NaN();

struct scripted_outcome {
  bool ok;
  float deviation;
  float significance;
  int split_index;  // counted from 1 at the stretch's start
};

// A stretch's scripted fit: recognisable values in every field, so that the
// record can be checked field by field.
stretch_fit_result scripted_result(int start, int finish, const scripted_outcome& outcome) {
  stretch_fit_result fit;
  fit.valid = true;
  fit.a = 10.0f;
  fit.b = 5.0f;
  fit.rotation = 0.25f;
  fit.centre_x = static_cast<float>(start) + 0.375f;
  fit.centre_y = static_cast<float>(finish) - 0.125f;
  fit.rounded_centre_x = start;
  fit.rounded_centre_y = finish;
  fit.deviation = outcome.deviation;
  fit.direction = travel::increasing;
  fit.significance = outcome.significance;
  fit.split_index = outcome.split_index;
  fit.arc_begin = 0.5f;
  fit.arc_end = 2.75f;
  return fit;
}

// A stretch of the table as the tests compare it.
struct stretch {
  int start, finish;
  bool operator==(const stretch&) const = default;
};

std::ostream& operator<<(std::ostream& out, const stretch& r) {
  return out << "(" << r.start << ".." << r.finish << ")";
}

std::vector<stretch> stretches_of(const arc_table& table) {
  std::vector<stretch> out;
  for (int i = 1; i <= table.size(); ++i) out.push_back({table[i].first_index, table[i].last_index});
  return out;
}

class Segmentation : public ::testing::Test {
 protected:
  void SetUp() override {
    method_.script_fit([this](int start, int finish) {
      fitted_.emplace_back(start, finish);
      const auto found = script_.find({start, finish});
      // Stretches not in the script fail.
      if (found == script_.end() || !found->second.ok) return stretch_fit_result{};
      return scripted_result(start, finish, found->second);
    });
  }
  float run(int start, int finish) { return method_.segment(chain_, start, finish); }
  std::vector<stretch> records() const { return stretches_of(method_.table()); }
  const record& values(int number) const { return method_.table()[number]; }

  std::vector<pixel> chain_ = diagonal_chain(100);
  split_and_merge method_;
  std::map<std::pair<int, int>, scripted_outcome> script_;
  std::vector<std::pair<int, int>> fitted_;
};

TEST_F(Segmentation, ShortStretchIsALineWithoutFit) {
  EXPECT_EQ(run(1, 7), 99999.0f);
  EXPECT_TRUE(fitted_.empty());
  ASSERT_EQ(method_.table().size(), 1);
  EXPECT_EQ(records(), (std::vector<stretch>{{1, 7}}));
  const record& r = values(1);
  EXPECT_EQ(r.significance, 99999.0f);
  EXPECT_EQ(r.first_x, 1);
  EXPECT_EQ(r.first_y, 2);
  EXPECT_EQ(r.last_x, 7);
  EXPECT_EQ(r.last_y, 14);
  // No ellipse: every fitted field is zero.
  EXPECT_EQ(r.fit_a, 0.0f);
  EXPECT_EQ(r.fit_b, 0.0f);
  EXPECT_EQ(r.centre_x, 0);
  EXPECT_EQ(r.direction, travel::none);
  EXPECT_EQ(method_.parents_kept(), 0);
  EXPECT_EQ(method_.deepest(), 1);
}

TEST_F(Segmentation, FailedFitIsALineAndDoesNotSplit) {
  EXPECT_EQ(run(1, 40), 99999.0f);
  EXPECT_EQ(fitted_, (std::vector<std::pair<int, int>>{{1, 40}}));
  EXPECT_EQ(records(), (std::vector<stretch>{{1, 40}}));
  EXPECT_EQ(values(1).significance, 99999.0f);
  EXPECT_EQ(values(1).fit_a, 0.0f);
  EXPECT_EQ(values(1).exact_centre_x, 0.0f);
  EXPECT_EQ(values(1).deviation, 0.0f);
}

TEST_F(Segmentation, GoodFitStopsAndFillsTheRecord) {
  script_[{5, 30}] = {true, 2.99f, 0.125f, 9};
  EXPECT_EQ(run(5, 30), 0.125f);
  EXPECT_EQ(records(), (std::vector<stretch>{{5, 30}}));
  const record& r = values(1);
  EXPECT_EQ(r.significance, 0.125f);
  EXPECT_EQ(r.fit_a, 10.0f);
  EXPECT_EQ(r.fit_b, 5.0f);
  EXPECT_EQ(r.fit_rotation, 0.25f);
  EXPECT_EQ(r.centre_x, 5);
  EXPECT_EQ(r.centre_y, 30);
  EXPECT_EQ(r.exact_centre_x, 5.375f);
  EXPECT_EQ(r.exact_centre_y, 29.875f);
  EXPECT_EQ(r.direction, travel::increasing);
  EXPECT_EQ(r.deviation, 2.99f);
  EXPECT_EQ(r.arc_begin, 0.5f);
  EXPECT_EQ(r.arc_end, 2.75f);
  EXPECT_EQ(r.first_x, 5);
  EXPECT_EQ(r.first_y, 10);
  EXPECT_EQ(r.last_x, 30);
  EXPECT_EQ(r.last_y, 60);
}

TEST_F(Segmentation, HalvesShareTheSplitPixelAndReplaceTheirParent) {
  // Split index 10 counted from start 11 is pixel 20.
  script_[{11, 40}] = {true, 3.0f, 0.5f, 10};  // a deviation of exactly 3 splits
  script_[{11, 20}] = {true, 1.0f, 0.2f, 5};
  script_[{20, 40}] = {true, 1.0f, 0.3f, 5};
  EXPECT_EQ(run(11, 40), 0.2f);
  EXPECT_EQ(records(), (std::vector<stretch>{{11, 20}, {20, 40}}));
  EXPECT_EQ(fitted_, (std::vector<std::pair<int, int>>{{11, 40}, {11, 20}, {20, 40}}));
  EXPECT_EQ(method_.parents_kept(), 0);
  EXPECT_EQ(method_.deepest(), 2);
}

TEST_F(Segmentation, StandingParentReplacesAllDescendants) {
  script_[{1, 60}] = {true, 5.0f, 0.1f, 30};
  script_[{1, 30}] = {true, 4.0f, 0.5f, 15};
  script_[{1, 15}] = {true, 1.0f, 0.2f, 1};
  script_[{15, 30}] = {true, 1.0f, 0.3f, 1};
  script_[{30, 60}] = {true, 1.0f, 0.4f, 1};
  EXPECT_EQ(run(1, 60), 0.1f);
  // Stretches entered in order: parent, first subtree, second; only the parent stands.
  EXPECT_EQ(fitted_, (std::vector<std::pair<int, int>>{{1, 60}, {1, 30}, {1, 15}, {15, 30}, {30, 60}}));
  EXPECT_EQ(records(), (std::vector<stretch>{{1, 60}}));
  EXPECT_EQ(method_.parents_kept(), 1);
  EXPECT_EQ(method_.deepest(), 3);
}

TEST_F(Segmentation, TieKeepsTheParent) {
  script_[{1, 40}] = {true, 5.0f, 0.25f, 20};
  script_[{1, 20}] = {true, 1.0f, 0.25f, 1};
  script_[{20, 40}] = {true, 1.0f, 0.5f, 1};
  EXPECT_EQ(run(1, 40), 0.25f);
  EXPECT_EQ(records(), (std::vector<stretch>{{1, 40}}));
  EXPECT_EQ(method_.parents_kept(), 1);
}

TEST_F(Segmentation, ShortHalvesNeverReplaceAFittedParent) {
  // An 8-pixel list split at its fourth pixel: both halves are too short to fit.
  script_[{1, 8}] = {true, 4.0f, 99999.0f, 4};
  EXPECT_EQ(run(1, 8), 99999.0f);
  EXPECT_EQ(records(), (std::vector<stretch>{{1, 8}}));
  EXPECT_EQ(fitted_, (std::vector<std::pair<int, int>>{{1, 8}}));
  EXPECT_EQ(method_.parents_kept(), 1);
}

TEST_F(Segmentation, EachCallStartsFromAnEmptyTable) {
  // A call that kept a parent, then one that does not split: the second leaves
  // only its own record, and neither count carries over.
  script_[{1, 40}] = {true, 5.0f, 0.05f, 20};
  script_[{1, 20}] = {true, 1.0f, 0.1f, 1};
  script_[{20, 40}] = {true, 1.0f, 0.2f, 1};
  EXPECT_EQ(run(1, 40), 0.05f);
  EXPECT_EQ(records(), (std::vector<stretch>{{1, 40}}));
  EXPECT_EQ(method_.parents_kept(), 1);
  EXPECT_EQ(method_.deepest(), 2);
  EXPECT_EQ(run(1, 20), 0.1f);
  EXPECT_EQ(records(), (std::vector<stretch>{{1, 20}}));
  EXPECT_EQ(method_.parents_kept(), 0);
  EXPECT_EQ(method_.deepest(), 1);
}

TEST_F(Segmentation, StretchEndsAreTheChainsPixels) {
  // Ends counted from 1 at chain[0]: a call on a stretch in the middle of the
  // chain records the pixels at those places.
  chain_ = {{9, 9}, {1, 2}, {3, 4}, {5, 6}, {7, 8}, {-4, 11}, {12, -13}, {14, 15}, {16, 17}, {-18, -19}};
  EXPECT_EQ(run(2, 9), 99999.0f);
  EXPECT_EQ(fitted_, (std::vector<std::pair<int, int>>{{2, 9}}));
  const record& r = values(1);
  EXPECT_EQ(std::pair(r.first_x, r.first_y), std::pair(1, 2));
  EXPECT_EQ(std::pair(r.last_x, r.last_y), std::pair(16, 17));
  EXPECT_EQ(std::pair(r.first_index, r.last_index), std::pair(2, 9));
}

struct nan_case {
  const char* name;
  scripted_outcome parent, first, second;
  float expected_return;  // NaN means a NaN return
  bool parent_stands;
};

// Cases print as their names, in test listings and failure messages.
void PrintTo(const nan_case& c, std::ostream* out) { *out << c.name; }

class SegmentationNaN : public Segmentation, public ::testing::WithParamInterface<nan_case> {};

TEST_P(SegmentationNaN, NotANumberIsNeverBelow) {
  const auto& c = GetParam();
  script_[{1, 40}] = c.parent;
  script_[{1, 20}] = c.first;
  script_[{20, 40}] = c.second;
  const float returned = run(1, 40);
  if (std::isnan(c.expected_return)) {
    EXPECT_TRUE(std::isnan(returned));
  } else {
    EXPECT_EQ(returned, c.expected_return);
  }
  // The halves stand exactly when the parent does not.
  const std::vector<stretch> parent = {{1, 40}};
  const std::vector<stretch> halves = {{1, 20}, {20, 40}};
  EXPECT_EQ(records(), c.parent_stands ? parent : halves);
  EXPECT_EQ(method_.parents_kept(), c.parent_stands ? 1 : 0);
}

const nan_case nan_cases[] = {
    // A deviation that is not a number goes on to split; the halves win here.
    {"DeviationSplits", {true, nan_value, 0.5f, 20}, {true, 1, 0.1f, 1}, {true, 1, 0.2f, 1}, 0.1f, false},
    // A first half that is not a number makes best the second half's value.
    {"FirstHalfNaN", {true, 5, 0.5f, 20}, {true, 1, nan_value, 1}, {true, 1, 0.3f, 1}, 0.3f, false},
    // A second half that is not a number: best = s2 (NaN), which keeps the parent.
    {"SecondHalfNaN", {true, 5, 0.5f, 20}, {true, 1, 0.1f, 1}, {true, 1, nan_value, 1}, 0.5f, true},
    // An own significance that is not a number keeps the stretch's own ellipse.
    {"OwnNaN", {true, 5, nan_value, 20}, {true, 1, 0.1f, 1}, {true, 1, 0.2f, 1}, nan_value, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SegmentationNaN, ::testing::ValuesIn(nan_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Every stretch fits, deviates by 5 pixels and splits at its seventh pixel: the
// nesting is as deep as a list allows, about a sixth of its length.
stretch_fit_result split_near_start_fit(int start, int finish) {
  stretch_fit_result fit;
  fit.valid = true;
  fit.a = fit.b = 1.0f;
  fit.direction = travel::decreasing;
  fit.deviation = 5.0f;
  fit.significance = 1.0f / static_cast<float>(finish - start);
  fit.split_index = 7;
  return fit;
}

// Runs the split and merge on a thread with a stack of only 256 KiB: far too
// small for 10000 nested calls, so this passes only if the nesting is kept off
// the thread's stack.
struct deep_job {
  split_and_merge* method;
  const std::vector<pixel>* chain;
  float significance;
};

void* segment_on_small_stack(void* argument) {
  auto* job = static_cast<deep_job*>(argument);
  job->significance = job->method->segment(*job->chain, 1, static_cast<int>(job->chain->size()));
  return nullptr;
}

TEST(DeepSegmentation, WorstCaseDepthRunsOnASmallStack) {
  const int pixels = 60000;
  std::vector<pixel> chain;
  for (int i = 1; i <= pixels; ++i) {
    chain.push_back({static_cast<std::int16_t>(i % 30000), static_cast<std::int16_t>(i / 30000)});
  }
  auto method = std::make_unique<split_and_merge>();
  method->script_fit(split_near_start_fit);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  deep_job job{method.get(), &chain, 0.0f};
  ASSERT_EQ(pthread_create(&thread, &attributes, segment_on_small_stack, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  // Fitted levels have lengths 59999, 59993, ... down to 11; then one leaf level.
  EXPECT_EQ(method->deepest(), (pixels - 8) / 6 + 2);
  // Longer stretches have the smaller significance, so the whole list stands.
  const arc_table& table = method->table();
  ASSERT_EQ(table.size(), 1);
  EXPECT_EQ(std::pair(table[1].first_index, table[1].last_index), std::pair(1, pixels));
  EXPECT_EQ(job.significance, 1.0f / static_cast<float>(pixels - 1));
  // Every split stretch kept its own ellipse.
  EXPECT_EQ(method->parents_kept(), (pixels - 8) / 6 + 1);
}

}  // namespace

namespace {

// A scripted fit whose outcome is a fixed pseudo-random function of the stretch:
// failed fits, deviations on both sides of 3, significances that tie now and then,
// split indices anywhere in the stretch.
stretch_fit_result random_tree_fit(unsigned seed, int start, int finish) {
  unsigned h = seed ^ (static_cast<unsigned>(start) * 2654435761u) ^ (static_cast<unsigned>(finish) * 40503u);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  stretch_fit_result fit;
  if (h % 23 == 0) return fit;
  fit.valid = true;
  fit.a = fit.b = 1.0f;
  fit.direction = travel::increasing;
  fit.deviation = static_cast<float>(h % 10);
  fit.significance = static_cast<float>((h >> 8) % 5);
  fit.split_index = 4 + static_cast<int>((h >> 16) % static_cast<unsigned>(finish - start - 6));
  return fit;
}

// The split and merge as its rules state it, recursively, with a record for
// every stretch entered and the marking by pixel range over the whole table: a
// stretch whose halves win marks every record of exactly its range; a stretch
// whose own ellipse stands marks every record lying inside its range but its own.
// The unmarked records, in table order, are the description.
struct reference_split_and_merge {
  struct entry {
    int start, finish;
    float significance;
    bool replaced = false;
  };
  std::function<stretch_fit_result(int, int)> fit;
  std::vector<entry> table;
  int parents_kept = 0;

  float segment(int start, int finish) {
    stretch_fit_result f;
    if (finish - start >= 7) f = fit(start, finish);
    const float significance = f.valid ? f.significance : 99999.0f;
    table.push_back({start, finish, significance});
    if (!f.valid || f.deviation < 3.0f) return significance;
    const int split = f.split_index + start - 1;
    const float first = segment(start, split);
    const float second = segment(split, finish);
    const float best = first < second ? first : second;
    if (best < significance) {
      for (entry& s : table) {
        if (s.start == start && s.finish == finish) s.replaced = true;
      }
      return best;
    }
    ++parents_kept;
    for (entry& s : table) {
      if (s.start >= start && s.finish <= finish && !(s.start == start && s.finish == finish)) s.replaced = true;
    }
    return significance;
  }
  std::vector<stretch> kept() const {
    std::vector<stretch> out;
    for (const entry& s : table) {
      if (!s.replaced) out.push_back({s.start, s.finish});
    }
    return out;
  }
};

TEST(SegmentationMarking, StandingRecordsMatchTheRangeRules) {
  // The split and merge drops the records its halves appended when a stretch's
  // own ellipse stands, and never appends a stretch whose halves stand; on a tree
  // of stretches what is left must be exactly what the rules by pixel range keep.
  const std::vector<pixel> chain = diagonal_chain(3010);
  split_and_merge method;
  int splits = 0;
  long records = 0, entered = 0, replaced = 0, parents = 0;
  for (unsigned seed = 1; seed <= 2000; ++seed) {
    const int pixels = 8 + static_cast<int>(seed * 7919u % 3000u);
    const auto fit = [seed](int start, int finish) { return random_tree_fit(seed, start, finish); };
    method.script_fit(fit);
    const float returned = method.segment(chain, 1, pixels);
    reference_split_and_merge reference{fit, {}, 0};
    const float expected = reference.segment(1, pixels);
    ASSERT_EQ(stretches_of(method.table()), reference.kept()) << "seed " << seed;
    std::size_t next = 0;
    for (const auto& s : reference.table) {
      if (s.replaced) continue;
      const int number = static_cast<int>(++next);
      ASSERT_EQ(method.table()[number].significance, s.significance) << "seed " << seed << " record " << number;
    }
    ASSERT_EQ(returned, expected) << "seed " << seed;
    ASSERT_EQ(method.parents_kept(), reference.parents_kept) << "seed " << seed;
    splits += reference.table.size() > 1;
    records += method.table().size();
    entered += static_cast<long>(reference.table.size());
    for (const auto& s : reference.table) replaced += s.replaced;
    parents += reference.parents_kept;
  }
  EXPECT_GT(splits, 1000);
  // Deep enough trees that both rules replace many records.
  EXPECT_GT(entered, 20000);
  EXPECT_GT(records, 5000);
  EXPECT_GT(replaced, 5000);
  EXPECT_GT(parents, 1000);
}

}  // namespace
