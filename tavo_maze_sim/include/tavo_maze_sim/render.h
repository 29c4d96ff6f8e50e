// PNG picture of a run: walls, what the laser saw, the robot's path, the explorer's visited
// nodes and the goals coloured by outcome (green succeeded, red aborted, orange preempted).
#pragma once

#include <string>
#include <vector>

#include "tavo_maze_sim/coverage.h"
#include "tavo_maze_sim/world.h"

namespace tavo_maze_sim {

struct GoalMark {
  Point position;
  GoalOutcome outcome;
};

struct RunPicture {
  std::vector<Point> path;
  std::vector<Point> nodes;
  std::vector<GoalMark> goals;
  Pose start;
};

// Throws std::runtime_error when the file cannot be written. max_side: longest image side in
// pixels (the scale is a whole number of pixels per grid cell, at least one).
void writeRunPng(const std::string& file, const Grid& grid, const Coverage* coverage,
                 const RunPicture& picture, int max_side = 900);

}  // namespace tavo_maze_sim
