/*
 * Explores by sending move_base goals towards the frontiers of a grid built from laser scans. One
 * loop in run() drives it: queued scans are placed through tf and drawn into grid_, the running
 * goal is checked, and a plan turns the grid into candidate goals, from which keeper_ decides. How
 * a goal ended goes back to keeper_, whose blacklist takes part in the next choice of candidates.
 * Scan callbacks run inside that loop's callAvailable(), so the queue and the grid are used by one
 * thread and carry no lock. The loop starts once clock, server, scan and pose are all there.
 */
#include "frontier_baseline_ros.h"

#include <nav_msgs/OccupancyGrid.h>
#include <tf2/LinearMath/Matrix3x3.h>
#include <tf2/LinearMath/Quaternion.h>
#include <tf2/utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tavo_maze_sim/baseline/frontiers.h"
#include "tavo_maze_sim/baseline/laser_placement.h"
#include "tavo_maze_sim/baseline/scan_insertion.h"

namespace tavo_maze_sim {
namespace baseline {
namespace {

// s of ROS time a scan may wait for its transform before the latest one is used instead.
constexpr double kTfPatience = 0.5;
// s of ROS time a plan after a goal's end waits for a scan taken after it.
constexpr double kScanWait = 1.0;
// Scans kept while they wait: at 5 Hz, two seconds.
constexpr size_t kMaxPending = 10;
// s of wall time per wait for callbacks: short, so that a signal ends a wait at once.
constexpr double kSpinWall = 0.005;

// An absent parameter leaves the default in `value`. One that exists but cannot be read as T
// throws instead of silently falling back to the default; `type` only completes the message, as in
// "~gain must be a number".
template <typename T>
void readOne(const ros::NodeHandle& pnh, const char* name, T& value, const char* type) {
  if (!pnh.hasParam(name)) return;
  if (!pnh.getParam(name, value))
    throw std::runtime_error(std::string("~") + name + " must be " + type);
}

}  // namespace

BaselineParams readParams(const ros::NodeHandle& pnh) {
  BaselineParams p;
  readOne(pnh, "map_frame", p.map_frame, "a string");
  readOne(pnh, "robot_frame", p.robot_frame, "a string");
  readOne(pnh, "goal_timeout", p.goal_timeout, "a number");
  readOne(pnh, "max_goals", p.max_goals, "an integer");
  readOne(pnh, "plan_period", p.plan_period, "a number");
  readOne(pnh, "robot_radius", p.robot_radius, "a number");
  readOne(pnh, "blacklist_radius", p.blacklist_radius, "a number");
  readOne(pnh, "blacklist_failures", p.blacklist_failures, "an integer");
  readOne(pnh, "no_return_clear", p.insert.no_return_clear, "a number");
  readOne(pnh, "join", p.insert.join, "a number");
  readOne(pnh, "bridge", p.insert.bridge, "a number");
  readOne(pnh, "bridge_run", p.insert.bridge_run, "an integer");
  readOne(pnh, "path_clearance", p.path.clearance, "a number");
  readOne(pnh, "escape", p.path.escape, "a number");
  readOne(pnh, "clearance", p.choice.clearance, "a number");
  readOne(pnh, "gain", p.choice.gain, "a number");
  readOne(pnh, "search", p.choice.search, "a number");
  readOne(pnh, "min_cells", p.choice.min_cells, "an integer");
  readOne(pnh, "hysteresis", p.keeper.hysteresis, "a number");
  readOne(pnh, "replan_distance", p.keeper.replan_distance, "a number");
  readOne(pnh, "track", p.keeper.track, "a number");
  // Checked once all values are in, so that the final set is judged, defaults included. An empty
  // text means no problem.
  const std::string problem = checkParams(p);
  if (!problem.empty()) throw std::runtime_error(problem);
  return p;
}

// The listener fills tf_ by reference, so tf_ has to be constructed before it and outlive it. The
// action client is left out here: waitForInputs() creates it once the clock runs.
BaselineNode::BaselineNode(ros::NodeHandle nh, ros::NodeHandle pnh, const BaselineParams& params)
    : nh_(nh),
      pnh_(pnh),
      params_(params),
      listener_(tf_),
      keeper_(params.keeper, Blacklist(params.blacklist_radius, params.blacklist_failures)) {
  // Queue of 10: at 30 times real time the scans come every 7 ms of wall time, and a plan may
  // take longer than that.
  scan_sub_ = nh_.subscribe("/scan", 10, &BaselineNode::onScan, this);
  // Latched, so a late subscriber gets the last map even while publishMap() skips unchanged grids.
  map_pub_ = pnh_.advertise<nav_msgs::OccupancyGrid>("map", 1, true);
}

// Only queues the message, since the transform for its stamp may not have arrived yet;
// insertPending() does the work. When the queue is full the oldest scan goes, so the newest ones
// survive a long wait.
void BaselineNode::onScan(const sensor_msgs::LaserScan::ConstPtr& scan) {
  pending_.push_back(scan);
  while (pending_.size() > kMaxPending) pending_.pop_front();
}

// The pose of `frame` in the map frame at `stamp`, where ros::Time(0) asks for the latest one. A
// missing transform and a non-finite one both give nullopt, so callers can use the numbers
// unchecked.
std::optional<BaselineNode::Pose2> BaselineNode::lookup(const std::string& frame,
                                                        const ros::Time& stamp) const {
  try {
    const geometry_msgs::TransformStamped t = tf_.lookupTransform(params_.map_frame, frame, stamp);
    Pose2 p{t.transform.translation.x, t.transform.translation.y,
            tf2::getYaw(t.transform.rotation)};
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.yaw)) return std::nullopt;
    return p;
  } catch (const tf2::TransformException&) {
    return std::nullopt;
  }
}

// Keeps the full rotation where lookup() reduces it to a yaw, because placeScan() has to tell a
// tilted or mirrored laser from an upright one. Non-finite values are passed on and come back as
// kUnusable.
std::optional<LaserMount> BaselineNode::lookupMount(const std::string& frame,
                                                    const ros::Time& stamp) const {
  try {
    const geometry_msgs::TransformStamped t = tf_.lookupTransform(params_.map_frame, frame, stamp);
    const geometry_msgs::Quaternion& q = t.transform.rotation;
    return LaserMount{t.transform.translation.x, t.transform.translation.y, q.x, q.y, q.z, q.w};
  } catch (const tf2::TransformException&) {
    return std::nullopt;
  }
}

// Works through the queue in order of arrival and stops at the first scan that still waits for a
// transform; the next pass of the loop tries it again. A scan 0.2 s old without a transform waits,
// one 0.6 s old is placed with the latest transform, and if there is none either it is dropped.
void BaselineNode::insertPending() {
  const ros::Time now = ros::Time::now();
  while (!pending_.empty()) {
    const sensor_msgs::LaserScan& scan = *pending_.front();
    std::optional<LaserMount> laser = lookupMount(scan.header.frame_id, scan.header.stamp);
    std::optional<Pose2> robot = lookup(params_.robot_frame, scan.header.stamp);
    if (!laser || !robot) {
      // Its transform may still come; past the patience the latest one stands in.
      if ((now - scan.header.stamp).toSec() < kTfPatience) return;
      laser = lookupMount(scan.header.frame_id, ros::Time(0));
      robot = lookup(params_.robot_frame, ros::Time(0));
    }
    if (laser && robot) {
      PlacedScan placed;
      placed.angle_min = scan.angle_min;
      placed.angle_increment = scan.angle_increment;
      placed.range_min = scan.range_min;
      placed.range_max = scan.range_max;
      placed.ranges = scan.ranges;
      const Placement where = placeScan(*laser, placed);
      const InsertStats stats =
          where.status == Placement::kUpright || where.status == Placement::kMirrored
              ? insertScan(grid_, placed, params_.insert)
              : InsertStats{};
      if (where.status == Placement::kTilted) {
        ROS_WARN_THROTTLE(5.0,
                          "frontier baseline: the scan plane of frame '%s' is tilted %.1f degrees "
                          "from level (at most %.1f): scan not used",
                          scan.header.frame_id.c_str(), where.tilt * 180.0 / M_PI,
                          kMaxScanTilt * 180.0 / M_PI);
      } else if (where.status == Placement::kUnusable) {
        ROS_WARN_THROTTLE(5.0,
                          "frontier baseline: the transform %s <- %s is not finite or its rotation "
                          "is zero: scan not used",
                          params_.map_frame.c_str(), scan.header.frame_id.c_str());
      } else if (stats.beams == 0) {
        ROS_WARN_THROTTLE(5.0,
                          "frontier baseline: a scan in frame '%s' gave nothing to the grid (%zu "
                          "ranges, increment %g rad)",
                          scan.header.frame_id.c_str(), scan.ranges.size(), scan.angle_increment);
      } else {
        // Comes after the insertion, so that the robot's own footprint has the last word over what
        // the scan drew there. Only a scan that gave beams counts as seen, which is what
        // waitForInputs() and the plan after a goal rely on.
        clearFootprint(grid_, robot->x, robot->y, params_.robot_radius);
        scanned_ = true;
        if (scan.header.stamp > last_scan_) last_scan_ = scan.header.stamp;
      }
    } else {
      ROS_WARN_THROTTLE(5.0, "frontier baseline: no transform %s <- %s for a scan; dropped",
                        params_.map_frame.c_str(), scan.header.frame_id.c_str());
    }
    // Last, because `scan` refers to the message that the queue holds.
    pending_.pop_front();
  }
}

// Returns true once all inputs are present and false when a stop is asked for first. The wait is
// measured in wall time because ROS time may stand still at zero; what is missing is logged once,
// after 2 s.
bool BaselineNode::waitForInputs() {
  ros::CallbackQueue* queue = ros::getGlobalCallbackQueue();
  bool told = false;
  ros::WallTime since = ros::WallTime::now();
  while (!stopping()) {
    queue->callAvailable(ros::WallDuration(kSpinWall));
    insertPending();
    const bool clock = !ros::Time::now().isZero();
    // With simulated time, now() is zero until the first clock message. The client is made once,
    // and its last argument gives it a thread of its own for the server's messages.
    if (clock && !client_) client_ = std::make_unique<Client>(nh_, "move_base", true);
    const bool server = client_ && client_->isServerConnected();
    const bool pose = clock && lookup(params_.robot_frame, ros::Time(0)).has_value();
    if (clock && server && scanned_ && pose) return true;
    if (!told && (ros::WallTime::now() - since).toSec() > 2.0) {
      std::string missing;
      auto add = [&missing](const std::string& what) {
        missing += (missing.empty() ? "" : ", ") + what;
      };
      if (!clock) add("the clock");
      if (!server) add("move_base");
      if (!scanned_) add("a first /scan");
      if (!pose) add("tf " + params_.map_frame + " <- " + params_.robot_frame);
      ROS_INFO("frontier baseline: waiting for %s", missing.c_str());
      told = true;
    }
  }
  return false;
}

// May be called while a goal is running: the client tracks one goal at a time, and the new one
// takes its place without a cancel. A replacement also raises goals_, so it counts towards
// max_goals.
void BaselineNode::send(const Candidate& goal, const ros::Time& now) {
  move_base_msgs::MoveBaseGoal g;
  g.target_pose.header.frame_id = params_.map_frame;
  g.target_pose.header.stamp = now;
  g.target_pose.pose.position.x = goal.gx;
  g.target_pose.pose.position.y = goal.gy;
  // A rotation about z alone: yaw = pi/2 gives z = w = 0.707, and x and y stay 0.
  g.target_pose.pose.orientation.z = std::sin(0.5 * goal.yaw);
  g.target_pose.pose.orientation.w = std::cos(0.5 * goal.yaw);
  client_->sendGoal(g);
  ++goals_;
  goal_running_ = true;
  goal_sent_ = now;
  ROS_INFO("frontier baseline: goal %d at (%.2f, %.2f), frontier of %.2f m, path %.2f m%s", goals_,
           goal.gx, goal.gy, goal.size, goal.path, goal.relaxed ? " (near the unknown)" : "");
}

// Reports each goal's end to keeper_ once, whether the server ended it or the time-out did. Either
// way plan_after_ is set, which holds the next plan back until a newer scan is in.
void BaselineNode::checkGoal(const ros::Time& now) {
  if (!goal_running_) return;
  const actionlib::SimpleClientGoalState state = client_->getState();
  if (state.isDone()) {
    goal_running_ = false;
    plan_after_ = now;
    GoalEnd end = GoalEnd::kFailed;  // ABORTED, REJECTED, LOST
    switch (state.state_) {
      case actionlib::SimpleClientGoalState::SUCCEEDED:
        end = GoalEnd::kSucceeded;
        break;
      case actionlib::SimpleClientGoalState::PREEMPTED:
      case actionlib::SimpleClientGoalState::RECALLED:
        end = GoalEnd::kPreempted;
        break;
      default:
        break;
    }
    if (end != GoalEnd::kSucceeded)
      ROS_WARN("frontier baseline: goal %d ended %s: %s", goals_, state.toString().c_str(),
               state.getText().c_str());
    keeper_.goalEnded(end);
  } else if ((now - goal_sent_).toSec() > params_.goal_timeout) {
    ROS_WARN("frontier baseline: goal %d timed out after %g s; cancelled", goals_,
             params_.goal_timeout);
    client_->cancelGoal();
    // From here on the client's state is no longer read for this goal, so the server's later
    // answer to the cancel is not counted as a second end.
    goal_running_ = false;
    plan_after_ = now;
    keeper_.goalEnded(GoalEnd::kTimedOut);
  }
}

bool BaselineNode::plan(const ros::Time& now) {
  const auto t0 = std::chrono::steady_clock::now();
  const bool done = planOnce(now);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  ++plans_;
  plan_ms_ += ms;
  plan_ms_max_ = std::max(plan_ms_max_, ms);
  return done;
}

// Returns true when exploration is over, by the goal limit or because no frontier is left, and
// false to go on, also when there is no pose to plan from.
bool BaselineNode::planOnce(const ros::Time& now) {
  const std::optional<Pose2> robot = lookup(params_.robot_frame, ros::Time(0));
  if (!robot) {
    ROS_WARN_THROTTLE(5.0, "frontier baseline: no transform %s <- %s; not planning",
                      params_.map_frame.c_str(), params_.robot_frame.c_str());
    return false;
  }
  // Zero or less means no limit. With a limit of 3, the third goal is neither replaced nor
  // cancelled by a plan; exploration ends at the first plan after it has ended.
  if (params_.max_goals > 0 && goals_ >= params_.max_goals) {
    // No further goal: the last one may still end on its own.
    if (goal_running_) return false;
    ROS_INFO("frontier baseline: goal limit of %d reached", params_.max_goals);
    return true;
  }
  // The fields are only compared with the clearances: their brushfire stops just past them.
  const double cap =
      std::max(params_.choice.clearance, params_.path.clearance) + 2.0 * grid_.resolution();
  Fields fields{distanceTo(grid_, false, cap), distanceTo(grid_, true, cap)};
  const std::vector<Cluster> clusters = frontierClusters(grid_);
  const PathCosts costs = pathCosts(grid_, fields.occupied, robot->x, robot->y, params_.path);
  const std::vector<Candidate> cands =
      candidates(grid_, clusters, fields, costs, keeper_.blacklist(), params_.choice);
  const Decision d = keeper_.decide(cands, clusters, grid_, robot->x, robot->y);
  ROS_DEBUG(
      "frontier baseline: plan at (%.2f, %.2f): %zu clusters, %zu with a goal, %d cells known",
      robot->x, robot->y, clusters.size(), cands.size(), grid_.knownCount());
  if (d.kind == Decision::kFinished) {
    // The keeper can finish while a goal is still under way; it is cancelled so that the robot
    // does not drive on after the node is done.
    if (goal_running_) client_->cancelGoal();
    goal_running_ = false;
    ROS_INFO("frontier baseline: no reachable frontier left after %d goals", goals_);
    return true;
  }
  if (d.kind == Decision::kSend) send(d.goal, now);
  return false;
}

// Without `force`, a map goes out at most once per second of ROS time, and only if the number of
// known cells or the grid's size has changed since the last one. The isZero() test lets the very
// first map through during the clock's first second.
void BaselineNode::publishMap(const ros::Time& now, bool force) {
  if (!force && (now - last_map_).toSec() < 1.0 && !last_map_.isZero()) return;
  if (!force && grid_.knownCount() == map_known_ && grid_.width() == map_width_ &&
      grid_.height() == map_height_)
    return;
  nav_msgs::OccupancyGrid m;
  m.header.frame_id = params_.map_frame;
  m.header.stamp = now;
  m.info.map_load_time = now;
  m.info.resolution = static_cast<float>(grid_.resolution());
  m.info.width = grid_.width();
  m.info.height = grid_.height();
  m.info.origin.position.x = grid_.originX();
  m.info.origin.position.y = grid_.originY();
  // The identity rotation; all four components at zero would not be a valid quaternion.
  m.info.origin.orientation.w = 1.0;
  m.data.resize(grid_.size());
  for (int k = 0; k < grid_.size(); ++k) {
    const Occupancy s = grid_.state(k);
    m.data[k] = s == Occupancy::kUnknown ? -1 : (s == Occupancy::kOccupied ? 100 : 0);
  }
  map_pub_.publish(m);
  last_map_ = now;
  map_known_ = grid_.knownCount();
  map_width_ = grid_.width();
  map_height_ = grid_.height();
}

// Each pass takes in callbacks and scans before it checks the goal and plans, so a decision rests
// on the newest data. Returns 0 both when exploration finishes and when it is interrupted.
int BaselineNode::run() {
  ROS_INFO(
      "frontier baseline: exploring with the grid of its own laser (cells %.2f m, gain %g, "
      "clearance %g m, goal time-out %g s)",
      grid_.resolution(), params_.choice.gain, params_.choice.clearance, params_.goal_timeout);
  if (!waitForInputs()) {
    ROS_INFO("frontier baseline: stopped before the first goal");
    return 0;
  }
  ros::CallbackQueue* queue = ros::getGlobalCallbackQueue();
  bool done = false, first = true;
  while (!done && !stopping()) {
    queue->callAvailable(ros::WallDuration(kSpinWall));
    insertPending();
    const ros::Time now = ros::Time::now();
    if (now < last_now_) {
      // The clock went back (a simulator restarted): old transforms and deadlines are void.
      ROS_WARN("frontier baseline: ROS time jumped back from %.3f to %.3f s; timers restarted",
               last_now_.toSec(), now.toSec());
      tf_.clear();
      goal_sent_ = now;
      // A deadline from before the jump would lie far ahead: with next_plan_ at 121 s and a clock
      // restarted at 0, periodic planning would pause for two minutes.
      next_plan_ = now;
      // An old stamp would pass for a scan taken after the goal's end, and newer scans with
      // smaller stamps could not replace it.
      last_scan_ = ros::Time();
      if (!plan_after_.isZero()) plan_after_ = now;
    }
    last_now_ = now;
    checkGoal(now);
    // After a goal's end the next plan waits for a scan from where the robot stopped, so that it
    // judges what is left to see there by what the laser shows there; a laser that has gone
    // quiet does not hold the plan up for more than kScanWait.
    const bool after_end = !plan_after_.isZero() &&
                           (last_scan_ > plan_after_ || (now - plan_after_).toSec() > kScanWait);
    // While plan_after_ is set, the periodic plan is held back. A goal that ends at 50.0 s is
    // followed by a plan as soon as a scan stamped later than that is in, or once 51.0 s has
    // passed without one.
    if (first || after_end || (plan_after_.isZero() && now >= next_plan_)) {
      first = false;
      plan_after_ = ros::Time();
      next_plan_ = now + ros::Duration(params_.plan_period);
      done = plan(now);
    }
    publishMap(now, false);
  }
  publishMap(ros::Time::now(), true);
  // Not done means that a stop was asked for, and a goal left running would keep move_base
  // driving.
  if (!done) {
    if (goal_running_) client_->cancelGoal();
    ROS_INFO("frontier baseline: interrupted after %d goals", goals_);
  }
  if (plans_ > 0)
    ROS_INFO(
        "frontier baseline: %d plans, %.2f ms of wall time each on average, %.2f ms at most; "
        "grid %d x %d cells, %d known",
        plans_, plan_ms_ / plans_, plan_ms_max_, grid_.width(), grid_.height(), grid_.knownCount());
  return 0;
}

}  // namespace baseline
}  // namespace tavo_maze_sim
