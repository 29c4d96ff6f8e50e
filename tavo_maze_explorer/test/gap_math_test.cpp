// The gap strategy's geometry without ROS: openings of synthetic scans cast in small grid
// worlds, the trail index against brute force and routes along the trail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gap_fixture.h"
#include "tavo_maze_explorer/gap_math.h"
#include "text_world.h"

using namespace tavo_maze_explorer::gap;
using gap_fixture::kTee;
using text_world_fixture::carved;
using text_world_fixture::kTurn;
using text_world_fixture::text_world;
using text_world_fixture::view_of;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Cells of 0.1 m: corridors 0.6 m wide between walls 0.1 m thick.
const text_world kCorridor{{"##########################",  //
                            "#........................#",  //
                            "#........................#",  //
                            "#........................#",  //
                            "#........................#",  //
                            "#........................#",  //
                            "#........................#",  //
                            "##########################"},
                           0.1,
                           0.005};

// Where the goal of an opening lies, in the world.
point goal_of(const pose& p, const opening& o) {
  return {p.x + o.depth * std::cos(p.yaw + o.angle), p.y + o.depth * std::sin(p.yaw + o.angle)};
}

}  // namespace

TEST(Openings, GoalsStayInFreeSpaceAndFaceWhereTheLaserSawFree) {
  struct Case {
    const char* what;
    const text_world* w;
    pose p;
    std::size_t expected;  // number of openings at max_width 90 degrees
  };
  const Case cases[] = {
      {"corridor, centred, facing along", &kCorridor, {1.0, 0.4, 0.0}, 2},
      {"corridor, facing the side wall", &kCorridor, {1.0, 0.4, kPi / 2}, 2},
      {"corridor, 0.18 m from a wall", &kCorridor, {1.0, 0.28, 0.0}, 2},
      {"corridor, near its dead end", &kCorridor, {0.4, 0.4, 0.0}, 1},
      {"tee, at the junction", &kTee, {1.0, 0.4, 0.0}, 3},
  };
  opening_params params;  // defaults: margin 0.25, clearance 0.2, min depth 0.45, 2.5 m
  for (const Case& c : cases) {
    const std::vector<float> ranges = c.w->cast(c.p, 360, kTurn);
    const scan_view scan = view_of(ranges);
    const std::vector<opening> found = find_openings(scan, params);
    EXPECT_EQ(found.size(), c.expected) << c.what;
    for (const opening& o : found) {
      const point g = goal_of(c.p, o);
      EXPECT_GE(o.depth, params.min_depth) << c.what;
      EXPECT_LE(o.depth, params.max_depth + 1e-9) << c.what;
      EXPECT_LE(o.depth, static_cast<double>(ranges[o.beam]) - params.margin + 1e-9) << c.what;
      // The clearance to every return, with the grid's own cell of slack between two beams.
      EXPECT_GE(c.w->edge_distance(g.x, g.y), params.clearance - 0.06) << c.what;
      for (double s = params.clearance; s <= o.depth; s += 0.05) {
        const double x = c.p.x + s * std::cos(c.p.yaw + o.angle);
        const double y = c.p.y + s * std::sin(c.p.yaw + o.angle);
        EXPECT_GE(c.w->edge_distance(x, y), params.clearance - 0.06) << c.what << " at " << s;
      }
    }
  }
}

TEST(Openings, DegenerateScans) {
  opening_params params;
  struct Case {
    const char* what;
    std::vector<float> ranges;
    std::size_t expected;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"all NaN", std::vector<float>(360, kNaN), 0},
      {"all nearer than range_min", std::vector<float>(360, -kInf), 0},
      {"walls 0.3 m all around", std::vector<float>(360, 0.3f), 0},
      // Open all around: one run over the full turn, split into four parts of 90 degrees.
      {"no return anywhere", std::vector<float>(360, kInf), 4},
  };
  params.max_width = kPi / 2 + 1e-9;
  for (const Case& c : cases) {
    const std::vector<opening> found = find_openings(view_of(c.ranges), params);
    EXPECT_EQ(found.size(), c.expected) << c.what;
    for (const opening& o : found) {
      EXPECT_TRUE(std::isfinite(o.depth) && std::isfinite(o.angle)) << c.what;
      EXPECT_NEAR(o.depth, params.max_depth, 1e-9) << c.what;
    }
  }
  // A non-finite geometry gives nothing rather than NaN goals.
  std::vector<float> open(360, kInf);
  scan_view bad = view_of(open);
  bad.angle_increment = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(find_openings(bad, params).empty());
  opening_params nan_depth = params;
  nan_depth.max_depth = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(find_openings(view_of(open), nan_depth).empty());
}

TEST(Openings, DiscInViewFreeNeedsABeamThroughItAndNothingInside) {
  // Walls 2 m all around but for the beams set per case; the disc of 0.2 m is 1 m out unless
  // said otherwise. Beam k of a full turn points at -pi + k degrees: beam 180 straight ahead.
  struct Case {
    const char* what;
    double gx, gy;
    int beam;  // a beam set to `range` (-1: none)
    float range;
    bool partial;  // a scan of beams 90..270 only (the front half)
    bool seen;
  };
  const Case cases[] = {
      {"ahead, walls beyond", 1.0, 0.0, -1, 0.0f, false, true},
      {"a return inside the disc", 1.0, 0.0, 180, 1.1f, false, false},
      {"a return just past the disc", 1.0, 0.0, 180, 1.25f, false, true},
      {"a NaN beam through it", 1.0, 0.0, 181, kNaN, false, false},
      {"no return through it", 1.0, 0.0, 180, kInf, false, true},
      {"beyond range_max", 3.4, 0.0, -1, 0.0f, false, false},
      {"the sensor inside the disc", 0.1, 0.0, -1, 0.0f, false, false},
      {"behind, across the seam of the turn", -1.0, 0.0, -1, 0.0f, false, true},
      {"behind a half scan", -1.0, 0.0, -1, 0.0f, true, false},
      {"at the side, in a half scan", 0.0, 1.0, -1, 0.0f, true, true},
  };
  for (const Case& c : cases) {
    std::vector<float> ranges(360, 2.0f);
    if (c.beam >= 0) {
      ranges[static_cast<std::size_t>(c.beam)] = c.range;
    }
    scan_view v = view_of(ranges);
    std::vector<float> half;
    if (c.partial) {
      half.assign(ranges.begin() + 90, ranges.begin() + 271);
      v.angle_min = -kPi / 2;
      v.ranges = &half;
    }
    EXPECT_EQ(disc_in_view_free(v, c.gx, c.gy, 0.2), c.seen) << c.what;
  }
}

namespace {

// Returns nearer than the laser's range_min come as -inf, as a real laser (and the simulator)
// reports them.
std::vector<float> with_range_min(std::vector<float> ranges, float range_min) {
  for (float& r : ranges) {
    if (r < range_min) {
      r = -kInf;
    }
  }
  return ranges;
}

// The usable depth of beam k by brute force: how far along it (up to its return less the margin
// and max_depth) every point keeps `keep` from every return, 0 when no farther than the clearance.
// 4 mm steps.
double depth_by_sampling(const scan_view& scan, std::size_t k, const opening_params& p,
                         double keep) {
  const std::vector<float>& r = *scan.ranges;
  if (std::isnan(r[k]) || r[k] == -kInf) {
    return 0.0;
  }
  const double a = scan.angle_min + static_cast<double>(k) * scan.angle_increment;
  const double cap = std::min(p.max_depth, (std::isinf(r[k]) ? scan.range_max : r[k]) - p.margin);
  double s = 0.0;
  for (; s + 0.004 <= cap; s += 0.004) {
    bool clear = true;
    for (std::size_t j = 0; j < r.size() && clear; ++j) {
      if (std::isnan(r[j]) || r[j] == kInf) {
        continue;
      }
      const double rj = std::isinf(r[j]) ? scan.range_min : r[j];
      const double aj = scan.angle_min + static_cast<double>(j) * scan.angle_increment;
      clear = std::hypot(rj * std::cos(aj) - (s + 0.004) * std::cos(a),
                         rj * std::sin(aj) - (s + 0.004) * std::sin(a)) >= keep;
    }
    if (!clear) {
      break;
    }
  }
  return s > p.clearance ? s : 0.0;
}

}  // namespace

TEST(Openings, NearAWallTheWayKeepsTheRobotsOwnDistance) {
  // kCorridor: walls at y <= 0.1 and y >= 0.7, x <= 0.1 and x >= 2.5.
  struct Case {
    const char* what;
    pose p;
    double wall;  // m from the robot to the nearest wall
    // The corridor's axis in the robot's frame: an opening at least 0.9 m deep must lie within
    // 0.45 rad of it, either way (the fixed clearance allows only beams steeply away from the
    // wall, none that deep). NaN: ordinary pose, compared beam by beam with the fixed clearance.
    double axis;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // Ordinary poses: every return at least the clearance away, depths as always.
      {"centred, facing along", {1.0, 0.4, 0.0}, 0.3, nan},
      {"centred, facing the side wall", {1.0, 0.4, kPi / 2}, 0.3, nan},
      {"0.22 m from a wall", {1.0, 0.32, 0.3}, 0.22, nan},
      {"near the dead end", {0.4, 0.4, 0.0}, 0.3, nan},
      // Nearer than the clearance: the old rule zeroed every beam along the corridor.
      {"0.05 m from a wall", {1.0, 0.15, 0.0}, 0.05, 0.0},
      {"0.1 m from a wall, turned", {1.0, 0.2, 0.4}, 0.1, -0.4},
      {"0.15 m from a wall", {1.0, 0.25, 0.0}, 0.15, 0.0},
      {"0.19 m from a wall", {1.4, 0.29, kPi}, 0.19, 0.0},
      {"in the corner of the dead end", {0.22, 0.22, kPi / 4}, 0.12, -kPi / 4},
      {"0.08 m from the wall it faces", {1.0, 0.62, kPi / 2}, 0.08, -kPi / 2},
  };
  opening_params params;
  params.own_distance = true;  // the ordinary rows show it changes nothing there
  opening_params fixed = params;
  fixed.own_distance = false;
  for (const Case& c : cases) {
    const std::vector<float> ranges = with_range_min(kCorridor.cast(c.p, 360, kTurn), 0.12f);
    const scan_view scan = view_of(ranges);
    const std::vector<double> depth = usable_depths(scan, params);
    ASSERT_EQ(depth.size(), ranges.size()) << c.what;
    if (std::isnan(c.axis)) {
      for (std::size_t k = 0; k < depth.size(); k += 9) {
        EXPECT_NEAR(depth[k], depth_by_sampling(scan, k, params, params.clearance), 0.006)
            << c.what << ", beam " << k;
      }
      continue;
    }
    // Never nearer a return than the robot stands (less 5 mm, and the 5 mm steps of the cast).
    for (std::size_t k = 0; k < depth.size(); k += 9) {
      if (depth[k] > 0.0) {
        EXPECT_GE(depth_by_sampling(scan, k, params, c.wall - 0.012), depth[k] - 0.006)
            << c.what << ", beam " << k;
      }
    }
    const auto along = [&](const opening_params& p) {
      bool any = false;
      for (const opening& o : find_openings(scan, p)) {
        const point g = goal_of(c.p, o);
        // The goal itself stands where a robot in an ordinary pose would put it.
        EXPECT_GE(kCorridor.edge_distance(g.x, g.y), params.clearance - 0.06) << c.what;
        for (const double axis : {c.axis, c.axis + kPi}) {
          any = any ||
                (std::fabs(std::remainder(o.angle - axis, 2.0 * kPi)) < 0.45 && o.depth >= 0.9);
        }
      }
      return any;
    };
    EXPECT_TRUE(along(params)) << c.what << ": no opening along the corridor";
    EXPECT_FALSE(along(fixed)) << c.what << ": the fixed clearance, boxed in";
  }
}

TEST(Openings, RunAcrossTheSeamOfAFullTurnIsOne) {
  // Free only behind the robot, where the first and the last beams meet.
  std::vector<float> ranges(360, 0.3f);
  for (std::size_t k = 0; k < 20; ++k) {
    ranges[k] = kInf;
    ranges[359 - k] = kInf;
  }
  opening_params params;
  params.clearance = 0.05;
  const std::vector<opening> found = find_openings(view_of(ranges), params);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(std::fabs(found[0].angle), kPi, 0.02);
}

TEST(Openings, SectorRevealsOcclusionEdgesAndBeamsWithoutReturn) {
  std::vector<float> round(360, 1.5f);  // neighbouring returns 2.6 cm apart
  std::vector<float> step = round;
  for (std::size_t k = 100; k < 360; ++k) {
    step[k] = 2.0f;  // a 0.5 m jump between beams 99 and 100
  }
  std::vector<float> hole = round, unusable = round, near = round;
  hole[200] = kInf;
  unusable[200] = kNaN;
  near[200] = -kInf;  // nearer than range_min: a return all the same
  std::vector<float> at_max = round;
  at_max[200] = 3.5f;  // a laser that reports range_max for no return
  struct Case {
    const char* what;
    const std::vector<float>* ranges;
    std::ptrdiff_t first, last;
    bool full;  // a full-turn scan, else 270 degrees
    bool expected;
  };
  const Case cases[] = {
      {"round room", &round, 0, 359, true, false},
      {"jump inside", &step, 90, 110, true, true},
      {"jump just outside", &step, 101, 140, true, false},
      {"jump on the sector's last pair", &step, 80, 100, true, true},
      {"no return", &hole, 190, 210, true, true},
      {"no return elsewhere", &hole, 10, 150, true, false},
      {"NaN beam", &unusable, 199, 201, true, true},
      {"-inf beam is a near return", &near, 210, 260, true, false},
      {"return at range_max", &at_max, 200, 200, true, true},
      {"across the seam", &hole, 350, 205, true, true},
      {"across the seam, nothing", &round, 350, 10, true, false},
      {"past the end of a partial scan", &round, 350, 360, false, true},
      {"before the start of a partial scan", &round, -1, 20, false, true},
      {"inside a partial scan", &round, 10, 350, false, false},
  };
  for (const Case& c : cases) {
    scan_view v = view_of(*c.ranges);
    if (!c.full) {
      v.angle_increment = 1.5 * kPi / 360.0;  // 270 degrees
    }
    EXPECT_EQ(sector_reveals(v, c.first, c.last, 0.2), c.expected) << c.what;
  }
  EXPECT_TRUE(sector_reveals(scan_view(), 0, 10, 0.2)) << "no scan";
}

TEST(Openings, OnlyOpeningsWithSomethingHiddenReveal) {
  // A corridor along x that turns up at its end: from its start the corner hides the upper arm.
  const text_world ell = carved(34, 32, {{1, 1, 30, 6}, {25, 1, 30, 30}});
  // A corridor along x with an opening down near its far end; seen from just above the line of
  // its lower wall, the far side of the opening shows only a few centimetres below that line.
  const text_world grazed = carved(34, 16, {{1, 8, 30, 13}, {24, 1, 29, 7}});
  struct Case {
    const char* what;
    const text_world* w;
    pose p;
    double range_max;
    bool reveals;  // expected of every opening
  };
  const Case cases[] = {
      {"tee junction: three short dead ends seen whole", &kTee, {1.0, 0.4, 0.0}, 3.5, false},
      {"corridor, both ends in sight", &kCorridor, {1.0, 0.4, 0.0}, 3.5, false},
      {"corridor longer than the laser", &kCorridor, {0.4, 0.4, 0.0}, 1.5, true},
      {"corridor turning behind a corner", &ell, {0.5, 0.4, 0.0}, 3.5, true},
      {"at the turn: the arm up, seen whole along its axis", &ell, {2.8, 0.4, kPi / 2}, 3.5, false},
      {"side opening seen at a grazing angle", &grazed, {0.2, 1.05, 0.0}, 3.5, true},
  };
  opening_params params;
  for (const Case& c : cases) {
    const std::vector<float> ranges = c.w->cast(c.p, 360, kTurn, c.range_max);
    const std::vector<opening> found = find_openings(view_of(ranges, kTurn, c.range_max), params);
    ASSERT_FALSE(found.empty()) << c.what;
    for (const opening& o : found) {
      EXPECT_EQ(o.reveals, c.reveals) << c.what << ", opening at " << o.angle << " rad";
    }
    // Off, every opening counts.
    opening_params off = params;
    off.jump = 0.0;
    const std::vector<opening> all = find_openings(view_of(ranges, kTurn, c.range_max), off);
    EXPECT_EQ(all.size(), found.size()) << c.what;
    for (const opening& o : all) {
      EXPECT_TRUE(o.reveals) << c.what;
    }
  }
}

TEST(Trail, NearestMatchesBruteForce) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> xy(-5.0, 5.0);
  trail t(0.5);
  std::vector<point> all;
  for (int k = 0; k < 3000; ++k) {
    const point p{xy(rng), xy(rng)};
    if (t.add(p, 0.0)) {
      all.push_back(p);
    }
  }
  ASSERT_EQ(t.size(), all.size());
  for (int q = 0; q < 500; ++q) {
    const point p{xy(rng) * 1.2, xy(rng) * 1.2};
    double brute = 1e9;
    for (const point& a : all) {
      brute = std::min(brute, distance(a, p));
    }
    for (const double cap : {0.1, 0.3, 1.3}) {
      EXPECT_NEAR(t.nearest_distance(p, cap), std::min(brute, cap), 1e-12);
    }
    const std::size_t k = t.nearest_index(p, 0.3);
    if (brute < 0.3) {
      ASSERT_LT(k, t.size());
      EXPECT_NEAR(distance(t[k], p), brute, 1e-12);
    } else {
      EXPECT_EQ(k, t.size());
    }
  }
}

TEST(Trail, SpacingAndBadPoints) {
  trail t(0.5);
  EXPECT_EQ(t.nearest_distance({0, 0}, 2.0), 2.0);  // empty: the cap
  EXPECT_TRUE(t.add({0.0, 0.0}, 0.2));
  EXPECT_FALSE(t.add({0.1, 0.0}, 0.2));
  EXPECT_TRUE(t.add({0.2, 0.0}, 0.2));
  EXPECT_FALSE(t.add({std::nan(""), 0.0}, 0.2));
  EXPECT_FALSE(t.add({1e300 * 1e300, 0.0}, 0.2));
  EXPECT_EQ(t.size(), 2u);
  // Far-off and non-finite queries find nothing instead of overflowing the grid.
  EXPECT_EQ(t.nearest_distance({1e30, -1e30}, 1.0), 1.0);
  EXPECT_EQ(t.nearest_distance({std::nan(""), 0.0}, 1.0), 1.0);
}

TEST(Route, AlongTheTrailSkipsDetoursAndAvoidsFailures) {
  // Out along x to 3 m, into a dead end up to y = 2 and back, then on to x = 5.
  trail t(0.5);
  auto line = [&](point a, point b) {
    const int steps = static_cast<int>(std::ceil(distance(a, b) / 0.2));
    for (int k = 0; k <= steps; ++k) {
      t.add({a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps}, 0.0);
    }
  };
  line({0, 0}, {3, 0});
  const std::size_t branch = t.size() - 1;
  line({3, 0}, {3, 2});
  line({3, 2}, {3.05, 0});
  line({3.05, 0}, {5, 0});
  const blacklist none;
  const std::vector<point> back = trail_route(t, t.size() - 1, 0, 0.3, none);
  ASSERT_FALSE(back.empty());
  EXPECT_NEAR(polyline_length(back), 5.0, 0.15);  // straight back, not through the dead end
  EXPECT_NEAR(back.front().x, 5.0, 1e-9);
  EXPECT_NEAR(back.back().x, 0.0, 1e-9);
  // Without links between passes the route has to retrace the dead end.
  EXPECT_GT(polyline_length(trail_route(t, t.size() - 1, 0, 0.01, none)), 8.5);
  // A failure across the only way cuts the route.
  blacklist cut;
  cut.add({1.5, 0.0}, 0.3);
  EXPECT_TRUE(trail_route(t, t.size() - 1, 0, 0.3, cut).empty());
  EXPECT_FALSE(trail_route(t, t.size() - 1, branch, 0.3, cut).empty());
  // Out-of-range indices.
  EXPECT_TRUE(trail_route(t, t.size(), 0, 0.3, none).empty());
  EXPECT_EQ(trail_route(t, 4, 4, 0.3, none).size(), 1u);
  // Points along a polyline.
  const std::vector<point> l{{0, 0}, {1, 0}, {1, 1}};
  const point p = point_along(l, 1.5);
  EXPECT_NEAR(p.x, 1.0, 1e-12);
  EXPECT_NEAR(p.y, 0.5, 1e-12);
  EXPECT_NEAR(point_along(l, 9.0).y, 1.0, 1e-12);
  EXPECT_NEAR(point_along(l, -1.0).x, 0.0, 1e-12);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
