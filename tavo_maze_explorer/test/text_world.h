// Small worlds drawn as rows of text, for the tests that drive gap's planner and its checks
// without ROS or the simulator: a laser ray-cast in them, and what its beams passed through.
// Metres and radians; x east, y north, the world's lower left corner at the origin.
#ifndef TAVO_MAZE_EXPLORER_TEST_TEXT_WORLD_H
#define TAVO_MAZE_EXPLORER_TEST_TEXT_WORLD_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tavo_maze_explorer/gap_scan.h"

namespace text_world_fixture {

using tavo_maze_explorer::gap::point;
using tavo_maze_explorer::gap::pose;
using tavo_maze_explorer::gap::scan_view;

constexpr double kTurn = 2.0 * 3.141592653589793;

// Rows of text, '#' a wall; row 0 is the top, cell (col, row) spans [col, col + 1) x cell on x
// and the row counted from the bottom likewise on y. Everything outside the rows is wall.
class text_world {
 public:
  // cell: m, the side of one character's square; step: m, how finely a beam is sampled (a tenth
  // of a cell or less, so that no beam skips a wall's corner unseen).
  text_world(std::vector<std::string> rows, double cell, double step)
      : rows_(std::move(rows)), cell_(cell), step_(step) {}

  const std::vector<std::string>& rows() const { return rows_; }
  // For drawing into a world once it is built; what cast() has seen stays as it is.
  std::vector<std::string>& rows() { return rows_; }
  double cell() const { return cell_; }

  bool wall(double x, double y) const {
    long c = 0, r = 0;
    return !index_of(x, y, c, r) ||
           rows_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#';
  }

  // Distance from p to the nearest wall cell's centre, up to `cap` [m].
  double wall_distance(const point& p, double cap) const {
    double best = cap;
    for (double dx = -cap; dx <= cap; dx += cell_) {
      for (double dy = -cap; dy <= cap; dy += cell_) {
        if (wall(p.x + dx, p.y + dy)) {
          best = std::min(best, std::hypot(dx, dy));
        }
      }
    }
    return best;
  }

  // Distance from (x, y) to the nearest wall cell's square, 0 inside one [m].
  double edge_distance(double x, double y) const {
    double best = 1e9;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      for (std::size_t c = 0; c < rows_[r].size(); ++c) {
        if (rows_[r][c] != '#') {
          continue;
        }
        const double x0 = static_cast<double>(c) * cell_, x1 = x0 + cell_;
        const double y1 = static_cast<double>(rows_.size() - r) * cell_, y0 = y1 - cell_;
        const double dx = std::max({x0 - x, 0.0, x - x1}), dy = std::max({y0 - y, 0.0, y - y1});
        best = std::min(best, std::hypot(dx, dy));
      }
    }
    return best;
  }

  // `n` beams over `fov` [rad] centred on the heading (a full turn starts straight behind),
  // `range_max` [m]; +inf without a return. Every free cell a beam crosses counts as seen.
  std::vector<float> cast(const pose& p, std::size_t n, double fov, double range_max = 3.5) const {
    std::vector<float> out(n, std::numeric_limits<float>::infinity());
    for (std::size_t k = 0; k < n; ++k) {
      const double a = p.yaw - fov / 2.0 + fov * static_cast<double>(k) / static_cast<double>(n);
      for (double s = 0.0; s <= range_max; s += step_) {
        const double x = p.x + s * std::cos(a), y = p.y + s * std::sin(a);
        if (wall(x, y)) {
          out[k] = static_cast<float>(s);
          break;
        }
        mark(x, y);
      }
    }
    return out;
  }

  // Share of the free cells that some beam of cast() crossed.
  double seen_share() const {
    std::size_t free = 0, hit = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      for (std::size_t c = 0; c < rows_[r].size(); ++c) {
        if (rows_[r][c] != '#') {
          ++free;
          hit += !seen_.empty() && seen_[r][c] ? 1 : 0;
        }
      }
    }
    return free == 0 ? 1.0 : static_cast<double>(hit) / static_cast<double>(free);
  }
  // Whether some beam crossed the cell of that row (from the top) and column.
  bool seen_at(std::size_t row, std::size_t col) const {
    return row < seen_.size() && col < seen_[row].size() && seen_[row][col] != 0;
  }
  // For the coverage of one exploration alone.
  void forget_seen() const { seen_.clear(); }

 private:
  bool index_of(double x, double y, long& c, long& r) const {
    c = static_cast<long>(std::floor(x / cell_));
    r = static_cast<long>(rows_.size()) - 1 - static_cast<long>(std::floor(y / cell_));
    return r >= 0 && r < static_cast<long>(rows_.size()) && c >= 0 &&
           c < static_cast<long>(rows_[static_cast<std::size_t>(r)].size());
  }

  // Only called for free cells, which lie inside the rows.
  void mark(double x, double y) const {
    if (seen_.empty()) {
      for (const std::string& r : rows_) {
        seen_.emplace_back(r.size(), 0);
      }
    }
    long c = 0, r = 0;
    index_of(x, y, c, r);
    seen_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = 1;
  }

  std::vector<std::string> rows_;
  double cell_;
  double step_;
  mutable std::vector<std::vector<char>> seen_;  // cells some beam of cast() crossed
};

// Cell bounds, inclusive: columns from the left, rows from the bottom.
struct rect {
  int x0, y0, x1, y1;
};

// `w` x `h` cells of `cell` m, wall but for the free rectangles.
inline text_world carved(int w, int h, const std::vector<rect>& free, double cell = 0.1,
                         double step = 0.005) {
  std::vector<std::string> rows(static_cast<std::size_t>(h),
                                std::string(static_cast<std::size_t>(w), '#'));
  for (const rect& r : free) {
    for (int y = r.y0; y <= r.y1; ++y) {
      for (int x = r.x0; x <= r.x1; ++x) {
        rows[static_cast<std::size_t>(h - 1 - y)][static_cast<std::size_t>(x)] = '.';
      }
    }
  }
  return text_world(std::move(rows), cell, step);
}

// `cols` x `rows` cells, free inside a ring of wall one cell thick.
inline std::vector<std::string> walled_box(std::size_t cols, std::size_t rows) {
  std::vector<std::string> out(rows, std::string(cols, '.'));
  out.front() = out.back() = std::string(cols, '#');
  for (std::string& r : out) {
    r.front() = r.back() = '#';
  }
  return out;
}

// A scan of r.size() beams spread evenly over `fov` [rad] centred on the sensor's heading, as
// text_world::cast() gives it; range_max [m].
inline scan_view view_of(const std::vector<float>& r, double fov = kTurn, double range_max = 3.5) {
  scan_view v;
  v.angle_min = -fov / 2.0;
  v.angle_increment = fov / static_cast<double>(r.size());
  v.range_min = 0.12;
  v.range_max = range_max;
  v.ranges = &r;
  return v;
}

}  // namespace text_world_fixture

#endif  // TAVO_MAZE_EXPLORER_TEST_TEXT_WORLD_H
