// Occupancy grid of the simulated world. Row 0 is the bottom row (smallest y), as in
// nav_msgs/OccupancyGrid; cell (i, j) covers [origin_x + i*res, origin_x + (i+1)*res) in x.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo_maze_sim {

struct MapError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Cell : int8_t { kFree = 0, kUnknown = -1, kOccupied = 100 };

struct Point {
  double x = 0.0;
  double y = 0.0;
};

struct Pose {
  double x = 0.0;
  double y = 0.0;
  double theta = 0.0;  // rad, counter-clockwise from +x
};

class Grid {
 public:
  Grid() = default;
  Grid(int width, int height, double resolution, double origin_x, double origin_y,
       Cell fill = Cell::kFree);

  int width() const { return width_; }
  int height() const { return height_; }
  double resolution() const { return resolution_; }
  double originX() const { return origin_x_; }
  double originY() const { return origin_y_; }
  int size() const { return width_ * height_; }

  bool inBounds(int i, int j) const { return i >= 0 && j >= 0 && i < width_ && j < height_; }
  int index(int i, int j) const { return j * width_ + i; }
  Cell at(int i, int j) const { return cells_[index(i, j)]; }
  Cell at(int idx) const { return cells_[idx]; }
  void set(int i, int j, Cell c) { cells_[index(i, j)] = c; }
  // Anything that is not known free blocks the robot and the laser; outside the map too.
  bool blocked(int i, int j) const { return !inBounds(i, j) || at(i, j) != Cell::kFree; }

  // floor(), so that a point on a cell border belongs to the cell above/right of it.
  int cellX(double x) const { return static_cast<int>(std::floor((x - origin_x_) / resolution_)); }
  int cellY(double y) const { return static_cast<int>(std::floor((y - origin_y_) / resolution_)); }
  double centerX(int i) const { return origin_x_ + (i + 0.5) * resolution_; }
  double centerY(int j) const { return origin_y_ + (j + 0.5) * resolution_; }
  bool blockedAt(double x, double y) const { return blocked(cellX(x), cellY(y)); }

  int countFree() const;
  const std::vector<Cell>& cells() const { return cells_; }

 private:
  int width_ = 0;
  int height_ = 0;
  double resolution_ = 0.05;
  double origin_x_ = 0.0;
  double origin_y_ = 0.0;
  std::vector<Cell> cells_;
};

inline double normalizeAngle(double a) {
  a = std::fmod(a + M_PI, 2.0 * M_PI);
  if (a < 0) a += 2.0 * M_PI;
  return a - M_PI;
}

}  // namespace tavo_maze_sim
