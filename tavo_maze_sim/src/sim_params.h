// The private parameters of maze_sim_node, read from one XmlRpc struct (the node's private
// namespace) and checked: a wrong type or a value out of range is an std::invalid_argument that
// names the parameter. No master is needed, so the checks are tested on their own.
#pragma once

#include <xmlrpcpp/XmlRpcValue.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/world.h"

namespace tavo_maze_sim {

struct SimParams {
  std::string map_yaml;   // required
  std::string maze_name;  // default: the map file's name without its extension
  std::string record_path, png_path;
  WorldParams world;
  uint32_t seed = 0;
  double speed = 1.0;                  // real-time factor; 0: as fast as possible
  double max_sim_time = 0.0;           // s; 0: no limit
  double progress_period = 10.0;       // s of simulated time; 0 or less: no progress lines
  double default_yaw_tolerance = 0.1;  // rad
  // Publishing periods in integration steps, from the rates in Hz of simulated time.
  uint64_t clock_every = 1, tf_every = 5, feedback_every = 10, coverage_every = 100;
  // Start pose overrides (m, m, rad); unset: the map's start, or the default place.
  std::optional<double> start_x, start_y, start_yaw;
  // false: no map -> odom transform at all, for an explorer that runs in odom (no localiser).
  bool publish_map_odom = true;
  // Values that were out of range and replaced, each with what is done instead; to be logged.
  std::vector<std::string> warnings;
  // Fault injection, s of world time; see SimNode.
  double fault_tf_gap_start = 0.0, fault_tf_gap_length = 0.0;
  double fault_clock_jump_at = 0.0, fault_clock_jump_back = 0.0;
};

// `private_ns` is the node's private namespace as a struct (an invalid or empty value when the
// namespace holds nothing); keys it does not know are ignored.
SimParams readSimParams(const XmlRpc::XmlRpcValue& private_ns);

// The parameters that go into the run record, as (name, JSON value) pairs. The sensor and
// odometry ones appear only when they differ from the perfect robot's, so that a run with the
// defaults leaves the record it always has.
std::vector<std::pair<std::string, std::string>> recordedParams(const SimParams& params);

// Where the robot starts: the map's start_pose, else the free place with room for the robot
// nearest the map centre; start_x, start_y, start_yaw replace single coordinates. Throws
// MapError when the map has no such place.
Pose startPose(const LoadedMap& map, const SimParams& params);

}  // namespace tavo_maze_sim
