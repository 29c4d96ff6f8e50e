#include "sim_ros.h"

#include <geometry_msgs/PolygonStamped.h>
#include <nav_msgs/OccupancyGrid.h>
#include <nav_msgs/Odometry.h>
#include <nav_msgs/Path.h>
#include <rosgraph_msgs/Clock.h>
#include <sensor_msgs/LaserScan.h>
#include <std_msgs/Float32.h>
#include <tf2/LinearMath/Quaternion.h>
#include <tf2_geometry_msgs/tf2_geometry_msgs.h>
#include <tf2_ros/static_transform_broadcaster.h>

#include <chrono>
#include <thread>

#include "tavo_maze_sim/json.h"
#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/render.h"

namespace tavo_maze_sim {
namespace {

const char* const kMapFrame = "map";
const char* const kOdomFrame = "odom";
const char* const kBaseFrame = "base_link";
const char* const kScanFrame = "base_scan";
const char* const kYawToleranceKey = "/move_base/DWAPlannerROS/yaw_goal_tolerance";

geometry_msgs::Quaternion yawQuaternion(double yaw) {
  geometry_msgs::Quaternion q;
  q.z = std::sin(0.5 * yaw);
  q.w = std::cos(0.5 * yaw);
  return q;
}

// Checks a goal orientation the way move_base does; returns an empty string when it is usable.
std::string quaternionProblem(const geometry_msgs::Quaternion& q) {
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
    return "Quaternion is invalid: it has nans or infs";
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (n < 1e-6) return "Quaternion is invalid: its length is close to zero";
  const double x = q.x / n, y = q.y / n;
  // z component of the rotated z axis; a navigation goal must keep it vertical.
  const double up = 1.0 - 2.0 * (x * x + y * y);
  if (std::abs(up - 1.0) > 1e-3)
    return "Quaternion is invalid: for navigation the z-axis of the quaternion must be close to "
           "vertical";
  return "";
}

double yawOf(const geometry_msgs::Quaternion& q) {
  return std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
}

std::string stem(const std::string& path) {
  std::string s = path.substr(path.find_last_of('/') + 1);
  const auto dot = s.rfind('.');
  return dot == std::string::npos ? s : s.substr(0, dot);
}

// Free cell with the most clearance nearest the map centre, for maps that name no start.
Pose defaultStart(const Grid& g, double radius) {
  Planner p(g, radius);
  const double cx = g.originX() + 0.5 * g.width() * g.resolution();
  const double cy = g.originY() + 0.5 * g.height() * g.resolution();
  double best = std::numeric_limits<double>::infinity();
  Pose out;
  for (int j = 0; j < g.height(); ++j)
    for (int i = 0; i < g.width(); ++i) {
      if (p.lethal(i, j)) continue;
      const double d = std::hypot(g.centerX(i) - cx, g.centerY(j) - cy);
      if (d < best) {
        best = d;
        out = {g.centerX(i), g.centerY(j), 0.0};
      }
    }
  if (!std::isfinite(best)) throw MapError("the map has no place wide enough for the robot");
  return out;
}

template <typename T>
T param(const ros::NodeHandle& nh, const std::string& key, T fallback) {
  T v;
  return nh.getParam(key, v) ? v : fallback;
}

double positive(const ros::NodeHandle& nh, const std::string& key, double fallback) {
  const double v = param(nh, key, fallback);
  if (!(v > 0.0) || !std::isfinite(v))
    throw std::invalid_argument("~" + key + " must be a positive number");
  return v;
}

}  // namespace

SimNode::SimNode(ros::NodeHandle nh, ros::NodeHandle pnh) : nh_(nh), pnh_(pnh) {
  std::string map_yaml;
  if (!pnh_.getParam("map_yaml", map_yaml) || map_yaml.empty())
    throw std::invalid_argument("~map_yaml (path of a map_server YAML file) is required");
  LoadedMap loaded = loadMap(map_yaml);
  maze_name_ = param<std::string>(pnh_, "maze_name", stem(map_yaml));

  WorldParams wp;
  wp.robot.radius = positive(pnh_, "robot_radius", wp.robot.radius);
  wp.robot.max_vel = positive(pnh_, "max_vel", wp.robot.max_vel);
  wp.robot.max_rot_vel = positive(pnh_, "max_rot_vel", wp.robot.max_rot_vel);
  wp.step = positive(pnh_, "step", wp.step);
  wp.inflation_margin = param(pnh_, "inflation_margin", wp.inflation_margin);
  wp.xy_goal_tolerance = positive(pnh_, "xy_goal_tolerance", wp.xy_goal_tolerance);
  wp.patience = param(pnh_, "patience", wp.patience);
  wp.stuck_timeout = positive(pnh_, "stuck_timeout", wp.stuck_timeout);
  wp.lookahead = positive(pnh_, "lookahead", wp.lookahead);
  wp.laser.beams = param(pnh_, "laser_beams", wp.laser.beams);
  wp.laser.range_min = param(pnh_, "laser_range_min", wp.laser.range_min);
  wp.laser.range_max = param(pnh_, "laser_range_max", wp.laser.range_max);
  wp.laser.rate = positive(pnh_, "laser_rate", wp.laser.rate);
  wp.laser.noise_std = param(pnh_, "laser_noise", wp.laser.noise_std);
  wp.laser.offset_x = param(pnh_, "laser_offset_x", wp.laser.offset_x);
  wp.external_drive = param(pnh_, "external_move_base", false);
  wp.cmd_vel_timeout = positive(pnh_, "cmd_vel_timeout", wp.cmd_vel_timeout);
  const int seed = param(pnh_, "seed", 0);
  if (seed < 0) throw std::invalid_argument("~seed must not be negative");
  seed_ = static_cast<uint32_t>(seed);
  wp.laser.seed = seed_;
  if (!(wp.laser.noise_std >= 0.0)) throw std::invalid_argument("~laser_noise must be >= 0");

  speed_ = param(pnh_, "speed", 1.0);
  if (!(speed_ >= 0.0) || !std::isfinite(speed_))
    throw std::invalid_argument("~speed must be >= 0 (0: as fast as possible)");
  max_sim_time_ = param(pnh_, "max_sim_time", 0.0);
  if (!(max_sim_time_ >= 0.0)) throw std::invalid_argument("~max_sim_time must be >= 0");
  progress_period_ = param(pnh_, "progress_period", 10.0);
  default_yaw_tolerance_ = param(pnh_, "default_yaw_tolerance", 0.1);
  fault_tf_gap_start_ = param(pnh_, "fault_tf_gap_start", 0.0);
  fault_tf_gap_length_ = param(pnh_, "fault_tf_gap_length", 0.0);
  fault_clock_jump_at_ = param(pnh_, "fault_clock_jump_at", 0.0);
  fault_clock_jump_back_ = param(pnh_, "fault_clock_jump_back", 0.0);
  if (!(fault_tf_gap_start_ >= 0.0) || !(fault_tf_gap_length_ >= 0.0) ||
      !std::isfinite(fault_tf_gap_start_ + fault_tf_gap_length_))
    throw std::invalid_argument("~fault_tf_gap_start and ~fault_tf_gap_length must be >= 0");
  // The clock must stay at or above zero, which ros::Time cannot go below.
  if (!(fault_clock_jump_back_ >= 0.0) || !(fault_clock_jump_at_ >= fault_clock_jump_back_) ||
      !std::isfinite(fault_clock_jump_at_))
    throw std::invalid_argument("~fault_clock_jump_back must be >= 0 and <= ~fault_clock_jump_at");
  record_path_ = param<std::string>(pnh_, "record_path", "");
  png_path_ = param<std::string>(pnh_, "png_path", "");
  auto every = [&](const char* key, double hz) {
    const double rate = positive(pnh_, key, hz);
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(1.0 / (rate * wp.step))));
  };
  clock_every_ = every("clock_rate", 100.0);
  tf_every_ = every("tf_rate", 20.0);
  feedback_every_ = every("feedback_rate", 10.0);
  coverage_every_ = every("coverage_rate", 1.0);

  Pose start = loaded.start ? *loaded.start : defaultStart(loaded.grid, wp.robot.radius);
  if (pnh_.hasParam("start_x") || pnh_.hasParam("start_y")) {
    start.x = param(pnh_, "start_x", start.x);
    start.y = param(pnh_, "start_y", start.y);
  }
  start.theta = param(pnh_, "start_yaw", start.theta);
  if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(start.theta))
    throw std::invalid_argument("the start pose must be finite");
  world_ = std::make_unique<World>(std::move(loaded.grid), start, wp);

  record_.maze = maze_name_;
  record_.seed = seed_;
  record_.start = start;
  record_.reachable_cells = world_->coverage().reachableCount();
  record_.cell_area = world_->grid().resolution() * world_->grid().resolution();
  auto num = [&](const char* k, double v) { record_.params.emplace_back(k, jsonNumber(v)); };
  record_.params.emplace_back("map_yaml", jsonString(map_yaml));
  num("speed", speed_);
  num("step", wp.step);
  num("robot_radius", wp.robot.radius);
  num("max_vel", wp.robot.max_vel);
  num("max_rot_vel", wp.robot.max_rot_vel);
  num("inflation_margin", wp.inflation_margin);
  num("xy_goal_tolerance", wp.xy_goal_tolerance);
  num("patience", wp.patience);
  num("stuck_timeout", wp.stuck_timeout);
  num("laser_beams", wp.laser.beams);
  num("laser_range_max", wp.laser.range_max);
  num("laser_rate", wp.laser.rate);
  num("laser_noise", wp.laser.noise_std);
  num("max_sim_time", max_sim_time_);
  if (wp.external_drive) {
    record_.params.emplace_back("external_move_base", "true");
    num("cmd_vel_timeout", wp.cmd_vel_timeout);
  }
  for (const char* key : {"/max_iter", "/timeout", "/max_dist"}) {
    double v;
    if (ros::param::get(key, v)) num(key, v);
  }
  record_.path.push_back({start.x, start.y});
  last_path_point_ = {start.x, start.y};

  clock_pub_ = nh_.advertise<rosgraph_msgs::Clock>("/clock", 10);
  scan_pub_ = nh_.advertise<sensor_msgs::LaserScan>("/scan", 5);
  odom_pub_ = nh_.advertise<nav_msgs::Odometry>("/odom", 5);
  map_pub_ = nh_.advertise<nav_msgs::OccupancyGrid>("/map", 1, true);
  footprint_pub_ = nh_.advertise<geometry_msgs::PolygonStamped>("/footprint", 2);
  seen_pub_ = nh_.advertise<std_msgs::Float32>("/coverage/seen", 2, true);
  swept_pub_ = nh_.advertise<std_msgs::Float32>("/coverage/swept", 2, true);
  if (!wp.external_drive) plan_pub_ = nh_.advertise<nav_msgs::Path>("/move_base/plan", 2, true);
  marker_sub_ = nh_.subscribe("/visualization_marker_array", 20, &SimNode::onMarkers, this);
  tf_listener_ = std::make_unique<tf2_ros::TransformListener>(tf_buffer_);

  static tf2_ros::StaticTransformBroadcaster static_tf;
  std::vector<geometry_msgs::TransformStamped> fixed(2);
  fixed[0].header.frame_id = kMapFrame;
  fixed[0].child_frame_id = kOdomFrame;
  fixed[0].transform.rotation.w = 1.0;
  fixed[1].header.frame_id = kBaseFrame;
  fixed[1].child_frame_id = kScanFrame;
  fixed[1].transform.translation.x = wp.laser.offset_x;
  fixed[1].transform.translation.z = 0.17;
  fixed[1].transform.rotation.w = 1.0;
  for (auto& t : fixed) t.header.stamp = ros::Time(kEpoch);
  static_tf.sendTransform(fixed);
  publishMap();

  if (wp.external_drive) {
    startExternalDrive();
  } else {
    server_ = std::make_unique<Server>(
        nh_, "move_base", [this](GoalHandle gh) { onGoal(gh); },
        [this](GoalHandle gh) { onCancel(gh); }, false);
    server_->start();
  }
  ROS_INFO(
      "maze_sim: maze '%s' (%d x %d cells of %.3f m, %d reachable), start (%.2f, %.2f), "
      "speed %g%s%s",
      maze_name_.c_str(), world_->grid().width(), world_->grid().height(),
      world_->grid().resolution(), record_.reachable_cells, start.x, start.y, speed_,
      speed_ == 0.0 ? " (as fast as possible)" : "",
      wp.external_drive ? ", driven by /cmd_vel from an external move_base" : "");
}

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
  m.info.origin.orientation.w = 1.0;
  m.data.resize(g.size());
  for (int k = 0; k < g.size(); ++k) m.data[k] = static_cast<int8_t>(g.at(k));
  map_pub_.publish(m);
}

std::optional<Pose> SimNode::goalInMap(const geometry_msgs::PoseStamped& goal, std::string& why) {
  std::string frame = goal.header.frame_id;
  while (!frame.empty() && frame[0] == '/') frame.erase(0, 1);
  const auto& p = goal.pose.position;
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
    why = "Aborting on goal because its position is not finite (NaN or inf)";
    return std::nullopt;
  }
  const double yaw = yawOf(goal.pose.orientation);
  if (frame == kMapFrame || frame == kOdomFrame) return Pose{p.x, p.y, yaw};
  if (frame == kBaseFrame || frame == kScanFrame || frame == "base_footprint") {
    const Pose& r = world_->pose();
    const double ox = p.x + (frame == kScanFrame ? world_->params().laser.offset_x : 0.0);
    return Pose{r.x + std::cos(r.theta) * ox - std::sin(r.theta) * p.y,
                r.y + std::sin(r.theta) * ox + std::cos(r.theta) * p.y, r.theta + yaw};
  }
  if (frame.empty()) {
    why = "Aborting on goal because it has an empty frame_id (the global frame is 'map')";
    return std::nullopt;
  }
  try {
    geometry_msgs::PoseStamped in = goal, out;
    in.header.frame_id = frame;
    in.header.stamp = ros::Time(0);
    tf_buffer_.transform(in, out, kMapFrame);
    return Pose{out.pose.position.x, out.pose.position.y, yawOf(out.pose.orientation)};
  } catch (const tf2::TransformException& e) {
    why = "Failed to transform the goal pose from frame '" + frame +
          "' into the global frame 'map': " + e.what();
    return std::nullopt;
  }
}

void SimNode::onGoal(GoalHandle gh) {
  const auto goal = gh.getGoal();
  GoalRecord rec;
  rec.id = static_cast<int>(record_.goals.size());
  rec.sent = world_->time();
  rec.frame = goal->target_pose.header.frame_id;
  rec.x = goal->target_pose.pose.position.x;
  rec.y = goal->target_pose.pose.position.y;
  rec.outcome = "RUNNING";

  // A new goal replaces the running one, as with move_base's simple action server.
  if (current_) {
    world_->cancelGoal(kReplacedText);
    if (auto r = world_->takeResult()) endCurrent(*r);
  }
  const std::string bad_quaternion = quaternionProblem(goal->target_pose.pose.orientation);
  std::string why;
  // move_base's text, without the reason, which goes to the log and the record.
  if (!bad_quaternion.empty())
    why = "Aborting on goal because it was sent with an invalid quaternion";
  std::optional<Pose> target;
  if (why.empty()) target = goalInMap(goal->target_pose, why);
  record_.goals.push_back(rec);
  gh.setAccepted();
  if (!target) {
    const std::string full = bad_quaternion.empty() ? why : why + " (" + bad_quaternion + ")";
    ROS_WARN("maze_sim: goal %d aborted: %s", rec.id, full.c_str());
    record_.goals.back().outcome = "ABORTED";
    record_.goals.back().text = full;
    record_.goals.back().ended = world_->time();
    gh.setAborted(move_base_msgs::MoveBaseResult(), why);
    return;
  }
  record_.goals.back().x = target->x;
  record_.goals.back().y = target->y;
  double tol = default_yaw_tolerance_;
  ros::param::getCached(kYawToleranceKey, tol);
  current_ = gh;
  current_record_ = rec.id;
  world_->setGoal(*target, tol);
  if (auto r = world_->takeResult()) {
    endCurrent(*r);
    return;
  }
  nav_msgs::Path plan;
  plan.header.frame_id = kMapFrame;
  plan.header.stamp = stamp();
  for (const Point& pt : world_->currentPath()) {
    geometry_msgs::PoseStamped ps;
    ps.header = plan.header;
    ps.pose.position.x = pt.x;
    ps.pose.position.y = pt.y;
    ps.pose.orientation.w = 1.0;
    plan.poses.push_back(ps);
  }
  plan_pub_.publish(plan);
}

void SimNode::onCancel(GoalHandle gh) {
  // move_base acts on a cancel in its next control cycle; a goal that arrives before then
  // replaces the cancelled one instead.
  if (current_ && *current_ == gh) cancel_due_ = world_->time() + kCancelDelay;
}

void SimNode::endCurrent(const GoalResult& result) {
  if (!current_) return;
  GoalRecord& rec = record_.goals[current_record_];
  rec.outcome = toString(result.outcome);
  rec.text = result.detail.empty() ? result.text : result.text + " (" + result.detail + ")";
  rec.ended = world_->time();
  cancel_due_.reset();
  const move_base_msgs::MoveBaseResult empty;
  switch (result.outcome) {
    case GoalOutcome::kSucceeded:
      current_->setSucceeded(empty, result.text);
      break;
    case GoalOutcome::kAborted:
      current_->setAborted(empty, result.text);
      break;
    case GoalOutcome::kPreempted:
      current_->setCanceled(empty, result.text);
      break;
  }
  current_.reset();
  current_record_ = -1;
}

void SimNode::onMarkers(const visualization_msgs::MarkerArray::ConstPtr& msg) {
  for (const auto& m : msg->markers) {
    if (m.action == visualization_msgs::Marker::DELETEALL) {
      nodes_.clear();
      continue;
    }
    if (m.ns != "marker_nodes") continue;
    if (m.action == visualization_msgs::Marker::DELETE)
      nodes_.erase(m.id);
    else if (std::isfinite(m.pose.position.x) && std::isfinite(m.pose.position.y))
      nodes_[m.id] = {m.pose.position.x, m.pose.position.y};
  }
}

void SimNode::publishState(bool scan_ready) {
  const uint64_t n = world_->steps();
  const ros::Time now = stamp();
  const Pose& p = world_->pose();
  if (n % clock_every_ == 0) {
    rosgraph_msgs::Clock c;
    c.clock = now;
    clock_pub_.publish(c);
  }
  if ((n % tf_every_ == 0 || scan_ready) && !inTfGap()) {
    geometry_msgs::TransformStamped t;
    t.header.stamp = now;
    t.header.frame_id = kOdomFrame;
    t.child_frame_id = kBaseFrame;
    t.transform.translation.x = p.x;
    t.transform.translation.y = p.y;
    t.transform.rotation = yawQuaternion(p.theta);
    tf_pub_.sendTransform(t);
    if (odom_pub_.getNumSubscribers() > 0) {
      nav_msgs::Odometry o;
      o.header = t.header;
      o.child_frame_id = kBaseFrame;
      o.pose.pose.position.x = p.x;
      o.pose.pose.position.y = p.y;
      o.pose.pose.orientation = t.transform.rotation;
      o.twist.twist.linear.x = world_->robot().linearVelocity();
      o.twist.twist.angular.z = world_->robot().angularVelocity();
      odom_pub_.publish(o);
    }
    if (footprint_pub_.getNumSubscribers() > 0) {
      geometry_msgs::PolygonStamped fp;
      fp.header.stamp = now;
      fp.header.frame_id = kBaseFrame;
      const double r = world_->robot().limits().radius;
      for (int k = 0; k < 16; ++k) {
        geometry_msgs::Point32 q;
        q.x = static_cast<float>(r * std::cos(k * M_PI / 8));
        q.y = static_cast<float>(r * std::sin(k * M_PI / 8));
        fp.polygon.points.push_back(q);
      }
      footprint_pub_.publish(fp);
    }
  }
  if (scan_ready && scan_pub_.getNumSubscribers() > 0) {
    sensor_msgs::LaserScan s;
    s.header.stamp = now;
    s.header.frame_id = kScanFrame;
    const auto& lp = world_->params().laser;
    s.angle_min = static_cast<float>(world_->laserAngleMin());
    s.angle_increment = static_cast<float>(world_->laserAngleIncrement());
    s.angle_max = static_cast<float>(world_->laserAngleMin() +
                                     (lp.beams - 1) * world_->laserAngleIncrement());
    s.scan_time = static_cast<float>(1.0 / lp.rate);
    s.range_min = static_cast<float>(lp.range_min);
    s.range_max = static_cast<float>(lp.range_max);
    s.ranges = world_->ranges();
    scan_pub_.publish(s);
  }
  if (current_ && n % feedback_every_ == 0) {
    move_base_msgs::MoveBaseFeedback f;
    f.base_position.header.stamp = now;
    f.base_position.header.frame_id = kMapFrame;
    f.base_position.pose.position.x = p.x;
    f.base_position.pose.position.y = p.y;
    f.base_position.pose.orientation = yawQuaternion(p.theta);
    current_->publishFeedback(f);
  }
  if (n % coverage_every_ == 0) {
    const auto& cov = world_->coverage();
    std_msgs::Float32 v;
    v.data = static_cast<float>(cov.seenFraction());
    seen_pub_.publish(v);
    v.data = static_cast<float>(cov.sweptFraction());
    swept_pub_.publish(v);
    record_.coverage.push_back({world_->time(), cov.seenFraction(), cov.sweptFraction()});
  }
  if (std::hypot(p.x - last_path_point_.x, p.y - last_path_point_.y) >= 0.05) {
    last_path_point_ = {p.x, p.y};
    record_.path.push_back(last_path_point_);
  }
}

bool SimNode::inTfGap() const {
  if (fault_tf_gap_length_ <= 0.0) return false;
  const double t = world_->time();
  return t >= fault_tf_gap_start_ && t < fault_tf_gap_start_ + fault_tf_gap_length_;
}

void SimNode::applyFaults() {
  if (fault_tf_gap_length_ > 0.0 && !tf_gap_logged_ && world_->time() >= fault_tf_gap_start_) {
    tf_gap_logged_ = true;
    ROS_WARN("maze_sim: fault: no odom -> base_link transform for %g s from t=%.2f s",
             fault_tf_gap_length_, world_->time());
  }
  if (clock_jumped_ || fault_clock_jump_back_ <= 0.0 || world_->time() < fault_clock_jump_at_)
    return;
  clock_jumped_ = true;
  clock_offset_ = fault_clock_jump_back_;
  ROS_WARN("maze_sim: fault: clock jumps back by %g s at t=%.2f s", fault_clock_jump_back_,
           world_->time());
}

void SimNode::logProgress() const {
  int ok = 0, aborted = 0, preempted = 0;
  for (const auto& g : record_.goals) {
    ok += g.outcome == "SUCCEEDED";
    aborted += g.outcome == "ABORTED";
    preempted += g.outcome == "PREEMPTED";
  }
  const auto& cov = world_->coverage();
  ROS_INFO(
      "maze_sim: t=%6.1f s | goals %zu: %d succeeded, %d aborted, %d preempted | seen "
      "%5.1f%%  swept %5.1f%%",
      world_->time(), record_.goals.size(), ok, aborted, preempted, 100.0 * cov.seenFraction(),
      100.0 * cov.sweptFraction());
}

int SimNode::run() {
  using WallClock = std::chrono::steady_clock;
  const auto wall_start = WallClock::now();
  auto pace_origin = wall_start;
  double pace_sim_origin = 0.0;
  ros::CallbackQueue* queue = ros::getGlobalCallbackQueue();
  double next_progress = progress_period_;
  std::string reason = "shutdown";
  publishState(false);
  while (ros::ok()) {
    queue->callAvailable(ros::WallDuration(0));
    const bool scan = world_->step();
    if (cancel_due_ && world_->time() >= *cancel_due_) world_->cancelGoal();
    applyFaults();
    if (auto r = world_->takeResult()) endCurrent(*r);
    publishState(scan);
    if (progress_period_ > 0 && world_->time() >= next_progress) {
      logProgress();
      next_progress += progress_period_;
    }
    if (max_sim_time_ > 0 && world_->time() >= max_sim_time_) {
      reason = "simulated time budget reached";
      break;
    }
    if (speed_ > 0) {
      const auto target =
          pace_origin +
          std::chrono::duration_cast<WallClock::duration>(
              std::chrono::duration<double>((world_->time() - pace_sim_origin) / speed_));
      const auto now = WallClock::now();
      if (target > now) {
        std::this_thread::sleep_until(target);
      } else if (now - target > std::chrono::milliseconds(250)) {
        // Far behind (a slow machine or a stall): start pacing afresh, do not race to catch up.
        pace_origin = now;
        pace_sim_origin = world_->time();
      }
    }
  }
  record_.wall_time = std::chrono::duration<double>(WallClock::now() - wall_start).count();
  finishRun(reason);
  return finished_ ? 0 : 1;
}

void SimNode::finishRun(const std::string& reason) {
  if (current_) {
    const std::string text = "The simulator stopped: " + reason;
    if (ros::ok()) current_->setAborted(move_base_msgs::MoveBaseResult(), text);
    record_.goals[current_record_].text = text;
    current_.reset();
  }
  logProgress();
  ROS_INFO("maze_sim: run ended (%s) after %.1f s simulated in %.1f s wall", reason.c_str(),
           world_->time(), record_.wall_time);
  record_.sim_time = world_->time();
  record_.end_reason = reason;
  for (const auto& [id, pt] : nodes_) record_.nodes.push_back(pt);
  const Pose& p = world_->pose();
  record_.path.push_back({p.x, p.y});
  finished_ = true;
  try {
    if (!record_path_.empty()) {
      writeRunRecord(record_path_, record_);
      ROS_INFO("maze_sim: run record written to %s", record_path_.c_str());
    }
    if (!png_path_.empty()) {
      RunPicture pic;
      pic.path = record_.path;
      pic.nodes = record_.nodes;
      pic.start = record_.start;
      for (const auto& g : record_.goals) {
        if (g.outcome == "RUNNING" || !std::isfinite(g.x) || !std::isfinite(g.y)) continue;
        const GoalOutcome o = g.outcome == "SUCCEEDED" ? GoalOutcome::kSucceeded
                              : g.outcome == "ABORTED" ? GoalOutcome::kAborted
                                                       : GoalOutcome::kPreempted;
        pic.goals.push_back({{g.x, g.y}, o});
      }
      writeRunPng(png_path_, world_->grid(), &world_->coverage(), pic);
      ROS_INFO("maze_sim: picture written to %s", png_path_.c_str());
    }
  } catch (const std::exception& e) {
    ROS_ERROR("maze_sim: %s", e.what());
    finished_ = false;
  }
}

}  // namespace tavo_maze_sim
