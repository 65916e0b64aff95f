// The public segmenter: the split and merge with its own workspace, and the kept
// records of its arc table as the description file gives them.
#include "arcseg/segmenter.h"

#include <stdexcept>
#include <string>

#include "common/constants.h"
#include "segmentation/split_and_merge.h"
#include "segmentation/written_record.h"

namespace arcseg {

namespace {

// Chains longer than this give back their storage once described.
constexpr std::size_t long_chain_pixels = std::size_t{1} << 16;

}  // namespace

struct segmenter::state {
  state(kernel_choice kernels, bool strict, int threads, thread_allowance* allowance) : method(kernels, strict) {
    method.allow_threads(threads);
    method.share_threads(allowance);
  }
  split_and_merge method;
  int parents_kept = 0;
};

segmenter::segmenter(const segmenter_options& options)
    : state_(std::make_unique<state>(kernel_choice::of(options.kernel_forms), options.strict, options.threads,
                                     options.allowance)) {}
segmenter::~segmenter() = default;
segmenter::segmenter(segmenter&&) noexcept = default;
segmenter& segmenter::operator=(segmenter&&) noexcept = default;

std::vector<record> segmenter::describe(std::span<const pixel> chain) {
  std::vector<record> records;
  describe(chain, records);
  return records;
}

void segmenter::describe(std::span<const pixel> chain, std::vector<record>& records) {
  records.clear();
  state_->parents_kept = 0;
  // A chain without pixels gets no record.
  if (chain.empty()) return;
  split_and_merge& method = state_->method;
  method.segment(chain, 1, static_cast<int>(chain.size()));
  state_->parents_kept = method.parents_kept();
  // A long chain's fit workspace is given back before its records are copied out,
  // and its table after, so that neither is held beside what follows.
  const bool long_chain = chain.size() > long_chain_pixels;
  if (long_chain) method.release_fit_storage();
  const arc_table& table = method.table();
  records.reserve(static_cast<std::size_t>(table.size()));
  for (int i = 1; i <= table.size(); ++i) records.push_back(as_written(table[i]));
  if (long_chain) method.release_storage();
}

int segmenter::parents_kept() const { return state_->parents_kept; }

record segmenter::stretch_record(std::span<const pixel> chain, int first, int last) {
  const stretch_fit_result fit = fit_stretch(chain, first, last);
  return as_written(stretch_values(chain, first + 1, last + 1, fit));
}

stretch_fit_result segmenter::fit_stretch(std::span<const pixel> chain, int first, int last) {
  if (first < 0 || last < first || static_cast<std::size_t>(last) >= chain.size()) {
    throw std::out_of_range("stretch " + std::to_string(first) + ".." + std::to_string(last) +
                            " outside a chain of " + std::to_string(chain.size()) + " pixels");
  }
  if (last - first < min_fit_span) return {};
  return determine_ellipse_fit(state_->method.fit_work(), chain, first + 1, last + 1);
}

}  // namespace arcseg
