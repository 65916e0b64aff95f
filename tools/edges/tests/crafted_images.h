// Image files made byte by byte for the arcseg-edges tests: headers claiming any size
// (with little or no pixel data behind them, as a small hostile file would), and a
// small PNG that decodes, built the same way so that a header-only file fails only
// for its missing data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace edges_test {

inline std::string big_endian(std::uint64_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int k = bytes - 1; k >= 0; --k, value >>= 8) out[k] = static_cast<char>(value & 0xFF);
  return out;
}

inline std::string little_endian(std::uint64_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int k = 0; k < bytes; ++k, value >>= 8) out[k] = static_cast<char>(value & 0xFF);
  return out;
}

// ---------------------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------------------

inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string png_chunk(std::string_view type, const std::string& data) {
  const std::string body = std::string(type) + data;
  return big_endian(data.size(), 4) + body + big_endian(crc32(body), 4);
}

// A zlib stream holding `data` in stored (uncompressed) blocks.
inline std::string zlib_stored(const std::string& data) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + length == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += little_endian(length, 2) + little_endian(0xFFFF ^ length, 2);
    out += data.substr(at, length);
    at += length;
  } while (at < data.size());
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char c : data) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  return out + big_endian(std::uint64_t{b} << 16 | a, 4);
}

inline const std::string png_signature = "\x89PNG\r\n\x1a\n";

inline std::string png_image_header(std::uint32_t width, std::uint32_t height, int bit_depth = 8) {
  // Grey, no interlacing.
  return png_chunk("IHDR", big_endian(width, 4) + big_endian(height, 4) +
                               static_cast<char>(bit_depth) + std::string(4, '\0'));
}

// A PNG whose header claims width x height 8-bit grey pixels, followed by the first 16
// bytes of pixel data only.
inline std::string png_claiming(std::uint32_t width, std::uint32_t height, int bit_depth = 8) {
  return png_signature + png_image_header(width, height, bit_depth) +
         png_chunk("IDAT", zlib_stored(std::string(16, '\0'))) + png_chunk("IEND", "");
}

// A complete 32 x 32 grey PNG: a white square of 16 x 16 pixels in the middle of black.
inline std::string png_small_square() {
  std::string rows;
  for (int y = 0; y < 32; ++y) {
    rows += '\0';  // no filter
    for (int x = 0; x < 32; ++x) rows += (x >= 8 && x < 24 && y >= 8 && y < 24) ? '\xFF' : '\0';
  }
  return png_signature + png_image_header(32, 32) + png_chunk("IDAT", zlib_stored(rows)) +
         png_chunk("IEND", "");
}

// ---------------------------------------------------------------------------------------
// Other formats' headers
// ---------------------------------------------------------------------------------------

// JPEG: an APP0 segment, fill bytes, then a baseline frame header for one component.
inline std::string jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  return std::string("\xFF\xD8", 2) + "\xFF\xE0" + big_endian(16, 2) + std::string("JFIF\0", 5) +
         std::string(9, '\x01') + "\xFF\xFF\xFF\xC0" + big_endian(11, 2) + '\x08' +
         big_endian(height, 2) + big_endian(width, 2) + '\x01' + std::string("\x01\x11\x00", 3) +
         "\xFF\xD9";
}

// BMP with a 40-byte information header; a negative height is a top-down image.
inline std::string bmp_claiming(std::int32_t width, std::int32_t height) {
  return "BM" + little_endian(54, 4) + std::string(4, '\0') + little_endian(54, 4) +
         little_endian(40, 4) + little_endian(static_cast<std::uint32_t>(width), 4) +
         little_endian(static_cast<std::uint32_t>(height), 4) + little_endian(1, 2) +
         little_endian(8, 2) + std::string(24, '\0');
}

// BMP with the old 12-byte OS/2 information header (16-bit sizes).
inline std::string bmp_os2_claiming(std::uint16_t width, std::uint16_t height) {
  return "BM" + little_endian(26, 4) + std::string(4, '\0') + little_endian(26, 4) +
         little_endian(12, 4) + little_endian(width, 2) + little_endian(height, 2) +
         little_endian(1, 2) + little_endian(8, 2);
}

// TIFF, little- or big-endian: a directory whose first entry is not a size, then the
// width as a SHORT and the height as a LONG.
inline std::string tiff_claiming(std::uint32_t width, std::uint32_t height, bool little) {
  const auto number = [little](std::uint64_t value, int bytes) {
    return little ? little_endian(value, bytes) : big_endian(value, bytes);
  };
  const auto entry = [&](int tag, int type, std::uint32_t value) {
    std::string value_field =
        type == 3 ? number(value, 2) + std::string(2, '\0') : number(value, 4);
    return number(tag, 2) + number(type, 2) + number(1, 4) + value_field;
  };
  return std::string(little ? "II" : "MM") + number(42, 2) + number(8, 4) + number(3, 2) +
         entry(254, 4, 0) + entry(256, 3, width) + entry(257, 4, height) + number(0, 4);
}

// BigTIFF (little-endian): 8-byte counts and offsets, the sizes as LONG8.
inline std::string bigtiff_claiming(std::uint64_t width, std::uint64_t height) {
  const auto entry = [](int tag, std::uint64_t value) {
    return little_endian(tag, 2) + little_endian(16, 2) + little_endian(1, 8) +
           little_endian(value, 8);
  };
  return std::string("II", 2) + little_endian(43, 2) + little_endian(8, 2) + little_endian(0, 2) +
         little_endian(16, 8) + little_endian(2, 8) + entry(256, width) + entry(257, height) +
         little_endian(0, 8);
}

// JPEG 2000 codestream: the SIZ segment of a one-component image whose reference grid
// starts at (x0, y0).
inline std::string j2k_claiming(std::uint32_t grid_width, std::uint32_t grid_height,
                                std::uint32_t x0, std::uint32_t y0) {
  return std::string("\xFF\x4F\xFF\x51", 4) + big_endian(41, 2) + big_endian(0, 2) +
         big_endian(grid_width, 4) + big_endian(grid_height, 4) + big_endian(x0, 4) +
         big_endian(y0, 4) + big_endian(grid_width, 4) + big_endian(grid_height, 4) +
         big_endian(0, 4) + big_endian(0, 4) + big_endian(1, 2) + std::string("\x07\x01\x01", 3);
}

// JP2 file: signature and file type boxes, then the JP2 header box holding the image
// header box.
inline std::string jp2_claiming(std::uint32_t width, std::uint32_t height) {
  const auto box = [](std::string_view type, const std::string& content) {
    return big_endian(8 + content.size(), 4) + std::string(type) + content;
  };
  const std::string image_header = big_endian(height, 4) + big_endian(width, 4) + big_endian(1, 2) +
                                   std::string("\x07\x07\x00\x00", 4);
  return box("jP  ", "\r\n\x87\n") + box("ftyp", "jp2 " + big_endian(0, 4) + "jp2 ") +
         box("jp2h", box("ihdr", image_header) +
                         box("colr", std::string("\x01\x00\x00", 3) + big_endian(17, 4)));
}

// WebP with the extended ("VP8X") chunk: the canvas size less one, in 24 bits each.
inline std::string webp_extended_claiming(std::uint32_t width, std::uint32_t height) {
  return "RIFF" + little_endian(22, 4) + "WEBPVP8X" + little_endian(10, 4) + std::string(4, '\0') +
         little_endian(width - 1, 3) + little_endian(height - 1, 3);
}

// OpenEXR: a header whose data window is (x0, y0) to (x1, y1), after another attribute.
inline std::string openexr_claiming(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                    std::int32_t y1) {
  const auto attribute = [](std::string_view name, std::string_view type,
                            const std::string& value) {
    return std::string(name) + '\0' + std::string(type) + '\0' + little_endian(value.size(), 4) +
           value;
  };
  const auto number = [](std::int32_t v) {
    return little_endian(static_cast<std::uint32_t>(v), 4);
  };
  return std::string("\x76\x2F\x31\x01", 4) + little_endian(2, 4) +
         attribute("compression", "compression", std::string(1, '\0')) +
         attribute("dataWindow", "box2i", number(x0) + number(y0) + number(x1) + number(y1)) +
         std::string(1, '\0');
}

}  // namespace edges_test
