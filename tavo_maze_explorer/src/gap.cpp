#include "tavo_maze_explorer/gap.h"

#include "tavo_maze_explorer/explore_math.h"
#include "tavo_maze_explorer/gap_params.h"
#include "tavo_maze_explorer/gap_scan_check.h"
#include "tavo_maze_explorer/seen_record.h"

#include <tf2/LinearMath/Quaternion.h>
#include <boost/bind/bind.hpp>

#include <cmath>
#include <limits>

namespace gm = tavo_maze_explorer::gap;
namespace ph = boost::placeholders;

namespace {

// Seconds between a scan's stamp and the latest transform that still place it well enough.
constexpr double kScanSkew = 0.05;
// Scans kept for placing (about 1.6 s of a 5 Hz laser).
constexpr std::size_t kRecentScans = 8;
// ~gap/memory_span in the odometry frame when left to auto (m of travel). A heading error that
// grows by k rad per metre moves a place left s metres ago by about k s^2 / 4 on a way back: at
// half a degree per metre a place left 15 m ago is off by about 0.5 m, less than a 0.6 m
// corridor and its walls, one left 50 m ago by over 5 m.
constexpr double kDriftMemorySpan = 15.0;
// The novelty radius over range_visited_node, the one knob users turn for it: a goal farther than
// 0.4 m from the trail (at the default 1 m) is new, about two thirds of a 0.6 m corridor's width.
constexpr double kNoveltyScale = 0.4;

double yaw_of(const geometry_msgs::Quaternion& q) {
  return std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
}

gm::scan_view raw_view(const sensor_msgs::LaserScan& scan) {
  gm::scan_view v;
  v.angle_min = scan.angle_min;
  v.angle_increment = scan.angle_increment;
  v.range_min = scan.range_min;
  v.range_max = scan.range_max;
  v.ranges = &scan.ranges;
  return v;
}

}  // namespace

gap::gap()
    : tavo_explorer(),
      gap_queue(),
      gap_nh("~"),
      sub_gap_scan(),
      gap_server(tavo_maze_explorer::gap_params::checked_start_values(ros::NodeHandle("~gap"))),
      // The defaults are in force until the server's first call: a non-finite value there is
      // refused in favour of them.
      gap_config(tavo_explorer_cfg::Gap_cfg_Config::__getDefault__()),
      gap_scan(),
      gap_planner() {
  gap_nh.setCallbackQueue(&gap_queue);
  sub_gap_scan = gap_nh.subscribe("/scan", kRecentScans, &gap::callback_gap_scan, this);
  gap_seen_pub = gap_nh.advertise<nav_msgs::OccupancyGrid>("gap/seen", 1, true);
  // The server calls back at once, on this thread, with its configuration.
  gap_server.setCallback(boost::bind(&gap::callback_gap_reconf, this, ph::_1, ph::_2));
  // Which strategy runs, and with what, is otherwise nowhere in the output: /explorer_type
  // outlives a run on a long-lived master.
  ROS_INFO_STREAM("gap: exploring with max_dist "
                  << max_dist << " m, margin " << gap_config.margin << " m, clearance "
                  << gap_config.clearance << " m, min_depth " << gap_config.min_depth
                  << " m, novelty radius " << kNoveltyScale * range_visited_node << " m ("
                  << kNoveltyScale << " x range_visited_node), openings wider than " << rand_angle
                  << " deg split, fail_limit " << gap_config.fail_limit << ", handover "
                  << gap_config.handover << " m");
}

gap::~gap() { ROS_INFO_STREAM("Derived Destructor is called"); }

void gap::callback_gap_scan(const sensor_msgs::LaserScan::ConstPtr& msg) {
  gap_scan = msg;
  gap_recent.push_back(msg);
  if (gap_recent.size() > kRecentScans) {
    gap_recent.pop_front();
  }
}

void gap::callback_gap_reconf(tavo_explorer_cfg::Gap_cfg_Config& config, uint32_t) {
  // Refused values are set back in `config` itself, so that the server stores and publishes
  // the values in force.
  tavo_maze_explorer::gap_params::refuse_non_finite(config, gap_config);
  gap_config = config;
}

gm::planner_params gap::current_params() const {
  gm::planner_params p;
  p.openings.margin = gap_config.margin;
  p.openings.clearance = gap_config.clearance;
  p.openings.min_depth = gap_config.min_depth;
  p.openings.max_depth = max_dist;
  p.openings.jump = gap_config.jump;
  p.openings.reach = gap_config.reach;
  p.on_the_way = gap_config.on_the_way;
  p.openings.max_width = static_cast<double>(rand_angle) * tavo_maze_explorer::kPi / 180.0;
  p.novelty_radius = kNoveltyScale * range_visited_node;
  p.blacklist_radius = gap_config.blacklist_radius;
  p.fail_limit = gap_config.fail_limit;
  p.sight = gap_config.sight;
  p.order.isolation_gain = gap_config.isolation;
  p.order.sight = gap_config.vantage;
  p.recheck_shift = gap_config.recheck_shift;
  p.memory_span = gap_config.memory_span;
  if (p.memory_span < 0.0) {
    // Without a map the explorer runs in the odometry frame (REP 105 names it odom), whose
    // drift only grows; a localised map frame does not drift, and its trail stays true.
    p.memory_span = map_frame.find("odom") != std::string::npos ? kDriftMemorySpan : 0.0;
  }
  return p;
}

void gap::place(const geometry_msgs::Transform& laser, const std::string& frame, gm::pose& sensor,
                bool& scan_placed) {
  const gm::laser_pose at{laser.translation.x, laser.translation.y, laser.rotation.x,
                          laser.rotation.y,    laser.rotation.z,    laser.rotation.w};
  gap_view = gm::scan_view();  // it may point into a scan no longer kept
  const gm::placed_scan placed = gm::place_scan(raw_view(*gap_scan), at, gap_reversed);
  if (placed.status == gm::placed_scan::tilted) {
    ROS_WARN_STREAM_THROTTLE(10, "gap: the scan plane of "
                                     << frame << " is tilted "
                                     << placed.tilt * 180.0 / tavo_maze_explorer::kPi
                                     << " deg from the plane of " << map_frame << " (at most "
                                     << gm::kMaxScanTilt * 180.0 / tavo_maze_explorer::kPi
                                     << " deg can be placed in it): scan not used");
    return;
  }
  if (placed.status == gm::placed_scan::unusable) {
    ROS_WARN_STREAM_THROTTLE(10, "gap: the transform of the laser frame "
                                     << frame << " is not a usable rotation: scan not used");
    return;
  }
  const std::string problem = gm::scan_problem(placed.view);
  if (!problem.empty()) {
    // No evidence either way: the run waits for a scan it can use instead of ending.
    ROS_WARN_STREAM_THROTTLE(10, "gap: the scan on " << sub_gap_scan.getTopic()
                                                     << " has no usable beam (" << problem
                                                     << "): waiting for a usable scan");
    return;
  }
  sensor = placed.sensor;
  gap_view = placed.view;
  scan_placed = true;
}

bool gap::poses(gm::pose& robot, gm::pose& sensor, bool& scan_placed) {
  scan_placed = false;
  geometry_msgs::TransformStamped r;
  try {
    r = tfBuffer.lookupTransform(map_frame, robot_frame, ros::Time(0));
  } catch (const tf2::TransformException& ex) {
    ROS_DEBUG_STREAM("gap: no robot pose: " << ex.what());
    return false;
  }
  robot = {r.transform.translation.x, r.transform.translation.y, yaw_of(r.transform.rotation)};
  sensor = robot;
  if (!gap_scan) {
    return true;
  }
  // The sensor where the scan was taken: a robot turning on the spot at 2.8 rad/s turns half a
  // radian between two scans of a 5 Hz laser, so the latest transform would misplace the goals.
  const std::string& frame =
      gap_scan->header.frame_id.empty() ? robot_frame : gap_scan->header.frame_id;
  // Failing that (a laser stamped a little off the transforms), the latest transform if it is
  // close enough in time. The newest scan that can be placed is used; when none of the recent
  // ones can, no scan is.
  for (auto it = gap_recent.rbegin(); it != gap_recent.rend(); ++it) {
    const ros::Time stamp = (*it)->header.stamp;
    for (const ros::Time& at : {stamp, ros::Time(0)}) {
      try {
        const geometry_msgs::TransformStamped s = tfBuffer.lookupTransform(map_frame, frame, at);
        if (!at.isZero() || s.header.stamp.isZero() ||
            std::fabs((s.header.stamp - stamp).toSec()) <= kScanSkew) {
          gap_scan = *it;
          place(s.transform, frame, sensor, scan_placed);
          return true;
        }
      } catch (const tf2::TransformException& ex) {
        ROS_DEBUG_STREAM("gap: no laser pose at " << at << ": " << ex.what());
      }
    }
  }
  ROS_WARN_STREAM_THROTTLE(10, "gap: the laser frame "
                                   << frame << " has no transform at the time of any of the last "
                                   << gap_recent.size() << " scans: scan not used");
  return true;
}

bool gap::sample(geometry_msgs::PoseStamped& temp_goal) {
  gap_queue.callAvailable();
  // Asked of the master at every look, as rrt does before every draw (see rrt::sample): a key
  // set while the node runs wins over a reconfigured value.
  nh.getParam("/max_dist", max_dist);
  // A cap of 0 or less leaves no opening anywhere, which would end the run as explored.
  if (!std::isfinite(max_dist) || std::fabs(max_dist) > std::numeric_limits<float>::max() ||
      !(max_dist > 0.0)) {
    ROS_WARN_STREAM("max_dist is " << max_dist << ", not a usable distance: no goal sampled");
    return false;
  }
  if (!gap_scan) {
    ROS_DEBUG_STREAM("gap: no laser scan yet");
    return false;
  }
  gap_planner.set_params(current_params());
  gm::pose robot{};
  gm::pose sensor{};
  bool placed = false;
  if (!poses(robot, sensor, placed) || !placed) {
    return false;
  }
  gm::planned_goal next = gap_planner.checked_next(robot, sensor, view());
  publish_seen();
  // The end is final: confirm it on a scan taken after this one. Without such a scan (tf too
  // slow to place one) the end is not confirmed, and the next cycle looks again.
  const ros::Time seen_at = gap_scan->header.stamp;
  bool confirmed = false;
  for (int wait = 0; next.kind == gm::planned_goal::finished && wait < 8; ++wait) {
    if (!pause(ros::Duration(0.1))) {
      return false;
    }
    gap_queue.callAvailable();
    if (poses(robot, sensor, placed) && placed && gap_scan->header.stamp > seen_at) {
      next = gap_planner.checked_next(robot, sensor, view());
      confirmed = true;
      break;
    }
  }
  if (next.kind == gm::planned_goal::finished && !confirmed) {
    ROS_DEBUG_STREAM("gap: no later scan to confirm the end yet");
    return false;
  }
  if (next.kind == gm::planned_goal::finished) {
    // Standing nearer a wall than ~gap/clearance can hide every opening from the straight-path
    // test: look again keeping the robot's own distance, or step away, before the end.
    next = gap_planner.last_look(robot, sensor, view());
  }
  if (next.kind == gm::planned_goal::finished && gap_stuck.stuck()) {
    // Nothing the robot could try from where it is wedged: the maze is not done, say so.
    ROS_WARN_STREAM("gap: the robot is stuck at " << gap_stuck.at().x << ", " << gap_stuck.at().y
                                                  << " and no opening is left to try: the run "
                                                     "ends unfinished");
    end_exploration("robot stuck, no opening left to try after " + std::to_string(iter_cnt) +
                    " goals");
    return false;
  }
  if (next.kind == gm::planned_goal::finished && gap_stuck.streak() >= 2) {
    // Failures toward one place alone count against it, so the end may come from a robot that
    // stood still before its last opening: say so rather than let the end line stand alone.
    ROS_WARN_STREAM("gap: the last " << gap_stuck.streak()
                                     << " goals failed while the robot stayed at "
                                     << gap_stuck.at().x << ", " << gap_stuck.at().y
                                     << ": it may be stuck there rather than the maze explored");
  }
  if (next.kind == gm::planned_goal::finished && gap_reached == 0 && iter_cnt > 0) {
    // Every goal failed: the openings are used up by failures, not by visits.
    ROS_WARN_STREAM("gap: none of the " << iter_cnt
                                        << " goals sent was reached (move_base aborted, "
                                           "rejected or did not finish each): the maze is not "
                                           "explored");
    end_exploration("no goal reached, all " + std::to_string(iter_cnt) + " goals failed");
    return false;
  }
  if (next.kind == gm::planned_goal::finished) {
    end_exploration("no opening left after " + std::to_string(iter_cnt) + " goals");
    return false;
  }
  if (next.kind == gm::planned_goal::none || !std::isfinite(next.goal.x) ||
      !std::isfinite(next.goal.y) || !std::isfinite(next.yaw)) {
    return false;
  }
  if (next.kind == gm::planned_goal::step_goal) {
    ROS_INFO_STREAM("gap: no opening in sight from " << robot.x << ", " << robot.y
                                                     << ", nearer a wall than the clearance: a "
                                                        "short step away to look again");
  }
  ROS_DEBUG_STREAM("gap: " << (next.kind == gm::planned_goal::route_goal ? "route" : "opening")
                           << " goal " << next.goal.x << ", " << next.goal.y << " ("
                           << gap_planner.stack().size() << " stacked, "
                           << gap_planner.path().size() << " trail points)");
  gap_sent_from = {robot.x, robot.y};
  tf2::Quaternion q;
  q.setRPY(0.0, 0.0, next.yaw);
  temp_goal.header.frame_id = map_frame;
  temp_goal.header.stamp = trans.header.stamp;
  temp_goal.pose.position.x = next.goal.x;
  temp_goal.pose.position.y = next.goal.y;
  temp_goal.pose.position.z = 0.0;
  temp_goal.pose.orientation.x = q.x();
  temp_goal.pose.orientation.y = q.y();
  temp_goal.pose.orientation.z = q.z();
  temp_goal.pose.orientation.w = q.w();
  return true;
}

bool gap::compare_nodes(geometry_msgs::PoseStamped& temp_goal) {
  // The candidate is new by construction; only a non-finite pose is refused here.
  return std::isfinite(temp_goal.pose.position.x) && std::isfinite(temp_goal.pose.position.y);
}

void gap::wait_poll() {
  gap_queue.callAvailable();
  gap_polled = false;
  if (!gap_scan) {
    return;
  }
  gm::pose robot{};
  gm::pose sensor{};
  bool placed = false;
  if (poses(robot, sensor, placed)) {
    gap_polled = true;
    gap_polled_at = robot;
    if (placed) {
      gap_planner.observe(robot, sensor, view());
    } else {
      gap_planner.observe(robot, sensor, gm::scan_view());  // the trail only
    }
  }
  publish_seen();
}

void gap::publish_seen() {
  // At most once a second by both clocks: a 25 m maze is a 250 kB message, and a fast
  // simulated clock must not make it one every wall-clock tick.
  const ros::Time now = ros::Time::now();
  const ros::WallTime wall = ros::WallTime::now();
  if (gap_seen_pub.getNumSubscribers() == 0 && !gap_seen_stamp.isZero()) {
    return;  // latched: the last one waits for whoever subscribes, a newer one comes later
  }
  if (!gap_seen_stamp.isZero() &&
      ((now - gap_seen_stamp).toSec() < 1.0 || (wall - gap_seen_wall).toSec() < 1.0)) {
    return;
  }
  nav_msgs::OccupancyGrid msg;
  double ox = 0.0, oy = 0.0;
  if (!gap_planner.seen().occupancy(msg.data, ox, oy, msg.info.width, msg.info.height)) {
    return;
  }
  msg.header.frame_id = map_frame;
  msg.header.stamp = now;
  msg.info.map_load_time = now;
  msg.info.resolution = static_cast<float>(gap_planner.seen().grid().resolution());
  msg.info.origin.position.x = ox;
  msg.info.origin.position.y = oy;
  msg.info.origin.orientation.w = 1.0;
  gap_seen_pub.publish(msg);
  gap_seen_stamp = now.isZero() ? ros::Time(0, 1) : now;
  gap_seen_wall = wall;
}

bool gap::wait_handover() {
  // The robot slows down over its last few tens of centimetres to a goal and the next goal
  // follows a poll later: handing over this close saves the stop. Polls come every 0.5 s of
  // ROS time, 0.11 m at 0.22 m/s, so the distance must exceed that to be seen at all.
  return gap_config.handover > 0.0 && gap_polled &&
         gap_planner.near_goal(gap_polled_at, gap_config.handover);
}

void gap::goal_outcome(const std::string& outcome) {
  gm::goal_result result = gm::result_of(outcome);
  if (result == gm::goal_result::succeeded) {
    ++gap_reached;
  }
  gm::pose robot{};
  gm::pose sensor{};
  bool placed = false;
  // Where a failed goal left the robot, for the stuck watch.
  const bool failure = result == gm::goal_result::aborted || result == gm::goal_result::timed_out;
  const bool have_pose = failure && poses(robot, sensor, placed);
  gm::point place{0.0, 0.0};
  if (!gap_planner.pending_place(place)) {
    return;
  }
  gm::point ended_at{std::numeric_limits<double>::quiet_NaN(), 0.0};  // unknown ends a streak
  if (have_pose && (result == gm::goal_result::aborted || result == gm::goal_result::timed_out)) {
    ended_at = {robot.x, robot.y};
  }
  const bool was_stuck = gap_stuck.stuck();
  const std::size_t streak = gap_stuck.streak();
  const gm::point stuck_at = gap_stuck.at();
  // No global plan to the place is the place's fault wherever the robot stands: the watch takes
  // it as a refusal, which counts and neither makes nor ends a streak. A wedged robot gets its
  // aborts from the local planner ("Failed to find a valid control").
  gm::goal_result judged = result;
  if (result == gm::goal_result::aborted && ac &&
      ac->getState().getText().find("valid plan") != std::string::npos) {
    judged = gm::goal_result::failed;
  }
  const gm::stuck_verdict verdict =
      gap_stuck.judge(gap_sent_from, ended_at, place, judged, gap_config.stuck_distance,
                      gap_config.blacklist_radius);
  if (was_stuck && !gap_stuck.stuck() && outcome != "EMPTY") {  // EMPTY: shutting down
    ROS_INFO_STREAM("gap: the robot moves again after " << streak << " goals stuck at "
                                                        << stuck_at.x << ", " << stuck_at.y);
  }
  if (verdict.judged_stuck) {
    ROS_WARN_STREAM("gap: the robot has not moved from "
                    << gap_stuck.at().x << ", " << gap_stuck.at().y << " over "
                    << gap_stuck.streak()
                    << " goals toward different places: it is stuck; their failures do not "
                       "count against the places while it stays there");
  }
  for (const gm::point& p : verdict.take_back) {
    gap_planner.take_back(p);
  }
  gap_planner.note_result(result);
  gap_planner.outcome(result, verdict.counts);
}
