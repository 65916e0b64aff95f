// The strict mode of the split and merge: a stretch whose own fit misses the
// tolerance always takes its halves, whatever the significances, with a scripted
// fit in place of the real one.
#include <gtest/gtest.h>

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

// The kept stretches of the last segment call, as (start, finish).
std::vector<std::pair<int, int>> kept(const split_and_merge& method) {
  std::vector<std::pair<int, int>> out;
  const arc_table& table = method.table();
  for (int i = 1; i <= table.size(); ++i) out.emplace_back(table[i].first_index, table[i].last_index);
  return out;
}

TEST(StrictMode, SplitStretchesAlwaysTakeTheirHalves) {
  // 1..40 misses the tolerance (deviation 3, or not a number) but is far more
  // significant than its halves 1..20 and 20..40, which are within it. The method
  // keeps the whole; strict mode keeps the halves. A half of 7 pixels (too short
  // to fit) stays a line either way.
  struct strict_case {
    std::string name;
    float deviation;
    int pixels;
    std::vector<std::pair<int, int>> plain, strict;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<strict_case> cases = {
      {"deviation exactly 3", 3.0f, 40, {{1, 40}}, {{1, 20}, {20, 40}}},
      {"deviation not a number", nan, 40, {{1, 40}}, {{1, 20}, {20, 40}}},
      {"a half too short to fit", 3.0f, 26, {{1, 26}}, {{1, 20}, {20, 26}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<pixel> chain = diagonal_chain(c.pixels);
    for (const bool strict : {false, true}) {
      split_and_merge method(kernel_choice::fastest(), strict);
      std::map<std::pair<int, int>, stretch_fit_result> script = {
          {{1, c.pixels}, fit_with(c.deviation, 0.001f, 20)},
          {{1, 20}, fit_with(1.0f, 0.5f, 10)},
          {{20, c.pixels}, fit_with(1.0f, 0.6f, 10)},
      };
      method.script_fit([&](int start, int finish) { return script.at({start, finish}); });
      const float significance = method.segment(chain, 1, c.pixels);
      EXPECT_EQ(kept(method), strict ? c.strict : c.plain) << (strict ? "strict" : "plain");
      // The whole keeps its ellipse only without strict mode, and says so once.
      EXPECT_EQ(method.parents_kept(), strict ? 0 : 1);
      // Strict: the better half (0.5; a half too short to fit has 99999).
      EXPECT_EQ(significance, strict ? 0.5f : 0.001f);
    }
  }
}

TEST(StrictMode, StretchesWithinTheToleranceAreNotSplit) {
  // A stretch within the tolerance stops as it does without strict mode.
  const std::vector<pixel> chain = diagonal_chain(30);
  split_and_merge method(kernel_choice::fastest(), true);
  method.script_fit([](int, int) { return fit_with(2.99f, 0.2f, 15); });
  EXPECT_EQ(method.segment(chain, 1, 30), 0.2f);
  EXPECT_EQ(kept(method), (std::vector<std::pair<int, int>>{{1, 30}}));
  EXPECT_EQ(method.table().size(), 1);
}

}  // namespace
