// The image size read from a file's header without decoding it: for every format
// OpenCV writes, the size its decoder gives; for headers made by hand (the sizes a
// hostile file may claim, and the layouts other writers use), the size they claim;
// and nothing for files whose header is not there or not understood.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "crafted_images.h"
#include "edges_test_support.h"
#include "image_header.h"

namespace {

using arcseg::edges::image_extent;
using arcseg::edges::read_image_extent;
using edges_test::temp_dir;

// Opens the file in binary mode, lets read_image_extent read from its start and closes it again,
// so both test suites go through the same path. An empty optional here means the reader found no
// size, never that the file could not be opened.
std::optional<image_extent> extent_of(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // An empty optional would not do here: the hand-made cases that expect "nothing" would then pass
  // without any header having been read.
  if (file == nullptr) return image_extent{~0ull, ~0ull};  // fails the comparisons below
  // The result is kept in a local so that the handle, which this function owns, is closed on the
  // found and not-found paths alike.
  const auto extent = read_image_extent(file);
  std::fclose(file);
  return extent;
}

// Folds "no size" and a size into one string, width first, so a test needs a single comparison and
// a failure prints both sizes in full. A 3 by 2 image gives "3x2".
std::string shown(const std::optional<image_extent>& extent) {
  if (!extent) return "nothing";
  return std::to_string(extent->width) + "x" + std::to_string(extent->height);
}

// ---------------------------------------------------------------------------------------
// Files written by OpenCV
// ---------------------------------------------------------------------------------------

enum class samples { grey, colour, grey_16_bit, colour_float };

struct written_case {
  const char* name;
  // The extension matters: cv::imwrite picks the encoder from it, so "grey.pgm" and "grey.pam"
  // store the same pixels under different headers.
  const char* file_name;
  // Selects the conversion the test applies to the grey disc before writing; samples::grey applies
  // none.
  samples kind;
  std::vector<int> parameters;  // imwrite's
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const written_case& c, std::ostream* out) { *out << c.name; }

class image_header_of_written_file : public testing::TestWithParam<written_case> {};

// Writes one image through OpenCV, has OpenCV decode it, and only then asks the header reader, so
// the expected size is confirmed by the decoder and not just assumed from what was drawn.
TEST_P(image_header_of_written_file, is_the_size_the_decoder_gives) {
  // OpenCV writes and reads OpenEXR only when asked to.
  setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 1);
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  // Width and height differ, so a reader that swapped them would give "45x71" and fail.
  const cv::Mat grey = edges_test::filled_disc(71, 45, {35, 22}, 15);
  // This copy shares its pixels with grey. The conversions below leave grey intact because each
  // changes the type, which makes OpenCV allocate a new buffer for image.
  cv::Mat image = grey;
  if (GetParam().kind == samples::colour) cv::cvtColor(grey, image, cv::COLOR_GRAY2BGR);
  // The factor 257 stretches 8 bits over the full 16-bit range: 255 * 257 = 65535.
  if (GetParam().kind == samples::grey_16_bit) grey.convertTo(image, CV_16U, 257);
  if (GetParam().kind == samples::colour_float) {
    cv::cvtColor(grey, image, cv::COLOR_GRAY2BGR);
    // Scales 0..255 down to 0..1 for the floating-point formats.
    image.convertTo(image, CV_32FC3, 1.0 / 255);
  }
  const std::string path = dir.file(GetParam().file_name);
  ASSERT_TRUE(cv::imwrite(path, image, GetParam().parameters));
  // IMREAD_UNCHANGED keeps imread from converting the samples to 8-bit colour.
  const cv::Mat decoded = cv::imread(path, cv::IMREAD_UNCHANGED);
  // These two checks are fatal, so the literal "71x45" below is compared only once the decoder has
  // given that same size.
  ASSERT_EQ(decoded.cols, 71);
  ASSERT_EQ(decoded.rows, 45);
  EXPECT_EQ(shown(extent_of(path)), "71x45");
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    formats, image_header_of_written_file,
    testing::Values(
        written_case{"png", "grey.png", samples::grey, {}},
        written_case{"png_16_bit", "deep.png", samples::grey_16_bit, {}},
        written_case{"jpeg", "grey.jpg", samples::grey, {}},
        written_case{"jpeg_progressive",
                     "progressive.jpg",
                     samples::colour,
                     {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
        written_case{"bmp", "colour.bmp", samples::colour, {}},
        written_case{"tiff", "grey.tif", samples::grey, {}},
        written_case{"tiff_colour", "colour.tiff", samples::colour, {}},
        written_case{"pgm", "grey.pgm", samples::grey, {}},
        written_case{"pgm_text", "text.pgm", samples::grey, {cv::IMWRITE_PXM_BINARY, 0}},
        written_case{"ppm", "colour.ppm", samples::colour, {}},
        written_case{"pbm", "bits.pbm", samples::grey, {}},
        written_case{"pam", "grey.pam", samples::grey, {}},
        written_case{"pfm", "float.pfm", samples::colour_float, {}},
        written_case{
            "webp_lossless", "lossless.webp", samples::colour, {cv::IMWRITE_WEBP_QUALITY, 101}},
        written_case{"webp_lossy", "lossy.webp", samples::colour, {cv::IMWRITE_WEBP_QUALITY, 50}},
        written_case{"sun_raster", "grey.ras", samples::grey, {}},
        written_case{"radiance_hdr", "float.hdr", samples::colour_float, {}},
        written_case{"jpeg_2000", "grey.jp2", samples::grey, {}},
        written_case{"openexr", "float.exr", samples::colour_float, {}}),
    [](const testing::TestParamInfo<written_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Headers made by hand
// ---------------------------------------------------------------------------------------

struct crafted_case {
  const char* name;
  // A std::string because headers contain zero bytes. A literal with an embedded zero needs its
  // length spelled out, as in std::string("II*\0", 4); without it the string would end at the
  // zero.
  std::string bytes;
  // Compared with a std::string in the test, so the text is compared and not the pointer.
  const char* extent;  // as shown(): "WxH" or "nothing"
};

void PrintTo(const crafted_case& c, std::ostream* out) { *out << c.name; }

class image_header_made_by_hand : public testing::TestWithParam<crafted_case> {};

// The file is called "image", with no extension, and the reader receives only an open handle: the
// bytes alone must identify the format.
TEST_P(image_header_made_by_hand, claims_its_size) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  edges_test::write_file(dir.file("image"), GetParam().bytes);
  EXPECT_EQ(shown(extent_of(dir.file("image"))), GetParam().extent);
}

using namespace edges_test;

// Some expected sizes are derived from several header fields. The JPEG 2000 codestream subtracts
// the image offset: 1000 - 100 = 900 and 600 - 50 = 550. The OpenEXR data window includes both its
// corners: 89 - (-10) + 1 = 100 and 179 - (-20) + 1 = 200. A top-down BMP stores a negative
// height, -15000, and must still give 15000. The BigTIFF width of 5000000000 does not fit in 32
// bits, so it would come out wrong if it were narrowed on the way.
INSTANTIATE_TEST_SUITE_P(
    headers, image_header_made_by_hand,
    testing::Values(
        crafted_case{"png_claiming_32767_square", png_claiming(32767, 32767), "32767x32767"},
        crafted_case{"png_claiming_60000_square", png_claiming(60000, 60000), "60000x60000"},
        crafted_case{"png_claiming_4_billion_wide", png_claiming(0xFFFFFFFFu, 1), "4294967295x1"},
        crafted_case{"png_small_square", png_small_square(), "32x32"},
        crafted_case{"png_cut_inside_its_header", png_claiming(100, 100).substr(0, 20), "nothing"},
        crafted_case{"png_without_image_header_first",
                     png_signature + png_chunk("tEXt", "a b") + png_image_header(5, 5), "nothing"},
        crafted_case{"jpeg_frame_after_an_app_segment_and_fill_bytes", jpeg_claiming(40000, 10),
                     "40000x10"},
        crafted_case{"jpeg_scan_before_any_frame",
                     std::string("\xFF\xD8\xFF\xDA", 4) + big_endian(8, 2) + std::string(6, '\0'),
                     "nothing"},
        crafted_case{"jpeg_cut_inside_a_segment", jpeg_claiming(100, 100).substr(0, 12), "nothing"},
        crafted_case{"bmp_bottom_up", bmp_claiming(20000, 15000), "20000x15000"},
        crafted_case{"bmp_top_down", bmp_claiming(20000, -15000), "20000x15000"},
        crafted_case{"bmp_os2_header", bmp_os2_claiming(300, 200), "300x200"},
        crafted_case{"tiff_little_endian", tiff_claiming(60000, 70000, true), "60000x70000"},
        crafted_case{"tiff_big_endian", tiff_claiming(60000, 70000, false), "60000x70000"},
        crafted_case{"tiff_directory_beyond_the_end",
                     std::string("II*\0", 4) + little_endian(1000, 4), "nothing"},
        crafted_case{"bigtiff", bigtiff_claiming(5000000000ull, 3), "5000000000x3"},
        crafted_case{"pgm_with_comments", "P5\n# made by hand\n 1234 # the width\n567\n255\n",
                     "1234x567"},
        crafted_case{"pbm_text", "P1 3 2\n0 1 0\n1 0 1\n", "3x2"},
        crafted_case{"pgm_without_a_height", "P5\n1234\n", "nothing"},
        crafted_case{"pam",
                     "P7\nWIDTH 300\nHEIGHT 200\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n",
                     "300x200"},
        crafted_case{"pfm", "PF\n640 480\n-1.0\n", "640x480"},
        crafted_case{"sun_raster",
                     std::string("\x59\xA6\x6A\x95", 4) + big_endian(40000, 4) + big_endian(2, 4) +
                         big_endian(8, 4),
                     "40000x2"},
        crafted_case{"webp_extended", webp_extended_claiming(16383, 16383), "16383x16383"},
        crafted_case{"radiance_hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 480 +X 640\n",
                     "640x480"},
        crafted_case{"radiance_hdr_in_an_orientation_not_read",
                     "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 480 +X 640\n", "nothing"},
        crafted_case{"jpeg_2000_codestream_with_an_image_offset", j2k_claiming(1000, 600, 100, 50),
                     "900x550"},
        crafted_case{"jp2_file", jp2_claiming(40000, 30000), "40000x30000"},
        crafted_case{"openexr_data_window_off_the_origin", openexr_claiming(-10, -20, 89, 179),
                     "100x200"},
        crafted_case{"text", "not an image at all\n", "nothing"},
        crafted_case{"empty", "", "nothing"}),
    [](const testing::TestParamInfo<crafted_case>& info) { return info.param.name; });

}  // namespace
