#include "image_size.h"

#include <cstdio>
#include <cstring>

namespace arcseg {

namespace {

unsigned long big_endian(const unsigned char* p, int bytes) {
  unsigned long value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// PNG: the signature, then the IHDR chunk whose first fields are width and height.
bool png_size(std::FILE* in, long* width_out, long* height_out) {
  unsigned char head[24];
  static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::fread(head, 1, sizeof head, in) != sizeof head) return false;
  if (std::memcmp(head, signature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
  *width_out = static_cast<long>(big_endian(head + 16, 4));
  *height_out = static_cast<long>(big_endian(head + 20, 4));
  return true;
}

// GIF: "GIF87a" or "GIF89a", then the logical screen width and height, little endian.
bool gif_size(std::FILE* in, long* width_out, long* height_out) {
  unsigned char head[10];
  if (std::fread(head, 1, sizeof head, in) != sizeof head) return false;
  if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0) return false;
  *width_out = head[6] | (head[7] << 8);
  *height_out = head[8] | (head[9] << 8);
  return true;
}

// JPEG: walks the marker segments up to the first start-of-frame segment, which
// holds height and width.
bool jpeg_size(std::FILE* in, long* width_out, long* height_out) {
  unsigned char head[2];
  if (std::fread(head, 1, 2, in) != 2 || head[0] != 0xFF || head[1] != 0xD8) return false;
  for (;;) {
    int ch = std::fgetc(in);
    if (ch != 0xFF) return false;
    while (ch == 0xFF) ch = std::fgetc(in);  // fill bytes
    if (ch == EOF) return false;
    const int marker = ch;
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    unsigned char length_bytes[2];
    if (std::fread(length_bytes, 1, 2, in) != 2) return false;
    const long length = static_cast<long>(big_endian(length_bytes, 2));
    if (length < 2) return false;
    // Start of frame: C0..CF except DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      unsigned char frame[5];
      if (std::fread(frame, 1, sizeof frame, in) != sizeof frame) return false;
      *height_out = static_cast<long>(big_endian(frame + 1, 2));
      *width_out = static_cast<long>(big_endian(frame + 3, 2));
      return true;
    }
    if (std::fseek(in, length - 2, SEEK_CUR) != 0) return false;
  }
}

}  // namespace

image_size_status read_image_size(const std::string& path, long* width_out, long* height_out) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return image_size_status::cannot_open;
  bool found = false;
  for (auto reader : {png_size, gif_size, jpeg_size}) {
    std::rewind(in);
    if (reader(in, width_out, height_out)) {
      found = *width_out > 0 && *height_out > 0;
      break;
    }
  }
  std::fclose(in);
  return found ? image_size_status::found : image_size_status::unknown_format;
}

}  // namespace arcseg
