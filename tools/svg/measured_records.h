// What arcseg measured for the records of a description file.
//
// A description file rounds the centre to whole pixels and leaves out the fitted
// semi-axes in their own order, the parameters of the arc the method measured,
// and the scaled deviation that decided whether the stretch was split. arcseg-svg
// gets them back by describing each chain again with the library: a record of the
// file is measured when a record of the recomputed description has exactly the
// same line (the recomputed records are taken in order), or, failing that, when
// the stretch fit of the pixels between its first and last pixel
// (segmenter::fit_stretch) gives exactly its line, as for a description made
// with --strict. Every other record (a description from another producer, or
// from another version of the method) is known only by its line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "arcseg/description_file.h"
#include "arcseg/record.h"
#include "chain_files.h"

namespace arcseg {

// The scaled deviation (pixels) from which the method splits a stretch: an
// ellipse that reaches it misses the method's tolerance.
constexpr float split_threshold = 3.0f;

// True if a measured ellipse record misses the tolerance: its scaled deviation
// is 3 pixels or more, or not a number (which the method splits too).
bool poor_fit(const record& r);

// A record's line: arcseg::format_record (arcseg/description_file.h).

// For every list of desc and every one of its records, the record as arcseg
// measured it, or nothing where the file's line is not what arcseg gives.
// chain_of_list pairs each description list with its pixel list (as
// match_description gives it). Throws std::bad_alloc when memory runs out.
using record_measures = std::vector<std::vector<std::optional<record>>>;
record_measures measure_records(const std::vector<pixel_chain>& chains, const description& desc,
                                const std::vector<std::size_t>& chain_of_list);

}  // namespace arcseg
