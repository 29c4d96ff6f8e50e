// Placing the baseline's scans through the laser's full rotation: a laser mounted upside down
// maps the room where an upright one does, and a tilted one is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "baseline_world.h"
#include "tavo_maze_sim/baseline/evidence_grid.h"
#include "tavo_maze_sim/baseline/laser_placement.h"
#include "tavo_maze_sim/baseline/scan_insertion.h"

namespace tavo_maze_sim {
namespace baseline {
namespace {

constexpr double kDeg = M_PI / 180.0;

// The rotation yaw * pitch * roll (about z, then y, then x, as tf's setRPY), times `scale`.
LaserMount mountOf(double x, double y, double roll, double pitch, double yaw, double scale = 1.0) {
  const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
  const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
  const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
  LaserMount m;
  m.x = x;
  m.y = y;
  m.qw = scale * (cr * cp * cy + sr * sp * sy);
  m.qx = scale * (sr * cp * cy - cr * sp * sy);
  m.qy = scale * (cr * sp * cy + sr * cp * sy);
  m.qz = scale * (cr * cp * sy - sr * sp * cy);
  return m;
}

// Cells of the truth's box whose state differs between two grids.
int differing(const Grid& truth, const EvidenceGrid& a, const EvidenceGrid& b) {
  int n = 0;
  for (int j = 0; j < truth.height(); ++j) {
    for (int i = 0; i < truth.width(); ++i) {
      const double x = truth.centerX(i), y = truth.centerY(j);
      if (a.state(a.cellX(x), a.cellY(y)) != b.state(b.cellX(x), b.cellY(y))) ++n;
    }
  }
  return n;
}

TEST(LaserPlacement, RolledLaserMapsWhereTheUprightOneDoes) {
  const Grid truth = world(roomRows());
  // Spreads as drivers publish them: beam k at angle_min + k * increment in the laser frame.
  const struct {
    const char* name;
    double angle_min, increment;
    int beams;
  } spreads[] = {
      {"360 degrees from behind", -M_PI, 2.0 * M_PI / 360, 360},
      {"270 degrees centred ahead", -135 * kDeg, 1 * kDeg, 271},
      {"180 degrees centred ahead", -90 * kDeg, 1 * kDeg, 181},
      {"270 degrees sweeping clockwise", 135 * kDeg, -1 * kDeg, 271},
  };
  const struct {
    double x, y, yaw;
  } poses[] = {{1.12, 0.61, 1.0}, {2.7, 0.55, -2.5}, {0.5, 0.3, 0.0}};
  for (const auto& sp : spreads) {
    for (const auto& p : poses) {
      const std::string where = std::string(sp.name) + " at (" + std::to_string(p.x) + ", " +
                                std::to_string(p.y) + ", " + std::to_string(p.yaw) + ")";
      auto take = [&](double sign) {
        PlacedScan s;
        s.x = p.x;
        s.y = p.y;
        s.yaw = p.yaw;
        s.angle_min = sp.angle_min;
        s.angle_increment = sp.increment;
        s.range_min = 0.12;
        s.range_max = 3.5;
        s.ranges.assign(sp.beams, kNoReturn);
        shoot(truth, s, sign);
        return s;
      };
      EvidenceGrid upright_grid, rolled_grid, yaw_only_grid;
      PlacedScan upright = take(1.0);
      const Placement u = placeScan(mountOf(p.x, p.y, 0.0, 0.0, p.yaw), upright);
      ASSERT_EQ(u.status, Placement::kUpright) << where;
      insertScan(upright_grid, upright, InsertParams{});

      const PlacedScan rolled_raw = take(-1.0);
      PlacedScan rolled = rolled_raw;
      const Placement r = placeScan(mountOf(p.x, p.y, M_PI, 0.0, p.yaw), rolled);
      ASSERT_EQ(r.status, Placement::kMirrored) << where;
      EXPECT_GT(rolled.angle_increment, 0.0) << where;
      insertScan(rolled_grid, rolled, InsertParams{});
      EXPECT_EQ(differing(truth, upright_grid, rolled_grid), 0) << where;

      // The yaw alone mirrors the room: the fixture is lopsided enough to show it.
      PlacedScan yaw_only = rolled_raw;
      if (yaw_only.angle_increment < 0.0) continue;  // refused unplaced: nothing to compare
      insertScan(yaw_only_grid, yaw_only, InsertParams{});
      EXPECT_GT(differing(truth, upright_grid, yaw_only_grid), 100) << where;
    }
  }
}

TEST(LaserPlacement, MountsGiveTheirStatusAndHeading) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    LaserMount mount;
    Placement::Status want;
    double heading;  // rad of the laser's x axis, for kUpright and kMirrored
  } cases[] = {
      {"level", mountOf(1.0, 2.0, 0.0, 0.0, 0.7), Placement::kUpright, 0.7},
      {"level, quaternion of length 2", mountOf(1.0, 2.0, 0.0, 0.0, 0.7, 2.0), Placement::kUpright,
       0.7},
      {"pitched 3 degrees", mountOf(1.0, 2.0, 0.0, 3 * kDeg, -2.0), Placement::kUpright, -2.0},
      {"rolled 180 degrees", mountOf(1.0, 2.0, M_PI, 0.0, 2.5), Placement::kMirrored, 2.5},
      {"rolled 177 degrees", mountOf(1.0, 2.0, 177 * kDeg, 0.0, -0.4), Placement::kMirrored, -0.4},
      {"pitched 10 degrees", mountOf(1.0, 2.0, 0.0, 10 * kDeg, 0.0), Placement::kTilted, 0.0},
      {"rolled 90 degrees", mountOf(1.0, 2.0, M_PI / 2, 0.0, 0.0), Placement::kTilted, 0.0},
      {"rolled 170 degrees", mountOf(1.0, 2.0, 170 * kDeg, 0.0, 1.0), Placement::kTilted, 0.0},
      {"zero rotation", mountOf(1.0, 2.0, 0.0, 0.0, 0.0, 0.0), Placement::kUnusable, 0.0},
      {"NaN rotation", mountOf(1.0, 2.0, nan, 0.0, 0.0), Placement::kUnusable, 0.0},
      {"NaN position", mountOf(nan, 2.0, 0.0, 0.0, 0.0), Placement::kUnusable, 0.0},
  };
  for (const auto& c : cases) {
    PlacedScan s = fullTurn(0.0, 0.0, 0.0, 8, 3.5);
    s.ranges = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
    const PlacedScan before = s;
    const Placement got = placeScan(c.mount, s);
    EXPECT_EQ(got.status, c.want) << c.name;
    if (c.want == Placement::kUpright || c.want == Placement::kMirrored) {
      EXPECT_NEAR(std::remainder(s.yaw - c.heading, 2.0 * M_PI), 0.0, 1e-9) << c.name;
      EXPECT_DOUBLE_EQ(s.x, c.mount.x) << c.name;
      EXPECT_DOUBLE_EQ(s.y, c.mount.y) << c.name;
      const bool reversed = c.want == Placement::kMirrored;
      EXPECT_EQ(s.ranges.front(), reversed ? 8.0f : 1.0f) << c.name;
    } else {
      // Refused scans come back as they were, to be dropped by the caller.
      EXPECT_EQ(s.ranges, before.ranges) << c.name;
      EXPECT_EQ(s.angle_min, before.angle_min) << c.name;
      EXPECT_EQ(s.angle_increment, before.angle_increment) << c.name;
    }
    if (c.want == Placement::kUnusable) {
      EXPECT_TRUE(std::isnan(got.tilt)) << c.name;
    }
    if (c.want == Placement::kTilted) {
      EXPECT_GT(got.tilt, kMaxScanTilt) << c.name;
    }
  }
}

}  // namespace
}  // namespace baseline
}  // namespace tavo_maze_sim
