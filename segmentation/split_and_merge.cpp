#include "segmentation/split_and_merge.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "common/constants.h"
#include "segmentation/written_record.h"

namespace arcseg {

bool split_and_merge::describe_stretch(std::span<const pixel> chain, int start, int finish, pending* out) {
  // Stretches of fewer than 8 pixels, and stretches whose fit fails, get no
  // ellipse: only the pixel coordinates of their record are meaningful. The fit
  // is made in out, where the stretch waits should it be split, and a stretch
  // that stands has its record written in the table's new slot: the fit's fields
  // are not copied on from temporaries.
  stretch_fit_result& fit = out->fit;
  if (finish - start < min_fit_span) {
    fit.valid = false;
  } else if (scripted_fit_) {
    fit = scripted_fit_(start, finish);
  } else {
    determine_ellipse_fit(fit_work_, chain, start, finish, fit);
  }
  const bool fitted = fit.valid;
  if (!fitted) fit = stretch_fit_result{};
  out->start = start;
  out->finish = finish;
  // The halves share the split pixel; the fit's split index counts from 1 at start.
  out->split = fit.split_index + start - 1;
  out->significance = fitted ? fit.significance : no_ellipse_significance;
  out->first_half = 0.0f;
  out->second = false;
  out->halves_from = table_.size();
  out->second_on_task = false;
  // A deviation that is not a number is not below 3, so it goes on to split.
  const bool split = fitted && !(fit.deviation < split_deviation);
  if (!split) write_stretch_values(table_.append_slot(), chain, start, finish, fit);
  return split;
}

// The second half of a long stretch, described on a thread of its own.
struct split_and_merge::half_task {
  half_task(kernel_choice kernels, bool strict) : method(kernels, strict) {}
  ~half_task() {
    if (thread.joinable()) thread.join();
  }
  split_and_merge method;
  float significance = 0.0f;
  std::exception_ptr error;
  std::thread thread;
};

split_and_merge::split_and_merge(kernel_choice kernels, bool strict) : fit_work_(kernels), strict_(strict) {}
split_and_merge::~split_and_merge() = default;

bool split_and_merge::start_task(std::span<const pixel> chain, int from, int to, thread_budget* budget) {
  if (!budget->allowance->try_take()) return false;
  try {
    auto task = std::make_unique<half_task>(fit_work_.conic.kernels, strict_);
    task->method.scripted_fit_ = scripted_fit_;
    half_task* t = task.get();
    tasks_.reserve(tasks_.size() + 1);
    t->thread = std::thread([t, chain, from, to, budget] {
      try {
        t->significance = t->method.segment_within(chain, from, to, budget);
      } catch (...) {
        t->error = std::current_exception();
      }
      budget->allowance->give();
    });
    tasks_.push_back(std::move(task));
    return true;
  } catch (const std::exception&) {
    // No thread (or no memory for one): this thread describes the half itself.
    budget->allowance->give();
    return false;
  }
}

float split_and_merge::finish_task(thread_budget* budget) {
  const std::unique_ptr<half_task> task = std::move(tasks_.back());
  tasks_.pop_back();
  // While this thread waits, another may take its place.
  budget->allowance->give();
  task->thread.join();
  budget->allowance->take_back();
  if (task->error) std::rethrow_exception(task->error);
  const split_and_merge& half = task->method;
  for (int i = 1; i <= half.table_.size(); ++i) table_.append(half.table_[i]);
  parents_kept_ += half.parents_kept_;
  // The half lies one level below the stretch on top of the stack.
  deepest_ = std::max(deepest_, static_cast<int>(stack_.size()) + half.deepest_);
  return task->significance;
}

float split_and_merge::segment(std::span<const pixel> chain, int start, int finish) {
  if (shared_allowance_ == nullptr && threads_ <= 1) return segment_within(chain, start, finish, nullptr);
  thread_allowance own(threads_ - 1);
  thread_budget budget{shared_allowance_ != nullptr ? shared_allowance_ : &own, min_half_pixels_};
  // Whatever happens, no task outlives the call: they read the chain and the budget.
  struct join_tasks {
    std::vector<std::unique_ptr<half_task>>& tasks;
    ~join_tasks() { tasks.clear(); }
  } join{tasks_};
  return segment_within(chain, start, finish, &budget);
}

float split_and_merge::segment_within(std::span<const pixel> chain, int start, int finish, thread_budget* budget) {
  table_.clear();
  stack_.clear();
  parents_kept_ = 0;
  deepest_ = 1;

  // Depth first, as the recursion would go: a stretch to be split waits on the
  // stack while its first half, then its second half, is described; then the
  // better half is compared with the stretch's own ellipse.
  int from = start;
  int to = finish;
  for (;;) {
    // Each stretch is described on the stack, and leaves it at once unless it
    // is to be split.
    float returned = 0.0f;
    for (;;) {
      pending& next = stack_.push();
      if (!describe_stretch(chain, from, to, &next)) {
        returned = next.significance;
        stack_.pop();
        break;
      }
      // Halves long enough to pay for a thread: the second goes to one, if spare.
      if (budget != nullptr && next.split - next.start + 1 >= budget->min_half_pixels &&
          next.finish - next.split + 1 >= budget->min_half_pixels) {
        next.second_on_task = start_task(chain, next.split, next.finish, budget);
        // This thread now fits only stretches of the first half: a workspace grown
        // for far longer ones is given back (the task has its own).
        const std::size_t first_half = static_cast<std::size_t>(next.split - next.start + 1);
        if (next.second_on_task && fit_work_.points.x.size() > 2 * first_half) renew_fit_work();
      }
      deepest_ = std::max(deepest_, static_cast<int>(stack_.size()) + 1);
      from = next.start;
      to = next.split;
    }

    // Hand the result up until a stretch still needs its second half.
    for (;;) {
      if (stack_.empty()) return returned;
      pending& parent = stack_.back();
      if (!parent.second) {
        parent.first_half = returned;
        parent.second = true;
        if (parent.second_on_task) {
          returned = finish_task(budget);
          continue;
        }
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
        write_stretch_values(table_.append_slot(), chain, parent.start, parent.finish, parent.fit);
        returned = parent.significance;
      }
      stack_.pop();
    }
  }
}

}  // namespace arcseg
