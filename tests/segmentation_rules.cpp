// The boundaries of the split and merge's rules, with a scripted fit: the
// scaled deviation from which a stretch splits (3 and the values next to it,
// infinities), and the 8-pixel threshold of the fit applied to the halves of a
// split, which share the split pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scripted_fits.h"
#include "segmentation/split_and_merge.h"

namespace {

using namespace arcseg;
using arcseg_test::diagonal_chain;
using arcseg_test::fit_with;

using stretches = std::vector<std::pair<int, int>>;

// A split and merge over a 100-pixel chain whose fits come from a script
// (stretches not in it fail), and which records the stretches it fitted.
struct scripted {
  std::vector<pixel> chain;
  split_and_merge method;
  std::map<std::pair<int, int>, stretch_fit_result> script;
  stretches fitted;

  scripted() {
    for (int i = 1; i <= 100; ++i) chain.push_back({static_cast<std::int16_t>(i), static_cast<std::int16_t>(3 * i)});
    method.script_fit([this](int start, int finish) {
      fitted.emplace_back(start, finish);
      const auto found = script.find({start, finish});
      return found == script.end() ? stretch_fit_result{} : found->second;
    });
  }
  stretches recorded() const {
    stretches out;
    for (int i = 1; i <= method.table().size(); ++i) {
      out.emplace_back(method.table()[i].first_index, method.table()[i].last_index);
    }
    return out;
  }
};

struct deviation_case {
  std::string name;
  float deviation;
  bool splits;
};

TEST(SplitRules, StretchSplitsFromAScaledDeviationOfThree) {
  const float infinity = std::numeric_limits<float>::infinity();
  const std::vector<deviation_case> cases = {
      {"just below 3", std::nextafter(3.0f, 0.0f), false},
      {"exactly 3", 3.0f, true},
      {"just above 3", std::nextafter(3.0f, 4.0f), true},
      {"infinite", infinity, true},
      {"minus infinity", -infinity, false},
      {"zero", 0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted s;
    s.script[{1, 30}] = fit_with(c.deviation, 0.5f, 15);
    s.script[{1, 15}] = fit_with(1.0f, 0.25f, 7);
    s.script[{15, 30}] = fit_with(1.0f, 0.75f, 7);
    const float returned = s.method.segment(s.chain, 1, 30);
    if (c.splits) {
      EXPECT_EQ(s.fitted, (stretches{{1, 30}, {1, 15}, {15, 30}}));
      EXPECT_EQ(s.recorded(), (stretches{{1, 15}, {15, 30}}));
      EXPECT_EQ(returned, 0.25f);  // the better half beats the whole
    } else {
      EXPECT_EQ(s.fitted, (stretches{{1, 30}}));
      EXPECT_EQ(s.recorded(), (stretches{{1, 30}}));
      EXPECT_EQ(returned, 0.5f);
    }
  }
}

struct halves_case {
  std::string name;
  int finish;       // of the stretch 1..finish
  int split_index;  // counted from 1 at its first pixel
  stretches fitted;
};

// Halves of fewer than 8 pixels (finish - start < 7) are lines without a fit;
// from 8 pixels on they are fitted. The split pixel belongs to both halves.
TEST(SplitRules, HalvesOfEightPixelsAreFittedShorterOnesAreNot) {
  const std::vector<halves_case> cases = {
      {"15 pixels split at the 8th: two halves of 8", 15, 8, {{1, 15}, {1, 8}, {8, 15}}},
      {"15 pixels split at the 7th: 7 and 9 pixels", 15, 7, {{1, 15}, {7, 15}}},
      {"15 pixels split at the 9th: 9 and 7 pixels", 15, 9, {{1, 15}, {1, 9}}},
      {"14 pixels split at the 7th: 7 and 8 pixels", 14, 7, {{1, 14}, {7, 14}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted s;
    // Every fitted stretch splits; the halves' own fits are not scripted and fail,
    // and their 99999 beats the whole's scripted 100000, so the halves stand.
    s.script[{1, c.finish}] = fit_with(5.0f, 100000.0f, c.split_index);
    s.method.segment(s.chain, 1, c.finish);
    EXPECT_EQ(s.fitted, c.fitted);
    EXPECT_EQ(s.recorded(), (stretches{{1, c.split_index}, {c.split_index, c.finish}}));
  }
}

}  // namespace
