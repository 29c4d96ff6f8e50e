/*
 * Checks the parameters before use and returns a message for the first one that is out of bounds,
 * or an empty string when all pass. Numeric ranges go through a table, followed by the integers
 * and then the frame names.
 */
#include "tavo_maze_sim/baseline/baseline_params.h"

#include <cmath>
#include <sstream>

namespace tavo_maze_sim {
namespace baseline {
namespace {

// Builds, for instance, "~join must be a number of metres in [0, 1], got 2".
std::string bad(const char* name, const char* what, double v) {
  std::ostringstream s;
  s << "~" << name << " must be " << what << ", got " << v;
  return s.str();
}

}  // namespace

std::string checkParams(const BaselineParams& p) {
  struct Range {
    const char* name;
    double value, low, high;  // bounds inclusive
    const char* what;
  };
  // The order decides which of several bad values is reported. All bounds are finite, so
  // infinities are refused as well.
  const Range ranges[] = {
      {"goal_timeout", p.goal_timeout, 1e-3, 1e6, "a number of seconds in (0, 1e6]"},
      {"plan_period", p.plan_period, 0.05, 60.0, "a number of seconds in [0.05, 60]"},
      {"robot_radius", p.robot_radius, 0.0, 5.0, "a number of metres in [0, 5]"},
      {"blacklist_radius", p.blacklist_radius, 0.0, 10.0, "a number of metres in [0, 10]"},
      {"no_return_clear", p.insert.no_return_clear, 0.0, 100.0, "a number of metres in [0, 100]"},
      {"join", p.insert.join, 0.0, 1.0, "a number of metres in [0, 1]"},
      {"bridge", p.insert.bridge, 0.0, 5.0, "a number of metres in [0, 5]"},
      {"path_clearance", p.path.clearance, 0.0, 2.0, "a number of metres in [0, 2]"},
      {"escape", p.path.escape, 0.0, 5.0, "a number of metres in [0, 5]"},
      {"clearance", p.choice.clearance, 0.0, 2.0, "a number of metres in [0, 2]"},
      {"gain", p.choice.gain, 0.0, 1e3, "a number in [0, 1000]"},
      {"search", p.choice.search, 0.0, 10.0, "a number of metres in [0, 10]"},
      {"hysteresis", p.keeper.hysteresis, 0.0, 1e3, "a number of metres in [0, 1000]"},
      {"replan_distance", p.keeper.replan_distance, 0.0, 10.0, "a number of metres in [0, 10]"},
      {"track", p.keeper.track, 0.0, 10.0, "a number of metres in [0, 10]"},
  };
  for (const Range& r : ranges) {
    // The negated test also refuses NaN.
    if (!(r.value >= r.low && r.value <= r.high)) return bad(r.name, r.what, r.value);
  }
  if (p.max_goals < 0) return bad("max_goals", "an integer >= 0 (0: no limit)", p.max_goals);
  // Blacklist::fail compares its count, which starts at 1, with the limit for equality; a limit of
  // 0 would never match.
  if (p.blacklist_failures < 1)
    return bad("blacklist_failures", "an integer >= 1", p.blacklist_failures);
  // With 0, bridgeDropouts holds no run for its shortness, only those that a confirmed wall
  // supports.
  if (p.insert.bridge_run < 0 || p.insert.bridge_run > 100)
    return bad("bridge_run", "an integer in [0, 100]", p.insert.bridge_run);
  // A cluster from frontierClusters has at least one cell, so 1 keeps them all.
  if (p.choice.min_cells < 1) return bad("min_cells", "an integer >= 1", p.choice.min_cells);
  if (p.map_frame.empty()) return "~map_frame must not be empty";
  if (p.robot_frame.empty()) return "~robot_frame must not be empty";
  // Comes after the tests for empty names, so two empty names are reported as empty rather than as
  // equal.
  if (p.map_frame == p.robot_frame) return "~map_frame and ~robot_frame must differ";
  return "";
}

}  // namespace baseline
}  // namespace tavo_maze_sim
