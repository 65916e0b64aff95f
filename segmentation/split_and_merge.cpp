#include "segmentation/split_and_merge.h"

#include <algorithm>

#include "common/constants.h"
#include "segmentation/written_record.h"

namespace arcseg {

bool split_and_merge::describe_stretch(std::span<const pixel> chain, int start, int finish, pending* out) {
  // Stretches of fewer than 8 pixels, and stretches whose fit fails, get no
  // ellipse: only the pixel coordinates of their record are meaningful.
  stretch_fit_result fit;
  if (finish - start >= min_fit_span) {
    fit = scripted_fit_ ? scripted_fit_(start, finish) : determine_ellipse_fit(fit_work_, chain, start, finish);
  }
  const bool fitted = fit.valid;
  if (!fitted) fit = stretch_fit_result{};
  const float significance = fitted ? fit.significance : no_ellipse_significance;

  const int number = table_.append();
  table_[number].values = stretch_values(chain, start, finish, fit);

  // The halves share the split pixel; the fit's split index counts from 1 at start.
  *out = pending{start, finish, number, fit.split_index + start - 1, significance, 0.0f, false};
  // A deviation that is not a number is not below 3, so it goes on to split.
  return fitted && !(fit.deviation < split_deviation);
}

float split_and_merge::segment(std::span<const pixel> chain, int start, int finish) {
  table_.clear();
  stack_.clear();
  parents_kept_ = 0;
  deepest_ = 1;

  // Depth first, as the recursion would go: a stretch to be split waits on the
  // stack while its first half, then its second half, is described; then the
  // better half is compared with the stretch's own ellipse.
  pending next;
  int from = start;
  int to = finish;
  for (;;) {
    while (describe_stretch(chain, from, to, &next)) {
      stack_.push_back(next);
      deepest_ = std::max(deepest_, static_cast<int>(stack_.size()) + 1);
      from = next.start;
      to = next.split;
    }
    float returned = next.significance;

    // Hand the result up until a stretch still needs its second half.
    for (;;) {
      if (stack_.empty()) return returned;
      pending& parent = stack_.back();
      if (!parent.second) {
        parent.first_half = returned;
        parent.second = true;
        from = parent.split;
        to = parent.finish;
        break;
      }
      // Strict comparisons: a half that is not a number makes best the other
      // half's value, and a best that is not a number keeps the parent's ellipse.
      const float best = parent.first_half < returned ? parent.first_half : returned;
      // In strict mode a stretch that was split (its own fit missed the
      // tolerance) always takes its halves.
      if (strict_ || best < parent.significance) {
        // The halves stand: the stretch's own record is replaced.
        table_[parent.record].status = record_replaced;
        returned = best;
      } else {
        // The stretch's own ellipse stands (ties included): every record inside it,
        // which are exactly those its halves appended after its own, is replaced.
        ++parents_kept_;
        for (int i = parent.record + 1; i <= table_.size(); ++i) table_[i].status = record_replaced;
        returned = parent.significance;
      }
      stack_.pop_back();
    }
  }
}

}  // namespace arcseg
