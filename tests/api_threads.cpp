// Segmenters on several threads at once, one each: every thread's records are
// those of describing the same chains one after the other on one thread. And one
// chain on several threads, the halves of its long stretches side by side: the
// records are those of one thread, in the same order.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "api_records.h"
#include "arcseg/segmenter.h"
#include "segmentation/split_and_merge.h"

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

// A seeded random walk of 8-connected steps about (16000, 16000).
std::vector<pixel> random_walk(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<pixel> chain;
  int x = 16000, y = 16000;
  for (int i = 0; i < n; ++i) {
    x += static_cast<int>(random() % 3) - 1;
    y += static_cast<int>(random() % 3) - 1;
    chain.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
  }
  return chain;
}

struct table_of {
  std::vector<record> records;
  float significance;
  int parents_kept, deepest;
};

table_of segment(split_and_merge& method, const std::vector<pixel>& chain) {
  table_of out;
  out.significance = method.segment(chain, 1, static_cast<int>(chain.size()));
  for (int i = 1; i <= method.table().size(); ++i) out.records.push_back(method.table()[i]);
  out.parents_kept = method.parents_kept();
  out.deepest = method.deepest();
  return out;
}

TEST(ThreadedSegmenters, HalvesOnThreadsGiveTheRecordsOfOneThread) {
  // Halves from 16 pixels on go to threads of their own, so that nearly every
  // split of a chain of some length is described side by side, nested many
  // levels deep, on 2, 3 and 8 threads.
  std::vector<std::vector<pixel>> chains = arcseg_test::test_chains();
  chains.push_back(random_walk(20000, 1));
  chains.push_back(random_walk(60000, 2));
  split_and_merge alone;
  split_and_merge two, three, eight;
  two.allow_threads(2, 16);
  three.allow_threads(3, 16);
  eight.allow_threads(8, 16);
  int deep = 0;
  for (std::size_t k = 0; k < chains.size(); ++k) {
    if (chains[k].empty()) continue;
    const table_of expected = segment(alone, chains[k]);
    deep += expected.deepest >= 6;
    for (split_and_merge* method : {&two, &three, &eight}) {
      const table_of got = segment(*method, chains[k]);
      ASSERT_TRUE(arcseg_test::same_records(got.records, expected.records)) << "chain " << k;
      EXPECT_EQ(arcseg_test::bits(got.significance), arcseg_test::bits(expected.significance)) << "chain " << k;
      EXPECT_EQ(got.parents_kept, expected.parents_kept) << "chain " << k;
      EXPECT_EQ(got.deepest, expected.deepest) << "chain " << k;
    }
  }
  EXPECT_GE(deep, 20);
}

TEST(ThreadedSegmenters, DescribeOnThreadsAndFromAnAllowance) {
  // The public options: a long random walk described with threads, and with
  // threads from an allowance shared by two segmenters at once.
  const std::vector<pixel> walk = random_walk(150000, 3);
  segmenter alone;
  const std::vector<record> expected = alone.describe(walk);
  const int parents = alone.parents_kept();
  ASSERT_GT(expected.size(), 1000u);

  segmenter_options four;
  four.threads = 4;
  segmenter on_four(four);
  EXPECT_TRUE(arcseg_test::same_records(on_four.describe(walk), expected));
  EXPECT_EQ(on_four.parents_kept(), parents);

  thread_allowance allowance(3);
  segmenter_options shared;
  shared.allowance = &allowance;
  std::vector<record> got[2];
  int kept[2];
  std::thread other([&] {
    segmenter s(shared);
    got[1] = s.describe(walk);
    kept[1] = s.parents_kept();
  });
  segmenter s(shared);
  got[0] = s.describe(walk);
  kept[0] = s.parents_kept();
  other.join();
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(arcseg_test::same_records(got[k], expected)) << k;
    EXPECT_EQ(kept[k], parents) << k;
  }
  // Every thread taken was given back.
  EXPECT_EQ(allowance.spare(), 3);
}

TEST(ThreadedSegmenters, AFailureOnAHalfsThreadReachesTheCaller) {
  // A fit that throws on the thread of a second half: the call throws it, no
  // thread is left behind, and the next call describes as before.
  const std::vector<pixel> chain = random_walk(3000, 4);
  split_and_merge method;
  method.allow_threads(4, 16);
  const table_of expected = segment(method, chain);
  ASSERT_GT(expected.records.size(), 10u);
  const std::thread::id caller = std::this_thread::get_id();
  fit_workspace work;
  std::mutex work_lock;
  method.script_fit([&](int start, int finish) {
    if (std::this_thread::get_id() != caller && finish - start < 200) throw std::runtime_error("no fit");
    const std::lock_guard<std::mutex> lock(work_lock);
    return determine_ellipse_fit(work, chain, start, finish);
  });
  EXPECT_THROW(segment(method, chain), std::runtime_error);
  method.script_fit(nullptr);
  const table_of again = segment(method, chain);
  EXPECT_TRUE(arcseg_test::same_records(again.records, expected.records));
}

}  // namespace
