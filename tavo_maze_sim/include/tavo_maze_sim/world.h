// The simulated world without ROS: grid, robot, laser, coverage and a move_base-like goal
// executor, advanced in fixed steps of simulated time. Single-threaded; the caller owns the
// pacing against the wall clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavo_maze_sim/cmd_vel.h"
#include "tavo_maze_sim/coverage.h"
#include "tavo_maze_sim/grid.h"
#include "tavo_maze_sim/laser.h"
#include "tavo_maze_sim/odometry.h"
#include "tavo_maze_sim/planner.h"
#include "tavo_maze_sim/robot.h"

namespace tavo_maze_sim {

struct WorldParams {
  RobotLimits robot;
  LaserParams laser;
  OdomParams odom;
  double step = 0.01;              // s of simulated time per integration step
  double inflation_margin = 0.02;  // m added to the robot radius for planning
  double xy_goal_tolerance = 0.1;  // m
  // s before a goal that cannot be planned is aborted: what the real move_base took with
  // config/move_base.yaml (planner patience 3 s and two clearing recoveries; make bench-nav).
  double patience = 9.0;
  double stuck_timeout = 6.0;  // s without 5 cm of progress before a goal is aborted
  double lookahead = 0.25;     // m, carrot distance of the path follower
  // Driven from outside (drive()) instead of by the goal executor, as under a real move_base.
  bool external_drive = false;
  double cmd_vel_timeout = 0.5;  // s of simulated time a command stays in force
};

enum class GoalOutcome { kSucceeded, kAborted, kPreempted };
const char* toString(GoalOutcome o);

struct GoalResult {
  GoalOutcome outcome;
  std::string text;    // as move_base words it
  std::string detail;  // why, for the run record and the log; move_base's text has no such part
};

// Texts that move_base users know.
extern const char* const kNoPlanText;
extern const char* const kNoControlText;
extern const char* const kReplacedText;

class World {
 public:
  World(Grid grid, const Pose& start, const WorldParams& params);

  // Starts a goal in the true world's frame (map); any goal still running ends as PREEMPTED. A goal
  // with a non-finite coordinate ends at once as ABORTED (see takeResult()).
  void setGoal(const Pose& goal, double yaw_tolerance);
  // Ends the running goal as PREEMPTED; no effect when none runs.
  // move_base's cancel result has an empty text.
  void cancelGoal(const std::string& text = "");
  bool goalActive() const { return state_ != State::kIdle; }
  // The result of the last goal that ended, once.
  std::optional<GoalResult> takeResult();
  // Results of goals that were replaced by setGoal(), in order, once.
  std::vector<GoalResult> takeReplacedResults();

  // External drive only: the velocity command from now on (clamped to the robot's limits),
  // until the next one or until it is older than cmd_vel_timeout.
  void drive(double v, double w);
  bool externalDrive() const { return params_.external_drive; }

  // One integration step. Returns true when a new scan was taken in this step.
  bool step();

  double time() const { return steps_ * params_.step; }
  uint64_t steps() const { return steps_; }
  // The robot's true pose; odometry() holds what its wheel odometry reports.
  const Pose& pose() const { return robot_->pose(); }
  const Odometry& odometry() const { return odometry_; }
  const Robot& robot() const { return *robot_; }
  const Grid& grid() const { return grid_; }
  const Planner& planner() const { return *planner_; }
  const Coverage& coverage() const { return *coverage_; }
  const WorldParams& params() const { return params_; }
  const std::vector<float>& ranges() const { return ranges_; }
  const Laser& laser() const { return laser_; }
  const std::vector<Point>& currentPath() const { return path_; }

 private:
  enum class State { kIdle, kWaitingForPlan, kDriving, kRotating };

  void finish(GoalOutcome outcome, const std::string& text, const std::string& detail = "");
  void controlStep(double& v, double& w);
  void takeScan();

  Grid grid_;  // owned; the members below refer to it
  WorldParams params_;
  std::unique_ptr<Robot> robot_;
  std::unique_ptr<Planner> planner_;
  std::unique_ptr<Coverage> coverage_;
  uint64_t steps_ = 0;
  uint64_t scan_period_steps_ = 1;

  State state_ = State::kIdle;
  Pose goal_;
  double yaw_tolerance_ = 0.1;
  double goal_start_time_ = 0.0;
  std::string plan_failure_;
  std::vector<Point> path_;
  size_t path_index_ = 0;
  Point progress_anchor_;
  double progress_time_ = 0.0;
  std::optional<GoalResult> result_;
  std::vector<GoalResult> replaced_;

  CommandHold command_;
  Point last_swept_;
  std::vector<float> ranges_;
  Laser laser_;
  Odometry odometry_;
};

}  // namespace tavo_maze_sim
