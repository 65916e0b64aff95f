// The width and height an image file's header claims, read without decoding the
// image, so that an image too large to hold is refused before its pixels are
// allocated (a few bytes of compressed data may claim a billion pixels).
//
// Formats read: PNG, JPEG, BMP, TIFF and BigTIFF (the first page), PBM/PGM/PPM,
// PAM, PFM, Sun raster, WebP, Radiance HDR, JPEG 2000 (JP2 file or bare
// codestream) and OpenEXR (the first part's data window). For any other file, or a
// header that breaks off or makes no sense, nothing is claimed and the decoder
// decides. Reads the open file only; no process-wide state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace arcseg::edges {

struct image_extent {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The extent claimed by the header of the image in `file` (read from its start,
// whatever its position), or nothing when its format is none of the above or its
// header cannot be read.
std::optional<image_extent> read_image_extent(std::FILE* file);

}  // namespace arcseg::edges
