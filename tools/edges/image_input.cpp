// Reading arcseg-edges' image; see image_input.h.
#include "image_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <optional>

#include "edge_chains.h"
#include "image_header.h"

namespace arcseg::edges {

namespace {

// Points standard error at /dev/null for its lifetime: the decoders' libraries print
// their own lines there (libpng's errors and warnings, libjpeg's warnings, OpenCV's
// notes on files it cannot read), which would come beside the one line the tool
// gives for a failure.
class standard_error_silenced {
 public:
  standard_error_silenced() {
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_device >= 0) dup2(null_device, STDERR_FILENO);
    if (null_device >= 0) ::close(null_device);
  }
  ~standard_error_silenced() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  standard_error_silenced(const standard_error_silenced&) = delete;
  standard_error_silenced& operator=(const standard_error_silenced&) = delete;

 private:
  int saved_ = -1;
};

std::string cannot_decode(const std::string& path) {
  return "cannot read image '" + path + "': not an image OpenCV can decode";
}

}  // namespace

std::string size_refusal(const std::string& path, std::uint64_t width, std::uint64_t height,
                         std::uint64_t max_pixels) {
  const std::string size =
      "image '" + path + "' is " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
  const auto side = static_cast<std::uint64_t>(max_image_side);
  if (width > side || height > side) {
    return size + "; the pixel file holds coordinates of images up to " + std::to_string(side) +
           " pixels wide and high";
  }
  // Both sides fit 15 bits, so the product does not overflow.
  if (width * height > max_pixels) {
    return size + ", more than the limit of " + std::to_string(max_pixels) +
           " pixels (--max-pixels)";
  }
  return "";
}

std::string load_grey_image(const std::string& path, std::uint64_t max_pixels, cv::Mat& grey_out) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return "cannot open image '" + path + "': " + std::strerror(errno);
  struct stat status;
  const bool known = fstat(fileno(file), &status) == 0;
  if (known && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    return "cannot read image '" + path + "': it is a directory";
  }
  // The header of a regular file only: reading a pipe's would take its bytes from
  // the decoder.
  std::optional<image_extent> claimed;
  if (known && S_ISREG(status.st_mode)) claimed = read_image_extent(file);
  std::fclose(file);
  if (claimed) {
    std::string refusal = size_refusal(path, claimed->width, claimed->height, max_pixels);
    if (!refusal.empty()) return refusal;
  }

  cv::Mat decoded;
  try {
    const standard_error_silenced quiet;
    // Without IMREAD_ANYDEPTH the decoder scales deeper samples down to 8 bits.
    decoded = cv::imread(path, cv::IMREAD_GRAYSCALE);
  } catch (const cv::Exception& error) {
    if (error.code == cv::Error::StsNoMem) throw std::bad_alloc();
    // OpenCV's own limit on the size of images it decodes, for formats whose header
    // is not read above.
    if (error.func.find("validateInputImageSize") != std::string::npos) {
      return "cannot read image '" + path + "': larger than OpenCV's decoder accepts";
    }
    return cannot_decode(path);
  }
  if (decoded.empty()) return cannot_decode(path);
  // Formats whose header is not read are held to the same limits once decoded.
  std::string refusal = size_refusal(path, static_cast<std::uint64_t>(decoded.cols),
                                     static_cast<std::uint64_t>(decoded.rows), max_pixels);
  if (!refusal.empty()) return refusal;
  if (decoded.type() != CV_8UC1) {
    cv::Mat converted;
    decoded.convertTo(converted, CV_8U);
    decoded = converted;
  }
  grey_out = decoded;
  return "";
}

}  // namespace arcseg::edges
