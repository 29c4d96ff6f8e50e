// Geometry of the pose lookup, the sampler and the closeness test, without a ROS master.
#include <gtest/gtest.h>

#include <tf2/LinearMath/Quaternion.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tavo_maze_explorer/explore_math.h"

using namespace tavo_maze_explorer;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

tf2::Quaternion from_rpy(double roll, double pitch, double yaw) {
  tf2::Quaternion q;
  q.setRPY(roll, pitch, yaw);
  return q;
}

}  // namespace

TEST(YawDegrees, HeadingsInDegreesNotRadians) {
  struct Case {
    const char* what;
    tf2::Quaternion q;
    double expected;
  };
  const double s45 = std::sin(kPi / 4);
  const Case cases[] = {
      {"aligned with x", {0, 0, 0, 1}, 0.0},
      {"quarter turn anticlockwise", {0, 0, s45, s45}, 90.0},
      {"quarter turn clockwise", {0, 0, -s45, s45}, -90.0},
      {"pitched and rolled, yaw 1 rad", from_rpy(0.3, -0.2, 1.0), 1.0 * 180.0 / kPi},
      {"rolled only", from_rpy(0.5, 0.0, 0.0), 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(yaw_degrees(c.q.x(), c.q.y(), c.q.z(), c.q.w()), c.expected, 1e-9) << c.what;
  }
  // Facing -x: the half turn is reported at one end of the range, never outside it.
  const double back = yaw_degrees(0, 0, 1, 0);
  EXPECT_NEAR(std::fabs(back), 180.0, 1e-9);
  for (double yaw = -3.14; yaw <= 3.14; yaw += 0.01) {
    const tf2::Quaternion q = from_rpy(0.1, 0.1, yaw);
    const double th = yaw_degrees(q.x(), q.y(), q.z(), q.w());
    ASSERT_LE(std::fabs(th), 180.0) << yaw;
  }
}

TEST(AngleBounds, FollowTheHeading) {
  struct Case {
    double th, lower, upper;
  };
  const Case cases[] = {
      {0, 0, 90}, {90, -45, 135}, {180, -90, 180}, {-90, 45, 45}, {-135, 67.5, 22.5}, {-180, 90, 0},
  };
  for (const Case& c : cases) {
    const auto b = angle_bounds(c.th);
    EXPECT_DOUBLE_EQ(b.first, c.lower) << c.th;
    EXPECT_DOUBLE_EQ(b.second, c.upper) << c.th;
  }
}

TEST(DrawBetween, MatchesTheStandardDistributionAndItsEngineUse) {
  std::mt19937 ours(1234);
  std::mt19937 reference(1234);
  for (int i = 0; i < 1000; ++i) {
    const double lo = 0.625 * (i % 7);
    const double hi = lo + 2.0;
    std::uniform_real_distribution<double> dis(lo, hi);
    ASSERT_EQ(draw_between(lo, hi, ours), dis(reference)) << i;
  }
  EXPECT_EQ(ours(), reference()) << "the engines must have advanced alike";
}

TEST(DrawBetween, ReversedBoundsGiveLowerPlusSpanTimesU) {
  // Headings -135 and -180 give lower > upper; the draw keeps the formula and the engine use.
  for (double th : {-135.0, -180.0}) {
    const auto b = angle_bounds(th);
    std::mt19937 ours(99);
    std::mt19937 reference(99);
    for (int i = 0; i < 2000; ++i) {
      const double v = draw_between(b.first, b.second, ours);
      std::uniform_real_distribution<double> unit(0.0, 1.0);
      const double u = unit(reference);
      ASSERT_DOUBLE_EQ(v, b.first + (b.second - b.first) * u) << th;
      ASSERT_LE(v, b.first) << th;
      ASSERT_GT(v, b.second) << th;
    }
  }
  std::mt19937 gen(5);
  EXPECT_EQ(draw_between(45.0, 45.0, gen), 45.0);
  EXPECT_EQ(draw_between(0.0, 0.0, gen), 0.0);
}

TEST(MakeSample, WorkedExamples) {
  // Heading 0, draws 2.0 and 30.0: offset (1, sqrt 3), heading 3 degrees.
  sample_geometry a = make_sample(2.0, 30.0, 0.0);
  EXPECT_FLOAT_EQ(a.x, 1.0f);
  EXPECT_FLOAT_EQ(a.y, static_cast<float>(std::sqrt(3.0)));
  EXPECT_FLOAT_EQ(a.goal_angle, 3.0f);
  EXPECT_NEAR(a.qz, std::sin(3.0 * kPi / 360.0), 1e-7);
  EXPECT_NEAR(a.qw, std::cos(3.0 * kPi / 360.0), 1e-7);
  EXPECT_EQ(a.qx, 0.0);
  EXPECT_EQ(a.qy, 0.0);

  // Heading 90, draws 2.0 and 45.0: offset (sqrt 2, sqrt 2), heading 94.5 in the robot frame.
  sample_geometry b = make_sample(2.0, 45.0, 90.0);
  EXPECT_FLOAT_EQ(b.x, static_cast<float>(std::sqrt(2.0)));
  EXPECT_FLOAT_EQ(b.y, static_cast<float>(std::sqrt(2.0)));
  EXPECT_FLOAT_EQ(b.goal_angle, 94.5f);

  // Angle 0 points along +y, 90 along +x.
  sample_geometry c = make_sample(1.0, 0.0, 0.0);
  EXPECT_FLOAT_EQ(c.x, 0.0f);
  EXPECT_FLOAT_EQ(c.y, 1.0f);
  sample_geometry d = make_sample(1.0, 90.0, 0.0);
  EXPECT_NEAR(d.x, 1.0f, 1e-6);
  EXPECT_NEAR(d.y, 0.0f, 1e-6);
}

TEST(MakeSample, StoresSinglePrecision) {
  // A draw just below max_dist may round up to it in float.
  const double below = std::nextafter(2.5, 0.0);
  const sample_geometry s = make_sample(below, 10.0, 0.0);
  EXPECT_EQ(s.rand_dist, 2.5f);
  // The quaternion components are float values widened back.
  const sample_geometry t = make_sample(1.0, 33.3, 12.7);
  EXPECT_EQ(t.qz, static_cast<double>(static_cast<float>(t.qz)));
  EXPECT_EQ(t.qw, static_cast<double>(static_cast<float>(t.qw)));
  // goal_angle = rand_angle / 10 (float division) + th (double), stored as float.
  const float ra = static_cast<float>(33.3);
  EXPECT_EQ(t.goal_angle, static_cast<float>(ra / 10 + 12.7));
}

TEST(IsClose, OpenSquarePerAxis) {
  struct Case {
    double dx, dy, range;
    bool close;
  };
  const Case cases[] = {
      {0.3, 0.0, 1.0, false},   // on the edge: strict comparison accepts
      {0.29, 0.29, 1.0, true},  //
      {0.25, 0.25, 1.0, true},  // about 0.35 m away, still inside the square
      {0.35, 0.0, 1.0, false},  //
      {-0.29, 0.1, 1.0, true},  // either side
      {0.0, 0.0, 0.0, false},   // zero range accepts everything
      {0.0, 0.0, -1.0, false},  // so does a negative one
      {kNaN, 0.0, 1.0, false},  // NaN is never close
      {0.0, kNaN, 1.0, false},  //
      {1.1, 0.0, 4.0, true},    // h = 1.2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_close(1.0, 2.0, 1.0 + c.dx, 2.0 + c.dy, c.range), c.close)
        << c.dx << "," << c.dy << " range " << c.range;
  }
}

TEST(FirstExtremes, FirstOfEqualsNaNAndInfinity) {
  struct Case {
    std::vector<float> values;
    std::size_t min, max;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{1.5f, 0.3f, 2.0f}, 1, 2},
      {{nan, 1.0f, 2.0f}, 0, 0},  // NaN first stays both
      {{1.0f, nan, 2.0f}, 0, 2},  // NaN elsewhere never chosen
      {{0.5f, kInf}, 0, 1},       // +inf takes part as a value
      {{2.0f, 1.0f, 1.0f, 2.0f}, 1, 0},
      {{7.0f}, 0, 0},
  };
  for (const Case& c : cases) {
    std::size_t mn = 99;
    std::size_t mx = 99;
    ASSERT_TRUE(first_extremes(c.values, mn, mx));
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mx, c.max);
  }
  std::size_t mn = 7;
  std::size_t mx = 7;
  EXPECT_FALSE(first_extremes({}, mn, mx));
  EXPECT_EQ(mn, 7u);
  EXPECT_EQ(mx, 7u);
}

TEST(SimWaitSlice, FineSlicesOnlyInTheLastStretchAtTheClocksPace) {
  struct Case {
    const char* what;
    double left_s, sim_s, wall_s;
    bool fine;
  };
  const double slice = 0.001;
  const double fine = 0.0001;
  const Case cases[] = {
      {"clock not moved yet", 0.0001, 0.0, 0.004, false},
      {"x30, 0.4 s left: 13 ms of wall time", 0.4, 0.1, 0.1 / 30, false},
      {"x30, 0.02 s left: under one slice", 0.02, 0.48, 0.48 / 30, true},
      {"x1, 0.5 ms left", 0.0005, 0.4995, 0.4995, true},
      {"x1, 2 ms left", 0.002, 0.498, 0.498, false},
      {"exactly one slice left", 0.001, 0.1, 0.1, false},
      {"clock went back", 0.0001, -0.2, 0.01, false},
      {"no wall time measured", 0.0001, 0.1, 0.0, false},
      {"NaN pace", 0.0001, kNaN, 0.01, false},
      {"nothing left: due at once", 0.0, 0.5, 0.5 / 30, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim_wait_slice(c.left_s, c.sim_s, c.wall_s, slice, fine), c.fine ? fine : slice)
        << c.what;
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
