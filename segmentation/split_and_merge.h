// Recursive split and merge of one chain into elliptical arcs and lines. Every
// stretch visited appends one record to the arc table; records that lose the
// comparison with their parent or their halves are marked replaced, and only the
// kept ones are written.
//
// The recursion is kept on an explicit stack of pending stretches, owned like the
// table and the fit's workspace by the split_and_merge object, so a chain of any
// length is described on any thread: a split can shorten a stretch by as little
// as six pixels, so a million-pixel chain can nest some 170000 stretches.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "arcseg/record.h"
#include "fitting/stretch_fit.h"
#include "segmentation/arc_table.h"

namespace arcseg {

class split_and_merge {
 public:
  // strict: a stretch whose own fit misses the tolerance (scaled deviation of 3
  // or more) always takes its halves, so that every kept ellipse lies within it.
  explicit split_and_merge(kernel_choice kernels = kernel_choice::fastest(), bool strict = false)
      : fit_work_(kernels), strict_(strict) {}

  // The fit of pixels start..finish (counted from 1); determine_ellipse_fit
  // unless a test scripts one.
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

  // Gives back the storage grown for a long chain (the table, the stack and the
  // fit's workspace), emptying the table.
  void release_storage() {
    fit_work_ = fit_workspace(fit_work_.conic.kernels);
    table_ = arc_table();
    stack_ = std::vector<pending>();
  }

 private:
  // A stretch whose halves are being described.
  struct pending {
    int start, finish;
    int record;          // its own record
    int split;           // the pixel its halves share
    float significance;  // of its own ellipse
    float first_half;    // the first half's best significance, once known
    bool second;         // its second half is being described
  };

  // Fits and records the stretch start..finish; true when it is to be split.
  bool describe_stretch(std::span<const pixel> chain, int start, int finish, pending* out);

  fit_workspace fit_work_;
  arc_table table_;
  std::vector<pending> stack_;
  fit_function scripted_fit_;
  bool strict_ = false;
  int parents_kept_ = 0;
  int deepest_ = 0;
};

}  // namespace arcseg
