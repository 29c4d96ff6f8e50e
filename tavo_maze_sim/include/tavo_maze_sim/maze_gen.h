// Perfect mazes (exactly one path between any two cells) by randomized depth-first search.
#pragma once

#include <cstdint>

#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

struct MazeShape {
  int rows = 8;
  int cols = 8;
  double corridor = 0.6;     // m, free width of a cell
  double wall = 0.1;         // m, wall thickness
  double resolution = 0.05;  // m per grid cell
  uint32_t seed = 1;
};

struct Maze {
  Grid grid;
  Pose start;  // centre of the first cell (row 0, column 0: bottom left), facing +x
};

// Throws std::invalid_argument on sizes that make no maze (non-positive, or a corridor or wall
// thinner than one grid cell).
Maze generateMaze(const MazeShape& shape);

}  // namespace tavo_maze_sim
