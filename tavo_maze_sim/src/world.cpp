/*
 * Moves a simulated robot through a grid world and carries one navigation goal at a time to its
 * outcome. setGoal() plans a path and picks the state, controlStep() turns path and pose into
 * velocities, and step() applies them, then updates odometry, swept coverage and, when due, the
 * laser scan. Outcomes go through finish() into result_ for takeResult(); that of a goal displaced
 * by a new one moves on to replaced_. With external_drive set, step() takes its velocities from
 * drive() and skips controlStep(), so the patience and stuck checks do not run either.
 */
#include "tavo_maze_sim/world.h"

#include <algorithm>
#include <limits>

namespace tavo_maze_sim {

const char* const kNoPlanText =
    "Failed to find a valid plan. Even after executing recovery behaviors.";
const char* const kNoControlText =
    "Failed to find a valid control. Even after executing recovery behaviors.";
// move_base's own wording, spelling included.
const char* const kReplacedText =
    "This goal was canceled because another goal was recieved by the simple action server";

const char* toString(GoalOutcome o) {
  switch (o) {
    case GoalOutcome::kSucceeded:
      return "SUCCEEDED";
    case GoalOutcome::kAborted:
      return "ABORTED";
    case GoalOutcome::kPreempted:
      return "PREEMPTED";
  }
  return "?";
}

World::World(Grid grid, const Pose& start, const WorldParams& params)
    : grid_(std::move(grid)),
      params_(params),
      command_(params.cmd_vel_timeout),
      laser_(params.laser),
      odometry_(params.odom, start) {
  // Written as a negated comparison so that NaN is rejected too.
  if (!(params.step > 0.0) || params.step > 0.1)
    throw std::invalid_argument("step must be in (0, 0.1] s");
  if (!(params.patience >= 0.0) || !(params.stuck_timeout > 0.0) ||
      !(params.xy_goal_tolerance > 0.0) || !(params.lookahead > 0.0))
    throw std::invalid_argument(
        "patience, stuck_timeout, tolerance and lookahead must be positive");
  robot_ = std::make_unique<Robot>(grid_, params.robot, start);
  planner_ = std::make_unique<Planner>(grid_, params.robot.radius + params.inflation_margin);
  coverage_ = std::make_unique<Coverage>(grid_, Point{start.x, start.y});
  // Whole steps between scans: a rate of 5 Hz and a step of 0.01 s give 20. The minimum of 1 keeps
  // the modulo in step() from dividing by zero.
  scan_period_steps_ = std::max<uint64_t>(
      1, static_cast<uint64_t>(std::llround(1.0 / (params.laser.rate * params.step))));
  last_swept_ = {start.x, start.y};
  coverage_->markSwept(start.x, start.y, params.robot.radius);
  // The first scan is taken at the start pose, so ranges_ and the seen coverage are filled before
  // the first step().
  takeScan();
}

void World::setGoal(const Pose& goal, double yaw_tolerance) {
  if (goalActive()) {
    finish(GoalOutcome::kPreempted, kReplacedText);
    // Parked here because the new goal's own outcome will be written to result_.
    replaced_.push_back(*result_);
    result_.reset();
  }
  goal_start_time_ = time();
  if (!std::isfinite(goal.x) || !std::isfinite(goal.y) || !std::isfinite(goal.theta)) {
    state_ = State::kWaitingForPlan;  // so that finish() applies
    finish(GoalOutcome::kAborted, "Aborting on goal because its pose is not finite (NaN or inf)");
    return;
  }
  goal_ = goal;
  goal_.theta = normalizeAngle(goal.theta);
  // The sign of the tolerance is dropped; NaN or infinity falls back to 0.1 rad.
  yaw_tolerance_ = std::isfinite(yaw_tolerance) ? std::abs(yaw_tolerance) : 0.1;
  const Plan plan = planner_->plan({pose().x, pose().y}, {goal.x, goal.y});
  progress_anchor_ = {pose().x, pose().y};
  progress_time_ = time();
  if (plan.status == PlanStatus::kOk) {
    path_ = plan.path;
    path_index_ = 0;
    state_ = State::kDriving;
  } else {
    // move_base keeps trying for its planner patience before it gives up; so do we, in
    // simulated time, so that the caller sees the same timing.
    path_.clear();
    plan_failure_ = toString(plan.status);
    state_ = State::kWaitingForPlan;
  }
}

void World::cancelGoal(const std::string& text) {
  if (goalActive()) finish(GoalOutcome::kPreempted, text);
}

// Hands out a result once. Moving from an optional leaves it engaged, so without the reset the
// next call would return a result again.
std::optional<GoalResult> World::takeResult() {
  auto r = std::move(result_);
  result_.reset();
  return r;
}

std::vector<GoalResult> World::takeReplacedResults() {
  std::vector<GoalResult> r;
  r.swap(replaced_);
  return r;
}

// Overwrites a result_ that has not been collected, and empties path_, so references into the path
// are invalid after this call.
void World::finish(GoalOutcome outcome, const std::string& text, const std::string& detail) {
  state_ = State::kIdle;
  path_.clear();
  result_ = GoalResult{outcome, text, detail};
}

void World::controlStep(double& v, double& w) {
  v = 0.0;
  w = 0.0;
  const Pose& p = pose();
  const double max_v = params_.robot.max_vel, max_w = params_.robot.max_rot_vel;
  if (state_ == State::kWaitingForPlan) {
    if (time() - goal_start_time_ >= params_.patience)
      finish(GoalOutcome::kAborted, kNoPlanText, plan_failure_);
    return;
  }
  if (state_ == State::kDriving) {
    const Point& end = path_.back();
    const double to_goal = std::hypot(end.x - p.x, end.y - p.y);
    if (to_goal <= params_.xy_goal_tolerance) {
      // No return here: the rotation below starts within the same step.
      state_ = State::kRotating;
    } else {
      // Advance the progress index to the nearest path point ahead (bounded window).
      size_t best = path_index_;
      double best_d = std::numeric_limits<double>::infinity();
      // Looking at most 40 points ahead keeps progress from jumping to a later stretch of the path
      // that passes close by.
      const size_t stop = std::min(path_.size(), path_index_ + 40);
      for (size_t k = path_index_; k < stop; ++k) {
        const double d = std::hypot(path_[k].x - p.x, path_[k].y - p.y);
        if (d < best_d) {
          best_d = d;
          best = k;
        }
      }
      path_index_ = best;
      // The carrot is the first point at least lookahead away, or the path's last point.
      size_t carrot = path_index_;
      while (carrot + 1 < path_.size() &&
             std::hypot(path_[carrot].x - p.x, path_[carrot].y - p.y) < params_.lookahead)
        ++carrot;
      const Point& c = path_[carrot];
      const double err = normalizeAngle(std::atan2(c.y - p.y, c.x - p.x) - p.theta);
      w = std::clamp(4.0 * err, -max_w, max_w);
      const double turn_limit = 0.7;  // rad; beyond it turn on the spot
      if (std::abs(err) < turn_limit) {
        // Slows down with the heading error: 0.35 rad gives 70 % of max_v, just under 0.7 rad
        // about 40 %.
        v = max_v * (1.0 - 0.6 * std::abs(err) / turn_limit);
        // Eases in to the goal: 0.1 m away allows at most 0.15 m/s.
        v = std::min(v, 0.05 + to_goal);
      }
      // Only displacement over 5 cm from the anchor counts as progress; turning on the spot lets
      // the stuck timer run on.
      if (std::hypot(p.x - progress_anchor_.x, p.y - progress_anchor_.y) > 0.05) {
        progress_anchor_ = {p.x, p.y};
        progress_time_ = time();
      } else if (time() - progress_time_ > params_.stuck_timeout) {
        finish(GoalOutcome::kAborted, kNoControlText);
        v = w = 0.0;
      }
      return;
    }
  }
  if (state_ == State::kRotating) {
    const double err = normalizeAngle(goal_.theta - p.theta);
    if (std::abs(err) <= yaw_tolerance_) {
      finish(GoalOutcome::kSucceeded, "Goal reached.");
      return;
    }
    // The floor keeps small errors from closing ever more slowly: 0.1 rad would give 0.3 rad/s and
    // is raised to 0.4.
    const double mag = std::clamp(3.0 * std::abs(err), 0.4, max_w);
    // Never overshoot within one step.
    w = std::copysign(std::min(mag, std::abs(err) / params_.step), err);
  }
}

void World::drive(double v, double w) { command_.set(clampCommand(v, w, params_.robot), time()); }

bool World::step() {
  double v, w;
  if (params_.external_drive) {
    const VelocityCommand c = command_.at(time());
    v = c.v;
    w = c.w;
  } else {
    controlStep(v, w);
  }
  // A copy, since the robot's step changes the pose and odometry needs both ends of the motion.
  const Pose before = pose();
  robot_->step(v, w, params_.step);
  const Pose& p = pose();
  odometry_.update(before, p);
  // Sweeping is repeated only after half a cell of travel along x or y, 0.025 m for 0.05 m cells.
  const double half = 0.5 * grid_.resolution();
  if (std::abs(p.x - last_swept_.x) >= half || std::abs(p.y - last_swept_.y) >= half) {
    coverage_->markSwept(p.x, p.y, params_.robot.radius);
    last_swept_ = {p.x, p.y};
  }
  ++steps_;
  if (steps_ % scan_period_steps_ == 0) {
    takeScan();
    return true;
  }
  return false;
}

void World::takeScan() { laser_.scan(grid_, pose(), coverage_.get(), ranges_); }

}  // namespace tavo_maze_sim
