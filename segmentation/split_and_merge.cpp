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

  // The halves share the split pixel; the fit's split index counts from 1 at start.
  *out = pending{start, finish, fit.split_index + start - 1, significance, 0.0f, false, table_.size(), fit};
  // A deviation that is not a number is not below 3, so it goes on to split.
  const bool split = fitted && !(fit.deviation < split_deviation);
  if (!split) table_.append(stretch_values(chain, start, finish, fit));
  return split;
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
        // The halves stand, and the stretch's own record is not written.
        returned = best;
      } else {
        // The stretch's own ellipse stands (ties included): it replaces every
        // record inside it, which are exactly those its halves appended.
        ++parents_kept_;
        table_.cut_back(parent.halves_from);
        table_.append(stretch_values(chain, parent.start, parent.finish, parent.fit));
        returned = parent.significance;
      }
      stack_.pop_back();
    }
  }
}

}  // namespace arcseg
