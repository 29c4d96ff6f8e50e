// The frontier baseline's occupancy grid: what its laser has shown, in the map frame, growing
// with the explored area. Cells are square (the resolution, m) and aligned to multiples of the
// resolution from the frame's origin, so a map whose cells sit on that lattice (all of this
// package's) shares their borders. Not thread-safe: the baseline updates and reads it on its
// main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo_maze_sim {
namespace baseline {

enum class Occupancy : uint8_t { kUnknown, kFree, kOccupied };

class EvidenceGrid {
 public:
  // margin: m added beyond a requested box on every side whose growth it forces, so that the
  // grid is not copied for every few cells of progress.
  explicit EvidenceGrid(double resolution = 0.05, double margin = 1.0);

  // Grows the grid (keeping every cell's evidence) until it holds the box [x0, x1] x [y0, y1]
  // (m, map frame). Returns false and changes nothing for a box that is not finite or for which
  // the grid would pass kMaxCells.
  bool include(double x0, double y0, double x1, double y1);

  int width() const { return width_; }
  int height() const { return height_; }
  int size() const { return width_ * height_; }
  double resolution() const { return resolution_; }
  double originX() const { return ox_ * resolution_; }
  double originY() const { return oy_ * resolution_; }

  // Cell coordinates of a point, floor() as tavo_maze_sim::Grid does: may lie outside.
  int cellX(double x) const;
  int cellY(double y) const;
  double centerX(int i) const { return (ox_ + i + 0.5) * resolution_; }
  double centerY(int j) const { return (oy_ + j + 0.5) * resolution_; }
  bool inBounds(int i, int j) const { return i >= 0 && j >= 0 && i < width_ && j < height_; }
  int index(int i, int j) const { return j * width_ + i; }

  // Outside the grid is unknown.
  Occupancy state(int i, int j) const {
    return inBounds(i, j) ? state(index(i, j)) : Occupancy::kUnknown;
  }
  Occupancy state(int idx) const;

  // One observation of a cell: a beam went through it (free) or ended in it (occupied). A
  // return weighs more than a pass, so that a wall cell grazed by a neighbouring beam stays a
  // wall; both saturate, so that a changed cell turns within a few scans.
  void observeFree(int idx);
  void observeOccupied(int idx);
  // Occupied by the evidence of several returns (three or more net of the passes), not by one:
  // what a beam without a return may take as a wall it lost its return on.
  bool confirmedWall(int idx) const;

  int knownCount() const { return known_; }
  // A bound on memory: 400 m x 400 m at 0.05 m, 64 MB of evidence at one byte a cell.
  static constexpr long long kMaxCells = 64LL * 1000 * 1000;

 private:
  double resolution_, margin_;
  // Origin in cells from the frame's origin, so that cell borders stay on the lattice.
  long long ox_ = 0, oy_ = 0;
  int width_ = 0, height_ = 0;
  int known_ = 0;
  // Evidence per cell: kUnknownValue before the first observation, then > 0 occupied, <= 0 free.
  std::vector<int8_t> evidence_;
};

}  // namespace baseline
}  // namespace tavo_maze_sim
