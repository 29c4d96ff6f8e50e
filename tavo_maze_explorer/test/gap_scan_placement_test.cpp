// The gap core's intake of scans: a scan placed through the laser's full rotation sees the room
// as it is from any mounting (level, upside down, turned), a tilted or broken rotation is not
// placed, and a scan without a usable beam is told apart from one that shows walls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tavo_maze_explorer/gap_scan_check.h"
#include "tavo_maze_explorer/gap_scan_placement.h"

using namespace tavo_maze_explorer::gap;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct quat {
  double x, y, z, w;
};

// Roll about x, then pitch about y, then yaw about z (fixed axes), as tf's setRPY.
quat from_rpy(double roll, double pitch, double yaw) {
  const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
  const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
  const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
  return {sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
          cr * cp * cy + sr * sp * sy};
}

// v rotated by the unit quaternion q: q v q*.
void rotate(const quat& q, double v[3]) {
  const double tx = 2 * (q.y * v[2] - q.z * v[1]);
  const double ty = 2 * (q.z * v[0] - q.x * v[2]);
  const double tz = 2 * (q.x * v[1] - q.y * v[0]);
  const double r[3] = {v[0] + q.w * tx + (q.y * tz - q.z * ty),
                       v[1] + q.w * ty + (q.z * tx - q.x * tz),
                       v[2] + q.w * tz + (q.x * ty - q.y * tx)};
  v[0] = r[0];
  v[1] = r[1];
  v[2] = r[2];
}

// The round room of the fault: walls 1.5 m around, one sector open (no return) from -80 to -40
// degrees of map heading. Its edges lie half-way between the beams of the scans below.
float room(double heading) {
  const double a = std::remainder(heading, 2 * kPi);
  return (a > -80.0 * kDeg && a < -40.0 * kDeg) ? kInf : 1.5f;
}

// A scan of 360 beams, one per degree from -179.5 deg (or from +179.5 deg down, for a negative
// increment), as a laser with rotation q sees the room: each beam's range is the room's in the
// map heading that beam points to.
std::vector<float> cast(const quat& q, double angle_min, double increment) {
  std::vector<float> ranges;
  for (int k = 0; k < 360; ++k) {
    const double a = angle_min + k * increment;
    double v[3] = {std::cos(a), std::sin(a), 0.0};
    rotate(q, v);
    ranges.push_back(room(std::atan2(v[1], v[0])));
  }
  return ranges;
}

scan_view view_of(const std::vector<float>& ranges, double angle_min, double increment) {
  scan_view s;
  s.angle_min = angle_min;
  s.angle_increment = increment;
  s.range_min = 0.12;
  s.range_max = 3.5;
  s.ranges = &ranges;
  return s;
}

struct mounting {
  const char* name;
  quat q;
  double increment;  // of the raw scan, radians
  placed_scan::status_t status;
};

TEST(ScanPlacement, EveryMountingSeesTheRoomAsItIs) {
  const double d = kDeg;
  const mounting cases[] = {
      {"level", from_rpy(0, 0, 0), d, placed_scan::upright},
      {"level, turned 0.7 rad", from_rpy(0, 0, 0.7), d, placed_scan::upright},
      {"rolled 180 deg (upside down)", from_rpy(kPi, 0, 0), d, placed_scan::mirrored},
      {"rolled 180 deg, turned -2 rad", from_rpy(kPi, 0, -2.0), d, placed_scan::mirrored},
      {"pitched 180 deg (upside down, facing back)", from_rpy(0, kPi, 0), d, placed_scan::mirrored},
      {"rolled 177 deg", from_rpy(177 * d, 0, 0.3), d, placed_scan::mirrored},
      {"rolled 3 deg", from_rpy(3 * d, 0, 0), d, placed_scan::upright},
      {"level, clockwise beams", from_rpy(0, 0, 0.4), -d, placed_scan::upright},
      {"rolled 180 deg, clockwise beams", from_rpy(kPi, 0, 0), -d, placed_scan::mirrored},
  };
  for (const mounting& c : cases) {
    SCOPED_TRACE(c.name);
    const double angle_min = c.increment > 0 ? -179.5 * d : 179.5 * d;
    const std::vector<float> ranges = cast(c.q, angle_min, c.increment);
    std::vector<float> reversed;
    const laser_pose at{0.4, -1.2, c.q.x, c.q.y, c.q.z, c.q.w};
    const placed_scan p = place_scan(view_of(ranges, angle_min, c.increment), at, reversed);
    ASSERT_EQ(p.status, c.status);
    EXPECT_EQ(p.sensor.x, 0.4);
    EXPECT_EQ(p.sensor.y, -1.2);
    double x_axis[3] = {1.0, 0.0, 0.0};
    rotate(c.q, x_axis);
    EXPECT_NEAR(std::remainder(p.sensor.yaw - std::atan2(x_axis[1], x_axis[0]), 2 * kPi), 0.0,
                1e-9);
    EXPECT_GT(p.view.angle_increment, 0.0);
    EXPECT_EQ(p.view.range_min, 0.12);
    EXPECT_EQ(p.view.range_max, 3.5);
    ASSERT_NE(p.view.ranges, nullptr);
    ASSERT_EQ(p.view.ranges->size(), 360u);
    // Beam j of the view points at map heading yaw + angle_min + j * increment.
    int open = 0;
    for (std::size_t j = 0; j < 360; ++j) {
      const double heading =
          p.sensor.yaw + p.view.angle_min + static_cast<double>(j) * p.view.angle_increment;
      ASSERT_EQ((*p.view.ranges)[j], room(heading)) << "beam " << j << " at " << heading / d;
      open += std::isinf((*p.view.ranges)[j]);
    }
    EXPECT_EQ(open, 40);
  }
}

TEST(ScanPlacement, LevelScanKeepsItsAnglesAndRanges) {
  // The common case costs no copy and changes no bit of what the planner always saw.
  const quat q = from_rpy(0, 0, 1.1);
  const std::vector<float> ranges = cast(q, -179.5 * kDeg, kDeg);
  std::vector<float> reversed;
  const scan_view raw = view_of(ranges, -179.5 * kDeg, kDeg);
  const placed_scan p = place_scan(raw, {0, 0, q.x, q.y, q.z, q.w}, reversed);
  EXPECT_EQ(p.status, placed_scan::upright);
  EXPECT_EQ(p.view.ranges, &ranges);
  EXPECT_EQ(p.view.angle_min, raw.angle_min);
  EXPECT_EQ(p.view.angle_increment, raw.angle_increment);
  EXPECT_EQ(p.sensor.yaw,
            std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z)));
  EXPECT_TRUE(reversed.empty());
}

TEST(ScanPlacement, TiltedOrBrokenRotationsAreNotPlaced) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const quat half = from_rpy(0, 0, 0.5);
  struct {
    const char* name;
    quat q;
    placed_scan::status_t status;
    double tilt;  // degrees; NaN: not known
  } cases[] = {
      {"rolled 6 deg", from_rpy(6 * kDeg, 0, 0), placed_scan::tilted, 6.0},
      {"pitched 10 deg, turned", from_rpy(0, 10 * kDeg, 2.0), placed_scan::tilted, 10.0},
      {"rolled 174 deg", from_rpy(174 * kDeg, 0, 0), placed_scan::tilted, 6.0},
      {"on its side", from_rpy(kPi / 2, 0, 0), placed_scan::tilted, 90.0},
      {"just within", from_rpy(4.9 * kDeg, 0, 0), placed_scan::upright, 4.9},
      {"twice the unit length",
       {2 * half.x, 2 * half.y, 2 * half.z, 2 * half.w},
       placed_scan::upright,
       0.0},
      {"NaN", {nan, 0, 0, 1}, placed_scan::unusable, nan},
      {"infinite", {0, 0, std::numeric_limits<double>::infinity(), 1}, placed_scan::unusable, nan},
      {"zero", {0, 0, 0, 0}, placed_scan::unusable, nan},
  };
  const std::vector<float> ranges(360, 1.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> reversed;
    const placed_scan p =
        place_scan(view_of(ranges, -kPi, kDeg), {0, 0, c.q.x, c.q.y, c.q.z, c.q.w}, reversed);
    EXPECT_EQ(p.status, c.status);
    if (std::isnan(c.tilt)) {
      EXPECT_TRUE(std::isnan(p.tilt));
    } else {
      EXPECT_NEAR(p.tilt / kDeg, c.tilt, 1e-6);
    }
  }
  std::vector<float> reversed;
  EXPECT_EQ(place_scan(view_of(ranges, -kPi, kDeg), {nan, 0, 0, 0, 0, 1}, reversed).status,
            placed_scan::unusable);
  const placed_scan scaled =
      place_scan(view_of(ranges, -kPi, kDeg),
                 {0, 0, 2 * half.x, 2 * half.y, 2 * half.z, 2 * half.w}, reversed);
  EXPECT_NEAR(scaled.sensor.yaw, 0.5, 1e-12);
}

TEST(ScanCheck, ScansWithoutAUsableBeamSayWhatIsWrong) {
  struct {
    const char* name;
    std::vector<float> ranges;
    double range_min, range_max, increment;
    std::string problem;  // empty: usable
  } cases[] = {
      {"walls", std::vector<float>(360, 1.5f), 0.12, 3.5, kDeg, ""},
      {"open space all round", std::vector<float>(360, kInf), 0.12, 3.5, kDeg, ""},
      {"one return among NaN", {kNaN, kNaN, 2.0f, kNaN}, 0.12, 3.5, kDeg, ""},
      {"one return at range_min exactly", {0.12f, 0.01f}, 0.12f, 3.5, kDeg, ""},
      {"all NaN", std::vector<float>(360, kNaN), 0.12, 3.5, kDeg, "every range is NaN"},
      {"all below range_min", std::vector<float>(360, 0.05f), 0.12, 3.5, kDeg,
       "every range is below range_min 0.12"},
      {"all -inf", std::vector<float>(360, -kInf), 0.12, 3.5, kDeg,
       "every range is below range_min 0.12"},
      {"NaN and below range_min",
       {kNaN, 0.01f, -kInf},
       0.12,
       3.5,
       kDeg,
       "every range is NaN or below range_min 0.12"},
      {"range_max 0", std::vector<float>(360, 1.5f), 0.0, 0.0, kDeg, "range_max is 0"},
      {"range_max NaN", std::vector<float>(360, 1.5f), 0.12, std::nan(""), kDeg,
       "range_max is nan"},
      {"range_min above range_max", std::vector<float>(360, 1.5f), 9.0, 3.5, kDeg,
       "range_min 9 is not below range_max 3.5"},
      {"no ranges", {}, 0.12, 3.5, kDeg, "it has no ranges"},
      {"increment 0", std::vector<float>(360, 1.5f), 0.12, 3.5, 0.0,
       "its angles are unusable (angle_min -3.14159, angle_increment 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scan_view s = view_of(c.ranges, -kPi, c.increment);
    s.range_min = c.range_min;
    s.range_max = c.range_max;
    EXPECT_EQ(scan_problem(s), c.problem);
  }
  EXPECT_EQ(scan_problem(scan_view()), "it has no ranges");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
