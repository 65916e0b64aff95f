// Intrinsic size of a background image, read from the file's header, so that the
// picture can give the image its width and height in pixels. PNG, JPEG and GIF
// are recognised.
#pragma once

#include <string>

namespace arcseg {

enum class image_size_status { found, unknown_format, cannot_open };

// Reads the width and height in pixels of the image file at path.
image_size_status read_image_size(const std::string& path, long* width_out, long* height_out);

}  // namespace arcseg
