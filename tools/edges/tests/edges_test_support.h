// Helpers for the arcseg-edges tests: synthetic images, running the binaries with both
// output streams captured, reading pixel and description files back, and the checks every
// set of chains must pass.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "edge_chains.h"
#include "test_support.h"

namespace edges_test {

using arcseg::edges::chain;

// Files and processes: the project's test helpers.
using arcseg_test::read_file;
using arcseg_test::run_program;
using arcseg_test::run_result;
using arcseg_test::temp_dir;
using arcseg_test::write_file;

// ---------------------------------------------------------------------------------------
// Synthetic images (8-bit grey, drawn without anti-aliasing)
// ---------------------------------------------------------------------------------------

inline cv::Mat blank_image(int cols, int rows) {
  return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(0));
}

inline cv::Mat filled_disc(int cols, int rows, cv::Point centre, int radius) {
  cv::Mat image = blank_image(cols, rows);
  cv::circle(image, centre, radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
  return image;
}

inline cv::Mat filled_rectangle(int cols, int rows, cv::Point top_left, cv::Point bottom_right) {
  cv::Mat image = blank_image(cols, rows);
  cv::rectangle(image, top_left, bottom_right, cv::Scalar(255), cv::FILLED, cv::LINE_8);
  return image;
}

// A grey rectangle with a brighter disc over one of its corners, so that edges meet in
// T-junctions: EdgeDrawing's segments share pixels there and Canny's map branches.
inline cv::Mat disc_over_rectangle() {
  cv::Mat image = blank_image(160, 120);
  cv::rectangle(image, cv::Point(20, 20), cv::Point(99, 89), cv::Scalar(120), cv::FILLED,
                cv::LINE_8);
  cv::circle(image, cv::Point(100, 70), 30, cv::Scalar(250), cv::FILLED, cv::LINE_8);
  return image;
}

// ---------------------------------------------------------------------------------------
// Reading the formats back
// ---------------------------------------------------------------------------------------

// Reads a pixel file as arcseg-edges writes it, line by line and strictly: "pixel",
// lists numbered 1, 2, ..., pairs of non-negative integers, "-1 0" between lists and
// "-1 -1" after the last, nothing after it. Returns "" or what is wrong.
inline std::string parse_pixel_file(const std::string& text, std::vector<chain>& chains_out) {
  chains_out.clear();
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "pixel") return "first line is not 'pixel'";
  for (int list = 1;; ++list) {
    if (!std::getline(in, line) || line != "list: " + std::to_string(list)) {
      return "expected 'list: " + std::to_string(list) + "', got '" + line + "'";
    }
    chain pixels;
    while (true) {
      if (!std::getline(in, line)) return "list " + std::to_string(list) + " has no terminator";
      std::istringstream pair(line);
      int x = 0;
      int y = 0;
      std::string rest;
      if (!(pair >> x >> y) || (pair >> rest)) return "not a pair: '" + line + "'";
      if (x == -1) {
        chains_out.push_back(pixels);
        if (y == -1) {
          if (std::getline(in, line)) return "text after the last terminator: '" + line + "'";
          return "";
        }
        if (y != 0) return "terminator between lists is not '-1 0': '" + line + "'";
        break;
      }
      if (x < 0 || y < 0) return "negative coordinate: '" + line + "'";
      pixels.emplace_back(x, y);
    }
  }
}

// One "ellipse:" line of a description file.
struct ellipse_record {
  double significance = 0;
  int centre_x = 0;
  int centre_y = 0;
  double major = 0;
  double minor = 0;
};

// Splits a description file into its "ellipse:" records and counts its "line:" records.
inline void read_description(const std::string& text, std::vector<ellipse_record>& ellipses_out,
                             int& line_records_out) {
  ellipses_out.clear();
  line_records_out = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "line:") ++line_records_out;
    if (word != "ellipse:") continue;
    ellipse_record record;
    int start_x = 0, start_y = 0, end_x = 0, end_y = 0, direction = 0;
    double rotation = 0;
    fields >> record.significance >> record.centre_x >> record.centre_y >> start_x >> start_y >>
        end_x >> end_y >> record.major >> record.minor >> rotation >> direction;
    if (fields) ellipses_out.push_back(record);
  }
}

// ---------------------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------------------

inline std::string point_text(cv::Point p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

// What every output chain set must satisfy: pixels inside the image, every step to an
// 8-neighbour (so no repeated consecutive pixel), no pixel twice on one chain or on two
// chains, no chain shorter than min_length. Returns "" or the first fault found.
inline std::string chain_faults(const std::vector<chain>& chains, cv::Size size, int min_length) {
  std::set<std::pair<int, int>> seen;
  for (std::size_t k = 0; k < chains.size(); ++k) {
    const chain& c = chains[k];
    const std::string where = "chain " + std::to_string(k + 1) + ": ";
    if (static_cast<int>(c.size()) < min_length) {
      return where + "only " + std::to_string(c.size()) + " pixels";
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
      const cv::Point p = c[i];
      if (p.x < 0 || p.y < 0 || p.x >= size.width || p.y >= size.height) {
        return where + "pixel " + point_text(p) + " outside the image";
      }
      if (i > 0) {
        const int dx = std::abs(p.x - c[i - 1].x);
        const int dy = std::abs(p.y - c[i - 1].y);
        if (dx > 1 || dy > 1 || (dx == 0 && dy == 0)) {
          return where + "step " + point_text(c[i - 1]) + " -> " + point_text(p) +
                 " is not to an 8-neighbour";
        }
      }
      if (!seen.insert({p.x, p.y}).second) return where + "pixel " + point_text(p) + " repeated";
    }
  }
  return "";
}

// Whether some chain pixel lies on every position of a straight side, allowing the edge
// to sit on either side of the intensity step: for positions `along` in [first, last]
// (inclusive), at offset `across` or `across_outer` on the other axis.
inline bool side_covered(const std::vector<chain>& chains, bool vertical_side, int across,
                         int across_outer, int first, int last, std::string& missing_out) {
  std::set<std::pair<int, int>> on_chains;
  for (const chain& c : chains) {
    for (const cv::Point p : c) on_chains.insert({p.x, p.y});
  }
  for (int along = first; along <= last; ++along) {
    const auto at = [&](int offset) {
      return vertical_side ? std::make_pair(offset, along) : std::make_pair(along, offset);
    };
    if (on_chains.count(at(across)) == 0 && on_chains.count(at(across_outer)) == 0) {
      const auto [x, y] = at(across);
      missing_out = "nothing near " + point_text(cv::Point(x, y));
      return false;
    }
  }
  return true;
}

}  // namespace edges_test
