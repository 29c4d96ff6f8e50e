// Carrying one laser scan into the baseline's evidence grid by ray casting.
#pragma once

#include <vector>

#include "tavo_maze_sim/baseline/evidence_grid.h"

namespace tavo_maze_sim {
namespace baseline {

// A scan with the laser's pose in the map frame at its stamp.
struct PlacedScan {
  double x = 0.0, y = 0.0, yaw = 0.0;             // m, m, rad
  double angle_min = 0.0, angle_increment = 0.0;  // rad, in the laser frame
  double range_min = 0.0, range_max = 0.0;        // m
  std::vector<float> ranges;                      // m; +inf: no return, as drivers report it
};

struct InsertParams {
  // m a beam without a return clears (at most the scan's range_max); it marks nothing occupied.
  double no_return_clear = 3.5;
  // m: two neighbouring returns at most this far apart lie on one surface, and the cells
  // between them are a wall too. Below any gap a robot passes (twice its radius).
  double join = 0.15;
  // A run of beams without a return between two returns is taken as dropouts on one surface
  // (glass, a black wall, a driver's lost return) and clears only up to the line between those
  // two returns, never past them, when the grid already holds a wall on that line, or when the
  // run is at most bridge_run beams long and the two returns lie at most `bridge` m apart. The
  // first holds a wall seen before, however far apart its returns (a wall at a grazing angle);
  // the second one seen for the first time, and is kept small because a laser does see through
  // a slit between two returns.
  double bridge = 0.1;  // m
  int bridge_run = 1;   // beams
};

struct InsertStats {
  int beams = 0;    // beams used: a return or none
  int skipped = 0;  // NaN, -inf (too close) or below range_min: say nothing about the cells
  int rays = 0;     // rays cast, the fan's included
  int bridged = 0;  // beams without a return held at the line between their neighbours' returns
};

// Each usable beam clears the cells it crosses and marks the cell of its return occupied. Between
// two neighbouring usable beams further rays fill the fan, spaced less than a cell apart at its
// far end, so that no cell between them is left unknown: towards the segment between the two
// returns when they lie on one surface (its cells are marked occupied), else as far as the nearer
// of the two. Beams without a return bridged between two returns (InsertParams::bridge) clear
// only up to the line between them and mark nothing. The grid grows to hold what the scan reaches.
// A scan whose geometry is not finite or whose increment is not positive changes nothing (stats all
// 0).
InsertStats insertScan(EvidenceGrid& grid, const PlacedScan& scan, const InsertParams& params);

// The robot stands where its disc is: those cells are free (radius m around (x, y)).
void clearFootprint(EvidenceGrid& grid, double x, double y, double radius);

}  // namespace baseline
}  // namespace tavo_maze_sim
