// Image headers read for their width and height; see image_header.h.
#include "image_header.h"

#include <sys/types.h>

#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace arcseg::edges {

namespace {

using extent = std::optional<image_extent>;

// Random access to the file's bytes; every read is all or nothing.
class byte_reader {
 public:
  explicit byte_reader(std::FILE* file) : file_(file) {}

  bool read(std::uint64_t offset, unsigned char* out, std::size_t count) const {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, count, file_) == count;
  }

  // Up to `count` bytes from `offset`, fewer at the end of the file.
  std::string text(std::uint64_t offset, std::size_t count) const {
    std::string bytes(count, '\0');
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return {};
    bytes.resize(std::fread(bytes.data(), 1, count, file_));
    return bytes;
  }

  template <std::size_t N>
  bool read(std::uint64_t offset, std::array<unsigned char, N>& out) const {
    return read(offset, out.data(), N);
  }

 private:
  std::FILE* file_;
};

std::uint64_t big_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int k = 0; k < count; ++k) value = value << 8 | bytes[k];
  return value;
}

std::uint64_t little_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int k = count - 1; k >= 0; --k) value = value << 8 | bytes[k];
  return value;
}

bool starts_with(const unsigned char* bytes, std::string_view prefix) {
  return std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

// Magnitude of a signed 32-bit field (BMP's and OpenEXR's sizes are signed).
std::uint64_t magnitude(std::uint64_t bits32) {
  const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits32));
  return value < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(value))
                   : static_cast<std::uint64_t>(value);
}

// PNG: the IHDR chunk comes first.
extent png_extent(const byte_reader& in) {
  std::array<unsigned char, 24> head{};
  if (!in.read(0, head) || !starts_with(head.data(), "\x89PNG\r\n\x1a\n") ||
      !starts_with(head.data() + 12, "IHDR")) {
    return {};
  }
  return image_extent{big_endian(&head[16], 4), big_endian(&head[20], 4)};
}

// JPEG: the first start-of-frame segment, found by stepping over the segments before
// it.
extent jpeg_extent(const byte_reader& in) {
  std::uint64_t at = 2;
  for (int segments = 0; segments < 100000; ++segments) {
    std::array<unsigned char, 2> marker{};
    if (!in.read(at, marker) || marker[0] != 0xFF) return {};
    ++at;                        // at the marker's code
    while (marker[1] == 0xFF) {  // fill bytes
      ++at;
      if (!in.read(at, marker.data() + 1, 1)) return {};
    }
    ++at;  // after the code
    const unsigned code = marker[1];
    if (code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
    if (code == 0xD9 || code == 0xDA) return {};  // end of image or start of scan: no frame
    std::array<unsigned char, 7> segment{};
    if (!in.read(at, segment.data(), 2)) return {};
    const std::uint64_t length = big_endian(segment.data(), 2);
    if (length < 2) return {};
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frame) {
      if (!in.read(at, segment)) return {};
      // Length, sample precision, then the number of lines and of samples per line.
      return image_extent{big_endian(&segment[5], 2), big_endian(&segment[3], 2)};
    }
    at += length;
  }
  return {};
}

// BMP: the information header after the 14-byte file header; its first field tells
// the old OS/2 form (16-bit sizes) from the others (signed 32-bit sizes; a negative
// height is a top-down image).
extent bmp_extent(const byte_reader& in) {
  std::array<unsigned char, 26> head{};
  if (!in.read(0, head) || !starts_with(head.data(), "BM")) return {};
  const std::uint64_t header_size = little_endian(&head[14], 4);
  if (header_size == 12)
    return image_extent{little_endian(&head[18], 2), little_endian(&head[20], 2)};
  if (header_size < 16) return {};
  return image_extent{magnitude(little_endian(&head[18], 4)),
                      magnitude(little_endian(&head[22], 4))};
}

// TIFF and BigTIFF: the ImageWidth and ImageLength fields of the first directory.
extent tiff_extent(const byte_reader& in) {
  std::array<unsigned char, 16> head{};
  if (!in.read(0, head)) return {};
  const bool little = starts_with(head.data(), "II");
  if (!little && !starts_with(head.data(), "MM")) return {};
  const auto number = [little](const unsigned char* bytes, int count) {
    return little ? little_endian(bytes, count) : big_endian(bytes, count);
  };
  const std::uint64_t version = number(&head[2], 2);
  const bool big = version == 43;
  if (version != 42 && !(big && number(&head[4], 2) == 8 && number(&head[6], 2) == 0)) return {};
  const std::uint64_t directory = big ? number(&head[8], 8) : number(&head[4], 4);
  const int count_size = big ? 8 : 2;
  const int entry_size = big ? 20 : 12;
  const int value_at = big ? 12 : 8;
  std::array<unsigned char, 8> count_bytes{};
  if (!in.read(directory, count_bytes.data(), count_size)) return {};
  const std::uint64_t entries = number(count_bytes.data(), count_size);
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  for (std::uint64_t k = 0; k < entries && k < 4096 && !(width && height); ++k) {
    std::array<unsigned char, 20> entry{};
    if (!in.read(directory + count_size + k * entry_size, entry.data(), entry_size)) return {};
    const std::uint64_t tag = number(&entry[0], 2);
    if (tag != 256 && tag != 257) continue;
    const std::uint64_t type = number(&entry[2], 2);
    std::uint64_t value = 0;
    if (type == 3) {
      value = number(&entry[value_at], 2);  // SHORT
    } else if (type == 4) {
      value = number(&entry[value_at], 4);  // LONG
    } else if (type == 16 && big) {
      value = number(&entry[value_at], 8);  // LONG8
    } else {
      return {};
    }
    (tag == 256 ? width : height) = value;
  }
  if (!width || !height) return {};
  return image_extent{*width, *height};
}

// Netpbm text headers: after the two-character magic, white space and '#' comments
// to the end of the line separate decimal fields.
class text_fields {
 public:
  explicit text_fields(std::string text) : text_(std::move(text)) {}
  bool next(std::uint64_t& value) {
    while (at_ < text_.size()) {
      if (text_[at_] == '#') {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
      } else if (std::isspace(static_cast<unsigned char>(text_[at_]))) {
        ++at_;
      } else {
        break;
      }
    }
    const std::size_t start = at_;
    value = 0;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      if (value > (std::uint64_t{1} << 40)) return false;  // absurd, and no overflow
      value = value * 10 + static_cast<unsigned>(text_[at_] - '0');
      ++at_;
    }
    return at_ > start;
  }

 private:
  std::string text_;
  std::size_t at_ = 2;
};

constexpr std::size_t text_header_limit = 64 * 1024;

// PBM, PGM, PPM (P1 to P6) and PFM (PF, Pf): width, then height.
extent netpbm_extent(const byte_reader& in) {
  text_fields fields(in.text(0, text_header_limit));
  image_extent size;
  if (!fields.next(size.width) || !fields.next(size.height)) return {};
  return size;
}

// PAM (P7): "WIDTH n" and "HEIGHT n" lines before "ENDHDR".
extent pam_extent(const byte_reader& in) {
  const std::string text = in.text(0, text_header_limit);
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("ENDHDR", 0) == 0) break;
    for (const auto& [key, field] :
         {std::pair<std::string_view, std::optional<std::uint64_t>*>{"WIDTH", &width},
          {"HEIGHT", &height}}) {
      if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
          std::isspace(static_cast<unsigned char>(line[key.size()]))) {
        text_fields value("  " + line.substr(key.size()));
        std::uint64_t number = 0;
        if (value.next(number)) *field = number;
      }
    }
  }
  if (!width || !height) return {};
  return image_extent{*width, *height};
}

// Sun raster: width and height after the magic number.
extent sun_raster_extent(const byte_reader& in) {
  std::array<unsigned char, 12> head{};
  if (!in.read(0, head)) return {};
  return image_extent{big_endian(&head[4], 4), big_endian(&head[8], 4)};
}

// WebP: the first chunk of the RIFF container, lossy ("VP8 "), lossless ("VP8L") or
// extended ("VP8X", the canvas).
extent webp_extent(const byte_reader& in) {
  std::array<unsigned char, 30> head{};
  if (!in.read(0, head) || !starts_with(head.data() + 8, "WEBP")) return {};
  if (starts_with(head.data() + 12, "VP8 ")) {
    if (!starts_with(head.data() + 23, "\x9d\x01\x2a")) return {};
    return image_extent{little_endian(&head[26], 2) & 0x3FFF, little_endian(&head[28], 2) & 0x3FFF};
  }
  if (starts_with(head.data() + 12, "VP8L")) {
    if (head[20] != 0x2F) return {};
    const std::uint64_t bits = little_endian(&head[21], 4);
    return image_extent{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (starts_with(head.data() + 12, "VP8X")) {
    return image_extent{little_endian(&head[24], 3) + 1, little_endian(&head[27], 3) + 1};
  }
  return {};
}

// Radiance HDR: header lines up to an empty one, then "-Y height +X width" (the one
// orientation the decoder reads).
extent radiance_extent(const byte_reader& in) {
  const std::string text = in.text(0, text_header_limit);
  const std::size_t blank = text.find("\n\n");
  if (blank == std::string::npos) return {};
  std::size_t at = blank + 2;
  const auto field = [&](std::string_view tag, std::uint64_t& value) {
    if (text.compare(at, tag.size(), tag) != 0) return false;
    at += tag.size();
    text_fields number("  " + text.substr(at, 24));
    if (!number.next(value)) return false;
    while (at < text.size() && text[at] == ' ') ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return true;
  };
  image_extent size;
  if (!field("-Y ", size.height)) return {};
  while (at < text.size() && text[at] == ' ') ++at;
  if (!field("+X ", size.width)) return {};
  return size;
}

// JPEG 2000 codestream: the SIZ segment's reference grid less its image offset.
extent j2k_codestream_extent(const byte_reader& in, std::uint64_t start) {
  std::array<unsigned char, 24> siz{};
  if (!in.read(start, siz) || !starts_with(siz.data(), "\xff\x4f\xff\x51")) return {};
  const std::uint64_t grid_width = big_endian(&siz[8], 4);
  const std::uint64_t grid_height = big_endian(&siz[12], 4);
  const std::uint64_t offset_x = big_endian(&siz[16], 4);
  const std::uint64_t offset_y = big_endian(&siz[20], 4);
  if (offset_x > grid_width || offset_y > grid_height) return {};
  return image_extent{grid_width - offset_x, grid_height - offset_y};
}

// JP2 file: the image header box inside the JP2 header box.
extent jp2_extent(const byte_reader& in) {
  // Walks the boxes in [begin, end) for one of type `wanted`; gives its content's
  // start and end.
  const auto find_box = [&in](std::uint64_t begin, std::uint64_t end, std::string_view wanted,
                              std::uint64_t& content, std::uint64_t& content_end) {
    std::uint64_t at = begin;
    for (int boxes = 0; boxes < 4096 && at + 8 <= end; ++boxes) {
      std::array<unsigned char, 16> head{};
      if (!in.read(at, head.data(), 8)) return false;
      std::uint64_t length = big_endian(&head[0], 4);
      std::uint64_t header = 8;
      if (length == 1) {
        if (!in.read(at + 8, head.data() + 8, 8)) return false;
        length = big_endian(&head[8], 8);
        header = 16;
      } else if (length == 0) {
        length = end - at;  // to the end
      }
      if (length < header || length > end - at) return false;
      if (starts_with(head.data() + 4, wanted)) {
        content = at + header;
        content_end = at + length;
        return true;
      }
      at += length;
    }
    return false;
  };
  constexpr std::uint64_t whole_file = std::numeric_limits<std::int64_t>::max();
  std::uint64_t header_box = 0;
  std::uint64_t header_box_end = 0;
  std::uint64_t image_box = 0;
  std::uint64_t image_box_end = 0;
  if (!find_box(0, whole_file, "jp2h", header_box, header_box_end) ||
      !find_box(header_box, header_box_end, "ihdr", image_box, image_box_end)) {
    return {};
  }
  std::array<unsigned char, 8> size{};
  if (!in.read(image_box, size)) return {};
  return image_extent{big_endian(&size[4], 4), big_endian(&size[0], 4)};
}

// OpenEXR: the "dataWindow" attribute (xMin, yMin, xMax, yMax) of the first header.
extent openexr_extent(const byte_reader& in) {
  std::uint64_t at = 8;  // magic number and version field
  // A NUL-terminated name of at most 255 characters.
  const auto name = [&in, &at](std::string& out) {
    const std::string bytes = in.text(at, 256);
    const std::size_t end = bytes.find('\0');
    if (end == std::string::npos) return false;
    out = bytes.substr(0, end);
    at += end + 1;
    return true;
  };
  for (int attributes = 0; attributes < 4096; ++attributes) {
    std::string attribute;
    std::string type;
    if (!name(attribute) || attribute.empty() || !name(type)) return {};
    std::array<unsigned char, 4> size_bytes{};
    if (!in.read(at, size_bytes)) return {};
    at += 4;
    const std::uint64_t size = little_endian(size_bytes.data(), 4);
    if (attribute == "dataWindow" && type == "box2i" && size == 16) {
      std::array<unsigned char, 16> box{};
      if (!in.read(at, box)) return {};
      const auto corner = [&box](int k) {
        return static_cast<std::int64_t>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(little_endian(&box[4 * k], 4))));
      };
      const std::int64_t width = corner(2) - corner(0) + 1;
      const std::int64_t height = corner(3) - corner(1) + 1;
      if (width < 0 || height < 0) return {};
      return image_extent{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)};
    }
    at += size;
  }
  return {};
}

}  // namespace

std::optional<image_extent> read_image_extent(std::FILE* file) {
  const byte_reader in(file);
  std::array<unsigned char, 16> magic{};
  if (!in.read(0, magic)) {
    // Short files still have short magic numbers.
    const std::string bytes = in.text(0, magic.size());
    if (bytes.size() < 4) return {};
    std::memcpy(magic.data(), bytes.data(), bytes.size());
  }
  const unsigned char* m = magic.data();
  if (starts_with(m, "\x89PNG")) return png_extent(in);
  if (m[0] == 0xFF && m[1] == 0xD8) return jpeg_extent(in);
  if (starts_with(m, "BM")) return bmp_extent(in);
  if (starts_with(m, std::string_view("II*\0", 4)) ||
      starts_with(m, std::string_view("MM\0*", 4)) ||
      starts_with(m, std::string_view("II+\0", 4)) ||
      starts_with(m, std::string_view("MM\0+", 4))) {
    return tiff_extent(in);
  }
  if (m[0] == 'P' && std::isspace(m[2])) {
    if ((m[1] >= '1' && m[1] <= '6') || m[1] == 'F' || m[1] == 'f') return netpbm_extent(in);
    if (m[1] == '7') return pam_extent(in);
  }
  if (starts_with(m, "\x59\xa6\x6a\x95")) return sun_raster_extent(in);
  if (starts_with(m, "RIFF")) return webp_extent(in);
  if (starts_with(m, "#?RADIANCE") || starts_with(m, "#?RGBE")) return radiance_extent(in);
  if (starts_with(m, std::string_view("\0\0\0\x0cjP  \r\n\x87\n", 12))) return jp2_extent(in);
  if (starts_with(m, "\xff\x4f\xff\x51")) return j2k_codestream_extent(in, 0);
  if (starts_with(m, "\x76\x2f\x31\x01")) return openexr_extent(in);
  return {};
}

}  // namespace arcseg::edges
