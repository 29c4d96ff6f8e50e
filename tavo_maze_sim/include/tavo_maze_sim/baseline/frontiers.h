// What the frontier baseline computes from its grid before it chooses: distances to walls and
// to the unknown, the frontier cells grouped into clusters, and path costs from the robot.
#pragma once

#include <vector>

#include "tavo_maze_sim/baseline/evidence_grid.h"

namespace tavo_maze_sim {
namespace baseline {

// Distance (m) from every cell's centre to the centre of the nearest source cell, at most `cap`
// (cells farther away hold cap). Sources: occupied cells, or with `unknown_too` also unknown
// cells and the outside of the grid (one cell beyond its border). Brushfire over 8 neighbours
// carrying the nearest source, so exact but for rare cells far from a source's corner.
std::vector<float> distanceTo(const EvidenceGrid& grid, bool unknown_too, double cap);

// A free cell is a frontier cell when one of its 4 neighbours is unknown (or off the grid).
struct Cluster {
  std::vector<int> cells;     // grid indices, 8-connected
  double cx = 0.0, cy = 0.0;  // m, mean of the cell centres
};
std::vector<Cluster> frontierClusters(const EvidenceGrid& grid);

struct PathParams {
  double clearance = 0.1;  // m from occupied cells that a path keeps
  // m around the start within which any free cell may be passed: the robot may stand nearer to
  // a wall than `clearance` and must be able to leave.
  double escape = 0.3;
};

struct PathCosts {
  std::vector<float> cost;  // m of path from the start; +inf where not reached
  std::vector<int> parent;  // previous cell on the cheapest path; -1 at the start and unreached
  int start = -1;           // index of the start, -1 when the start is off the grid
};

// Dijkstra over the 8 neighbours of free cells, from the cell of (x, y). occ_dist: distanceTo(grid,
// false, ...) with a cap of at least params.clearance. A diagonal step needs both of its side
// cells passable, so that a path does not slip between two touching corners.
PathCosts pathCosts(const EvidenceGrid& grid, const std::vector<float>& occ_dist, double x,
                    double y, const PathParams& params);

}  // namespace baseline
}  // namespace tavo_maze_sim
