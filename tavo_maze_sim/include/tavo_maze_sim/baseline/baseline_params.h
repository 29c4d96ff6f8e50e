// The frontier baseline's parameters and their bounds, apart from how ROS hands them over.
#pragma once

#include <string>

#include "tavo_maze_sim/baseline/frontiers.h"
#include "tavo_maze_sim/baseline/goal_choice.h"
#include "tavo_maze_sim/baseline/goal_keeper.h"
#include "tavo_maze_sim/baseline/scan_insertion.h"

namespace tavo_maze_sim {
namespace baseline {

struct BaselineParams {
  std::string map_frame = "map";
  std::string robot_frame = "base_link";
  double goal_timeout = 60.0;     // s of ROS time a goal may take
  int max_goals = 0;              // goals sent (replacements too) after which it ends; 0: no limit
  double plan_period = 1.0;       // s of ROS time between plans while a goal runs
  double robot_radius = 0.105;    // m: the disc around the robot that is free where it stands
  double blacklist_radius = 0.3;  // m
  int blacklist_failures = 2;
  InsertParams insert;
  PathParams path{0.15, 0.3};
  ChoiceParams choice;
  KeeperParams keeper;
};

// Empty when every value is usable, else a sentence naming the first parameter that is not
// (as "~gain must be a finite number >= 0, got nan").
std::string checkParams(const BaselineParams& p);

}  // namespace baseline
}  // namespace tavo_maze_sim
