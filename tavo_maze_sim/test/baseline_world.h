// Small worlds for the baseline's tests, drawn with the simulator's grid, and the scans its
// laser takes in them.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tavo_maze_sim/baseline/scan_insertion.h"
#include "tavo_maze_sim/grid.h"
#include "tavo_maze_sim/raycast.h"

namespace tavo_maze_sim {
namespace baseline {

constexpr float kNoReturn = std::numeric_limits<float>::infinity();

// '#' wall, anything else free; the first line is the top row, cells of 0.05 m from (0, 0).
inline Grid world(const std::vector<std::string>& rows) {
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  Grid g(w, h, 0.05, 0.0, 0.0);
  for (int r = 0; r < h; ++r)
    for (int i = 0; i < w; ++i)
      if (rows[r][i] == '#') g.set(i, h - 1 - r, Cell::kOccupied);
  return g;
}

// A full turn of `beams` beams from behind, all without a return.
inline PlacedScan fullTurn(double x, double y, double yaw, int beams, double range_max) {
  PlacedScan s;
  s.x = x;
  s.y = y;
  s.yaw = yaw;
  s.angle_min = -M_PI;
  s.angle_increment = 2.0 * M_PI / beams;
  s.range_min = 0.12;
  s.range_max = range_max;
  s.ranges.assign(beams, kNoReturn);
  return s;
}

// Fills the ranges of `s` as the simulator's laser sees `truth` from the scan's pose, beam b
// pointing at yaw + sign * (angle_min + b * increment): sign -1 is a laser rolled 180 degrees.
// seen, when given, marks the cells its rays crossed.
inline void shoot(const Grid& truth, PlacedScan& s, double sign = 1.0,
                  std::vector<uint8_t>* seen = nullptr) {
  for (size_t b = 0; b < s.ranges.size(); ++b) {
    const double angle = s.yaw + sign * (s.angle_min + static_cast<double>(b) * s.angle_increment);
    const double r = castRay(truth, s.x, s.y, angle, s.range_max, [&](int k) {
      if (seen) (*seen)[k] = 1;
    });
    s.ranges[b] = std::isfinite(r) ? static_cast<float>(r) : kNoReturn;
  }
}

// Rooms bigger than the laser's reach, corners, a pillar, a doorway.
inline const std::vector<std::string>& roomRows() {
  static const std::vector<std::string> rows = {
      "##########################################################################################",
      "#........................................................................................#",
      "#........................................................................................#",
      "#..........................#########.....................................................#",
      "#..........................#########.....................................................#",
      "#..........................#########.....................................................#",
      "#........................................................................................#",
      "#........................................................................................#",
      "#.....................................................####################################",
      "#.....................................................#..................................#",
      "#.....................................................#..................................#",
      "#.....................................................#..................................#",
      "#........................................................................................#",
      "#........................................................................................#",
      "#........................................................................................#",
      "#.....................................................#..................................#",
      "#.....................................................#..................................#",
      "##########################################################################################",
  };
  return rows;
}

}  // namespace baseline
}  // namespace tavo_maze_sim
