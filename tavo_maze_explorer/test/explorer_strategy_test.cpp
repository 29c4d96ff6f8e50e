// Pose lookup, visited nodes, the sampler and the proximity test, on a live explorer with a real
// master and a real tf2 buffer; the markers are explorer_markers_test's.
#include <gtest/gtest.h>
#include <tf2/LinearMath/Quaternion.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "explorer_fixture.h"
#include "probe.h"
#include "tavo_maze_explorer/explore_math.h"

using tavo_maze_explorer::draw_between;
using tavo_maze_explorer::kPi;
using tavo_maze_explorer::make_sample;
using tavo_maze_explorer::yaw_degrees;
using Level = ros::console::Level;
namespace levels = ros::console::levels;

namespace {

// Runs the steps of an exploration cycle one at a time and checks their results, log lines and
// effect on shared members. get_tf fills trans, start_node and visited_nodes; call_sample draws a
// goal from the first two and max_dist; call_compare checks a goal against visited_nodes and
// raises reject_cnt, which the sampler's escape rule reads. Most tests set these members directly
// instead of running the earlier steps. Draws are reproduced by seeding the explorer's gen and a
// local engine alike, and this helper builds the transforms, with yaw in degrees.
geometry_msgs::TransformStamped robot_at(double x, double y, double yaw_deg,
                                         const std::string& map = "map",
                                         const std::string& robot = "base_link") {
  geometry_msgs::TransformStamped t;
  t.header.frame_id = map;
  t.header.stamp = ros::Time::now();
  t.child_frame_id = robot;
  t.transform.translation.x = x;
  t.transform.translation.y = y;
  // A height other than zero, so that tests can see whether z is carried through to trans and to
  // the goal.
  t.transform.translation.z = 0.25;
  tf2::Quaternion q;
  q.setRPY(0, 0, yaw_deg * kPi / 180.0);
  t.transform.rotation.x = q.x();
  t.transform.rotation.y = q.y();
  t.transform.rotation.z = q.z();
  t.transform.rotation.w = q.w();
  return t;
}

}  // namespace

// Covers a transform that was never set and an empty name on either side; all three must end in
// the same way.
TEST_F(ExplorerStrategy, LookupWithoutTransformWarnsPausesAndChangesNothing) {
  struct Case {
    std::string map, robot;
  };
  const Case cases[] = {{"map", "base_link"}, {"", "base_link"}, {"map", ""}};
  for (const Case& c : cases) {
    e->map_frame = c.map;
    e->robot_frame = c.robot;
    std::string tf2_text;
    try {
      // The test makes the same lookup itself to obtain tf2's own text, so the expected warning
      // does not depend on the wording of the installed tf2.
      e->tfBuffer.lookupTransform(c.map, c.robot, ros::Time(0));
    } catch (const tf2::TransformException& ex) {
      tf2_text = ex.what();
    }
    ASSERT_FALSE(tf2_text.empty());
    logs.clear();
    const ros::WallTime before = ros::WallTime::now();
    EXPECT_FALSE(e->get_tf());
    // The failed lookup pauses for about a second; the bound sits slightly below to allow for
    // timer granularity.
    EXPECT_GE((ros::WallTime::now() - before).toSec(), 0.99);
    EXPECT_EQ(logs.at(levels::Warn), std::vector<std::string>{tf2_text});
    EXPECT_TRUE(e->visited_nodes.empty());
    // A default transform has w = 0, while a real rotation without a turn has w = 1, so this value
    // shows whether trans was written.
    EXPECT_EQ(e->trans.transform.rotation.w, 0.0) << "trans must stay the default message";
  }
}

TEST_F(ExplorerStrategy, TransformStepFailureWarnsWithTheTextAlonePausesAndFails) {
  // The sampler's transform step runs through the same guard as the lookup.
  const ros::WallTime before = ros::WallTime::now();
  // Stays 0 because the exception leaves the step at once: the guard has to catch it outside the
  // callable, not resume inside it.
  int after_throw = 0;
  EXPECT_FALSE(e->transform_step([&] {
    throw tf2::ExtrapolationException("Lookup would require extrapolation into the past");
    ++after_throw;
  }));
  EXPECT_GE((ros::WallTime::now() - before).toSec(), 0.99);
  EXPECT_EQ(after_throw, 0);
  EXPECT_EQ(logs.at(levels::Warn),
            std::vector<std::string>{"Lookup would require extrapolation into the past"});
  logs.clear();
  // A step that does not throw reports success and logs nothing.
  EXPECT_TRUE(e->transform_step([] {}));
  EXPECT_TRUE(logs.ours().empty());
}

TEST_F(ExplorerStrategy, LookupStoresPoseInDegreesAndAppends) {
  set_debug(true);
  const geometry_msgs::TransformStamped t = robot_at(1.5, -2.0, 90.0);
  ASSERT_TRUE(e->tfBuffer.setTransform(t, "test"));
  logs.clear();
  ASSERT_TRUE(e->get_tf());
  EXPECT_EQ(e->trans.header.frame_id, "map");
  EXPECT_EQ(e->trans.child_frame_id, "base_link");
  EXPECT_DOUBLE_EQ(e->trans.transform.translation.z, 0.25);
  EXPECT_DOUBLE_EQ(e->start_node.x, 1.5);
  EXPECT_DOUBLE_EQ(e->start_node.y, -2.0);
  // The heading passes through a quaternion and back to degrees, so only a near match can be
  // expected, unlike x and y, which are copied.
  EXPECT_NEAR(e->start_node.th, 90.0, 1e-9);
  ASSERT_EQ(e->visited_nodes.size(), 1u);

  const std::vector<std::string> debug = logs.at(levels::Debug);
  // Two lines come from the lookup and two from the append that follows it. With a single node in
  // the list, the append's announcement and its listing show the same node.
  ASSERT_EQ(debug.size(), 4u);
  std::ostringstream first;
  first << "Transformation from :map to base_linkis \n " << e->trans;
  EXPECT_EQ(debug[0], first.str());
  std::ostringstream second;
  second << "Current transformation: \nx= 1.5\ny= -2\nth= " << e->start_node.th;
  EXPECT_EQ(debug[1], second.str());
  EXPECT_EQ(debug[2], "visited_nodes = " + debug[3]);
  EXPECT_EQ(debug[3], "x= 1.5\ny= -2\nth= 90");

  // Without motion a second lookup appends an identical node.
  ASSERT_TRUE(e->get_tf());
  ASSERT_EQ(e->visited_nodes.size(), 2u);
  EXPECT_EQ(e->visited_nodes[0].x, e->visited_nodes[1].x);
  EXPECT_EQ(e->visited_nodes[0].th, e->visited_nodes[1].th);
}

TEST_F(ExplorerStrategy, AppendLogsTheNewNodeThenTheWholeList) {
  set_debug(true);
  e->append_nodes({1.5, -2.0, 90.0});
  EXPECT_EQ(
      logs.at(levels::Debug),
      (std::vector<std::string>{"visited_nodes = x= 1.5\ny= -2\nth= 90", "x= 1.5\ny= -2\nth= 90"}));
  logs.clear();
  // Each append writes the new node once and then every node in the list, so the second call gives
  // 1 + 2 = 3 lines. The values also fix the stream format: 1e-7 prints as 1e-07.
  e->append_nodes({0.0, 1e-7, -180.0});
  EXPECT_EQ(logs.at(levels::Debug),
            (std::vector<std::string>{"visited_nodes = x= 0\ny= 1e-07\nth= -180",
                                      "x= 1.5\ny= -2\nth= 90", "x= 0\ny= 1e-07\nth= -180"}));
  // Nothing of it at Info.
  set_debug(false);
  logs.clear();
  e->append_nodes({3.0, 3.0, 0.0});
  EXPECT_TRUE(logs.ours().empty());
  EXPECT_EQ(e->visited_nodes.size(), 3u);
}

TEST_F(ExplorerStrategy, SampleFollowsTheDrawsAndTheTransform) {
  set_debug(true);
  // The sampler takes the transform from trans and the heading from start_node, so a test that
  // skips the lookup has to set both, and consistently.
  e->trans = robot_at(1.0, 2.0, 90.0);
  e->start_node = {1.0, 2.0, 90.0};
  e->gen.seed(7);
  // The same engine with the same seed yields the same sequence, which lets the test repeat the
  // explorer's draws.
  std::mt19937 ref(7);

  geometry_msgs::PoseStamped g;
  // An arbitrary number that must survive: the sampler fills in frame and stamp but leaves seq
  // alone.
  g.header.seq = 41;
  ASSERT_TRUE(e->call_sample(g));
  // The order matters: distance is drawn first, then angle. Swapping them would hand each range
  // the other's random value. The distance runs from a quarter of max_dist to max_dist, here 0.625
  // to 2.5.
  const double d = draw_between(2.5 / 4.0, 2.5, ref);
  const double a = draw_between(-45.0, 135.0, ref);
  const auto s = make_sample(d, a, 90.0);
  // Robot turned a quarter turn: local (x, y) lands at (1 - y, 2 + x).
  EXPECT_NEAR(g.pose.position.x, 1.0 - s.y, 1e-6);
  EXPECT_NEAR(g.pose.position.y, 2.0 + s.x, 1e-6);
  EXPECT_NEAR(g.pose.position.z, 0.25, 1e-9);
  const double yaw = yaw_degrees(g.pose.orientation.x, g.pose.orientation.y, g.pose.orientation.z,
                                 g.pose.orientation.w);
  // yaw_degrees reports an angle within half a turn either way, so the sum is wrapped to match: 90
  // + 135 = 225 would be compared as -135.
  double expected_yaw = 90.0 + s.goal_angle;
  while (expected_yaw > 180.0) expected_yaw -= 360.0;
  EXPECT_NEAR(yaw, expected_yaw, 1e-4);
  EXPECT_EQ(g.header.frame_id, "map");
  EXPECT_EQ(g.header.stamp, e->trans.header.stamp);
  EXPECT_EQ(g.header.seq, 41u);
  // The next raw outputs agree only if both engines have advanced equally far, so an extra or
  // missing draw in the sampler shows up here.
  EXPECT_EQ(e->gen(), ref()) << "exactly two draws per sample";

  std::ostringstream dist, angle, heading;
  dist << "Random sampled distance= " << s.rand_dist;
  angle << "Random smapled angle= " << s.rand_angle;
  heading << "Goal_angle: " << s.goal_angle;
  EXPECT_EQ(logs.at(levels::Debug),
            (std::vector<std::string>{"Dervied sample is called", "Started sampling", dist.str(),
                                      angle.str(), heading.str()}));
}

TEST_F(ExplorerStrategy, SampleStaysInTheBandAndTheQuarterForHeadingZero) {
  e->trans = robot_at(0.0, 0.0, 0.0);
  e->start_node = {0.0, 0.0, 0.0};
  // No seed is set, since the limits must hold for whatever is drawn. With the robot at the origin
  // and no rotation, the goal's map position is the sampled offset itself.
  for (int i = 0; i < 500; ++i) {
    geometry_msgs::PoseStamped g;
    ASSERT_TRUE(e->call_sample(g));
    const double r = std::hypot(g.pose.position.x, g.pose.position.y);
    ASSERT_GE(r, 0.625 - 1e-6);
    ASSERT_LE(r, 2.5 + 1e-6);
    // x comes first in atan2, so the bearing is measured from the y axis towards x: (0, 1) gives 0
    // and (1, 0) gives 90.
    const double bearing = std::atan2(g.pose.position.x, g.pose.position.y) * 180.0 / kPi;
    ASSERT_GE(bearing, -1e-4);
    ASSERT_LT(bearing, 90.0 + 1e-4);
  }
}

TEST_F(ExplorerStrategy, EscapeRuleAndTheTwoMaxDistRegimes) {
  e->trans = robot_at(0.0, 0.0, 0.0);
  e->start_node = {0.0, 0.0, 0.0};
  geometry_msgs::PoseStamped g;
  auto distance = [&] { return std::hypot(g.pose.position.x, g.pose.position.y); };

  // Equality does not fire, one more rejection does.
  e->reject_cnt = e->max_reject;
  ASSERT_TRUE(e->call_sample(g));
  EXPECT_EQ(e->reject_cnt, 5);
  EXPECT_DOUBLE_EQ(e->max_dist, 2.5);
  EXPECT_TRUE(logs.at(levels::Warn).empty());

  // In both regimes (without and with the global key) the fourfold range serves exactly the
  // sample after the escape; the samples after it draw from the configured range again, also
  // after a second escape (no compounding).
  struct Regime {
    const char* name;
    bool key;
    double configured;
  };
  for (const Regime& r : {Regime{"no key", false, 2.5}, Regime{"global key", true, 3.0}}) {
    SCOPED_TRACE(r.name);
    if (r.key) {
      ros::param::set("/max_dist", r.configured);
      // The member is set to something other than the key, so that reading 3.0 afterwards proves
      // the sampler took it from the parameter server.
      e->max_dist = 2.0;
      ASSERT_TRUE(e->call_sample(g));  // reloads the key
    }
    ASSERT_DOUBLE_EQ(e->max_dist, r.configured);
    for (int escape = 0; escape < 2; ++escape) {
      logs.clear();
      e->reject_cnt = e->max_reject + 1;
      // A different seed for each escape, mirrored in ref, so the two rounds test different
      // distances.
      e->gen.seed(3 + escape);
      std::mt19937 ref(3 + escape);
      ASSERT_TRUE(e->call_sample(g));
      EXPECT_EQ(e->reject_cnt, 0);
      // The widened draw runs from the configured range to four times it: 2.5 to 10 without the
      // key, 3 to 12 with it. The cast follows the narrowing to float that the goal's offset goes
      // through.
      EXPECT_NEAR(distance(),
                  static_cast<float>(draw_between(r.configured, 4.0 * r.configured, ref)), 1e-5);
      EXPECT_EQ(logs.at(levels::Warn),
                std::vector<std::string>{"Too many goals rejected, expanding max_dist by 4"});
      EXPECT_DOUBLE_EQ(e->max_dist, r.configured) << "the member keeps the configured value";
      // One short distance could be luck. If the range had stayed at 10, fifty draws between 2.5
      // and 10 would practically never all fall within 2.5.
      for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(e->call_sample(g));
        ASSERT_LE(distance(), r.configured + 1e-5) << "sample " << i << " after the escape";
      }
    }
  }
  // The key lives on the parameter server and outlasts this test's explorer, so it is removed
  // before other tests draw.
  ros::param::del("/max_dist");
}

namespace {

// Writes (or, with `value` invalid, deletes) a global key at the master under another node's
// name, as `rosparam set` would: ros::param::set would also refresh this process's own
// parameter cache and so hide a sampler that reads the cache instead of the master.
void master_writes(const std::string& key, const XmlRpc::XmlRpcValue& value) {
  // Indexing an XmlRpcValue turns it into an array and extends it. setParam takes caller, key and
  // value, deleteParam only the first two, so the third element is added just for a write.
  XmlRpc::XmlRpcValue params, result, payload;
  params[0] = "/rosparam_cli";
  params[1] = key;
  if (value.valid()) {
    params[2] = value;
  }
  // The final false means not to wait for an unreachable master. The assertion returns from this
  // helper only, after recording the failure; the calling test goes on.
  ASSERT_TRUE(ros::master::execute(value.valid() ? "setParam" : "deleteParam", params, result,
                                   payload, false))
      << key;
}

}  // namespace

TEST_F(ExplorerStrategy, EachSampleTakesTheMastersCurrentMaxDist) {
  e->trans = robot_at(0.0, 0.0, 0.0);
  e->start_node = {0.0, 0.0, 0.0};
  // Each step writes the key (or not) and samples at once. A kept value is what a reconfigure
  // left in the member, different from every value the key had, so that a stale key shows.
  enum class Write { kSet, kDelete, kNone };
  struct Step {
    const char* what;
    Write write;
    XmlRpc::XmlRpcValue value;
    // Placed in max_dist just before the sample. It is the value that must remain when the key is
    // absent or not a number.
    double member_before;
    bool escape;
    double expected;
  };
  // The order is part of the test, since each step starts from the key the previous one left. The
  // string "far" cannot serve as a distance, so 2.75 stays; the integer 3 is accepted as 3.0. The
  // last step deletes the key, so the next round again begins without one.
  const Step steps[] = {
      {"absent", Write::kNone, {}, 2.0, false, 2.0},
      {"set", Write::kSet, XmlRpc::XmlRpcValue(3.0), 2.0, false, 3.0},
      {"changed", Write::kSet, XmlRpc::XmlRpcValue(4.0), 3.0, false, 4.0},
      {"deleted", Write::kDelete, {}, 2.25, false, 2.25},
      {"set again", Write::kSet, XmlRpc::XmlRpcValue(3.5), 2.25, false, 3.5},
      {"a string", Write::kSet, XmlRpc::XmlRpcValue("far"), 2.75, false, 2.75},
      {"an int", Write::kSet, XmlRpc::XmlRpcValue(3), 2.75, false, 3.0},
      // The widened draw does not ask: four times the member, which keeps its value; the draw
      // after it takes the key again.
      {"changed before an escape", Write::kSet, XmlRpc::XmlRpcValue(4.5), 2.0, true, 2.0},
      {"the draw after the escape", Write::kNone, {}, 2.0, false, 4.5},
      {"changed once more", Write::kSet, XmlRpc::XmlRpcValue(2.5), 4.5, false, 2.5},
      {"deleted at the end", Write::kDelete, {}, 3.25, false, 3.25},
  };
  // Rounds: a reader that lags behind the master could be on time once by chance.
  for (int round = 0; round < 3; ++round) {
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(s.what) + ", round " + std::to_string(round));
      if (s.write == Write::kSet) {
        master_writes("/max_dist", s.value);
      } else if (s.write == Write::kDelete) {
        master_writes("/max_dist", XmlRpc::XmlRpcValue());
      }
      e->max_dist = s.member_before;
      e->reject_cnt = s.escape ? e->max_reject + 1 : 0;
      geometry_msgs::PoseStamped g;
      ASSERT_TRUE(e->call_sample(g));
      EXPECT_DOUBLE_EQ(e->max_dist, s.expected);
      // In the escape step the member is 2.0 and the key 4.5: the range becomes 8.0 and the
      // distance must lie between 2.0 and 8.0. In an ordinary step with 3.0 it lies between 0.75
      // and 3.0.
      const double range = s.escape ? 4.0 * s.expected : s.expected;
      const double d = std::hypot(g.pose.position.x, g.pose.position.y);
      EXPECT_GE(d, range / 4.0 - 1e-5);
      EXPECT_LE(d, range + 1e-5);
    }
  }
}

TEST_F(ExplorerStrategy, NonFiniteMaxDistGivesNoGoal) {
  e->trans = robot_at(0.0, 0.0, 0.0);
  // 1e300 is a finite double but far beyond what a float can hold, and it must be refused like the
  // infinities.
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e300}) {
    e->max_dist = bad;
    e->gen.seed(5);
    std::mt19937 ref(5);
    logs.clear();
    geometry_msgs::PoseStamped g;
    EXPECT_FALSE(e->call_sample(g)) << bad;
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(logs.at(levels::Warn).size(), 1u);
    EXPECT_NE(logs.at(levels::Warn)[0].find("max_dist"), std::string::npos);
    // A refusal must come before the random draws, or a bad setting would shift the sequence of
    // all later samples.
    EXPECT_EQ(e->gen(), ref()) << "no draw for a goal that is not produced";
  }
}

TEST_F(ExplorerStrategy, NonFinitePoseGivesNoNodeAndNoGoal) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // tf2 keeps an infinite translation (it drops NaN): the lookup refuses it.
  struct Bend {
    const char* robot;
    double x, y, z;
  };
  // Each case uses its own robot frame, so a transform stored for one case cannot answer the
  // lookup of the next. Just one axis is infinite at a time, so all three have to be tested by the
  // lookup.
  for (const Bend& c : {Bend{"robot_x", inf, 2.0, 0.0}, Bend{"robot_y", 1.0, -inf, 0.0},
                        Bend{"robot_z", 1.0, 2.0, inf}}) {
    const std::string robot = c.robot;
    geometry_msgs::TransformStamped t = robot_at(1.0, 2.0, 0.0, "map", robot);
    t.transform.translation.x = c.x;
    t.transform.translation.y = c.y;
    t.transform.translation.z = c.z;
    ASSERT_TRUE(e->tfBuffer.setTransform(t, "test")) << robot;
    e->robot_frame = robot;
    logs.clear();
    const ros::WallTime before = ros::WallTime::now();
    EXPECT_FALSE(e->get_tf()) << robot;
    EXPECT_GE((ros::WallTime::now() - before).toSec(), 0.99);
    EXPECT_EQ(logs.at(levels::Warn),
              std::vector<std::string>{"The transform from map to " + robot +
                                       " is not finite: no goal this cycle"});
    EXPECT_TRUE(e->visited_nodes.empty());
    EXPECT_EQ(e->trans.transform.rotation.w, 0.0) << "trans must stay as it was";
  }

  // The candidate is checked after the transform as well, whatever the transform held.
  e->start_node = {0.0, 0.0, 0.0};
  // A pointer to member walks through x, y and z, so that each coordinate is spoiled in turn with
  // each bad value.
  for (double geometry_msgs::Vector3::*field :
       {&geometry_msgs::Vector3::x, &geometry_msgs::Vector3::y, &geometry_msgs::Vector3::z}) {
    for (double bad : {inf, -inf, nan}) {
      // Rebuilt for every value, so that only the one coordinate is bad and nothing remains from
      // the case before.
      e->trans = robot_at(0.0, 0.0, 0.0);
      e->trans.transform.translation.*field = bad;
      logs.clear();
      geometry_msgs::PoseStamped g;
      EXPECT_FALSE(e->call_sample(g)) << bad;
      EXPECT_EQ(logs.at(levels::Warn),
                std::vector<std::string>{"The sampled goal is not finite in frame map: no goal "
                                         "sampled"});
    }
  }
  e->trans = robot_at(0.0, 0.0, 0.0);
  // A bad rotation must be caught too: the NaN spreads into the goal when the sampled offset is
  // rotated, even though the translation is finite.
  e->trans.transform.rotation.z = nan;
  geometry_msgs::PoseStamped g;
  EXPECT_FALSE(e->call_sample(g));
}

TEST_F(ExplorerStrategy, HeadingsBelowMinusNinetyStayBetweenTheBounds) {
  for (double heading : {-135.0, -180.0, -90.0}) {
    e->trans = robot_at(0.0, 0.0, 0.0);  // the local offset is checked, so no rotation
    e->start_node = {0.0, 0.0, heading};
    // The pair is not assumed to be in ascending order for these headings, so the checks below
    // take its minimum and maximum.
    const auto b = tavo_maze_explorer::angle_bounds(heading);
    for (int i = 0; i < 200; ++i) {
      geometry_msgs::PoseStamped g;
      ASSERT_TRUE(e->call_sample(g));
      const double bearing = std::atan2(g.pose.position.x, g.pose.position.y) * 180.0 / kPi;
      ASSERT_LE(bearing, std::max(b.first, b.second) + 1e-3) << heading;
      ASSERT_GE(bearing, std::min(b.first, b.second) - 1e-3) << heading;
    }
  }
}

TEST_F(ExplorerStrategy, CompareRejectsNamingTheOldestCloseNode) {
  e->show_marker = false;
  set_debug(true);
  // The candidate at (5.05, 5.05) lies about 0.07 from both the second and the third node. The
  // headings 30 and 60 tell them apart in the log, and the older one must be named.
  e->visited_nodes = {{0.0, 0.0, 0.0}, {5.0, 5.0, 30.0}, {5.1, 5.1, 60.0}};
  geometry_msgs::PoseStamped g;
  g.pose.position.x = 5.05;
  g.pose.position.y = 5.05;
  e->reject_cnt = 2;
  logs.clear();
  EXPECT_FALSE(e->call_compare(g));
  EXPECT_EQ(e->reject_cnt, 3);
  EXPECT_EQ(logs.at(levels::Debug),
            (std::vector<std::string>{"Dervied compare is called", "Started comparing nodes",
                                      "Visited node =x= 5\ny= 5\nth= 30",
                                      "New node =x: 5.05\ny: 5.05\nz: 0\n"}));
  EXPECT_EQ(logs.at(levels::Warn),
            std::vector<std::string>{"Goal rejected since it is too close to a visited node"});

  // Accepted: the counter keeps its value; an empty list writes only the three lines.
  g.pose.position.x = 2.5;
  EXPECT_TRUE(e->call_compare(g));
  EXPECT_EQ(e->reject_cnt, 3);
  e->visited_nodes.clear();
  logs.clear();
  EXPECT_TRUE(e->call_compare(g));
  EXPECT_EQ(logs.at(levels::Debug),
            (std::vector<std::string>{"Dervied compare is called", "Started comparing nodes",
                                      "Finished comparing nodes, returning true"}));
}

TEST_F(ExplorerStrategy, CompareFindsTheOldestCloseNodeThroughRangeChangesAndEdits) {
  e->show_marker = false;
  set_debug(true);
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> xy(-3.0, 3.0);
  // Every node gets a different heading, from 0 to 199.5, so the logged node identifies one entry
  // even where positions lie close together.
  for (int k = 0; k < 400; ++k) e->visited_nodes.push_back({xy(rng), xy(rng), k * 0.5});
  // Each step edits the list or the range as a test or a reconfigure request may, then the
  // candidates are checked against a walk of the list, oldest first.
  const std::function<void()> steps[] = {
      [] {},
      [&] { e->range_visited_node = 0.25; },
      [&] {
        e->append_nodes({0.1, 0.1, 1.0});
      },
      [&] {
        e->visited_nodes.push_back({-0.1, 0.1, 2.0});
      },
      [&] {
        e->visited_nodes.front() = {2.9, -2.9, 3.0};
      },
      [&] { e->visited_nodes.resize(100); },
      [&] { e->range_visited_node = std::numeric_limits<double>::infinity(); },
      [&] { e->range_visited_node = -1.0; },
      [&] { e->range_visited_node = std::numeric_limits<double>::quiet_NaN(); },
      [&] {
        e->range_visited_node = 4.0;
        e->visited_nodes.clear();
      },
      [&] {
        e->visited_nodes = {{0.0, 0.0, 0.0}, {0.5, 0.5, 0.0}, {0.5, 0.5, 9.0}};
      }};
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    steps[s]();
    for (int c = 0; c < 30; ++c) {
      geometry_msgs::PoseStamped g;
      // The first candidate of each step has no valid x; the result must still be the one is_close
      // gives when applied node by node.
      g.pose.position.x = c == 0 ? std::numeric_limits<double>::quiet_NaN() : xy(rng);
      g.pose.position.y = xy(rng);
      // Points into visited_nodes and is read again after call_compare, so the comparison must not
      // resize or reallocate the list.
      const tavo_explorer::nodes* first = nullptr;
      for (const tavo_explorer::nodes& n : e->visited_nodes) {
        if (tavo_maze_explorer::is_close(n.x, n.y, g.pose.position.x, g.pose.position.y,
                                         e->range_visited_node)) {
          first = &n;
          break;
        }
      }
      const int before = e->reject_cnt;
      logs.clear();
      ASSERT_EQ(e->call_compare(g), first == nullptr) << "step " << s << " candidate " << c;
      ASSERT_EQ(e->reject_cnt, before + (first ? 1 : 0));
      const std::vector<std::string> debug = logs.at(levels::Debug);
      // An accepted candidate writes three debug lines: called, started, finished. A rejected one
      // writes four, with the visited node in third place and the candidate last.
      ASSERT_EQ(debug.size(), first ? 4u : 3u);
      if (first) {
        std::ostringstream named;
        named << "Visited node =" << *first;
        ASSERT_EQ(debug[2], named.str()) << "step " << s << " candidate " << c;
      }
    }
  }
}

TEST_F(ExplorerStrategy, AppendListsTheWholeListOnlyWhileDebugIsOn) {
  // The level is tested once per call: a change between calls must take effect at once.
  for (bool debug : {false, true, false, true}) {
    set_debug(debug);
    logs.clear();
    e->append_nodes({static_cast<double>(e->visited_nodes.size()), 0.0, 0.0});
    // One line announces the new node and one follows for each node in the list, including those
    // added while debug was off: the second call gives 3 lines, the fourth 5.
    EXPECT_EQ(logs.at(levels::Debug).size(), debug ? e->visited_nodes.size() + 1 : 0u);
  }
}

int main(int argc, char** argv) {
  // GoogleTest goes first and removes its own flags from argv, so ros::init sees only the
  // remaining arguments.
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "explorer_strategy_test");
  ros::NodeHandle keep_alive;
  return RUN_ALL_TESTS();
}
