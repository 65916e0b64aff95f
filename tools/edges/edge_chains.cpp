// Edge chains of a grey image: detection, thinning, linking and clean-up.
#include "edge_chains.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_drawing.hpp>

namespace arcseg::edges {

namespace {

// ---------------------------------------------------------------------------------------
// Neighbourhoods
// ---------------------------------------------------------------------------------------

// A step from a pixel to one of its neighbours.
struct offset {
  int x;
  int y;
};

// The 8 neighbours in the order a trace tries them: the 4-neighbours first, so that a
// path never jumps a corner diagonally when a pixel of the corner is itself an edge pixel.
constexpr std::array<offset, 8> trace_order{
    {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};

// The 8 neighbours clockwise round the pixel from north; even slots are the 4-neighbours.
constexpr std::array<offset, 8> ring_order{
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

bool are_8_neighbours(offset a, offset b) {
  const int dx = std::abs(a.x - b.x);
  const int dy = std::abs(a.y - b.y);
  return dx <= 1 && dy <= 1 && (dx | dy) != 0;
}

bool are_8_neighbours(cv::Point a, cv::Point b) {
  return are_8_neighbours(offset{a.x, a.y}, offset{b.x, b.y});
}

// A binary image with a one-pixel frame of background, so that every image pixel has
// eight addressable neighbours. Pixel (x, y) of the image sits at (x + 1, y + 1).
struct framed_map {
  int cols = 0;  // image columns
  int rows = 0;  // image rows
  int stride = 0;
  std::vector<std::uint8_t> cells;  // 1 = edge pixel

  std::size_t at(int x, int y) const {
    return static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(stride) +
           static_cast<std::size_t>(x + 1);
  }
};

void frame_edge_map(const cv::Mat& edge_map, framed_map& map_out) {
  CV_Assert(edge_map.type() == CV_8UC1);
  map_out.cols = edge_map.cols;
  map_out.rows = edge_map.rows;
  map_out.stride = edge_map.cols + 2;
  map_out.cells.assign(
      static_cast<std::size_t>(map_out.stride) * static_cast<std::size_t>(edge_map.rows + 2), 0);
  for (int y = 0; y < edge_map.rows; ++y) {
    const std::uint8_t* row = edge_map.ptr<std::uint8_t>(y);
    for (int x = 0; x < edge_map.cols; ++x) map_out.cells[map_out.at(x, y)] = row[x] != 0 ? 1 : 0;
  }
}

int count_edge_neighbours(const framed_map& map, int x, int y) {
  int count = 0;
  for (const offset d : ring_order) count += map.cells[map.at(x + d.x, y + d.y)];
  return count;
}

// ---------------------------------------------------------------------------------------
// Thinning
// ---------------------------------------------------------------------------------------

// Whether removing edge pixel (x, y) keeps the topology of the edge shape (8-connected
// edges, 4-connected background): its edge neighbours must form exactly one 8-connected
// group, and the background among its neighbours must form exactly one 4-connected group
// that touches one of its 4-neighbours. The first condition keeps every path joined; the
// second neither opens a hole nor fills one.
bool is_simple_pixel(const framed_map& map, int x, int y) {
  std::array<bool, 8> edge{};
  for (std::size_t i = 0; i < 8; ++i) {
    edge[i] = map.cells[map.at(x + ring_order[i].x, y + ring_order[i].y)] != 0;
  }

  // Edge groups: label by flood fill over the ring with 8-adjacency (Chebyshev distance 1
  // between the neighbours' offsets; that joins ring-consecutive slots and 4-neighbours two
  // slots apart, such as north and east across an empty north-east).
  std::array<int, 8> group{-1, -1, -1, -1, -1, -1, -1, -1};
  int edge_groups = 0;
  for (std::size_t seed = 0; seed < 8; ++seed) {
    if (!edge[seed] || group[seed] >= 0) continue;
    std::array<std::size_t, 8> stack{};
    std::size_t top = 0;
    stack[top++] = seed;
    group[seed] = edge_groups;
    while (top > 0) {
      const std::size_t i = stack[--top];
      for (std::size_t j = 0; j < 8; ++j) {
        if (edge[j] && group[j] < 0 && are_8_neighbours(ring_order[i], ring_order[j])) {
          group[j] = edge_groups;
          stack[top++] = j;
        }
      }
    }
    ++edge_groups;
  }
  if (edge_groups != 1) return false;

  // Background groups under 4-adjacency are the circular runs of background slots
  // (ring-consecutive slots are exactly the 4-adjacent ones); count the runs that
  // contain a 4-neighbour (even slot).
  int background_groups = 0;
  std::size_t first_edge = 0;
  while (first_edge < 8 && !edge[first_edge]) ++first_edge;
  // At least one edge slot exists here, so walking the ring from it visits every
  // background run once, each starting just after an edge slot.
  bool in_run = false;
  bool run_touches = false;
  for (std::size_t k = 1; k <= 8; ++k) {
    const std::size_t i = (first_edge + k) % 8;
    if (!edge[i]) {
      if (!in_run) {
        in_run = true;
        run_touches = false;
      }
      if (i % 2 == 0) run_touches = true;
    } else if (in_run) {
      in_run = false;
      if (run_touches) ++background_groups;
    }
  }
  return background_groups == 1;
}

int count_edge_4_neighbours(const framed_map& map, int x, int y) {
  int count = 0;
  for (std::size_t i = 0; i < 8; i += 2)
    count += map.cells[map.at(x + ring_order[i].x, y + ring_order[i].y)];
  return count;
}

// Sequential removal in raster order until nothing changes. Each removal is checked
// against the current state, so the shape never falls apart. Only pixels with two or
// more edge 4-neighbours are removed: those are corners, where two of the neighbours
// meet at a right angle and stay joined diagonally (a staircase corner, the corner of a
// clump). A chain end keeps its place that way, even where its one neighbour is itself
// a staircase corner: the end has a single 4-neighbour, the corner goes instead. A
// one-pixel-wide 8-connected path without corners is left as it is: its inner pixels'
// two neighbours do not touch each other.
void thin_framed_map(framed_map& map) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (int y = 0; y < map.rows; ++y) {
      for (int x = 0; x < map.cols; ++x) {
        if (map.cells[map.at(x, y)] == 0) continue;
        if (count_edge_4_neighbours(map, x, y) < 2) continue;
        if (!is_simple_pixel(map, x, y)) continue;
        map.cells[map.at(x, y)] = 0;
        changed = true;
      }
    }
  }
}

// A chain end: one edge neighbour, or two that touch each other (the end of a path
// whose last step turns round a corner).
bool is_chain_end(const framed_map& map, int x, int y, int neighbours) {
  if (neighbours == 1) return true;
  if (neighbours != 2) return false;
  std::array<offset, 2> found{};
  std::size_t n = 0;
  for (const offset d : ring_order) {
    if (map.cells[map.at(x + d.x, y + d.y)] != 0) found[n++] = d;
  }
  return are_8_neighbours(found[0], found[1]);
}

// ---------------------------------------------------------------------------------------
// Linking
// ---------------------------------------------------------------------------------------

// A pixel with three or more edge neighbours, where branches meet.
constexpr int junction_neighbours = 3;

// Extends a chain from pixel `from` over unvisited edge pixels, appending them to `path`.
// The walk stops after stepping onto a junction, so chains meet at junctions rather than
// run through them, or when no unvisited neighbour is left.
void walk_from(const framed_map& map, const std::vector<std::uint8_t>& neighbour_counts,
               std::vector<std::uint8_t>& visited, cv::Point from, chain& path) {
  cv::Point current = from;
  while (true) {
    bool stepped = false;
    for (const offset d : trace_order) {
      const cv::Point next(current.x + d.x, current.y + d.y);
      const std::size_t cell = map.at(next.x, next.y);
      if (map.cells[cell] == 0 || visited[cell] != 0) continue;
      visited[cell] = 1;
      path.push_back(next);
      current = next;
      stepped = true;
      break;
    }
    if (!stepped || neighbour_counts[map.at(current.x, current.y)] >= junction_neighbours) return;
  }
}

// The chain through `start`: from a junction it follows one branch; from any other pixel
// it walks both ways and joins the two halves, so a chain entered in its middle still
// comes out whole and in path order.
void trace_chain(const framed_map& map, const std::vector<std::uint8_t>& neighbour_counts,
                 std::vector<std::uint8_t>& visited, cv::Point start, chain& chain_out) {
  chain_out.clear();
  visited[map.at(start.x, start.y)] = 1;
  chain forward;
  walk_from(map, neighbour_counts, visited, start, forward);
  chain backward;
  if (neighbour_counts[map.at(start.x, start.y)] < junction_neighbours) {
    walk_from(map, neighbour_counts, visited, start, backward);
  }
  chain_out.assign(backward.rbegin(), backward.rend());
  chain_out.push_back(start);
  chain_out.insert(chain_out.end(), forward.begin(), forward.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Public entry points
// ---------------------------------------------------------------------------------------

void detect_edge_drawing_segments(const cv::Mat& grey, const edge_drawing_options& options,
                                  std::vector<chain>& segments_out) {
  CV_Assert(grey.type() == CV_8UC1);
  cv::Ptr<cv::ximgproc::EdgeDrawing> detector = cv::ximgproc::createEdgeDrawing();
  detector->params.GradientThresholdValue = options.gradient_threshold;
  detector->params.AnchorThresholdValue = options.anchor_threshold;
  detector->params.Sigma = options.sigma;
  detector->params.MinPathLength = options.min_path_length;
  switch (options.edge_operator) {
    case gradient_operator::prewitt:
      detector->params.EdgeDetectionOperator = cv::ximgproc::EdgeDrawing::PREWITT;
      break;
    case gradient_operator::sobel:
      detector->params.EdgeDetectionOperator = cv::ximgproc::EdgeDrawing::SOBEL;
      break;
    case gradient_operator::scharr:
      detector->params.EdgeDetectionOperator = cv::ximgproc::EdgeDrawing::SCHARR;
      break;
    case gradient_operator::lsd:
      detector->params.EdgeDetectionOperator = cv::ximgproc::EdgeDrawing::LSD;
      break;
  }
  detector->detectEdges(grey);
  segments_out = detector->getSegments();
}

void detect_canny_edge_map(const cv::Mat& grey, const canny_options& options,
                           cv::Mat& edge_map_out) {
  CV_Assert(grey.type() == CV_8UC1);
  cv::Mat smoothed = grey;
  if (options.blur_sigma > 0) {
    // Kernel size from sigma (OpenCV's choice for size 0: about 6 sigma, odd).
    cv::GaussianBlur(grey, smoothed, cv::Size(0, 0), options.blur_sigma, options.blur_sigma,
                     cv::BORDER_REPLICATE);
  }
  cv::Canny(smoothed, edge_map_out, options.low_threshold, options.high_threshold);
}

void thin_edge_map(cv::Mat& edge_map) {
  framed_map map;
  frame_edge_map(edge_map, map);
  thin_framed_map(map);
  for (int y = 0; y < edge_map.rows; ++y) {
    std::uint8_t* row = edge_map.ptr<std::uint8_t>(y);
    for (int x = 0; x < edge_map.cols; ++x) {
      if (map.cells[map.at(x, y)] == 0) row[x] = 0;
    }
  }
}

void link_edge_map(const cv::Mat& edge_map, std::vector<chain>& chains_out) {
  chains_out.clear();
  framed_map map;
  frame_edge_map(edge_map, map);
  thin_framed_map(map);

  // Neighbour counts of the thinned map decide ends and junctions once for all traces.
  std::vector<std::uint8_t> neighbour_counts(map.cells.size(), 0);
  for (int y = 0; y < map.rows; ++y) {
    for (int x = 0; x < map.cols; ++x) {
      if (map.cells[map.at(x, y)] != 0) {
        neighbour_counts[map.at(x, y)] =
            static_cast<std::uint8_t>(count_edge_neighbours(map, x, y));
      }
    }
  }

  // Three passes in raster order pick the starts: chain ends; then junctions and isolated
  // pixels; then whatever is left, which are closed loops and branches both of whose ends
  // are already on other chains.
  std::vector<std::uint8_t> visited(map.cells.size(), 0);
  const auto starts_in_pass = [&](int pass, int x, int y, int neighbours) {
    switch (pass) {
      case 0:
        return is_chain_end(map, x, y, neighbours);
      case 1:
        return neighbours == 0 || neighbours >= junction_neighbours;
      default:
        return true;
    }
  };
  chain traced;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < map.rows; ++y) {
      for (int x = 0; x < map.cols; ++x) {
        const std::size_t cell = map.at(x, y);
        if (map.cells[cell] == 0 || visited[cell] != 0) continue;
        if (!starts_in_pass(pass, x, y, neighbour_counts[cell])) continue;
        trace_chain(map, neighbour_counts, visited, cv::Point(x, y), traced);
        chains_out.push_back(traced);
      }
    }
  }
}

void make_chains_exclusive(const std::vector<chain>& raw, cv::Size image_size, int min_length,
                           std::vector<chain>& chains_out) {
  chains_out.clear();
  if (image_size.width <= 0 || image_size.height <= 0) return;
  // owner: 0 = free, 1 = on a kept chain, 2 = on the piece being built.
  constexpr std::uint8_t free_pixel = 0;
  constexpr std::uint8_t kept_pixel = 1;
  constexpr std::uint8_t piece_pixel = 2;
  std::vector<std::uint8_t> owner(
      static_cast<std::size_t>(image_size.width) * static_cast<std::size_t>(image_size.height),
      free_pixel);
  const auto cell_of = [&](cv::Point p) {
    return static_cast<std::size_t>(p.y) * static_cast<std::size_t>(image_size.width) +
           static_cast<std::size_t>(p.x);
  };

  chain piece;
  // A finished piece is kept if long enough; a dropped piece gives its pixels back, so
  // that a later chain may still use them.
  const auto close_piece = [&]() {
    const std::uint8_t mark =
        static_cast<int>(piece.size()) >= min_length ? kept_pixel : free_pixel;
    for (const cv::Point p : piece) owner[cell_of(p)] = mark;
    if (mark == kept_pixel) chains_out.push_back(piece);
    piece.clear();
  };

  for (const chain& source : raw) {
    for (const cv::Point p : source) {
      const bool inside = p.x >= 0 && p.y >= 0 && p.x < image_size.width && p.y < image_size.height;
      if (!inside) {
        close_piece();
        continue;
      }
      if (!piece.empty() && piece.back() == p) continue;  // repeated consecutive pixel
      if (owner[cell_of(p)] != free_pixel) {
        close_piece();  // the pixel is already taken: split here and leave it out
        continue;
      }
      if (!piece.empty() && !are_8_neighbours(piece.back(), p)) close_piece();
      piece.push_back(p);
      owner[cell_of(p)] = piece_pixel;
    }
    close_piece();
  }
}

void find_edge_chains(const cv::Mat& grey, const edge_options& options,
                      std::vector<chain>& chains_out) {
  std::vector<chain> raw;
  if (options.method == edge_method::edge_drawing) {
    detect_edge_drawing_segments(grey, options.edge_drawing, raw);
  } else {
    cv::Mat edge_map;
    detect_canny_edge_map(grey, options.canny, edge_map);
    link_edge_map(edge_map, raw);
  }
  make_chains_exclusive(raw, grey.size(), options.min_length, chains_out);
}

}  // namespace arcseg::edges
