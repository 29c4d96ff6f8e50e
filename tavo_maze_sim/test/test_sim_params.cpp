// maze_sim_node's parameters as the master hands them over (one XmlRpc struct of the private
// namespace): defaults, types, ranges, and the start pose. No master needed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "sim_params.h"

namespace ts = tavo_maze_sim;
using XmlRpc::XmlRpcValue;

namespace {

// MAPS_DIR is a macro that the build must supply as a string literal. Wrapping it in std::string
// is what lets + join the two parts, since two literals cannot be added.
const std::string kMaze = std::string(MAPS_DIR) + "/maze_4x4.yaml";

// The private namespace with map_yaml set and `key` set to `value` (unless key is empty).
XmlRpcValue ns(const std::string& key = "", const XmlRpcValue& value = XmlRpcValue()) {
  // The untyped XmlRpcValue becomes a struct at the first string key. It is returned by value, so
  // a test can add further keys without touching another case.
  XmlRpcValue v;
  v["map_yaml"] = kMaze;
  if (!key.empty()) v[key] = value;
  return v;
}

// The message of the exception readSimParams throws, "" when it accepts.
std::string problem(const XmlRpcValue& v) {
  try {
    // The parsed result is dropped, since only the exception counts here. Anything other than
    // std::invalid_argument passes through and fails the calling test, so the expected messages
    // also pin the exception type.
    ts::readSimParams(v);
    return "";
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
}

// A one-element array whose element is itself a good number, so a parameter given this value is
// refused for being a list and not for what the list holds.
XmlRpcValue list() {
  XmlRpcValue l;
  l.setSize(1);
  l[0] = 1.0;
  return l;
}

}  // namespace

TEST(SimParams, DefaultsWithOnlyTheMap) {
  const ts::SimParams p = ts::readSimParams(ns());
  EXPECT_EQ(p.map_yaml, kMaze);
  // No maze_name was set, so it comes from the map's file name without directory and extension.
  EXPECT_EQ(p.maze_name, "maze_4x4");
  EXPECT_EQ(p.speed, 1.0);
  EXPECT_EQ(p.max_sim_time, 0.0);
  EXPECT_EQ(p.seed, 0u);
  EXPECT_EQ(p.world.laser.beams, 360);
  // Compared with a default RobotLimits and not with a literal, so a new default radius needs no
  // change here.
  EXPECT_EQ(p.world.robot.radius, ts::RobotLimits().radius);
  EXPECT_EQ(p.record_path, "");
  // Unset start values stay empty instead of becoming 0, which is how startPose can tell "not
  // given" from a start at 0.
  EXPECT_FALSE(p.start_x || p.start_y || p.start_yaw);
  // Rates in Hz of simulated time become periods in 0.01 s steps.
  EXPECT_EQ(p.clock_every, 1u);
  // A period of 5 steps is 0.05 s, so the default is 20 Hz; in the same way 10 steps are 10 Hz,
  // 100 steps are 1 Hz and the clock's single step is 100 Hz.
  EXPECT_EQ(p.tf_every, 5u);
  EXPECT_EQ(p.feedback_every, 10u);
  EXPECT_EQ(p.coverage_every, 100u);
  EXPECT_FALSE(p.world.external_drive);
  EXPECT_EQ(p.world.cmd_vel_timeout, 0.5);
  // The perfect robot: a full-turn laser mounted upright, every beam returns, exact odometry.
  EXPECT_EQ(p.world.laser.fov_deg, 360.0);
  EXPECT_FALSE(p.world.laser.upside_down);
  EXPECT_EQ(p.world.laser.dropout, 0.0);
  EXPECT_EQ(p.world.odom.drift, 0.0);
  EXPECT_EQ(p.world.odom.yaw_drift, 0.0);
  EXPECT_TRUE(p.publish_map_odom);
  EXPECT_TRUE(p.warnings.empty());
}

// Each value set here differs from the default checked above, so a parameter that is ignored or
// stored in the wrong field shows up.
TEST(SimParams, SensorAndOdometryValuesArrive) {
  XmlRpcValue v = ns("laser_fov", 270);  // an integer is a number too
  v["laser_upside_down"] = true;
  v["laser_dropout"] = 0.05;
  v["laser_dropout_return"] = "nan";
  v["odom_drift"] = 0.01;
  v["odom_yaw_drift"] = 0.0087;
  v["publish_map_odom"] = false;
  v["seed"] = 4;
  const ts::SimParams p = ts::readSimParams(v);
  EXPECT_EQ(p.world.laser.fov_deg, 270.0);
  EXPECT_TRUE(p.world.laser.upside_down);
  EXPECT_EQ(p.world.laser.dropout, 0.05);
  // The text is reduced to a flag: true for "nan", false for "inf".
  EXPECT_TRUE(p.world.laser.dropout_nan);
  EXPECT_EQ(p.world.odom.drift, 0.01);
  EXPECT_EQ(p.world.odom.yaw_drift, 0.0087);
  EXPECT_EQ(p.world.odom.seed, 4u);  // seeded like the noise
  EXPECT_FALSE(p.publish_map_odom);
  EXPECT_TRUE(p.warnings.empty());
}

// A command line's `_laser_dropout_return:=nan` or `:=inf` arrives as a number, not a string.
TEST(SimParams, DropoutReturnAsTextOrAsTheNumberItNames) {
  struct Case {
    XmlRpcValue value;
    bool nan;
  };
  // The literal's C++ type picks the XmlRpcValue type: the first two are strings, while
  // std::nan("") and INFINITY become doubles. Both forms must end in the same flag.
  const Case cases[] = {{"nan", true}, {"inf", false}, {std::nan(""), true}, {INFINITY, false}};
  for (const Case& c : cases) {
    const ts::SimParams p = ts::readSimParams(ns("laser_dropout_return", c.value));
    // On failure the value is printed as XML, which works whether it holds a string or a number.
    EXPECT_EQ(p.world.laser.dropout_nan, c.nan) << const_cast<XmlRpcValue&>(c.value).toXml();
  }
}

// Values past what the robot can be are replaced, with a warning that says by what.
TEST(SimParams, OutOfRangeSensorValuesThatAreReplacedWarn) {
  struct Case {
    std::string key;
    XmlRpcValue value;
    std::string warning;
  };
  const Case cases[] = {
      {"laser_fov", 400.0, "~laser_fov 400 is more than a full turn; the laser covers 360 degrees"},
      {"odom_yaw_drift", 2.0, "~odom_yaw_drift 2 rad per m is more than 1; using 1"},
  };
  for (const Case& c : cases) {
    const ts::SimParams p = ts::readSimParams(ns(c.key, c.value));
    // Exactly one warning is expected. This must be an ASSERT, because the next line reads
    // warnings[0], which does not exist when the list is empty.
    ASSERT_EQ(p.warnings.size(), 1u) << c.key;
    EXPECT_EQ(p.warnings[0], c.warning);
  }
  // The warning alone does not prove the replacement, so the stored values are checked too: 400
  // becomes 360 and 2 becomes 1.
  EXPECT_EQ(ts::readSimParams(ns("laser_fov", 400.0)).world.laser.fov_deg, 360.0);
  EXPECT_EQ(ts::readSimParams(ns("odom_yaw_drift", 2.0)).world.odom.yaw_drift, 1.0);
}

// With the defaults the record holds exactly the parameters it always has; each sensor or
// odometry setting that differs from the perfect robot adds its own entries.
TEST(SimParams, RecordedParamsKeepTheDefaultRecordAndAddWhatDiffers) {
  // Joins the names in the order recordedParams returns them, each followed by a space. Comparing
  // the strings therefore checks the order as well as the set, and expected texts need their
  // trailing space.
  auto keys = [](const XmlRpcValue& v) {
    std::string out;
    for (const auto& [k, value] : ts::recordedParams(ts::readSimParams(v))) out += k + " ";
    return out;
  };
  const std::string defaults =
      "map_yaml speed step robot_radius max_vel max_rot_vel inflation_margin xy_goal_tolerance "
      "patience stuck_timeout laser_beams laser_range_max laser_rate laser_noise max_sim_time ";
  EXPECT_EQ(keys(ns()), defaults);
  struct Case {
    std::string key;
    XmlRpcValue value;
    std::string added;
  };
  // Some settings are recorded in pairs: a dropout brings its return value along, and either drift
  // brings both. A value given explicitly but equal to the default, such as a laser_fov of 360,
  // adds nothing.
  const Case cases[] = {
      {"laser_fov", 360.0, ""},
      {"laser_fov", 270.0, "laser_fov "},
      {"laser_upside_down", false, ""},
      {"laser_upside_down", true, "laser_upside_down "},
      {"laser_offset_x", 0.05, "laser_offset_x "},
      {"laser_dropout", 0.0, ""},
      {"laser_dropout", 0.05, "laser_dropout laser_dropout_return "},
      {"odom_drift", 0.0, ""},
      {"odom_drift", 0.01, "odom_drift odom_yaw_drift "},
      {"odom_yaw_drift", 0.01, "odom_drift odom_yaw_drift "},
      {"publish_map_odom", true, ""},
      {"publish_map_odom", false, "publish_map_odom "},
  };
  for (const Case& c : cases) EXPECT_EQ(keys(ns(c.key, c.value)), defaults + c.added) << c.key;

  XmlRpcValue v = ns("laser_fov", 270.0);
  v["laser_dropout"] = 0.05;
  v["odom_yaw_drift"] = 0.0087;
  // Values are compared as recorded text: numbers are bare, strings keep their quotes. odom_drift
  // was never set, yet it appears as 0 because the yaw drift is not zero. An entry that is missing
  // reads as empty text from the map and fails its comparison.
  std::map<std::string, std::string> rec;
  for (const auto& [k, value] : ts::recordedParams(ts::readSimParams(v))) rec[k] = value;
  EXPECT_EQ(rec["laser_fov"], "270");
  EXPECT_EQ(rec["laser_dropout"], "0.05");
  EXPECT_EQ(rec["laser_dropout_return"], "\"inf\"");
  EXPECT_EQ(rec["odom_drift"], "0");
  EXPECT_EQ(rec["odom_yaw_drift"], "0.0087");
}

TEST(SimParams, ValuesOfTheRightTypeArrive) {
  XmlRpcValue v = ns("speed", 2);  // an integer is a number too
  v["seed"] = 7;
  v["laser_beams"] = 90;
  v["maze_name"] = "m";
  v["record_path"] = "/tmp/r.json";
  v["tf_rate"] = 50.0;
  v["start_y"] = -1.5;
  v["external_move_base"] = true;
  v["cmd_vel_timeout"] = 2;
  const ts::SimParams p = ts::readSimParams(v);
  EXPECT_TRUE(p.world.external_drive);
  EXPECT_EQ(p.world.cmd_vel_timeout, 2.0);
  EXPECT_EQ(p.speed, 2.0);
  EXPECT_EQ(p.seed, 7u);
  // The one seed parameter feeds both the laser and the odometry.
  EXPECT_EQ(p.world.laser.seed, 7u);
  EXPECT_EQ(p.world.laser.beams, 90);
  EXPECT_EQ(p.maze_name, "m");
  EXPECT_EQ(p.record_path, "/tmp/r.json");
  // 50 Hz is a period of 0.02 s, or 2 steps of 0.01 s.
  EXPECT_EQ(p.tf_every, 2u);
  // The start coordinates are independent: giving start_y leaves start_x unset. The fallback 0.0
  // below differs from -1.5, so an unset start_y fails instead of crashing.
  EXPECT_FALSE(p.start_x);
  EXPECT_EQ(p.start_y.value_or(0.0), -1.5);
}

TEST(SimParams, WrongTypesAreErrorsThatNameTheParameter) {
  struct Case {
    std::string key;
    XmlRpcValue value;
    std::string message;
  };
  // Types are not converted except from integer to number: "0.2" is not parsed, 1.5 is not cut to
  // a seed of 1, and 1 is not taken as true. The message quotes the value only when it is a
  // string.
  const Case cases[] = {
      {"speed", "abc", "~speed must be a number, not a string ('abc')"},
      {"speed", true, "~speed must be a number, not a boolean"},
      {"max_sim_time", list(), "~max_sim_time must be a number, not a list"},
      {"robot_radius", "0.2", "~robot_radius must be a number, not a string ('0.2')"},
      {"start_x", "left", "~start_x must be a number, not a string ('left')"},
      {"fault_clock_jump_at", false, "~fault_clock_jump_at must be a number, not a boolean"},
      {"tf_rate", "fast", "~tf_rate must be a number, not a string ('fast')"},
      {"seed", 1.5, "~seed must be an integer, not a number"},
      {"laser_beams", "many", "~laser_beams must be an integer, not a string ('many')"},
      {"maze_name", 8, "~maze_name must be a string, not an integer"},
      {"record_path", 1.0, "~record_path must be a string, not a number"},
      {"png_path", true, "~png_path must be a string, not a boolean"},
      {"external_move_base", "true",
       "~external_move_base must be a boolean, not a string ('true')"},
      {"external_move_base", 1, "~external_move_base must be a boolean, not an integer"},
      {"laser_fov", "wide", "~laser_fov must be a number, not a string ('wide')"},
      {"laser_upside_down", 1, "~laser_upside_down must be a boolean, not an integer"},
      {"laser_dropout", "5%", "~laser_dropout must be a number, not a string ('5%')"},
      {"laser_dropout_return", true, "~laser_dropout_return must be a number, not a boolean"},
      {"odom_drift", true, "~odom_drift must be a number, not a boolean"},
      {"odom_yaw_drift", list(), "~odom_yaw_drift must be a number, not a list"},
      {"publish_map_odom", "false", "~publish_map_odom must be a boolean, not a string ('false')"},
  };
  for (const Case& c : cases) EXPECT_EQ(problem(ns(c.key, c.value)), c.message) << c.key;

  XmlRpcValue v;
  v["map_yaml"] = 3;
  EXPECT_EQ(problem(v), "~map_yaml must be a string, not an integer");
}

TEST(SimParams, ValuesOutOfRangeAreErrors) {
  struct Case {
    std::string key;
    XmlRpcValue value;
    std::string message;
  };
  // NaN needs cases of its own because every ordered comparison with it is false, so a plain "less
  // than 0" check would let it through. An empty message means the value is accepted. For
  // laser_fov only the low end is an error; above 360 it is replaced with a warning.
  const Case cases[] = {
      {"speed", -1.0, "~speed must be >= 0 (0: as fast as possible)"},
      {"speed", std::nan(""), "~speed must be >= 0 (0: as fast as possible)"},
      {"robot_radius", 0.0, "~robot_radius must be a positive number"},
      {"cmd_vel_timeout", 0.0, "~cmd_vel_timeout must be a positive number"},
      {"laser_rate", INFINITY, "~laser_rate must be a positive number"},
      {"clock_rate", -5, "~clock_rate must be a positive number"},
      {"seed", -1, "~seed must not be negative"},
      {"laser_noise", -0.1, "~laser_noise must be >= 0"},
      {"max_sim_time", -1.0, "~max_sim_time must be >= 0"},
      {"fault_tf_gap_length", -1.0, "~fault_tf_gap_start and ~fault_tf_gap_length must be >= 0"},
      {"fault_clock_jump_back", 5.0,
       "~fault_clock_jump_back must be >= 0 and <= ~fault_clock_jump_at"},
      {"start_yaw", INFINITY, "the start pose must be finite"},
      {"laser_noise", INFINITY, "~laser_noise must be a finite number (m)"},
      {"laser_offset_x", std::nan(""), "~laser_offset_x must be a finite number (m)"},
      {"laser_fov", 0.0, "~laser_fov must be more than 0 degrees (up to 360)"},
      {"laser_fov", -90, "~laser_fov must be more than 0 degrees (up to 360)"},
      {"laser_fov", std::nan(""), "~laser_fov must be more than 0 degrees (up to 360)"},
      {"laser_beams", 1, ""},  // a single beam is a laser only over the full turn
      {"laser_dropout", 1.0,
       "~laser_dropout must be a share in [0, 1) of the beams that return nothing"},
      {"laser_dropout", -0.05,
       "~laser_dropout must be a share in [0, 1) of the beams that return nothing"},
      {"laser_dropout", std::nan(""),
       "~laser_dropout must be a share in [0, 1) of the beams that return nothing"},
      {"laser_dropout_return", "zero", "~laser_dropout_return must be 'inf' or 'nan', not 'zero'"},
      {"laser_dropout_return", 1.0, "~laser_dropout_return must be 'inf' or 'nan', not 1"},
      {"laser_dropout_return", -INFINITY, "~laser_dropout_return must be 'inf' or 'nan', not -inf"},
      {"odom_drift", 1.0,
       "~odom_drift must be a share in [0, 1) of the distance driven (0.01: 1 cm per m)"},
      {"odom_drift", -0.01,
       "~odom_drift must be a share in [0, 1) of the distance driven (0.01: 1 cm per m)"},
      {"odom_yaw_drift", -0.1,
       "~odom_yaw_drift must be a finite number >= 0 (rad per m and per rad)"},
      {"odom_yaw_drift", INFINITY,
       "~odom_yaw_drift must be a finite number >= 0 (rad per m and per rad)"},
  };
  for (const Case& c : cases) EXPECT_EQ(problem(ns(c.key, c.value)), c.message) << c.key;

  // This rule joins two parameters, so both must be set: one beam passes at the default 360
  // degrees but not at 180.
  XmlRpcValue narrow = ns("laser_fov", 180.0);
  narrow["laser_beams"] = 1;
  EXPECT_EQ(problem(narrow), "~laser_beams must be 2 or more when ~laser_fov is under 360");
}

TEST(SimParams, MapYamlIsRequired) {
  const std::string want = "~map_yaml (path of a map_server YAML file) is required";
  EXPECT_EQ(problem(XmlRpcValue()), want);  // nothing in the private namespace
  XmlRpcValue v;
  v["speed"] = 2.0;
  EXPECT_EQ(problem(v), want);
  v["map_yaml"] = "";
  EXPECT_EQ(problem(v), want);
  // Looking up a key in an integer would raise the XmlRpc library's own exception, which problem()
  // does not catch, so the type has to be checked before map_yaml is looked up.
  EXPECT_EQ(problem(XmlRpcValue(5)), want);  // the namespace name holds a plain value
}

TEST(SimParams, StartPoseFromTheMapAndTheOverrides) {
  const ts::LoadedMap map = ts::loadMap(kMaze);
  // The start is optional in a loaded map and is dereferenced below, so the test stops here
  // without one.
  ASSERT_TRUE(map.start);
  ts::Pose p = ts::startPose(map, ts::readSimParams(ns()));
  EXPECT_EQ(p.x, map.start->x);
  EXPECT_EQ(p.y, map.start->y);
  XmlRpcValue v = ns("start_yaw", 1.0);
  // The override is set relative to the map's own start, so it differs from it whatever the map
  // says. start_y is left out to show that each coordinate falls back to the map by itself.
  v["start_x"] = map.start->x + 0.6;
  p = ts::startPose(map, ts::readSimParams(v));
  EXPECT_DOUBLE_EQ(p.x, map.start->x + 0.6);
  EXPECT_EQ(p.y, map.start->y);
  EXPECT_EQ(p.theta, 1.0);
}

// There is no ros::init or node handle here: the parameters are built in memory, so the test runs
// as a plain program.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
