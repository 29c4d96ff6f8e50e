#include "tavo_maze_explorer/tavo_explorer.h"

#include "tavo_maze_explorer/explore_math.h"
#include "tavo_maze_explorer/interrupt.h"

#include <visualization_msgs/Marker.h>
#include <visualization_msgs/MarkerArray.h>
#include <boost/bind/bind.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace ph = boost::placeholders;

namespace {

// A global key of a length in metres: taken only when it is a finite number.
void global_length(const ros::NodeHandle& nh, const char* key, double& member) {
  double value = 0.0;
  if (!nh.getParam(key, value)) {
    return;
  }
  if (!std::isfinite(value)) {
    ROS_WARN_STREAM("Global " << key << " of " << value << " ignored: not a finite number; keeping "
                              << member);
    return;
  }
  member = value;
}

// A reconfigured length that is not a finite number is refused: the member keeps the value in
// force, and the request's configuration is set back to it, so that the server publishes and
// stores the value that applies.
void refuse_non_finite(const char* name, double& requested, double in_force) {
  if (!std::isfinite(requested)) {
    ROS_WARN_STREAM("Reconfigure request: " << name << " of " << requested
                                            << " refused, not a finite number; keeping "
                                            << in_force);
    requested = in_force;
  }
}

// Wall seconds until the next look at the clock in a wait for the ROS time `end`, begun at
// `begin` (ROS) and `wall_begin`. Short slices, never longer than what is left: under simulated
// time the clock may advance in large steps, and the slices keep the wake-up close to the
// deadline without busy waiting; they also let an interrupt end the wait at once. Under
// simulated time the last stretch, as far as the clock's pace since `begin` tells, goes in
// 0.1 ms slices.
double wait_slice(const ros::Time& begin, const ros::Time& now, const ros::Time& end,
                  const ros::WallTime& wall_begin) {
  const double left = (end - now).toSec();
  if (!ros::Time::isSimTime()) {
    return std::min(0.01, left);
  }
  const double slice = tavo_maze_explorer::sim_wait_slice(
      left, (now - begin).toSec(), (ros::WallTime::now() - wall_begin).toSec(), 0.001, 0.0001);
  return std::min(slice, left);
}

}  // namespace

tavo_explorer::tavo_explorer()
    : nh("~"),
      pub_goal_marker(nh.advertise<visualization_msgs::Marker>("/visualization_marker", 1)),
      pub_visited_nodes(
          nh.advertise<visualization_msgs::MarkerArray>("/visualization_marker_array", 1)),
      sub_lidar(nh.subscribe("/scan", 1, &tavo_explorer::callback_lidar, this)),
      server(ros::NodeHandle("~")),
      f(boost::bind(&tavo_explorer::callback_reconf, this, ph::_1, ph::_2)),
      explorer_type(),
      map_frame(),
      robot_frame(),
      timeout(0),
      rand_angle(0),
      max_iter(0),
      max_reject(0),
      reject_cnt(0),
      iter_cnt(0),
      max_dist(0.0),
      // The defaults, so that a non-finite value in the initial configuration is refused in
      // favour of them.
      range_visited_node(
          tavo_explorer_cfg::Explorer_cfg_Config::__getDefault__().range_visited_node),
      dist_watchout(tavo_explorer_cfg::Explorer_cfg_Config::__getDefault__().dist_watchout),
      dist_wall(tavo_explorer_cfg::Explorer_cfg_Config::__getDefault__().dist_wall),
      show_marker(false),
      show_nodes(false),
      visited_nodes(),
      rd(),
      gen(rd()),
      ac(),
      status(),
      start_node{0.0, 0.0, 0.0},
      goal(),
      scan(),
      tfBuffer(ros::Duration(10.0), false),
      tfListener(tfBuffer, true),
      trans(),
      handover_cycle(0),
      handover_told(0),
      handover_cv(),
      disc_cache() {
  // The server calls back at once, on this thread, with its configuration.
  server.setCallback(f);

  nh.setParam("/move_base/DWAPlannerROS/yaw_goal_tolerance", 1.57079632679);

  // Global keys override the reconfigure values until the next reconfigure request; they are
  // taken as they are, without the parameter set's bounds.
  nh.getParam("/explorer_type", explorer_type);
  nh.getParam("/map_frame", map_frame);
  nh.getParam("/robot_frame", robot_frame);
  // A time-out of zero or less would cancel every goal at once; roscpp also turns a double
  // beyond int range (NaN, 1e10) under this key into INT_MIN.
  int global_timeout = 0;
  if (nh.getParam("/timeout", global_timeout)) {
    if (global_timeout > 0) {
      timeout = global_timeout;
    } else {
      ROS_WARN_STREAM("Global /timeout of " << global_timeout
                                            << " ignored: a time-out must be positive; keeping "
                                            << timeout);
    }
  }
  nh.getParam("/max_dist", max_dist);
  global_length(nh, "/range_visited_node", range_visited_node);
  nh.getParam("/rand_angle", rand_angle);
  nh.getParam("/max_iter", max_iter);
  nh.getParam("/max_reject", max_reject);
  nh.getParam("/show_marker", show_marker);
  nh.getParam("/show_nodes", show_nodes);
  global_length(nh, "/dist_wall", dist_wall);
  global_length(nh, "/dist_watchout", dist_watchout);

  ROS_INFO_STREAM("Init of " << ros::this_node::getName() << " finished");
}

tavo_explorer::~tavo_explorer() {
  ROS_INFO_STREAM("Shutting down " << ros::this_node::getName() << " of Type " << explorer_type);
  // End the action client (if start() did not), and with it its callback thread, while
  // `status` and `goal` still exist: members are destroyed in reverse order, which would take
  // them first.
  ac.reset();
}

std::ostream& operator<<(std::ostream& os, const tavo_explorer& explorer) {
  os << "Config of explorer: "
     << "\n\t map_frame: " << explorer.map_frame << "\n\t robot_frame: " << explorer.robot_frame
     << "\n\t max_dist: " << explorer.max_dist << "\n\t rand_angle: " << explorer.rand_angle;
  return os;
}

std::ostream& operator<<(std::ostream& os, const tavo_explorer::nodes& current_node) {
  os << "x= " << current_node.x << "\ny= " << current_node.y << "\nth= " << current_node.th;
  return os;
}

bool tavo_explorer::running() const {
  return ros::ok() && !tavo_maze_explorer::interrupt_requested();
}

bool tavo_explorer::pause(const ros::Duration& duration) const {
  const ros::Time begin = ros::Time::now();
  const ros::Time end = begin + duration;
  const ros::WallTime wall_begin = ros::WallTime::now();
  while (running()) {
    const ros::Time now = ros::Time::now();
    if (now < begin) {
      return false;  // the clock went back (a simulation reset)
    }
    if (now >= end) {
      return true;
    }
    ros::WallDuration(wait_slice(begin, now, end, wall_begin)).sleep();
  }
  return false;
}

bool tavo_explorer::wait_outcome(const ros::Duration& duration) const {
  const ros::Time begin = ros::Time::now();
  const ros::Time end = begin + duration;
  const ros::WallTime wall_begin = ros::WallTime::now();
  // The slices of pause(): the simulated deadline and an interrupt are seen within one slice.
  // An outcome is seen at once, since the done callback notifies once it has logged it.
  std::unique_lock<std::mutex> lock(handover_mutex);
  while (running()) {
    if (handover_told == handover_cycle) {
      return true;
    }
    const ros::Time now = ros::Time::now();
    if (now < begin) {
      return false;  // the clock went back (a simulation reset)
    }
    if (now >= end) {
      return true;
    }
    const double wait_s = wait_slice(begin, now, end, wall_begin);
    handover_cv.wait_for(lock, std::chrono::duration<double>(wait_s));
  }
  return false;
}

bool tavo_explorer::wait_for_server(const ros::Duration& attempt) const {
  const ros::Time begin = ros::Time::now();
  while (running()) {
    if (ac->isServerConnected()) {
      return true;
    }
    const ros::Time now = ros::Time::now();
    if (now < begin || now - begin >= attempt) {
      return false;
    }
    ros::WallDuration(0.01).sleep();
  }
  return false;
}

std::string tavo_explorer::current_status() const {
  std::lock_guard<std::mutex> lock(handover_mutex);
  return status;
}

bool tavo_explorer::wait_for_clock() const {
  // Throttled on wall time: simulated time does not move until the first /clock message. The
  // first line comes after a second, so the usual short wait for a running clock's first
  // message at start-up stays silent.
  ros::WallTime last_line = ros::WallTime::now();
  while (running()) {
    if (ros::Time::isValid()) {
      return true;
    }
    const ros::WallTime now = ros::WallTime::now();
    if (now - last_line >= ros::WallDuration(1.0)) {
      ROS_INFO_STREAM("Waiting for the clock: /use_sim_time is true and no /clock has arrived");
      last_line = now;
    }
    ros::WallDuration(0.01).sleep();
  }
  return false;
}

void tavo_explorer::start() {
  // actionlib's client waits for a valid ROS time in its constructor, where no interrupt
  // reaches it; under /use_sim_time that lasts until the first /clock message.
  if (!wait_for_clock()) {
    return;
  }
  ac = std::make_unique<move_base_client>("move_base", true);
  // However the loop ends, the exploration is over and no goal is tracked any more. Ending the
  // client then stops its thread before the destructors log, so no late outcome line can
  // follow the shutdown lines.
  struct client_end {
    std::unique_ptr<move_base_client>& client;
    ~client_end() { client.reset(); }
  } end_on_return{ac};
  while (true) {
    if (!running()) {
      return;
    }
    if (exploration_ended) {
      return;
    }
    if (iter_cnt >= max_iter) {
      ROS_WARN_STREAM("Maximum number of iterations reached: " << iter_cnt
                                                               << "\nExplorer will be closed now!");
      return;
    }
    while (!wait_for_server(ros::Duration(5.0)) && running()) {
      ROS_INFO_STREAM_THROTTLE(1, "Waiting for the move_base action server to come up");
    }
    if (!running()) {
      return;
    }
    plan();
    ros::spinOnce();
  }
}

void tavo_explorer::plan() {
  std::uint64_t cycle = 0;
  {
    std::lock_guard<std::mutex> lock(handover_mutex);
    status = "EMPTY";
    cycle = ++handover_cycle;
  }
  geometry_msgs::PoseStamped temp_goal;

  if (!(get_tf() && sample(temp_goal) && compare_nodes(temp_goal))) {
    if (exploration_ended) {
      return;
    }
    ROS_INFO("No TF Data available or Sampled goal rejected");
    pause(ros::Duration(0.5));
    return;
  }

  {
    std::lock_guard<std::mutex> lock(handover_mutex);
    goal = temp_goal;
  }
  if (show_marker) {
    pub_marker_goal(true);
  }
  if (show_nodes) {
    pub_marker_nodes();
  }
  ROS_DEBUG_STREAM("Publishing goal for move_base");

  // The main thread is the only writer of `goal`, so reading it here needs no lock.
  move_base_msgs::MoveBaseGoal goali;
  goali.target_pose = goal;
  ac->sendGoal(goali, boost::bind(&tavo_explorer::callback_goal_done, this, cycle, ph::_1),
               boost::bind(&tavo_explorer::callback_goal_active, this),
               boost::bind(&tavo_explorer::callback_goal_feedback, this, ph::_1));
  ros::Time start_time = ros::Time::now();
  bool timed_out = false;
  bool handed_over = false;

  while (true) {
    if (current_status() != "EMPTY") {
      break;
    }
    if (!running()) {
      break;
    }
    const ros::Time now = ros::Time::now();
    if (now < start_time) {
      // The clock went back (a simulation reset): measure the time-out from the new time
      // instead of waiting for the clock to catch up with the old one.
      start_time = now;
    }
    if (now - start_time > ros::Duration(timeout, 0)) {
      ROS_WARN_STREAM("Current goal will be canceled due to timeout");
      ac->cancelGoal();
      timed_out = true;
      break;
    }
    const std::string outcome = current_status();
    if (outcome != "EMPTY") {
      ROS_INFO_STREAM("status (" << outcome << ") != EMPTY");
      break;
    }
    wait_poll();
    if (wait_handover()) {
      handed_over = true;
      break;
    }
    wait_outcome(ros::Duration(0.5));
  }
  goal_outcome(timed_out     ? std::string("TIMEOUT")
               : handed_over ? std::string("HANDED_OVER")
                             : current_status());
  ++iter_cnt;
}

void tavo_explorer::end_exploration(const std::string& reason) {
  ROS_INFO_STREAM("Exploration finished: " << reason);
  exploration_ended = true;
}

bool tavo_explorer::get_tf() {
  geometry_msgs::TransformStamped looked_up;
  if (!transform_step(
          [&] { looked_up = tfBuffer.lookupTransform(map_frame, robot_frame, ros::Time(0)); })) {
    return false;
  }
  // tf2 drops NaN translations and bad quaternions but lets infinities through.
  const geometry_msgs::Transform& t = looked_up.transform;
  if (!tavo_maze_explorer::all_finite({t.translation.x, t.translation.y, t.translation.z,
                                       t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w})) {
    ROS_WARN_STREAM("The transform from " << map_frame << " to " << robot_frame
                                          << " is not finite: no goal this cycle");
    pause(ros::Duration(1.0));
    return false;
  }
  trans = std::move(looked_up);
  ROS_DEBUG_STREAM("Transformation from :" << map_frame << " to " << robot_frame << "is \n "
                                           << trans);

  const double x = trans.transform.translation.x;
  const double y = trans.transform.translation.y;
  const double th =
      tavo_maze_explorer::yaw_degrees(trans.transform.rotation.x, trans.transform.rotation.y,
                                      trans.transform.rotation.z, trans.transform.rotation.w);
  ROS_DEBUG_STREAM("Current transformation: \n"
                   << "x= " << x << "\ny= " << y << "\nth= " << th);
  start_node = nodes{x, y, th};
  append_nodes(nodes{x, y, th});
  return true;
}

void tavo_explorer::callback_goal_done(std::uint64_t cycle,
                                       const actionlib::SimpleClientGoalState& state) {
  const std::string text = state.toString();
  bool current = false;
  {
    std::lock_guard<std::mutex> lock(handover_mutex);
    current = (cycle == handover_cycle);
    if (current) {
      status = text;
    }
  }
  if (text == "SUCCEEDED") {
    ROS_INFO_STREAM("Reached current goal\nState is now: " << text);
  } else {
    ROS_ERROR_STREAM("Finished with state (" << state.getText() << "): " << text);
  }
  if (!current) {
    ROS_DEBUG_STREAM("Outcome " << text << " belongs to an earlier goal; the current wait goes on");
    return;
  }
  // Wake the wait only now, so that the outcome's line comes before anything the next cycle
  // logs.
  {
    std::lock_guard<std::mutex> lock(handover_mutex);
    handover_told = cycle;
  }
  handover_cv.notify_all();
}

void tavo_explorer::callback_goal_active() {
  geometry_msgs::Point position;
  {
    std::lock_guard<std::mutex> lock(handover_mutex);
    position = goal.pose.position;
  }
  ROS_INFO_STREAM("Started driving to goal: " << position);
}

void tavo_explorer::callback_goal_feedback(
    const move_base_msgs::MoveBaseFeedbackConstPtr& feedback) {
  ROS_DEBUG_STREAM_THROTTLE(1, "Got Feedback: " << feedback->base_position);
}

void tavo_explorer::callback_lidar(const sensor_msgs::LaserScan& msg) {
  std::size_t min_index = 0;
  std::size_t max_index = 0;
  // An empty scan has no extremes: it is stored, and nothing is printed for it.
  if (tavo_maze_explorer::first_extremes(msg.ranges, min_index, max_index)) {
    ROS_DEBUG("Min LIDAR range= %f", static_cast<double>(msg.ranges[min_index]));
    ROS_DEBUG("Max LIDAR range= %f", static_cast<double>(msg.ranges[max_index]));
  }
  scan = msg;
}

void tavo_explorer::append_nodes(nodes current_node) {
  visited_nodes.push_back(current_node);
  ROS_DEBUG_STREAM("visited_nodes = " << current_node);
  // One level test for the whole listing: with Debug off the list is not walked at all.
  bool listing = false;
  {
    ROSCONSOLE_DEFINE_LOCATION(true, ::ros::console::levels::Debug, ROSCONSOLE_DEFAULT_NAME);
    listing = __rosconsole_define_location__enabled;
  }
  if (listing) {
    for (int i = 0; i < static_cast<int>(visited_nodes.size()); i++) {
      ROS_DEBUG_STREAM(visited_nodes[i]);
    }
  }
}

void tavo_explorer::pub_marker_goal(bool stays) {
  ROS_DEBUG_STREAM("Publishing goal marker!");
  visualization_msgs::Marker marker;
  // A fixed frame: tf2 and rviz reject frame ids with a leading slash, so "map", not "/map".
  marker.header.frame_id = "map";
  marker.header.stamp = ros::Time::now();
  marker.ns = "goal_marker";
  marker.id = 0;
  marker.type = visualization_msgs::Marker::CUBE;
  marker.action = visualization_msgs::Marker::ADD;
  marker.pose = goal.pose;
  marker.scale.x = 0.3;
  marker.scale.y = 0.3;
  marker.scale.z = 0.3;
  marker.color.r = stays ? 0.0f : 1.0f;
  marker.color.g = stays ? 1.0f : 0.0f;
  marker.color.b = 0.0f;
  marker.color.a = 0.4f;
  marker.lifetime = ros::Duration(0);
  pub_goal_marker.publish(marker);
}

void tavo_explorer::pub_marker_nodes() {
  // The array as one would build it disc by disc, from map_frame, range_visited_node and the
  // nodes as they are now, with one clock reading for every disc (the stamps a disc-by-disc
  // build gets when the clock does not move during the call). The bytes are kept and patched,
  // and handed to roscpp without a copy: at 10^5 nodes the array is 17 MB.
  pub_visited_nodes.publish(
      disc_cache.update(visited_nodes, map_frame, range_visited_node, ros::Time::now()));
}

void tavo_explorer::callback_reconf(tavo_explorer_cfg::Explorer_cfg_Config& config, uint32_t) {
  // The generated clamp lets NaN through (an infinity arrives here clamped to its bound).
  refuse_non_finite("range_visited_node", config.range_visited_node, range_visited_node);
  refuse_non_finite("dist_watchout", config.dist_watchout, dist_watchout);
  refuse_non_finite("dist_wall", config.dist_wall, dist_wall);
  timeout = config.timeout;
  max_dist = config.max_dist;
  max_iter = config.max_iter;
  max_reject = config.max_reject;
  rand_angle = config.rand_angle;
  robot_frame = config.robot_frame;
  map_frame = config.map_frame;
  show_marker = config.show_marker;
  show_nodes = config.show_nodes;
  range_visited_node = config.range_visited_node;
  dist_watchout = config.dist_watchout;
  dist_wall = config.dist_wall;
}
