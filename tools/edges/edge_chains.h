// Edge chains of a grey image for arcseg-edges: the two edge methods (EdgeDrawing's
// segments; Canny's edge map thinned and linked) and the clean-up that turns their raw
// output into chains a pixel file may hold: ordered 8-connected paths without repeated
// pixels, no pixel on two chains, none shorter than a minimum length.
// Works on caller-owned images and vectors only; reads and writes no process-wide state.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace arcseg::edges {

// One chain in path order; x is the column and y the row, both from 0.
using chain = std::vector<cv::Point>;

enum class edge_method { edge_drawing, canny };

// The gradient operators EdgeDrawing offers.
enum class gradient_operator { prewitt, sobel, scharr, lsd };

// EdgeDrawing's main parameters; the defaults are EdgeDrawing's own.
struct edge_drawing_options {
  int gradient_threshold = 20;  // gradient magnitude below which a pixel is no edge candidate
  int anchor_threshold = 0;     // margin by which an anchor's gradient beats its neighbours'
  float sigma = 1.0f;           // Gaussian smoothing before the gradient (none below 1)
  int min_path_length = 10;     // EdgeDrawing's own shortest segment
  gradient_operator edge_operator = gradient_operator::prewitt;
};

struct canny_options {
  double low_threshold = 40;    // hysteresis: weak edges kept where linked to strong ones
  double high_threshold = 100;  // hysteresis: strong edges
  double blur_sigma = 1.0;      // Gaussian blur before the detector; 0 leaves the image as it is
};

struct edge_options {
  edge_method method = edge_method::edge_drawing;
  edge_drawing_options edge_drawing;
  canny_options canny;
  int min_length = 10;  // chains with fewer pixels are dropped
};

// Largest image side whose coordinates the pixel file holds (signed 16-bit values,
// and -1 in x marks a terminator).
constexpr int max_image_side = 32767;

// The whole pipeline: edges of an 8-bit single-channel image by the chosen method, then
// the clean-up. Chains come out in detection order.
void find_edge_chains(const cv::Mat& grey, const edge_options& options,
                      std::vector<chain>& chains_out);

// EdgeDrawing's segments as they come, shared pixels and all.
void detect_edge_drawing_segments(const cv::Mat& grey, const edge_drawing_options& options,
                                  std::vector<chain>& segments_out);

// Canny's binary edge map (0 or 255, same size as the image).
void detect_canny_edge_map(const cv::Mat& grey, const canny_options& options,
                           cv::Mat& edge_map_out);

// Removes corner pixels (two or more edge 4-neighbours) whose removal leaves the
// 8-connected shape and its holes as they are: staircase corners go and clumps become
// one-pixel-wide paths, while one-pixel-wide paths and their ends stay.
// The map is 8-bit single-channel; non-zero is edge. Removed pixels become 0.
void thin_edge_map(cv::Mat& edge_map);

// Links a binary edge map into ordered chains: thins it, traces from chain ends first,
// stops each trace at a junction, then traces what is left (closed loops, and branches
// whose both ends were taken by other chains). Every edge pixel left after thinning lies
// on exactly one chain.
void link_edge_map(const cv::Mat& edge_map, std::vector<chain>& chains_out);

// Clean-up of raw chains, in their order: drops repeated consecutive pixels, splits a
// chain where a step is not to an 8-neighbour, drops a pixel already on an earlier kept
// chain (or earlier on the same chain) and splits there, and keeps the pieces with at
// least min_length pixels. Pixels outside image_size are dropped like shared ones.
void make_chains_exclusive(const std::vector<chain>& raw, cv::Size image_size, int min_length,
                           std::vector<chain>& chains_out);

}  // namespace arcseg::edges
