// Openings of one laser scan for the gap strategy, without ROS: how deep a goal may lie along
// each beam, runs of usable beams turned into goals, whether a goal can reveal anything, and a
// short step away from a wall too near to see past. Lengths in metres, angles in radians, the
// sensor frame throughout. Pure functions, safe from any thread.
#ifndef TAVO_MAZE_EXPLORER_GAP_OPENINGS_H
#define TAVO_MAZE_EXPLORER_GAP_OPENINGS_H

#include <tavo_maze_explorer/gap_edges.h>
#include <tavo_maze_explorer/gap_scan.h>

#include <cstddef>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

// What makes a beam usable for a goal.
struct opening_params {
  double margin = 0.25;     // a goal stays this far short of its beam's return
  double clearance = 0.2;   // the straight path keeps this far from every return
  double min_depth = 0.45;  // shallower beams are no opening
  double max_depth = 2.5;   // a goal lies at most this far from the sensor
  double max_width = 1.57;  // openings wider than this (rad) are split into equal parts
  // Returns of neighbouring beams farther apart than this hide something between them (an
  // occlusion edge); 0 or less: every opening counts as revealing.
  double jump = 0.2;
  double reach = 1.0;  // a goal this close to where a shadow starts can look into it
  // A sensor nearer than `clearance` to a return: the path keeps the sensor's own distance
  // from the returns instead (see usable_depths). Off, the clearance holds wherever it stands.
  bool own_distance = false;
};

// Usable depth of each beam: how far along it a goal may lie so that the goal is `margin` short
// of the beam's own return, not beyond max_depth, and the straight segment from `clearance` out
// to the goal is at least `clearance` from every return of the scan (the first `clearance` of
// the path is the robot's own disc and may pass closer). With `own_distance`, a sensor nearer
// than `clearance` to a return needs only own_clearance() instead: it may run along that wall
// or away from it. 0 for beams that cannot hold a goal. O(beams^2) with no allocation beyond
// the result.
std::vector<double> usable_depths(const scan_view& scan, const opening_params& params);

// A contiguous run of beams of usable depth >= min_depth (or a part of a wide run); `beam` is
// its deepest beam (the nearest to the part's middle among equals), where the goal goes.
struct opening {
  std::size_t first;  // beam indices, first..last, wrapping past the end on a full turn
  std::size_t last;
  std::size_t beam;
  double angle;  // of `beam`, sensor frame
  double depth;  // usable depth of `beam`

  // Whether a goal here can show anything the scan has not: its beams or their two outer
  // neighbours hold an occlusion edge, a beam without a return or an unusable one, or the
  // shadow of an occlusion edge starts within `reach` of the goal (a shadow that no goal is
  // that near counts for the opening whose straight way passes closest to it). An opening that
  // reveals nothing (a dead end or a room the laser sees whole) is not worth a visit.
  bool reveals;
};

// The openings of a scan, its dropouts filled in first (bridge_dropouts() up to `jump`).
std::vector<opening> find_openings(const scan_view& scan, const opening_params& params);

// A short step out of a place nearer than `clearance` to a return, for a second look where the
// scan holds no opening: a point (sensor frame) 0.15 m to `max_step` away, on a straight path
// that comes no nearer any return than the sensor stands now. Points from which a straight way of
// at least min_depth leads to where a goal may lie come first, then the most room (the distance
// to the nearest return, up to `max_step`), then the shortest step. False when the sensor stands
// at least `clearance` from every return, or when no point gains 2 cm of room on where it is.
bool step_away(const scan_view& scan, const opening_params& params, double max_step, point& out);

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_OPENINGS_H
