// Pixel file output of arcseg-edges.
#include "pixel_file_writer.h"

#include <string>

namespace arcseg::edges {

std::string pixel_file_text(const std::vector<chain>& chains) {
  // Built as one string: chains of a photograph run to tens of thousands of lines.
  std::string text = "pixel\n";
  const std::size_t lists = chains.empty() ? 1 : chains.size();
  for (std::size_t k = 0; k < lists; ++k) {
    text += "list: " + std::to_string(k + 1) + "\n";
    if (k < chains.size()) {
      for (const cv::Point p : chains[k]) {
        text += std::to_string(p.x);
        text += ' ';
        text += std::to_string(p.y);
        text += '\n';
      }
    }
    text += k + 1 < lists ? "-1 0\n" : "-1 -1\n";
  }
  return text;
}

void write_pixel_file(std::ostream& out, const std::vector<chain>& chains) {
  out << pixel_file_text(chains);
}

}  // namespace arcseg::edges
