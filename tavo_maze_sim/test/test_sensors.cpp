// The simulated robot's laser (field of view, mounting, dropouts) and its drifting odometry,
// without ROS: beam angles as a driver publishes them, the mirrored scan of an upside-down
// laser, the share and seeding of dropouts, and how odometry error builds up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tavo_maze_sim/laser.h"
#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/maze_gen.h"
#include "tavo_maze_sim/odometry.h"
#include "tavo_maze_sim/raycast.h"
#include "tavo_maze_sim/world.h"

namespace ts = tavo_maze_sim;

namespace {

constexpr double kDeg = M_PI / 180.0;

ts::LaserParams laser(int beams, double fov_deg, bool upside_down = false) {
  ts::LaserParams p;
  p.beams = beams;
  p.fov_deg = fov_deg;
  p.upside_down = upside_down;
  return p;
}

// The 4 m open room; off its centre and turned, so that no two directions see the same wall
// distance and a scan read the wrong way round shows.
const ts::LoadedMap& openRoom() {
  static const ts::LoadedMap m = ts::loadMap(std::string(MAPS_DIR) + "/open_room.yaml");
  return m;
}
const ts::Pose kOffCentre{1.8, 1.6, 0.3};  // the farthest corner is 3.4 m away, in range

std::vector<float> scanOnce(const ts::LaserParams& p, const ts::Pose& at,
                            ts::Coverage* seen = nullptr) {
  ts::Laser l(p);
  std::vector<float> r;
  l.scan(openRoom().grid, at, seen, r);
  return r;
}

}  // namespace

TEST(LaserGeometry, AnglesAsADriverPublishesThem) {
  struct Case {
    int beams;
    double fov_deg;
    double min_deg, max_deg, inc_deg;
  };
  const Case cases[] = {
      {360, 360, -180, 179, 1},  // a full turn starts behind and stops one beam short
      {720, 360, -180, 179.5, 0.5},
      {271, 270, -135, 135, 1},  // narrower fields include both
                                 // ends
      {360, 270, -135, 135, 270.0 / 359},
      {181, 180, -90, 90, 1},
      {2, 90, -45, 45, 90},
      {400, 400, -180, 180 - 0.9, 0.9},  // more than a full turn is a full turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.beams) + " beams over " + std::to_string(c.fov_deg));
    const ts::Laser l(laser(c.beams, c.fov_deg));
    EXPECT_NEAR(l.angleMin(), c.min_deg * kDeg, 1e-12);
    EXPECT_NEAR(l.angleMax(), c.max_deg * kDeg, 1e-12);
    EXPECT_NEAR(l.angleIncrement(), c.inc_deg * kDeg, 1e-12);
    EXPECT_NEAR(l.angleMax() - l.angleMin(), (c.beams - 1) * l.angleIncrement(), 1e-12);
    EXPECT_EQ(l.fullTurn(), c.fov_deg >= 360);
    for (int b = 0; b < c.beams; ++b) {
      EXPECT_NEAR(l.beamAngle(b), l.angleMin() + b * l.angleIncrement(), 1e-12);
      // Centred ahead: the beams pair up left and right of the heading.
      if (!l.fullTurn()) {
        EXPECT_NEAR(l.beamAngle(b), -l.beamAngle(c.beams - 1 - b), 1e-12);
      }
    }
  }
}

TEST(LaserGeometry, ImpossibleLasersAreErrors) {
  struct Case {
    const char* what;
    ts::LaserParams p;
  };
  auto with = [](auto change) {
    ts::LaserParams p;
    change(p);
    return p;
  };
  const Case cases[] = {
      {"no beams", laser(0, 360)},
      {"one beam over a part of the turn", laser(1, 270)},
      {"empty field", laser(360, 0)},
      {"negative field", laser(360, -90)},
      {"field not a number", laser(360, std::nan(""))},
      {"all beams drop out", with([](ts::LaserParams& p) { p.dropout = 1.0; })},
      {"negative dropout", with([](ts::LaserParams& p) { p.dropout = -0.01; })},
      {"dropout not a number", with([](ts::LaserParams& p) { p.dropout = std::nan(""); })},
      {"infinite noise", with([](ts::LaserParams& p) { p.noise_std = INFINITY; })},
      {"empty range window", with([](ts::LaserParams& p) { p.range_min = p.range_max; })},
  };
  for (const Case& c : cases) EXPECT_THROW(ts::Laser{c.p}, std::invalid_argument) << c.what;
}

// Every range is the distance along the direction beamAngle() names, from the laser's place.
TEST(LaserScan, EachBeamMeasuresAlongItsOwnDirection) {
  struct Case {
    int beams;
    double fov_deg;
    bool upside_down;
    double offset_x;
  };
  const Case cases[] = {{360, 360, false, 0.0}, {360, 360, true, 0.0},    {271, 270, false, 0.0},
                        {271, 270, true, 0.1},  {181, 180, false, -0.05}, {90, 180, true, 0.0}};
  const ts::Grid& g = openRoom().grid;
  const ts::Pose& p = kOffCentre;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.beams) + " beams over " + std::to_string(c.fov_deg) +
                 (c.upside_down ? ", upside down" : ""));
    ts::LaserParams lp = laser(c.beams, c.fov_deg, c.upside_down);
    lp.offset_x = c.offset_x;
    const ts::Laser l(lp);
    const std::vector<float> r = scanOnce(lp, p);
    ASSERT_EQ(r.size(), static_cast<size_t>(c.beams));
    const double lx = p.x + c.offset_x * std::cos(p.theta);
    const double ly = p.y + c.offset_x * std::sin(p.theta);
    for (int b = 0; b < c.beams; ++b) {
      const double want = ts::castRay(g, lx, ly, p.theta + l.beamAngle(b), lp.range_max);
      ASSERT_TRUE(std::isfinite(r[b])) << b;  // every wall of the room is in range
      EXPECT_NEAR(r[b], want, 1e-5) << "beam " << b;
    }
  }
}

// An upside-down laser publishes the same returns in the opposite order: beam b reads what the
// upright laser's mirror beam reads.
TEST(LaserScan, UpsideDownIsTheUprightScanMirrored) {
  struct Case {
    int beams;
    double fov_deg;
  };
  const Case cases[] = {{360, 360}, {720, 360}, {271, 270}, {181, 180}, {100, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.beams) + " beams over " + std::to_string(c.fov_deg));
    const std::vector<float> up = scanOnce(laser(c.beams, c.fov_deg), kOffCentre);
    const std::vector<float> down = scanOnce(laser(c.beams, c.fov_deg, true), kOffCentre);
    const int n = c.beams;
    int differs = 0;
    for (int b = 0; b < n; ++b) {
      // A full turn mirrors about beam 0 (straight behind), a narrower field about its middle.
      const int mirror = c.fov_deg >= 360 ? (n - b) % n : n - 1 - b;
      ASSERT_TRUE(std::isfinite(down[b]) && std::isfinite(up[mirror])) << "beam " << b;
      EXPECT_NEAR(down[b], up[mirror], 1e-4) << "beam " << b;
      differs += std::abs(down[b] - up[b]) > 0.01;
    }
    EXPECT_GT(differs, n / 2) << "the place is too symmetric to tell the mirrored scan apart";
  }
}

TEST(LaserScan, DropoutShareValueAndSeed) {
  struct Case {
    double share;
    bool nan;
  };
  const Case cases[] = {{0.0, false}, {0.05, false}, {0.05, true}, {0.3, true}, {0.9, false}};
  const int scans = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE("share " + std::to_string(c.share) + (c.nan ? " as NaN" : " as +inf"));
    ts::LaserParams lp = laser(360, 360);
    lp.dropout = c.share;
    lp.dropout_nan = c.nan;
    lp.seed = 11;
    ts::Laser l(lp);
    std::vector<float> r;
    long dropped = 0, total = 0;
    for (int s = 0; s < scans; ++s) {
      l.scan(openRoom().grid, kOffCentre, nullptr, r);
      for (float x : r) {
        ++total;
        // In the closed room every beam that returns hits a wall: only dropouts are not finite.
        if (std::isfinite(x)) continue;
        ++dropped;
        EXPECT_EQ(std::isnan(x), c.nan);
        if (!c.nan) {
          EXPECT_GT(x, 0.0f);
        }
      }
    }
    // 72000 draws: the share is within 0.005 far beyond any chance of failing on luck.
    EXPECT_NEAR(static_cast<double>(dropped) / total, c.share, 0.005);
  }
}

TEST(LaserScan, NoiseAndDropoutsRepeatForASeedAndChangeWithIt) {
  auto scans = [](uint32_t seed) {
    ts::LaserParams lp = laser(360, 270);
    lp.noise_std = 0.02;
    lp.dropout = 0.05;
    lp.seed = seed;
    ts::Laser l(lp);
    std::vector<float> r, all;
    for (int s = 0; s < 5; ++s) {
      l.scan(openRoom().grid, kOffCentre, nullptr, r);
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  };
  // Compared as bits: NaN != NaN, and an exact repeat is what is asked for.
  auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
      if (std::memcmp(&a[k], &b[k], sizeof(float)) != 0) return false;
    return true;
  };
  EXPECT_TRUE(same(scans(3), scans(3)));
  EXPECT_FALSE(same(scans(3), scans(4)));

  // The dropouts have a stream of their own: the returns that remain carry the noise the same
  // seed gives without dropouts.
  ts::LaserParams lp = laser(360, 360);
  lp.noise_std = 0.02;
  lp.seed = 5;
  const std::vector<float> plain = scanOnce(lp, kOffCentre);
  lp.dropout = 0.2;
  const std::vector<float> holes = scanOnce(lp, kOffCentre);
  int kept = 0;
  for (size_t b = 0; b < plain.size(); ++b) {
    if (!std::isfinite(holes[b])) continue;
    ++kept;
    EXPECT_EQ(holes[b], plain[b]) << "beam " << b;
  }
  EXPECT_GT(kept, 200);
  EXPECT_LT(kept, 360);
}

TEST(LaserScan, OnlyReturnedBeamsMarkCellsSeen) {
  const ts::Grid& g = openRoom().grid;
  auto seenWith = [&](double fov, double dropout) {
    ts::Coverage cov(g, {kOffCentre.x, kOffCentre.y});
    ts::LaserParams lp = laser(360, fov);
    lp.dropout = dropout;
    scanOnce(lp, kOffCentre, &cov);
    return cov.seenCount();
  };
  const int full = seenWith(360, 0.0);
  EXPECT_LT(seenWith(180, 0.0), full * 0.75);  // the half behind stays unseen
  EXPECT_LT(seenWith(360, 0.5), full);
}

// The upright full-turn laser casts the directions and draws the noise it always did: beam b
// at theta - pi + b * 2 pi / beams, one Gaussian draw of mt19937(seed) per hit. A world run
// with noise reproduces that scan for scan, bit for bit.
TEST(LaserScan, DefaultLaserKeepsTheScansOfEarlierRuns) {
  const auto maze = ts::generateMaze({6, 6});
  ts::WorldParams wp;
  wp.laser.noise_std = 0.03;
  wp.laser.seed = 9;
  ts::World world(maze.grid, maze.start, wp);
  std::mt19937 rng(wp.laser.seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  auto reference = [&](const ts::Pose& p) {
    std::vector<float> r(wp.laser.beams);
    const double inc = 2.0 * M_PI / wp.laser.beams;
    for (int b = 0; b < wp.laser.beams; ++b) {
      double d = ts::castRay(world.grid(), p.x, p.y, p.theta - M_PI + b * inc, 3.5);
      if (std::isfinite(d)) d += 0.03 * noise(rng);
      r[b] = !std::isfinite(d) || d > 3.5 ? INFINITY : d < 0.12 ? -INFINITY : static_cast<float>(d);
    }
    return r;
  };
  ASSERT_EQ(world.ranges(), reference(world.pose()));
  world.setGoal({maze.start.x + 1.0, maze.start.y, 0.0}, 0.1);
  int scans = 0;
  for (int k = 0; k < 3000; ++k) {
    if (!world.step()) continue;
    ++scans;
    ASSERT_EQ(world.ranges(), reference(world.pose())) << "scan " << scans;
  }
  EXPECT_GT(scans, 50);
}

namespace {

// Drives an Odometry along true poses: `metres` straight ahead (then, if `turn`, a turn on
// the spot by that many rad), in 1 cm / 0.01 rad steps, as the robot's integration would.
ts::Pose drive(ts::Odometry& odo, ts::Pose& truth, double metres, double turn = 0.0) {
  const double ds = 0.01 * (metres < 0 ? -1 : 1);
  for (int k = 0; k < std::lround(std::abs(metres) / 0.01); ++k) {
    const ts::Pose before = truth;
    truth.x += ds * std::cos(truth.theta);
    truth.y += ds * std::sin(truth.theta);
    odo.update(before, truth);
  }
  const double dt = 0.01 * (turn < 0 ? -1 : 1);
  for (int k = 0; k < std::lround(std::abs(turn) / 0.01); ++k) {
    const ts::Pose before = truth;
    truth.theta = ts::normalizeAngle(truth.theta + dt);
    odo.update(before, truth);
  }
  return odo.pose();
}

}  // namespace

TEST(Odometry, WithoutDriftItIsTheTruePose) {
  ts::Odometry odo({0.0, 0.0, 7}, {1.0, 2.0, 0.5});
  EXPECT_FALSE(odo.drifts());
  ts::Pose truth{1.0, 2.0, 0.5};
  drive(odo, truth, 3.0, 2.0);
  drive(odo, truth, -1.0, -4.0);
  EXPECT_EQ(odo.pose().x, truth.x);
  EXPECT_EQ(odo.pose().y, truth.y);
  EXPECT_EQ(odo.pose().theta, truth.theta);
  const ts::Pose c = odo.correction(truth);
  EXPECT_NEAR(c.x, 0.0, 1e-12);
  EXPECT_NEAR(c.y, 0.0, 1e-12);
  EXPECT_NEAR(c.theta, 0.0, 1e-12);

  // The world's odometry, driven by its own goal executor, is its pose exactly.
  const auto maze = ts::generateMaze({4, 4});
  ts::World world(maze.grid, maze.start, {});
  world.setGoal({2.5, 2.5, 1.0}, 0.1);
  for (int k = 0; k < 4000; ++k) {
    world.step();
    ASSERT_EQ(world.odometry().pose().x, world.pose().x) << k;
    ASSERT_EQ(world.odometry().pose().y, world.pose().y) << k;
    ASSERT_EQ(world.odometry().pose().theta, world.pose().theta) << k;
  }
}

// Straight runs: the position is off by drift * distance along the way and the heading by
// yaw_drift * distance; a turn on the spot adds yaw_drift * angle to the heading only.
TEST(Odometry, ErrorGrowsWithDistanceAndAngle) {
  struct Case {
    double drift, yaw_drift, metres, turn;
  };
  // Turns in whole 0.01 rad steps, as drive() takes them.
  const Case cases[] = {
      {0.01, 0.0, 1.0, 0.0},   {0.01, 0.0, 2.0, 0.0},  {0.01, 0.0, 4.0, 0.0},
      {0.03, 0.0, 2.0, 0.0},   {0.01, 0.0, -2.0, 0.0}, {0.0, 0.0087, 1.0, 0.0},
      {0.0, 0.0087, 3.0, 0.0}, {0.0, 0.035, 0.0, 3.0}, {0.0, 0.035, 0.0, -6.0},
      {0.02, 0.01, 2.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("drift " + std::to_string(c.drift) + ", yaw " + std::to_string(c.yaw_drift) +
                 ", " + std::to_string(c.metres) + " m, turn " + std::to_string(c.turn));
    ts::Odometry odo({c.drift, c.yaw_drift, 1}, {0.5, 0.5, 0.0});
    ts::Pose truth{0.5, 0.5, 0.0};
    const ts::Pose o = drive(odo, truth, c.metres, c.turn);
    // The seed picks each error's sign, the parameter its size.
    EXPECT_EQ(std::abs(odo.yawPerMetre()), c.yaw_drift);
    EXPECT_EQ(std::abs(odo.yawPerRadian()), c.yaw_drift);
    const double yaw_err = ts::normalizeAngle(o.theta - truth.theta);
    EXPECT_NEAR(yaw_err, odo.yawPerMetre() * c.metres + odo.yawPerRadian() * c.turn, 1e-9);
    if (c.yaw_drift == 0.0) {
      EXPECT_NEAR(std::hypot(o.x - truth.x, o.y - truth.y), c.drift * std::abs(c.metres), 1e-9);
    }
    // The correction always carries the odometry back onto the truth.
    const ts::Pose back = ts::compose(odo.correction(truth), o);
    EXPECT_NEAR(back.x, truth.x, 1e-9);
    EXPECT_NEAR(back.y, truth.y, 1e-9);
    EXPECT_NEAR(ts::normalizeAngle(back.theta - truth.theta), 0.0, 1e-9);
  }
}

// The reported velocities carry the errors of the pose: one second of them integrates to the
// pose error of one second of driving.
TEST(Odometry, ReportedVelocitiesAgreeWithThePose) {
  struct Case {
    double drift, yaw_drift, v, w;
  };
  const Case cases[] = {{0.0, 0.0, 0.2, 0.5},
                        {0.02, 0.0, 0.2, 0.0},
                        {0.0, 0.01, 0.2, 0.0},
                        {0.0, 0.01, 0.0, -1.0},
                        {0.03, 0.02, -0.1, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("drift " + std::to_string(c.drift) + ", yaw " + std::to_string(c.yaw_drift));
    ts::Odometry odo({c.drift, c.yaw_drift, 6}, {1.0, 1.0, 0.0});
    double v = 0.0, w = 0.0;
    odo.measuredVelocity(c.v, c.w, v, w);
    if (c.drift == 0.0 && c.yaw_drift == 0.0) {
      EXPECT_EQ(v, c.v);
      EXPECT_EQ(w, c.w);
    }
    // 100 steps of 0.01 s at (c.v, c.w), along an arc, as the robot integrates them.
    ts::Pose truth{1.0, 1.0, 0.0};
    for (int k = 0; k < 100; ++k) {
      const ts::Pose before = truth;
      const double mid = truth.theta + 0.5 * c.w * 0.01;
      truth.x += c.v * 0.01 * std::cos(mid);
      truth.y += c.v * 0.01 * std::sin(mid);
      truth.theta = ts::normalizeAngle(truth.theta + c.w * 0.01);
      odo.update(before, truth);
    }
    EXPECT_NEAR(ts::normalizeAngle(odo.pose().theta), ts::normalizeAngle(w * 1.0), 1e-9);
    const double dist = std::hypot(odo.pose().x - 1.0, odo.pose().y - 1.0);
    // The chord of an arc of length |v| * 1 s turning by w * 1 s.
    const double chord = std::abs(w) < 1e-12 ? std::abs(v) : std::abs(2 * v / w * std::sin(w / 2));
    EXPECT_NEAR(dist, chord, 1e-6);
  }
}

TEST(Odometry, StandingStillAddsNoError) {
  ts::Odometry odo({0.05, 0.1, 2}, {0.0, 0.0, 0.0});
  ts::Pose truth{};
  const ts::Pose after = drive(odo, truth, 1.0);
  for (int k = 0; k < 1000; ++k) odo.update(truth, truth);
  EXPECT_EQ(odo.pose().x, after.x);
  EXPECT_EQ(odo.pose().y, after.y);
  EXPECT_EQ(odo.pose().theta, after.theta);
}

TEST(Odometry, SeededRunsRepeatAndSeedsPickTheSigns) {
  std::set<std::vector<double>> signs;
  for (uint32_t seed = 0; seed < 16; ++seed) {
    auto run = [seed] {
      ts::Odometry odo({0.01, 0.0087, seed}, {0.0, 0.0, 0.0});
      ts::Pose truth{};
      drive(odo, truth, 2.0, 1.5);
      drive(odo, truth, 1.0);
      return odo;
    };
    const ts::Odometry a = run(), b = run();
    EXPECT_EQ(a.pose().x, b.pose().x) << seed;
    EXPECT_EQ(a.pose().y, b.pose().y) << seed;
    EXPECT_EQ(a.pose().theta, b.pose().theta) << seed;
    EXPECT_EQ(std::abs(a.scaleError()), 0.01);
    EXPECT_EQ(std::abs(a.yawPerMetre()), 0.0087);
    EXPECT_EQ(std::abs(a.yawPerRadian()), 0.0087);
    signs.insert({a.scaleError(), a.yawPerMetre(), a.yawPerRadian()});
  }
  EXPECT_GT(signs.size(), 4u) << "16 seeds gave only " << signs.size() << " sign patterns";
}

TEST(Odometry, BadErrorsAreRejected) {
  const ts::OdomParams cases[] = {{-0.01, 0.0, 0}, {1.0, 0.0, 0},      {std::nan(""), 0.0, 0},
                                  {0.0, -0.1, 0},  {0.0, INFINITY, 0}, {0.0, std::nan(""), 0}};
  for (const auto& c : cases)
    EXPECT_THROW(ts::Odometry(c, ts::Pose{}), std::invalid_argument)
        << c.drift << " " << c.yaw_drift;
}

// In the world the robot moves truly (it reaches a goal given in true coordinates) while its
// odometry falls behind by about drift * distance.
TEST(Odometry, TheWorldDrivesTrulyWhileItsOdometryDrifts) {
  const auto room_map = ts::loadMap(std::string(MAPS_DIR) + "/open_room.yaml");
  ts::WorldParams wp;
  wp.odom = {0.05, 0.0, 3};
  ts::World world(room_map.grid, {0.6, 2.1, 0.0}, wp);
  world.setGoal({3.6, 2.1, 0.0}, 0.1);
  std::optional<ts::GoalResult> r;
  for (int k = 0; k < 5000 && !r; ++k) {
    world.step();
    r = world.takeResult();
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->outcome, ts::GoalOutcome::kSucceeded) << r->text;
  EXPECT_LT(std::hypot(world.pose().x - 3.6, world.pose().y - 2.1), 0.1 + 1e-9);
  const double driven = world.pose().x - 0.6;
  const ts::Pose& o = world.odometry().pose();
  EXPECT_NEAR(std::abs(o.x - world.pose().x), 0.05 * driven, 0.01);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
