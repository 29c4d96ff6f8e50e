// Maze layouts for the simulator, all seeded and deterministic.
//
// Lattice layouts: rows x cols square cells of `corridor` with `wall` between them. The base is
// a perfect maze (exactly one path between any two cells) by randomized depth-first search; on
// top of it `loops` knocks out a share of the remaining inner walls and `rooms` merges blocks of
// cells into rooms with a few doors and furniture. Furniture blocks stand on the inner wall
// corners of a room, so cell centres and the middles of open passages stay free.
//
// Caves: irregular free space from a cellular automaton over the same outer size, opened by the
// robot's clearance and cut down to the part the robot can reach from the start.
//
// Floor plans: an office (rooms with doorways of 0.8-1.0 m and furniture off 1.4 m corridors,
// joined by a corridor along the left) and an open hall (pillars on a jittered grid of 3-4.5 m
// and a few straight walls), both over the same outer size. Free space the robot cannot get near
// (behind furniture, closed off by a wall) is turned into wall.
//
// Every free grid cell of every layout is 4-connected to the start, and the start has at least
// kStartClearance of free space around it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

// m; the simulated robot's radius plus the planner's inflation margin plus one 5 cm pixel of
// rounding: whatever a cave keeps is passable by the robot with this much room.
constexpr double kStartClearance = 0.105 + 0.02 + 0.05;

enum class MazeKind { kLattice, kCave, kOffice, kHall };

struct MazeShape {
  int rows = 8;
  int cols = 8;
  double corridor = 0.6;     // m, free width of a cell
  double wall = 0.1;         // m, wall thickness
  double resolution = 0.05;  // m per grid cell
  uint32_t seed = 1;
  MazeKind kind = MazeKind::kLattice;
  double loops = 0.0;  // share (0..1) of the inner walls left by the perfect maze to remove
  int rooms = 0;       // rooms of 2-3 x 2-3 cells (lattice only)
  // Lattice: chance (0..1) that an inner wall corner of a room holds a block. Office: chance of
  // each of a room's three pieces along its walls (a table in the middle at half of it).
  double furniture = 0.5;
  double cave_fill = 0.45;  // initial share (0.2..0.7) of rock in the cave automaton
  // rad, the start heading; NaN: +x. Ignored when start_facing_wall is set.
  double start_heading = NAN;
  bool start_facing_wall = false;  // face the nearest wall (of the four axis directions)
};

// m, [x0, x1) x [y0, y1) in the map frame.
struct PlanRect {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

struct Maze {
  Grid grid;
  // Lattice: centre of the first cell (row 0, column 0: bottom left). Cave: the free point
  // farthest from any rock (the first such in row order). Office: in the left corridor where it
  // meets the lowest corridor. Hall: 1 m from the bottom-left corner. Facing +x unless asked
  // otherwise.
  Pose start;
  // Office only: each room's floor inside its walls (before furniture), and each doorway's
  // opening through its wall.
  std::vector<PlanRect> rooms, doors;
};

// Throws std::invalid_argument on shapes that make no maze: non-positive sizes, a corridor or
// wall thinner than one grid cell, shares outside their range, rooms that do not fit, a cave
// too small for the robot.
Maze generateMaze(const MazeShape& shape);

}  // namespace tavo_maze_sim
