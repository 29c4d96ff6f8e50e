// The simulated laser without ROS: beam angles as a driver publishes them for every field of
// view, the mirrored scan of an upside-down laser, and the share and seeding of dropouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tavo_maze_sim/laser.h"
#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/maze_gen.h"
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

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
