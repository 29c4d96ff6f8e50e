#include "tavo_maze_explorer/closeness_index.h"

namespace tavo_maze_explorer {

void closeness_index::clear(double h) {
  h_bits_ = bits(h);
  // Cells as wide as the zone: a node inside a candidate's zone lies at most one cell away
  // along each axis. 2 h may overflow to infinity; every finite node then shares cell 0.
  cell_ = 2.0 * h;
  built_ = true;
  cursor_ = 0;
  shadow_.clear();
  cells_.clear();
}

void closeness_index::add(std::size_t i, double x, double y) {
  shadow_.emplace_back(x, y);
  if (std::isfinite(x) && std::isfinite(y)) {
    cells_[key(cell_of(x, cell_), cell_of(y, cell_))].push_back(i);
  }
}

}  // namespace tavo_maze_explorer
