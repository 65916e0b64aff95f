// The run of the command-line tool over a pixel file: lists read in order, a
// batch of them at a time, described on a pool of threads (one segmenter each),
// and written strictly in list order with each list's progress lines. The
// description file, the progress lines and the outcome are those of describing
// one list after the other on one thread: the same writes to the same streams in
// the same order.
#pragma once

#include <cstdio>

#include "arcseg/kernels.h"
#include "arcseg/pixel_file.h"

namespace arcseg_tool {

struct pipeline_outcome {
  enum kind_t { complete, read_failed, write_failed } kind = complete;
  arcseg::pixel_file_problem problem;  // for read_failed
};

// Reads every list after the header from reader, describes it, and writes its
// progress lines to progress (if not null) and its description to out, until the
// last list ("endf:" then follows) or the first failure. jobs = 1 describes on
// the calling thread. A failed write of out (seen through ferror after each list)
// stops the run after that list. The reader never runs ahead of the writer by
// more than a bounded number of pixels (plus one list).
// forms: the kernel forms the threads' segmenters and readers run.
pipeline_outcome describe_lists(arcseg::pixel_reader& reader, std::FILE* out, std::FILE* progress, int jobs,
                                arcseg::kernels forms = arcseg::kernels::fastest);

}  // namespace arcseg_tool
