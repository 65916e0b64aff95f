// The description of one chain at a time: recursive split and merge over a
// penalised least-squares conic fit, giving the chain's kept records in the order
// the description file lists them.
//
// A segmenter owns everything a description needs (the arc table, the working
// points of the fit, its sums and samples) and reuses it chain after chain, so
// that once it has seen the longest chain it allocates nothing more. It holds no
// reference to the chains it is given, and no thread outlives a describe. Calls
// on one segmenter must not overlap; calls on different segmenters may run at the
// same time, one segmenter a thread.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "arcseg/kernels.h"
#include "arcseg/record.h"

namespace arcseg {

// Spare threads that describes may start between them, shared by segmenters:
// the caller gives threads (cores it leaves idle, say) and takes them back. A
// describe takes one for each long half it hands to a thread of its own and
// gives it back when that thread ends, and gives back its own while it waits.
class thread_allowance {
 public:
  explicit thread_allowance(int spare = 0) : spare_(spare) {}
  void give(int threads = 1) { spare_.fetch_add(threads); }
  void take_back(int threads = 1) { spare_.fetch_sub(threads); }
  // Takes one spare thread if there is one.
  bool try_take() {
    int spare = spare_.load();
    do {
      if (spare <= 0) return false;
    } while (!spare_.compare_exchange_weak(spare, spare - 1));
    return true;
  }
  int spare() const { return spare_.load(); }

 private:
  std::atomic<int> spare_;
};

struct segmenter_options {
  kernels kernel_forms = kernels::fastest;
  // A split stretch always takes its halves when its own fit misses the
  // tolerance (a scaled deviation of 3 or more), so that every kept ellipse lies
  // within it; stretches too short to fit stay lines. Off: the method as it is,
  // where a stretch keeps its own ellipse unless the better half is more
  // significant.
  bool strict = false;
  // Threads one describe may use (the calling thread among them): the second
  // half of a split whose halves are both long (4096 pixels or more) is then
  // described on a thread of its own while the calling thread describes the
  // first. The records are the same, in the same order, whatever the count; a
  // chain too short to split so is described on the calling thread alone.
  int threads = 1;
  // When given, the threads a describe starts come from this allowance, which
  // must outlive the segmenter, and threads is not used.
  thread_allowance* allowance = nullptr;
};

class segmenter {
 public:
  explicit segmenter(const segmenter_options& options = {});
  ~segmenter();
  segmenter(segmenter&&) noexcept;
  segmenter& operator=(segmenter&&) noexcept;
  segmenter(const segmenter&) = delete;
  segmenter& operator=(const segmenter&) = delete;

  // Describes a chain (pixels in chain order) and returns its kept records in
  // file order. An empty chain has no records.
  std::vector<record> describe(std::span<const pixel> chain);
  // The same into records, which is cleared first (its capacity is reused).
  void describe(std::span<const pixel> chain, std::vector<record>& records);

  // How many times, in the last describe, a split stretch kept its own ellipse
  // against its halves (the command-line tool prints "JUST REPLACED LOWER LEVEL
  // ARCS" for each).
  int parents_kept() const;

  // The stretch fit of pixels first..last (0-based, both included) of a chain on
  // its own: for a record's first_index and last_index it gives exactly the
  // ellipse the record came from. A stretch of fewer than 8 pixels is not fitted
  // (the result is not valid). Throws std::out_of_range unless
  // 0 <= first <= last < chain.size().
  stretch_fit_result fit_stretch(std::span<const pixel> chain, int first, int last);

  // The record the description would have for pixels first..last as one
  // stretch, written as the description file writes it (kind, ordered semi-axes,
  // 0-based indices): for a kept record's first_index and last_index, that
  // record. Throws std::out_of_range as fit_stretch does.
  record stretch_record(std::span<const pixel> chain, int first, int last);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace arcseg
