// Recursive split and merge of one chain into elliptical arcs and lines. A
// stretch is fitted; if its fit misses the tolerance it is split in two halves
// that share the split pixel, each described in turn, and the better half's
// significance is compared with the stretch's own: the more significant side
// stands (the stretch's own on a tie). The arc table ends with the records that
// stand, in the order of the stretches along the chain.
//
// The recursion is kept on an explicit stack of pending stretches, owned like the
// table and the fit's workspace by the split_and_merge object, so a chain of any
// length is described on any thread: a split can shorten a stretch by as little
// as six pixels, so a million-pixel chain can nest some 170000 stretches.
//
// The two halves of a split are described independently of each other until
// their results are compared. Allowed more than one thread, the split and merge
// describes the second half of a long stretch on a thread of its own (with a
// split and merge of its own) while this one describes the first, and then
// appends the second half's records after the first's: the same records in the
// same order as one thread gives.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "arcseg/record.h"
#include "arcseg/segmenter.h"
#include "fitting/stretch_fit.h"
#include "segmentation/arc_table.h"

namespace arcseg {

class split_and_merge {
 public:
  // strict: a stretch whose own fit misses the tolerance (scaled deviation of 3
  // or more) always takes its halves, so that every kept ellipse lies within it.
  explicit split_and_merge(kernel_choice kernels = kernel_choice::fastest(), bool strict = false);

  ~split_and_merge();
  split_and_merge(const split_and_merge&) = delete;
  split_and_merge& operator=(const split_and_merge&) = delete;

  // Threads that may describe halves side by side in one segment call (this one
  // among them; 1, the default: this thread alone), and the length from which
  // both halves of a split must be for the second to go to a thread of its own.
  void allow_threads(int threads, int min_half_pixels = default_min_half_pixels) {
    threads_ = threads < 1 ? 1 : threads;
    min_half_pixels_ = min_half_pixels;
  }
  // The threads come from a shared allowance instead (nullptr: as allowed above).
  void share_threads(thread_allowance* allowance) { shared_allowance_ = allowance; }
  static constexpr int default_min_half_pixels = 4096;

  // The fit of pixels start..finish (counted from 1); determine_ellipse_fit
  // unless a test scripts one. A scripted fit is called from every thread.
  using fit_function = std::function<stretch_fit_result(int start, int finish)>;
  void script_fit(fit_function fit) { scripted_fit_ = std::move(fit); }

  // Describes pixels start..finish of chain (counted from 1 at chain[0]) into the
  // table, emptied first; returns the significance of the stretch's best
  // description.
  float segment(std::span<const pixel> chain, int start, int finish);

  const arc_table& table() const { return table_; }
  // How many split stretches kept their own ellipse in the last segment call.
  int parents_kept() const { return parents_kept_; }
  // Deepest nesting of stretches in the last segment call (1: no split).
  int deepest() const { return deepest_; }

  fit_workspace& fit_work() { return fit_work_; }

  // Gives back the storage grown for a long chain: the fit's workspace and the
  // stack, keeping the table; then also the table, emptying it.
  void release_fit_storage() {
    renew_fit_work();
    stack_ = pending_stack();
  }
  void release_storage() {
    release_fit_storage();
    table_ = arc_table();
  }

 private:
  struct half_task;
  // The threads of the current segment call, shared by its tasks.
  struct thread_budget {
    thread_allowance* allowance;
    int min_half_pixels;
  };

  // A stretch whose halves are being described.
  struct pending {
    int start, finish;
    int split;           // the pixel its halves share
    float significance;  // of its own ellipse
    float first_half;    // the first half's best significance, once known
    bool second;         // its second half is being described
    int halves_from;     // the table's size before its halves' records
    stretch_fit_result fit;  // its own, for its record should it stand
    bool second_on_task = false;  // its second half is being described by the last task
  };

  // The stretches waiting for their halves, the deepest last. The slots stay
  // from one stretch to the next, so that each stretch is described in the slot
  // where it waits should it be split: push gives the slot as it was left.
  class pending_stack {
   public:
    pending& push() {
      if (count_ == slots_.size()) slots_.emplace_back();
      return slots_[count_++];
    }
    void pop() { --count_; }
    pending& back() { return slots_[count_ - 1]; }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    void clear() { count_ = 0; }

   private:
    std::vector<pending> slots_;
    std::size_t count_ = 0;
  };

  // A fresh fit workspace in place of one grown for longer stretches; a test's
  // trace of the weight search stays attached.
  void renew_fit_work() {
    std::vector<double>* const trace = fit_work_.conic.solve_trace;
    fit_work_ = fit_workspace(fit_work_.conic.kernels);
    fit_work_.conic.solve_trace = trace;
  }

  float segment_within(std::span<const pixel> chain, int start, int finish, thread_budget* budget);
  // Starts describing pixels from..to on a thread of its own, if one is spare.
  bool start_task(std::span<const pixel> chain, int from, int to, thread_budget* budget);
  // Waits for the last task and takes its records; returns its significance.
  float finish_task(thread_budget* budget);

  // Fits the stretch start..finish into *out, writing every field of it; true
  // when it is to be split, otherwise its record is appended to the table.
  bool describe_stretch(std::span<const pixel> chain, int start, int finish, pending* out);

  fit_workspace fit_work_;
  arc_table table_;
  pending_stack stack_;
  fit_function scripted_fit_;
  std::vector<std::unique_ptr<half_task>> tasks_;
  int threads_ = 1;
  thread_allowance* shared_allowance_ = nullptr;
  int min_half_pixels_ = default_min_half_pixels;
  bool strict_ = false;
  int parents_kept_ = 0;
  int deepest_ = 0;
};

}  // namespace arcseg
