// Goals in the frames the simulator publishes, carried into the true world without ROS: map as
// it is, odom through the localiser's correction, the robot's frames from its true pose, an
// upside-down laser's frame mirrored.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "tavo_maze_sim/goal_frames.h"
#include "tavo_maze_sim/odometry.h"

namespace ts = tavo_maze_sim;

TEST(GoalFrames, EachFrameLandsWhereItLiesInTheTrueWorld) {
  // The robot truly at (2, 1) facing +y; odometry thinks it is 0.3 m further in x and turned
  // by 0.1 rad, so map -> odom is the correction between the two.
  const ts::Pose robot{2.0, 1.0, M_PI / 2};
  const ts::Pose odom_pose{2.3, 1.0, M_PI / 2 + 0.1};
  const ts::Pose correction = ts::compose(robot, ts::inverse(odom_pose));
  struct Case {
    const char* what;
    std::string frame;
    ts::Pose goal;
    bool drifting, map_published, upside_down;
    std::optional<ts::Pose> want;
  };
  const Case cases[] = {
      {"map is the true world", "map", {3.0, 4.0, 0.5}, true, true, false, ts::Pose{3.0, 4.0, 0.5}},
      {"no map frame without map -> odom",
       "map",
       {3.0, 4.0, 0.5},
       true,
       false,
       false,
       std::nullopt},
      {"exact odom is the true world",
       "odom",
       {3.0, 4.0, 0.5},
       false,
       true,
       false,
       ts::Pose{3.0, 4.0, 0.5}},
      // The robot's own odometry pose in odom is where the robot truly is.
      {"drifting odom is corrected", "odom", odom_pose, true, true, false, robot},
      {"drifting odom without a map", "odom", odom_pose, true, false, false, robot},
      {"ahead of base_link",
       "base_link",
       {1.0, 0.0, 0.0},
       true,
       true,
       false,
       ts::Pose{2.0, 2.0, M_PI / 2}},
      {"left of base_footprint",
       "base_footprint",
       {0.0, 1.0, 0.0},
       false,
       true,
       false,
       ts::Pose{1.0, 1.0, M_PI / 2}},
      // base_scan is 0.1 m ahead of base_link; upside down its +y is the robot's right.
      {"left of an upright laser",
       "base_scan",
       {0.0, 1.0, 0.3},
       false,
       true,
       false,
       ts::Pose{1.0, 1.1, M_PI / 2 + 0.3}},
      {"left of an upside-down laser",
       "base_scan",
       {0.0, 1.0, 0.3},
       false,
       true,
       true,
       ts::Pose{3.0, 1.1, M_PI / 2 - 0.3}},
      {"base_link does not care how the laser is mounted",
       "base_link",
       {0.0, 1.0, 0.3},
       false,
       true,
       true,
       ts::Pose{1.0, 1.0, M_PI / 2 + 0.3}},
      {"another frame needs tf", "camera", {1.0, 1.0, 0.0}, false, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::RobotFrames f;
    f.robot = robot;
    if (c.drifting) f.odom = correction;
    f.map_published = c.map_published;
    f.laser_offset_x = 0.1;
    f.laser_upside_down = c.upside_down;
    const auto got = ts::goalInWorld(c.frame, c.goal, f);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->x, c.want->x, 1e-9);
    EXPECT_NEAR(got->y, c.want->y, 1e-9);
    EXPECT_NEAR(ts::normalizeAngle(got->theta - c.want->theta), 0.0, 1e-9);
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
