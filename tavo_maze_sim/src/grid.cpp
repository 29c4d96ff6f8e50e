/*
 * Builds a grid filled with one cell value, after checking its dimensions, and counts free cells
 * by a full scan.
 */
#include "tavo_maze_sim/grid.h"

#include <algorithm>

namespace tavo_maze_sim {

Grid::Grid(int width, int height, double resolution, double origin_x, double origin_y, Cell fill)
    : width_(width),
      height_(height),
      resolution_(resolution),
      origin_x_(origin_x),
      origin_y_(origin_y) {
  if (width <= 0 || height <= 0) throw MapError("grid size must be positive");
  // The negated comparison catches NaN, isfinite catches infinity.
  if (!(resolution > 0.0) || !std::isfinite(resolution))
    throw MapError("grid resolution must be a positive number");
  cells_.assign(static_cast<size_t>(width) * height, fill);
}

int Grid::countFree() const {
  return static_cast<int>(std::count(cells_.begin(), cells_.end(), Cell::kFree));
}

}  // namespace tavo_maze_sim
