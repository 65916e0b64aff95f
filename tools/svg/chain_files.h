// Loading of the two inputs of arcseg-svg with the project's own readers, and the
// check that they belong together.
//
// The pixel file is read list by list through arcseg::pixel_reader
// (arcseg/pixel_file.h), over a stream this tool opens, and each list's pixels are
// copied out as they are read. The description file is read by
// arcseg::read_description (arcseg/description_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arcseg/description_file.h"

namespace arcseg {

// One list of the pixel file: its number and its pixels in chain order, after the
// reader's closing-pixel rule.
struct pixel_chain {
  int number = 0;
  std::vector<std::int16_t> x;
  std::vector<std::int16_t> y;
};

// Reads every list of the pixel file at path ("-": standard input). False with a
// one-line reason in *error if the file cannot be opened or is not a pixel file.
bool load_pixel_file(const std::string& path, std::vector<pixel_chain>* chains_out,
                     std::string* error);

// Reads the description file at path ("-": standard input). False with a
// one-line reason in *error if it cannot be opened or is not a description file.
bool load_description_file(const std::string& path, description* out, std::string* error);

// Pairs every list of the description with a list of the pixel file of the same
// number: the k-th description list numbered N goes with the k-th pixel list
// numbered N. Also checks that the first and last pixel of every record are
// pixels of that list. Otherwise false, and *error says which list or record does
// not fit. If chain_of_list is given, it receives for every description list the
// index in chains of its pixel list.
bool match_description(const std::vector<pixel_chain>& chains, const description& desc,
                       std::string* error, std::vector<std::size_t>* chain_of_list = nullptr);

}  // namespace arcseg
