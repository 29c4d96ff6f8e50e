// Floor plans drawn in metres rather than on a lattice of cells: an office (rooms with doors and
// furniture off corridors) and an open hall (pillars and a few free-standing walls). Private to
// maze_gen.cpp, which checks the shape before it calls in here.
#pragma once

#include <random>

#include "tavo_maze_sim/maze_gen.h"

namespace tavo_maze_sim {
namespace floor_plan {

// Whether no blocked cell's square comes nearer than `radius` (m) to the centre of cell (i, j).
bool discClear(const Grid& g, int i, int j, double radius);

// Both throw std::invalid_argument when the outer size leaves no room for the plan.
Maze office(const MazeShape& shape, std::mt19937& rng);
Maze hall(const MazeShape& shape, std::mt19937& rng);

}  // namespace floor_plan
}  // namespace tavo_maze_sim
