/*
 * Turns the node's private parameters into a checked SimParams, and later into the list that goes
 * into the run record. readSimParams wraps the XmlRpc struct in a Reader, puts the values it finds
 * over the defaults the structs already hold, and throws at the first one it refuses; readSensors
 * does the laser and odometry part. startPose is for after the map is loaded, since it merges the
 * map's start with the overrides. recordedParams works on the finished SimParams, so it shows
 * values as corrected, not as typed.
 */
#include "sim_params.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "tavo_maze_sim/json.h"
#include "tavo_maze_sim/planner.h"

namespace tavo_maze_sim {
namespace {

using XmlRpc::XmlRpcValue;

// The phrases complete the sentence of wrongType(), as in "~step must be a number, not a list".
const char* typeName(XmlRpcValue::Type t) {
  switch (t) {
    case XmlRpcValue::TypeBoolean:
      return "a boolean";
    case XmlRpcValue::TypeInt:
      return "an integer";
    case XmlRpcValue::TypeDouble:
      return "a number";
    case XmlRpcValue::TypeString:
      return "a string";
    case XmlRpcValue::TypeArray:
      return "a list";
    case XmlRpcValue::TypeStruct:
      return "a namespace";
    default:
      return "of an unknown type";
  }
}

// Typed access to one namespace; every getter throws when the key exists with a wrong type.
class Reader {
 public:
  explicit Reader(const XmlRpcValue& ns) : ns_(ns) {}

  // An empty namespace arrives as an invalid value, not a struct; it then counts as holding no
  // keys, and the getters return their fallbacks.
  bool has(const std::string& key) const {
    return ns_.getType() == XmlRpcValue::TypeStruct && ns_.hasMember(key);
  }
  bool isText(const std::string& key) const {
    return has(key) && at(key).getType() == XmlRpcValue::TypeString;
  }

  // An integer is a number too (`_speed:=2` arrives as one).
  std::optional<double> number(const std::string& key) const {
    // Unset stays distinct from 0 here, which the start pose overrides rely on; the overload below
    // adds a fallback.
    if (!has(key)) return std::nullopt;
    const XmlRpcValue& v = at(key);
    // xmlrpcpp converts a value just to the type it holds, so the type is tested before the cast.
    if (v.getType() == XmlRpcValue::TypeDouble) return static_cast<const double&>(v);
    if (v.getType() == XmlRpcValue::TypeInt) return static_cast<const int&>(v);
    throw wrongType(key, "a number");
  }
  double number(const std::string& key, double fallback) const {
    return number(key).value_or(fallback);
  }

  int integer(const std::string& key, int fallback) const {
    if (!has(key)) return fallback;
    const XmlRpcValue& v = at(key);
    // A floating value is refused, not truncated: laser_beams given as 360.0 is an error.
    if (v.getType() == XmlRpcValue::TypeInt) return static_cast<const int&>(v);
    throw wrongType(key, "an integer");
  }

  bool flag(const std::string& key, bool fallback) const {
    if (!has(key)) return fallback;
    const XmlRpcValue& v = at(key);
    if (v.getType() == XmlRpcValue::TypeBoolean) return static_cast<const bool&>(v);
    throw wrongType(key, "a boolean");
  }

  std::string text(const std::string& key, const std::string& fallback) const {
    if (!has(key)) return fallback;
    const XmlRpcValue& v = at(key);
    // Text that looks like a number can arrive as one: `_maze_name:=12` is an integer and is
    // refused here.
    if (v.getType() == XmlRpcValue::TypeString) return static_cast<const std::string&>(v);
    throw wrongType(key, "a string");
  }

  double positive(const std::string& key, double fallback) const {
    const double v = number(key, fallback);
    // Written as !(v > 0) because a comparison with NaN is false, so NaN is refused along with
    // zero and negatives; infinity needs the second test. The range checks further down use the
    // same form.
    if (!(v > 0.0) || !std::isfinite(v))
      throw std::invalid_argument("~" + key + " must be a positive number");
    return v;
  }

 private:
  // Call after has(): the key must exist.
  const XmlRpcValue& at(const std::string& key) const { return ns_[key]; }

  // Builds the exception and leaves the throw to the getter. A string's value is quoted, so a
  // mistyped number can be recognised: "~step must be a number, not a string ('fast')".
  std::invalid_argument wrongType(const std::string& key, const char* want) const {
    const XmlRpcValue& v = at(key);
    std::string got = typeName(v.getType());
    if (v.getType() == XmlRpcValue::TypeString)
      got += " ('" + static_cast<const std::string&>(v) + "')";
    return std::invalid_argument("~" + key + " must be " + want + ", not " + got);
  }

  // A reference, not a copy: the namespace value must outlive the Reader.
  const XmlRpcValue& ns_;
};

// A number as a message shows it: 400, 0.05, -inf.
std::string shown(double v) {
  char buf[32];
  // %g gives at most six significant digits, so even -1.79769e+308 fits the buffer.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string stem(const std::string& path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // string. Just the last extension is cut: "maps/loop.v2.yaml" gives "loop.v2".
  std::string s = path.substr(path.find_last_of('/') + 1);
  const auto dot = s.rfind('.');
  return dot == std::string::npos ? s : s.substr(0, dot);
}

// Free cell with the most clearance nearest the map centre, for maps that name no start.
Pose defaultStart(const Grid& g, double radius) {
  Planner p(g, radius);
  // The centre in map metres: 200 cells of 0.05 m from an origin at -2 give -2 + 5 = 3.
  const double cx = g.originX() + 0.5 * g.width() * g.resolution();
  const double cy = g.originY() + 0.5 * g.height() * g.resolution();
  double best = std::numeric_limits<double>::infinity();
  Pose out;
  for (int j = 0; j < g.height(); ++j)
    for (int i = 0; i < g.width(); ++i) {
      if (p.lethal(i, j)) continue;
      const double d = std::hypot(g.centerX(i) - cx, g.centerY(j) - cy);
      // The strict comparison keeps the first of equally near cells (lowest row, then lowest
      // column), so the same map and radius give the same start.
      if (d < best) {
        best = d;
        out = {g.centerX(i), g.centerY(j), 0.0};
      }
    }
  // best is still infinite when the planner called each cell lethal for this radius.
  if (!std::isfinite(best)) throw MapError("the map has no place wide enough for the robot");
  return out;
}

// Call after laser_beams has been read, because the check of the beam count against the field of
// view uses it. Fields already in p serve as the fallbacks.
void readSensors(const Reader& r, SimParams& p) {
  LaserParams& lp = p.world.laser;
  lp.fov_deg = r.number("laser_fov", lp.fov_deg);
  if (!(lp.fov_deg > 0.0) || std::isnan(lp.fov_deg))
    throw std::invalid_argument("~laser_fov must be more than 0 degrees (up to 360)");
  if (lp.fov_deg > 360.0) {
    // An infinite field of view is also caught here and becomes 360. The warning is stored, not
    // logged, so that reading parameters needs no running node; SimNode logs it.
    p.warnings.push_back("~laser_fov " + shown(lp.fov_deg) +
                         " is more than a full turn; the laser covers 360 degrees");
    lp.fov_deg = 360.0;
  }
  // Tested after the clamp, so a request for 400 degrees counts as a full turn and is free of this
  // rule.
  if (lp.fov_deg < 360.0 && lp.beams < 2)
    throw std::invalid_argument("~laser_beams must be 2 or more when ~laser_fov is under 360");
  lp.upside_down = r.flag("laser_upside_down", lp.upside_down);
  lp.dropout = r.number("laser_dropout", lp.dropout);
  if (!(lp.dropout >= 0.0 && lp.dropout < 1.0))
    throw std::invalid_argument(
        "~laser_dropout must be a share in [0, 1) of the beams that return nothing");
  // `_laser_dropout_return:=nan` on a command line arrives as the number NaN, and inf as +inf.
  std::string ret = lp.dropout_nan ? "nan" : "inf";
  // Two forms are accepted: text, or the number a command line makes of it. A boolean or a list
  // goes to number() as well, which throws for the wrong type.
  const std::optional<double> as_number =
      r.has("laser_dropout_return") && !r.isText("laser_dropout_return")
          ? r.number("laser_dropout_return")
          : std::nullopt;
  // NaN needs isnan, as it equals nothing. The sign matters for infinity: -inf fails the second
  // test and is refused by the third branch, as is 5.
  if (as_number && std::isnan(*as_number))
    ret = "nan";
  else if (as_number && *as_number == std::numeric_limits<double>::infinity())
    ret = "inf";
  else if (as_number)
    throw std::invalid_argument("~laser_dropout_return must be 'inf' or 'nan', not " +
                                shown(*as_number));
  else
    ret = r.text("laser_dropout_return", ret);
  if (ret != "inf" && ret != "nan")
    throw std::invalid_argument("~laser_dropout_return must be 'inf' or 'nan', not '" + ret + "'");
  lp.dropout_nan = ret == "nan";

  OdomParams& op = p.world.odom;
  op.drift = r.number("odom_drift", op.drift);
  if (!(op.drift >= 0.0 && op.drift < 1.0))
    throw std::invalid_argument(
        "~odom_drift must be a share in [0, 1) of the distance driven (0.01: 1 cm per m)");
  op.yaw_drift = r.number("odom_yaw_drift", op.yaw_drift);
  if (!(op.yaw_drift >= 0.0) || !std::isfinite(op.yaw_drift))
    throw std::invalid_argument(
        "~odom_yaw_drift must be a finite number >= 0 (rad per m and per rad)");
  // Beyond a radian per metre or per radian turned, odometry is no longer an estimate.
  if (op.yaw_drift > 1.0) {
    // A finite value above the limit is replaced, not refused: 2.5 gives a warning and runs as 1.
    p.warnings.push_back("~odom_yaw_drift " + shown(op.yaw_drift) +
                         " rad per m is more than 1; using 1");
    op.yaw_drift = 1.0;
  }
  p.publish_map_odom = r.flag("publish_map_odom", p.publish_map_odom);
}

}  // namespace

Pose startPose(const LoadedMap& map, const SimParams& params) {
  // The search for a default place runs when the map names no start, and its MapError then passes
  // to the caller.
  Pose start = map.start ? *map.start : defaultStart(map.grid, params.world.robot.radius);
  start.x = params.start_x.value_or(start.x);
  start.y = params.start_y.value_or(start.y);
  start.theta = params.start_yaw.value_or(start.theta);
  // readSimParams has checked the overrides, but the map's own start has not been through that
  // check.
  if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(start.theta))
    throw std::invalid_argument("the start pose must be finite");
  return start;
}

// The current field value is passed as the fallback for most world settings, so their defaults
// live in the structs. Order matters in three places: map_yaml before maze_name, laser_beams
// before readSensors, and step before the publishing periods.
SimParams readSimParams(const XmlRpc::XmlRpcValue& private_ns) {
  const Reader r(private_ns);
  SimParams p;
  p.map_yaml = r.text("map_yaml", "");
  // A path given as empty text counts as missing too.
  if (p.map_yaml.empty())
    throw std::invalid_argument("~map_yaml (path of a map_server YAML file) is required");
  p.maze_name = r.text("maze_name", stem(p.map_yaml));

  WorldParams& wp = p.world;
  wp.robot.radius = r.positive("robot_radius", wp.robot.radius);
  wp.robot.max_vel = r.positive("max_vel", wp.robot.max_vel);
  wp.robot.max_rot_vel = r.positive("max_rot_vel", wp.robot.max_rot_vel);
  wp.step = r.positive("step", wp.step);
  wp.inflation_margin = r.number("inflation_margin", wp.inflation_margin);
  wp.xy_goal_tolerance = r.positive("xy_goal_tolerance", wp.xy_goal_tolerance);
  wp.patience = r.number("patience", wp.patience);
  wp.stuck_timeout = r.positive("stuck_timeout", wp.stuck_timeout);
  wp.lookahead = r.positive("lookahead", wp.lookahead);
  wp.laser.beams = r.integer("laser_beams", wp.laser.beams);
  wp.laser.range_min = r.number("laser_range_min", wp.laser.range_min);
  wp.laser.range_max = r.number("laser_range_max", wp.laser.range_max);
  wp.laser.rate = r.positive("laser_rate", wp.laser.rate);
  wp.laser.noise_std = r.number("laser_noise", wp.laser.noise_std);
  wp.laser.offset_x = r.number("laser_offset_x", wp.laser.offset_x);
  if (!std::isfinite(wp.laser.offset_x))
    throw std::invalid_argument("~laser_offset_x must be a finite number (m)");
  readSensors(r, p);
  wp.external_drive = r.flag("external_move_base", wp.external_drive);
  wp.cmd_vel_timeout = r.positive("cmd_vel_timeout", wp.cmd_vel_timeout);
  // Read as a signed integer, the kind XmlRpc has, and checked before the cast, which would turn
  // -1 into 4294967295. Laser and odometry share this one seed.
  const int seed = r.integer("seed", 0);
  if (seed < 0) throw std::invalid_argument("~seed must not be negative");
  p.seed = static_cast<uint32_t>(seed);
  wp.laser.seed = p.seed;
  wp.odom.seed = p.seed;
  if (!(wp.laser.noise_std >= 0.0)) throw std::invalid_argument("~laser_noise must be >= 0");
  if (!std::isfinite(wp.laser.noise_std))
    throw std::invalid_argument("~laser_noise must be a finite number (m)");

  // Not read with positive(), because 0 is a valid setting here: it turns pacing off.
  p.speed = r.number("speed", 1.0);
  if (!(p.speed >= 0.0) || !std::isfinite(p.speed))
    throw std::invalid_argument("~speed must be >= 0 (0: as fast as possible)");
  p.max_sim_time = r.number("max_sim_time", 0.0);
  if (!(p.max_sim_time >= 0.0)) throw std::invalid_argument("~max_sim_time must be >= 0");
  p.progress_period = r.number("progress_period", 10.0);
  p.default_yaw_tolerance = r.number("default_yaw_tolerance", 0.1);
  p.fault_tf_gap_start = r.number("fault_tf_gap_start", 0.0);
  p.fault_tf_gap_length = r.number("fault_tf_gap_length", 0.0);
  p.fault_clock_jump_at = r.number("fault_clock_jump_at", 0.0);
  p.fault_clock_jump_back = r.number("fault_clock_jump_back", 0.0);
  // The sum is tested so that the end of the gap, which SimNode::inTfGap compares with, is finite
  // too.
  if (!(p.fault_tf_gap_start >= 0.0) || !(p.fault_tf_gap_length >= 0.0) ||
      !std::isfinite(p.fault_tf_gap_start + p.fault_tf_gap_length))
    throw std::invalid_argument("~fault_tf_gap_start and ~fault_tf_gap_length must be >= 0");
  // The clock must stay at or above zero, which ros::Time cannot go below.
  if (!(p.fault_clock_jump_back >= 0.0) || !(p.fault_clock_jump_at >= p.fault_clock_jump_back) ||
      !std::isfinite(p.fault_clock_jump_at))
    throw std::invalid_argument("~fault_clock_jump_back must be >= 0 and <= ~fault_clock_jump_at");
  p.record_path = r.text("record_path", "");
  p.png_path = r.text("png_path", "");
  auto every = [&](const char* key, double hz) {
    const double rate = r.positive(key, hz);
    // Steps between two messages, rounded to a whole number. With a step of 0.01 s, 20 Hz gives 1
    // / (20 * 0.01) = 5 steps, and 30 Hz gives 3.33, so 3 steps or 33.3 Hz in effect. A rate of
    // 1000 Hz rounds to 0 and is raised to 1, since SimNode::publishState takes a remainder by
    // these values.
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(1.0 / (rate * wp.step))));
  };
  p.clock_every = every("clock_rate", 100.0);
  p.tf_every = every("tf_rate", 20.0);
  p.feedback_every = every("feedback_rate", 10.0);
  p.coverage_every = every("coverage_rate", 1.0);

  // Read without a fallback, so that an override of 0 differs from none.
  p.start_x = r.number("start_x");
  p.start_y = r.number("start_y");
  p.start_yaw = r.number("start_yaw");
  for (const auto* v : {&p.start_x, &p.start_y, &p.start_yaw})
    if (*v && !std::isfinite(**v)) throw std::invalid_argument("the start pose must be finite");
  return p;
}

// The second half of a pair is finished JSON: numbers and strings go through the json.h helpers,
// and booleans are written as bare literals.
std::vector<std::pair<std::string, std::string>> recordedParams(const SimParams& params) {
  const WorldParams& wp = params.world;
  std::vector<std::pair<std::string, std::string>> out;
  auto num = [&](const char* k, double v) { out.emplace_back(k, jsonNumber(v)); };
  out.emplace_back("map_yaml", jsonString(params.map_yaml));
  num("speed", params.speed);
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
  num("max_sim_time", params.max_sim_time);
  if (wp.external_drive) {
    out.emplace_back("external_move_base", "true");
    num("cmd_vel_timeout", wp.cmd_vel_timeout);
  }
  const LaserParams& lp = wp.laser;
  // A field of view above 360 was already cut to 360, so it leaves no entry here.
  if (lp.fov_deg < 360.0) num("laser_fov", lp.fov_deg);
  if (lp.upside_down) out.emplace_back("laser_upside_down", "true");
  if (lp.offset_x != 0.0) num("laser_offset_x", lp.offset_x);
  if (lp.dropout > 0.0) {
    num("laser_dropout", lp.dropout);
    out.emplace_back("laser_dropout_return", jsonString(lp.dropout_nan ? "nan" : "inf"));
  }
  if (wp.odom.drift > 0.0 || wp.odom.yaw_drift > 0.0) {
    // Both drifts are written when either is set, so the record shows a zero partner explicitly.
    num("odom_drift", wp.odom.drift);
    num("odom_yaw_drift", wp.odom.yaw_drift);
  }
  if (!params.publish_map_odom) out.emplace_back("publish_map_odom", "false");
  return out;
}

}  // namespace tavo_maze_sim
