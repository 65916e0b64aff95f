// Segmenters on several threads at once, one each: every thread's records are
// those of describing the same chains one after the other on one thread.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "api_records.h"
#include "arcseg/segmenter.h"

namespace {

using namespace arcseg;

struct description_of {
  std::vector<std::vector<record>> records;  // per chain
  std::vector<int> parents_kept;
  std::vector<stretch_fit_result> whole_fits;  // of each chain's pixels 0..size - 1
};

description_of describe_all(segmenter& s, const std::vector<std::vector<pixel>>& chains) {
  description_of out;
  for (const std::vector<pixel>& chain : chains) {
    out.records.push_back(s.describe(chain));
    out.parents_kept.push_back(s.parents_kept());
    out.whole_fits.push_back(chain.empty() ? stretch_fit_result{}
                                           : s.fit_stretch(chain, 0, static_cast<int>(chain.size()) - 1));
  }
  return out;
}

void expect_same(const description_of& a, const description_of& b, const char* which) {
  ASSERT_EQ(a.records.size(), b.records.size()) << which;
  for (std::size_t k = 0; k < a.records.size(); ++k) {
    EXPECT_TRUE(arcseg_test::same_records(a.records[k], b.records[k])) << which << " chain " << k;
    EXPECT_EQ(a.parents_kept[k], b.parents_kept[k]) << which << " chain " << k;
    EXPECT_EQ(a.whole_fits[k].valid, b.whole_fits[k].valid) << which << " chain " << k;
    EXPECT_EQ(arcseg_test::bits(a.whole_fits[k].significance), arcseg_test::bits(b.whole_fits[k].significance))
        << which << " chain " << k;
    EXPECT_EQ(arcseg_test::bits(a.whole_fits[k].deviation), arcseg_test::bits(b.whole_fits[k].deviation))
        << which << " chain " << k;
  }
}

TEST(ThreadedSegmenters, TwoThreadsDescribingDifferentListsAtOnce) {
  // Two different sets of chains: alternate chains of the example, the fixtures
  // and the generated ones.
  const std::vector<std::vector<pixel>> chains = arcseg_test::test_chains();
  std::vector<std::vector<pixel>> first_set, second_set;
  for (std::size_t k = 0; k < chains.size(); ++k) (k % 2 == 0 ? first_set : second_set).push_back(chains[k]);
  ASSERT_GE(first_set.size(), 50u);
  ASSERT_GE(second_set.size(), 50u);

  // One after the other, on one segmenter.
  segmenter alone;
  const description_of first_alone = describe_all(alone, first_set);
  const description_of second_alone = describe_all(alone, second_set);

  // At the same time, a segmenter each, started together; each thread goes over
  // its chains twice, so that its segmenter reuses what it holds.
  description_of first_together[2], second_together[2];
  std::latch start(2);
  std::thread first_thread([&] {
    segmenter s;
    start.arrive_and_wait();
    for (description_of& round : first_together) round = describe_all(s, first_set);
  });
  std::thread second_thread([&] {
    segmenter s;
    start.arrive_and_wait();
    for (description_of& round : second_together) round = describe_all(s, second_set);
  });
  first_thread.join();
  second_thread.join();

  for (const description_of& round : first_together) expect_same(round, first_alone, "first set");
  for (const description_of& round : second_together) expect_same(round, second_alone, "second set");
}

}  // namespace
