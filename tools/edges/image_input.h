// Reading arcseg-edges' image: refused by its header's size before any decoding
// when it is larger than the pixel file holds or than the pixel limit, decoded to
// 8-bit grey with the image libraries' own messages kept off standard error.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

namespace arcseg::edges {

// Default largest number of pixels of an image (2^28: a 16384 x 16384 image), so that
// a small file claiming a vast image does not run the machine out of memory.
constexpr std::uint64_t default_max_pixels = std::uint64_t{1} << 28;

// Why an image of width x height is refused, or "" if it is not: a side longer than
// the pixel file's coordinates reach, or more pixels than max_pixels.
std::string size_refusal(const std::string& path, std::uint64_t width, std::uint64_t height,
                         std::uint64_t max_pixels);

// Loads the image at path as 8-bit grey. Returns "" or the reason it cannot
// (one line, without the program's name). Running out of memory throws
// std::bad_alloc. Standard error is pointed at /dev/null while the decoder runs
// and put back after, so it must be open (see reopen_closed_standard_streams).
std::string load_grey_image(const std::string& path, std::uint64_t max_pixels, cv::Mat& grey_out);

}  // namespace arcseg::edges
