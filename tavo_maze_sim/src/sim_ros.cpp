/*
 * Runs the simulated robot as a ROS node: it sets up the world and its topics, steps the world,
 * publishes its state and writes the record of the run. The constructor does the setup, ending
 * with either its own move_base action server or the subscriptions for an external one. run() then
 * repeats one cycle: serve callbacks, step the world, apply cancels and faults, collect a goal
 * result, publish, and wait for wall time. Callbacks and loop share world_, record_ and the
 * current goal, with no locking in the code here, because both run on the thread of run().
 * finishRun closes the record and writes the files.
 */
#include "sim_ros.h"

#include <geometry_msgs/PolygonStamped.h>
#include <nav_msgs/OccupancyGrid.h>
#include <nav_msgs/Odometry.h>
#include <nav_msgs/Path.h>
#include <rosgraph_msgs/Clock.h>
#include <sensor_msgs/LaserScan.h>
#include <std_msgs/Float32.h>
#include <tf2/LinearMath/Quaternion.h>

#include <chrono>
#include <thread>

#include "tavo_maze_sim/json.h"
#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/pacer.h"
#include "tavo_maze_sim/render.h"

namespace tavo_maze_sim {
namespace {

// parent -> child as a pose in the plane (x, y in m, theta in rad), stamped `stamp`.
geometry_msgs::TransformStamped planarTransform(const ros::Time& stamp, const char* parent,
                                                const char* child, const Pose& p) {
  // z, roll and pitch stay zero, because message fields start at zero.
  geometry_msgs::TransformStamped t;
  t.header.stamp = stamp;
  t.header.frame_id = parent;
  t.child_frame_id = child;
  t.transform.translation.x = p.x;
  t.transform.translation.y = p.y;
  t.transform.rotation = yawQuaternion(p.theta);
  return t;
}

// The private namespace as one struct; invalid when it holds nothing.
XmlRpc::XmlRpcValue privateNamespace(const ros::NodeHandle& pnh) {
  // Asking for the namespace's own name returns its keys as one struct. The result of getParam is
  // not needed: on failure v stays invalid, which readSimParams takes as an empty namespace.
  XmlRpc::XmlRpcValue v;
  pnh.getParam(pnh.getNamespace(), v);
  return v;
}

}  // namespace

// Parameters are read in the initialiser list, so a bad one throws before a topic is advertised.
SimNode::SimNode(ros::NodeHandle nh, ros::NodeHandle pnh)
    : nh_(nh), pnh_(pnh), params_(readSimParams(privateNamespace(pnh))) {
  LoadedMap loaded = loadMap(params_.map_yaml);
  // Must come before the grid is moved into the World on the next line, since the search for a
  // start reads it. Later code uses world_->grid().
  const Pose start = startPose(loaded, params_);
  world_ = std::make_unique<World>(std::move(loaded.grid), start, params_.world);
  for (const std::string& w : params_.warnings) ROS_WARN("maze_sim: %s", w.c_str());
  // The order of these calls matters: the record needs the world's coverage, and publishMap needs
  // the publisher that advertise() creates.
  initRecord(start);
  advertise();
  publishStaticTransforms();
  publishMap();

  const bool external = params_.world.external_drive;
  if (external) {
    startExternalDrive();
  } else {
    // The false stops actionlib from starting the server inside its constructor. Goals can thus
    // not reach the callbacks before server_ is assigned; start() opens it.
    server_ = std::make_unique<Server>(
        nh_, "move_base", [this](GoalHandle gh) { onGoal(gh); },
        [this](GoalHandle gh) { onCancel(gh); }, false);
    server_->start();
  }
  ROS_INFO(
      "maze_sim: maze '%s' (%d x %d cells of %.3f m, %d reachable), start (%.2f, %.2f), "
      "speed %g%s%s",
      params_.maze_name.c_str(), world_->grid().width(), world_->grid().height(),
      world_->grid().resolution(), record_.reachable_cells, start.x, start.y, params_.speed,
      params_.speed == 0.0 ? " (as fast as possible)" : "",
      external ? ", driven by /cmd_vel from an external move_base" : "");
  logSensors();
}

// Silent about the laser and odometry of a perfect robot, so a line here means that a run departs
// from the defaults in some way.
void SimNode::logSensors() const {
  const LaserParams& lp = params_.world.laser;
  const Odometry& odo = world_->odometry();
  if (lp.fov_deg < 360.0 || lp.upside_down || lp.dropout > 0.0 || lp.noise_std > 0.0)
    ROS_INFO(
        "maze_sim: laser %g degrees, %d beams (%.2f degrees apart)%s, noise %g m, %g %% of "
        "the beams return %s",
        lp.fov_deg, lp.beams, world_->laser().angleIncrement() * 180.0 / M_PI,
        lp.upside_down ? ", mounted upside down" : "", lp.noise_std, 100.0 * lp.dropout,
        lp.dropout_nan ? "NaN" : "+inf");
  if (odo.drifts())
    ROS_INFO(
        "maze_sim: odometry drifts: distance %+g %%, heading %+g rad per m and %+g rad per "
        "rad turned (signs from the seed); map -> odom %s",
        100.0 * odo.scaleError(), odo.yawPerMetre(), odo.yawPerRadian(),
        params_.publish_map_odom ? "corrects it to the true pose" : "is not published");
  else if (!params_.publish_map_odom)
    ROS_INFO("maze_sim: no map -> odom transform is published");
}

// Needs world_ and params_. Goals, coverage samples and path points are appended to the record
// later, during the run.
void SimNode::initRecord(const Pose& start) {
  record_.maze = params_.maze_name;
  record_.seed = params_.seed;
  record_.start = start;
  record_.reachable_cells = world_->coverage().reachableCount();
  record_.cell_area = world_->grid().resolution() * world_->grid().resolution();
  record_.params = recordedParams(params_);
  auto num = [&](const char* k, double v) { record_.params.emplace_back(k, jsonNumber(v)); };
  for (const char* key : {"/max_iter", "/timeout", "/max_dist"}) {
    double v;
    // These are global parameters, not the node's own. They are read once at startup, and one that
    // is unset or not a number is left out of the record.
    if (ros::param::get(key, v)) num(key, v);
  }
  // The path opens with the start, and recordPath() measures its first distance from the same
  // point.
  record_.path.push_back({start.x, start.y});
  last_path_point_ = {start.x, start.y};
}

void SimNode::advertise() {
  clock_pub_ = nh_.advertise<rosgraph_msgs::Clock>("/clock", 10);
  scan_pub_ = nh_.advertise<sensor_msgs::LaserScan>("/scan", 5);
  odom_pub_ = nh_.advertise<nav_msgs::Odometry>("/odom", 5);
  // Latched, because the map is published once, in the constructor, and subscribers that come
  // later must still get it.
  map_pub_ = nh_.advertise<nav_msgs::OccupancyGrid>("/map", 1, true);
  footprint_pub_ = nh_.advertise<geometry_msgs::PolygonStamped>("/footprint", 2);
  seen_pub_ = nh_.advertise<std_msgs::Float32>("/coverage/seen", 2, true);
  swept_pub_ = nh_.advertise<std_msgs::Float32>("/coverage/swept", 2, true);
  // Under a real move_base nothing of ours may appear in its namespace.
  if (!params_.world.external_drive)
    plan_pub_ = nh_.advertise<nav_msgs::Path>("/move_base/plan", 2, true);
  marker_sub_ = nh_.subscribe("/visualization_marker_array", 20, &SimNode::onMarkers, this);
  tf_listener_ = std::make_unique<tf2_ros::TransformListener>(tf_buffer_);
}

// Sends the transforms that hold for the whole run. They go out in one call with a fixed stamp.
void SimNode::publishStaticTransforms() {
  std::vector<geometry_msgs::TransformStamped> fixed(1);
  fixed[0].header.frame_id = kBaseFrame;
  fixed[0].child_frame_id = kScanFrame;
  fixed[0].transform.translation.x = params_.world.laser.offset_x;
  fixed[0].transform.translation.z = 0.17;
  if (params_.world.laser.upside_down)
    fixed[0].transform.rotation.x = 1.0;  // rolled 180 degrees about x
  else
    fixed[0].transform.rotation.w = 1.0;
  // Without drift the odometry is the true pose, and map -> odom never changes.
  if (params_.publish_map_odom && !world_->odometry().drifts()) {
    // With drift, publishRobotTransform() sends this edge instead, so map -> odom has one source
    // in either case, and none when publish_map_odom is off.
    geometry_msgs::TransformStamped t;
    t.header.frame_id = kMapFrame;
    t.child_frame_id = kOdomFrame;
    t.transform.rotation.w = 1.0;
    fixed.insert(fixed.begin(), t);
  }
  for (auto& t : fixed) t.header.stamp = ros::Time(kEpoch);
  static_tf_pub_.sendTransform(fixed);
}

// odom takes the place of map as the top frame when no transform joins the two.
const char* SimNode::globalFrame() const {
  return params_.publish_map_odom ? kMapFrame : kOdomFrame;
}

// The pose of the odom frame in the map: composed with the odometry pose, it gives the true pose.
// With both headings 0, a robot at x = 10 whose odometry says 9.8 yields 0.2. It serves both as
// the map -> odom transform and for moving markers into the map.
Pose SimNode::odomInWorld() const { return world_->odometry().correction(world_->pose()); }

SimNode::~SimNode() = default;

void SimNode::publishMap() {
  const Grid& g = world_->grid();
  nav_msgs::OccupancyGrid m;
  m.header.frame_id = kMapFrame;
  m.header.stamp = stamp();
  m.info.map_load_time = m.header.stamp;
  m.info.resolution = static_cast<float>(g.resolution());
  m.info.width = static_cast<uint32_t>(g.width());
  m.info.height = static_cast<uint32_t>(g.height());
  m.info.origin.position.x = g.originX();
  m.info.origin.position.y = g.originY();
  // The identity rotation; left at zero, the quaternion would not be a valid rotation.
  m.info.origin.orientation.w = 1.0;
  m.data.resize(g.size());
  for (int k = 0; k < g.size(); ++k) m.data[k] = static_cast<int8_t>(g.at(k));
  map_pub_.publish(m);
}

// Keeps nodes_ equal to the markers now on display, keyed by id, so a marker sent again with the
// same id replaces its point. finishRun() copies what is left at the end.
void SimNode::onMarkers(const visualization_msgs::MarkerArray::ConstPtr& msg) {
  for (const auto& m : msg->markers) {
    // Tested before the namespace, because DELETEALL carries no meaning for a single namespace or
    // id.
    if (m.action == visualization_msgs::Marker::DELETEALL) {
      nodes_.clear();
      continue;
    }
    if (m.ns != "marker_nodes") continue;
    if (m.action == visualization_msgs::Marker::DELETE) {
      nodes_.erase(m.id);
    } else if (std::isfinite(m.pose.position.x) && std::isfinite(m.pose.position.y)) {
      // Nodes in a drifting odom go into the record where the robot truly was when it sent them.
      Point pt{m.pose.position.x, m.pose.position.y};
      // Leading slashes are dropped so that "/odom" and "odom" compare equal.
      std::string frame = m.header.frame_id;
      while (!frame.empty() && frame[0] == '/') frame.erase(0, 1);
      if (frame == kOdomFrame && world_->odometry().drifts()) {
        // Uses the correction at the time the callback runs, between two steps. Without drift the
        // two frames coincide, and no conversion is needed.
        const Pose q = compose(odomInWorld(), Pose{pt.x, pt.y, 0.0});
        pt = {q.x, q.y};
      }
      nodes_[m.id] = pt;
    }
  }
}

// Topics are timed by the remainder of the step count, which stays exact over a long run where
// summed times would not. With tf_every at 5, transforms go out at steps 0, 5, 10 and so on. At
// step 0 each remainder is 0, so the first call sends the initial clock, pose and coverage.
void SimNode::publishState(bool scan_ready) {
  const uint64_t n = world_->steps();
  const ros::Time now = stamp();
  if (n % params_.clock_every == 0) publishClock(now);
  // A scan brings its own transform even between periods, so that a lookup at the scan's stamp
  // finds an exact match. The fault gap holds back odometry and footprint along with the
  // transform, while scans go on.
  if ((n % params_.tf_every == 0 || scan_ready) && !inTfGap()) {
    publishRobotTransform(now);
    publishOdom(now);
    publishFootprint(now);
  }
  if (scan_ready) publishScan(now);
  if (current_ && n % params_.feedback_every == 0) publishFeedback(now);
  if (n % params_.coverage_every == 0) publishCoverage();
  recordPath();
}

void SimNode::publishClock(const ros::Time& now) {
  rosgraph_msgs::Clock c;
  c.clock = now;
  clock_pub_.publish(c);
}

void SimNode::publishRobotTransform(const ros::Time& now) {
  // This is the pose as odometry believes it, which differs from world_->pose() once there is
  // drift.
  const geometry_msgs::TransformStamped t =
      planarTransform(now, kOdomFrame, kBaseFrame, world_->odometry().pose());
  if (!params_.publish_map_odom || !world_->odometry().drifts()) {
    tf_pub_.sendTransform(t);
    return;
  }
  // The perfect localiser's correction, stamped like the odometry it corrects, so that a
  // lookup of map -> base_link at any time gives the true pose of that time.
  const geometry_msgs::TransformStamped m =
      planarTransform(now, kMapFrame, kOdomFrame, odomInWorld());
  // Both edges travel in one message, so a listener does not receive one of them without the
  // other.
  tf_pub_.sendTransform(std::vector<geometry_msgs::TransformStamped>{m, t});
}

void SimNode::publishOdom(const ros::Time& now) {
  if (odom_pub_.getNumSubscribers() == 0) return;
  const Pose& p = world_->odometry().pose();
  nav_msgs::Odometry o;
  o.header.stamp = now;
  o.header.frame_id = kOdomFrame;
  o.child_frame_id = kBaseFrame;
  o.pose.pose.position.x = p.x;
  o.pose.pose.position.y = p.y;
  o.pose.pose.orientation = yawQuaternion(p.theta);
  // The two velocities are written straight into the message through the last two arguments.
  world_->odometry().measuredVelocity(world_->robot().linearVelocity(),
                                      world_->robot().angularVelocity(), o.twist.twist.linear.x,
                                      o.twist.twist.angular.z);
  odom_pub_.publish(o);
}

void SimNode::publishFootprint(const ros::Time& now) {
  if (footprint_pub_.getNumSubscribers() == 0) return;
  geometry_msgs::PolygonStamped fp;
  fp.header.stamp = now;
  fp.header.frame_id = kBaseFrame;
  const double r = world_->robot().limits().radius;
  // Sixteen points 22.5 degrees apart approximate the round robot: k = 0 is (r, 0) and k = 4 is
  // (0, r). The first point is not repeated, since a polygon closes itself.
  for (int k = 0; k < 16; ++k) {
    geometry_msgs::Point32 q;
    q.x = static_cast<float>(r * std::cos(k * M_PI / 8));
    q.y = static_cast<float>(r * std::sin(k * M_PI / 8));
    fp.polygon.points.push_back(q);
  }
  footprint_pub_.publish(fp);
}

void SimNode::publishScan(const ros::Time& now) {
  // With no listener the message is not built; the world has already done its step, so the run
  // itself does not depend on who subscribes.
  if (scan_pub_.getNumSubscribers() == 0) return;
  sensor_msgs::LaserScan s;
  s.header.stamp = now;
  s.header.frame_id = kScanFrame;
  const auto& lp = world_->params().laser;
  const Laser& laser = world_->laser();
  s.angle_min = static_cast<float>(laser.angleMin());
  s.angle_increment = static_cast<float>(laser.angleIncrement());
  s.angle_max = static_cast<float>(laser.angleMax());
  s.scan_time = static_cast<float>(1.0 / lp.rate);
  s.range_min = static_cast<float>(lp.range_min);
  s.range_max = static_cast<float>(lp.range_max);
  s.ranges = world_->ranges();
  scan_pub_.publish(s);
}

// Runs without regard to subscribers, because it also adds the sample to the record; coverage_rate
// therefore sets how finely the record shows progress.
void SimNode::publishCoverage() {
  const auto& cov = world_->coverage();
  std_msgs::Float32 v;
  v.data = static_cast<float>(cov.seenFraction());
  seen_pub_.publish(v);
  v.data = static_cast<float>(cov.sweptFraction());
  swept_pub_.publish(v);
  record_.coverage.push_back({world_->time(), cov.seenFraction(), cov.sweptFraction()});
}

void SimNode::recordPath() {
  const Pose& p = world_->pose();
  // The distance is taken from the last kept point, not the last step, so slow motion still adds
  // up: at 0.02 m a step, the third step (0.06 m) is kept. Turning on the spot adds nothing.
  if (std::hypot(p.x - last_path_point_.x, p.y - last_path_point_.y) >= 0.05) {
    last_path_point_ = {p.x, p.y};
    record_.path.push_back(last_path_point_);
  }
}

bool SimNode::inTfGap() const {
  if (params_.fault_tf_gap_length <= 0.0) return false;
  const double t = world_->time();
  // The start belongs to the gap and the end does not: start 10 and length 2 cover 10 <= t < 12.
  return t >= params_.fault_tf_gap_start &&
         t < params_.fault_tf_gap_start + params_.fault_tf_gap_length;
}

// Each fault is announced once, guarded by its own flag. The transform gap is just logged here;
// inTfGap() does the holding back.
void SimNode::applyFaults() {
  if (params_.fault_tf_gap_length > 0.0 && !tf_gap_logged_ &&
      world_->time() >= params_.fault_tf_gap_start) {
    tf_gap_logged_ = true;
    ROS_WARN("maze_sim: fault: no odom -> base_link transform for %g s from t=%.2f s",
             params_.fault_tf_gap_length, world_->time());
  }
  if (clock_jumped_ || params_.fault_clock_jump_back <= 0.0 ||
      world_->time() < params_.fault_clock_jump_at)
    return;
  clock_jumped_ = true;
  // World time itself runs on, so the time limit, the progress lines and the times in the record
  // do not jump.
  clock_offset_ = params_.fault_clock_jump_back;
  ROS_WARN("maze_sim: fault: clock jumps back by %g s at t=%.2f s", params_.fault_clock_jump_back,
           world_->time());
}

void SimNode::logProgress() const {
  int ok = 0, aborted = 0, preempted = 0;
  for (const auto& g : record_.goals) {
    // A comparison adds 0 or 1. A goal without an outcome matches none of the three, so the total
    // can exceed their sum while one is running.
    ok += g.outcome == GoalOutcome::kSucceeded;
    aborted += g.outcome == GoalOutcome::kAborted;
    preempted += g.outcome == GoalOutcome::kPreempted;
  }
  const auto& cov = world_->coverage();
  ROS_INFO(
      "maze_sim: t=%6.1f s | goals %zu: %d succeeded, %d aborted, %d preempted | seen "
      "%5.1f%%  swept %5.1f%%",
      world_->time(), record_.goals.size(), ok, aborted, preempted, 100.0 * cov.seenFraction(),
      100.0 * cov.sweptFraction());
}

// Returns 0 when the run closed and its files were written, else 1, ready for use as an exit
// status.
int SimNode::run() {
  using WallClock = Pacer::Clock;
  const auto wall_start = WallClock::now();
  // At x30, 2 ms of wall time is 0.06 s simulated: what a late step may be caught up by.
  Pacer pacer(params_.speed > 0 ? params_.speed : 1.0, std::chrono::milliseconds(2), wall_start);
  ros::CallbackQueue* queue = ros::getGlobalCallbackQueue();
  double next_progress = params_.progress_period;
  std::string reason = "shutdown";
  // Publishes the state at time 0, so that clock and transforms exist before the first step.
  publishState(false);
  while (ros::ok()) {
    // A zero timeout takes what is waiting and does not block. Callbacks thus change the world
    // between steps, not during one.
    queue->callAvailable(ros::WallDuration(0));
    const bool scan = world_->step();
    // A cancel can carry a due time in simulated seconds; it is acted on at the first step that
    // reaches it.
    if (cancel_due_ && world_->time() >= *cancel_due_) world_->cancelGoal();
    applyFaults();
    if (auto r = world_->takeResult()) endCurrent(*r);
    publishState(scan);
    if (params_.progress_period > 0 && world_->time() >= next_progress) {
      logProgress();
      // Advances by the period instead of restarting from the current time, so lines stay on
      // multiples of it.
      next_progress += params_.progress_period;
    }
    if (params_.max_sim_time > 0 && world_->time() >= params_.max_sim_time) {
      reason = "simulated time budget reached";
      break;
    }
    if (params_.speed > 0) {
      // Skipped at speed 0. Otherwise the pacer names the wall time at which this simulated time
      // is due; at speed 2, 10 s simulated should take about 5 s. A target already past means no
      // sleep.
      const auto now = WallClock::now();
      const auto target = pacer.due(world_->time(), now);
      if (target > now) std::this_thread::sleep_until(target);
    }
  }
  // Set before finishRun(), which logs it and writes it out.
  record_.wall_time = std::chrono::duration<double>(WallClock::now() - wall_start).count();
  finishRun(reason);
  return finished_ ? 0 : 1;
}

void SimNode::finishRun(const std::string& reason) {
  if (current_) {
    const std::string text = "The simulator stopped: " + reason;
    // A client can be told while ROS is still up, as when the time budget ends the run; after a
    // shutdown the message could not go out. The record gets the text in both cases.
    if (ros::ok()) current_->setAborted(move_base_msgs::MoveBaseResult(), text);
    record_.goals[current_record_].text = text;
    current_.reset();
  }
  logProgress();
  ROS_INFO("maze_sim: run ended (%s) after %.1f s simulated in %.1f s wall", reason.c_str(),
           world_->time(), record_.wall_time);
  record_.sim_time = world_->time();
  record_.end_reason = reason;
  // Nodes whose markers were deleted before the end are absent.
  for (const auto& [id, pt] : nodes_) record_.nodes.push_back(pt);
  const Pose& p = world_->pose();
  // Added whatever the distance, so the path ends where the robot stopped, even within 0.05 m of
  // the last kept point.
  record_.path.push_back({p.x, p.y});
  // Success is assumed and withdrawn in the handler, so a run with no output paths also counts as
  // finished. The record is written first: if the picture fails, the record is already on disk,
  // but if the record fails, no picture is tried.
  finished_ = true;
  try {
    if (!params_.record_path.empty()) {
      writeRunRecord(params_.record_path, record_);
      ROS_INFO("maze_sim: run record written to %s", params_.record_path.c_str());
    }
    if (!params_.png_path.empty()) {
      RunPicture pic;
      pic.path = record_.path;
      pic.nodes = record_.nodes;
      pic.start = record_.start;
      for (const auto& g : record_.goals) {
        // Goals still without an outcome, or with a position that is not finite, have no place in
        // the picture; they stay in the record.
        if (!g.outcome || !std::isfinite(g.x) || !std::isfinite(g.y)) continue;
        pic.goals.push_back({{g.x, g.y}, *g.outcome});
      }
      writeRunPng(params_.png_path, world_->grid(), &world_->coverage(), pic);
      ROS_INFO("maze_sim: picture written to %s", params_.png_path.c_str());
    }
  } catch (const std::exception& e) {
    ROS_ERROR("maze_sim: %s", e.what());
    finished_ = false;
  }
}

}  // namespace tavo_maze_sim
