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
  enum kind_t { complete, read_failed, write_failed, records_write_failed } kind = complete;
  arcseg::pixel_file_problem problem;  // for read_failed
};

struct pipeline_options {
  int jobs = 1;                                   // 1: describe on the calling thread
  arcseg::kernels forms = arcseg::kernels::fastest;
  bool strict = false;                            // see arcseg::segmenter_options
  std::FILE* records = nullptr;                   // the records file, if asked for
};

// The header line of the records file, and the columns of its rows.
const char* records_header();

// Reads every list after the header from reader, describes it, and writes its
// progress lines to progress (if not null), its description to out and its rows
// to the records file (if any), until the last list ("endf:" then follows) or the
// first failure. A failed write of out or of the records file (seen through
// ferror after each list) stops the run after that list. The reader never runs
// ahead of the writer by more than a bounded number of bytes (plus one list).
pipeline_outcome describe_lists(arcseg::pixel_reader& reader, std::FILE* out, std::FILE* progress,
                                const pipeline_options& options);

}  // namespace arcseg_tool
