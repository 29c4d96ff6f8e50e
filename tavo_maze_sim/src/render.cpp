/*
 * Draws a finished run as a PNG: the map tinted by coverage, with nodes, path, goals and start on
 * top. writeRunPng picks a whole number of pixels per cell, paints the cells, then converts
 * positions in metres to pixels for the markers. Later shapes cover earlier ones, so the drawing
 * order matters. Canvas holds the pixels in memory, and nothing reaches the disk until save().
 */
#include "tavo_maze_sim/render.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace tavo_maze_sim {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

// An RGB image, three bytes per pixel, that starts out white. Row 0 is the top, so callers must
// flip the map's y axis.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 3, 255) {}
  // Pixels outside the image are dropped here, which lets the shape methods draw over the border
  // without clipping of their own.
  void put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  void disc(double cx, double cy, double r, Rgb c) {
    for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r) + 1; ++y)
      for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r) + 1; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) put(x, y, c);
  }
  // The thickness grows inwards from r, so the outer size stays the same for any `thick`.
  void ring(double cx, double cy, double r, double thick, Rgb c) {
    for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
      for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
        const double d = std::hypot(x - cx, y - cy);
        if (d <= r && d >= r - thick) put(x, y, c);
      }
  }
  void line(double x0, double y0, double x1, double y1, double thick, Rgb c) {
    // Counts steps along the longer axis so that neighbouring discs are at most one pixel apart
    // and leave no gaps. The added 1 also prevents a division by zero for a segment of zero
    // length.
    const int n = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
    for (int k = 0; k <= n; ++k) {
      const double t = static_cast<double>(k) / n;
      disc(x0 + t * (x1 - x0), y0 + t * (y1 - y0), thick * 0.5, c);
    }
  }
  void save(const std::string& file) const {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w_);
    image.height = static_cast<png_uint_32>(h_);
    image.format = PNG_FORMAT_RGB;
    // The row stride of 0 tells libpng that the rows are packed without padding, which matches the
    // layout of px_.
    if (!png_image_write_to_file(&image, file.c_str(), 0, px_.data(), 0, nullptr))
      throw std::runtime_error(file + ": cannot write PNG: " + image.message);
  }

 private:
  int w_, h_;
  std::vector<uint8_t> px_;
};

}  // namespace

void writeRunPng(const std::string& file, const Grid& grid, const Coverage* coverage,
                 const RunPicture& pic, int max_side) {
  // A 200 x 100 grid with max_side 1000 gets 5 pixels per cell. The minimum of 1 means that a grid
  // longer than max_side yields an image larger than max_side.
  const int scale = std::max(1, max_side / std::max(grid.width(), grid.height()));
  const int w = grid.width() * scale, h = grid.height() * scale;
  Canvas cv(w, h);
  for (int j = 0; j < grid.height(); ++j) {
    for (int i = 0; i < grid.width(); ++i) {
      const int k = grid.index(i, j);
      Rgb c{255, 255, 255};
      // Swept is tested before seen, so a cell that is both shows the stronger tint.
      if (grid.at(k) == Cell::kOccupied)
        c = {40, 40, 40};
      else if (grid.at(k) == Cell::kUnknown)
        c = {150, 150, 150};
      else if (coverage && coverage->swept(k))
        c = {200, 225, 255};
      else if (coverage && coverage->seen(k))
        c = {235, 242, 255};
      // Fills a scale x scale block, with grid row 0 at the bottom: for 100 rows at scale 5, row 0
      // starts at pixel row 495.
      for (int y = 0; y < scale; ++y)
        for (int x = 0; x < scale; ++x)
          cv.put(i * scale + x, (grid.height() - 1 - j) * scale + y, c);
    }
  }
  const double ppm = scale / grid.resolution();  // pixels per metre
  auto px = [&](const Point& p) { return (p.x - grid.originX()) * ppm; };
  auto py = [&](const Point& p) { return h - (p.y - grid.originY()) * ppm; };
  for (const Point& n : pic.nodes) cv.disc(px(n), py(n), 0.12 * ppm, {120, 120, 220});
  for (size_t k = 1; k < pic.path.size(); ++k)
    cv.line(px(pic.path[k - 1]), py(pic.path[k - 1]), px(pic.path[k]), py(pic.path[k]),
            std::max(1.5, 0.025 * ppm), {20, 60, 200});
  // Outcomes other than succeeded or aborted are drawn orange.
  for (const GoalMark& g : pic.goals) {
    const Rgb c = g.outcome == GoalOutcome::kSucceeded ? Rgb{0, 170, 0}
                  : g.outcome == GoalOutcome::kAborted ? Rgb{220, 0, 0}
                                                       : Rgb{255, 150, 0};
    cv.disc(px(g.position), py(g.position), std::max(2.5, 0.05 * ppm), c);
  }
  const Point s{pic.start.x, pic.start.y};
  // The sizes follow the map scale, but the pixel minimums keep the ring visible on coarse images.
  cv.ring(px(s), py(s), std::max(4.0, 0.11 * ppm), std::max(1.5, 0.025 * ppm), {0, 0, 0});
  cv.save(file);
}

}  // namespace tavo_maze_sim
