// The gap strategy's geometry without ROS: openings of synthetic scans cast in small grid
// worlds, the trail index against brute force, routes along the trail, the failure
// bookkeeping, and whole explorations of small worlds by a robot that jumps to its goals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tavo_maze_explorer/gap_math.h"

using namespace tavo_maze_explorer::gap;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A world of square cells from rows of text, '#' a wall, anything else free; row 0 is the top,
// cell (col, row) spans [col*res, (col+1)*res) in x and the rows count down from the top in y.
struct world {
  world(std::vector<std::string> r, double cell) : rows(std::move(r)), res(cell) {}
  std::vector<std::string> rows;
  double res;

  bool wall_at(double x, double y) const {
    const long cx = static_cast<long>(std::floor(x / res));
    const long cy = static_cast<long>(rows.size()) - 1 - static_cast<long>(std::floor(y / res));
    if (cy < 0 || cy >= static_cast<long>(rows.size()) || cx < 0 ||
        cx >= static_cast<long>(rows[static_cast<std::size_t>(cy)].size())) {
      return true;
    }
    return rows[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)] == '#';
  }
  double wall_distance(double x, double y) const {
    double best = 1e9;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        if (rows[r][c] != '#') {
          continue;
        }
        const double x0 = static_cast<double>(c) * res, x1 = x0 + res;
        const double y1 = static_cast<double>(rows.size() - r) * res, y0 = y1 - res;
        const double dx = std::max({x0 - x, 0.0, x - x1}), dy = std::max({y0 - y, 0.0, y - y1});
        best = std::min(best, std::hypot(dx, dy));
      }
    }
    return best;
  }
  // A full-turn scan of n beams, the first pointing backwards, as the simulator's laser.
  // Cells that some cast has passed through (rows x cols), for coverage.
  mutable std::vector<std::vector<bool>> seen;
  double seen_fraction() const {
    std::size_t free = 0, hit = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        if (rows[r][c] != '#') {
          ++free;
          hit += (r < seen.size() && c < seen[r].size() && seen[r][c]) ? 1 : 0;
        }
      }
    }
    return free == 0 ? 1.0 : static_cast<double>(hit) / static_cast<double>(free);
  }
  void mark(double x, double y) const {
    const long cx = static_cast<long>(std::floor(x / res));
    const long cy = static_cast<long>(rows.size()) - 1 - static_cast<long>(std::floor(y / res));
    if (seen.size() != rows.size()) {
      seen.assign(rows.size(), std::vector<bool>(rows[0].size() + 8, false));
    }
    if (cy >= 0 && cy < static_cast<long>(seen.size()) && cx >= 0 &&
        cx < static_cast<long>(seen[static_cast<std::size_t>(cy)].size())) {
      seen[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)] = true;
    }
  }
  std::vector<float> cast(const pose& p, std::size_t n, double range_max) const {
    std::vector<float> out(n);
    for (std::size_t k = 0; k < n; ++k) {
      const double a = p.yaw - kPi + 2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
      float r = kInf;
      for (double s = 0.0; s <= range_max; s += 0.005) {
        if (wall_at(p.x + s * std::cos(a), p.y + s * std::sin(a))) {
          r = static_cast<float>(s);
          break;
        }
        mark(p.x + s * std::cos(a), p.y + s * std::sin(a));
      }
      out[k] = r;
    }
    return out;
  }
};

scan_view full_turn(const std::vector<float>& ranges, double range_max = 3.5) {
  scan_view v;
  v.angle_min = -kPi;
  v.angle_increment = 2.0 * kPi / static_cast<double>(ranges.size());
  v.range_min = 0.12;
  v.range_max = range_max;
  v.ranges = &ranges;
  return v;
}

// Cells of 0.1 m: corridors 0.6 m wide between walls 0.1 m thick.
const world kCorridor{{"##########################",  //
                       "#........................#",  //
                       "#........................#",  //
                       "#........................#",  //
                       "#........................#",  //
                       "#........................#",  //
                       "#........................#",  //
                       "##########################"},
                      0.1};

const world kTee{{"#####################",  //
                  "#######......########",  //
                  "#######......########",  //
                  "#######......########",  //
                  "#######......########",  //
                  "#######......########",  //
                  "#######......########",  //
                  "#######......########",  //
                  "#######......########",  //
                  "#...................#",  //
                  "#...................#",  //
                  "#...................#",  //
                  "#...................#",  //
                  "#...................#",  //
                  "#...................#",  //
                  "#####################"},
                 0.1};

// A world of `w` x `h` cells of 0.1 m, walls but for the free rectangles (cell bounds
// inclusive, x from the left, y from the bottom).
struct rect {
  int x0, y0, x1, y1;
};
world carved(int w, int h, const std::vector<rect>& free, double cell = 0.1) {
  world out{std::vector<std::string>(static_cast<std::size_t>(h),
                                     std::string(static_cast<std::size_t>(w), '#')),
            cell};
  for (const rect& r : free) {
    for (int y = r.y0; y <= r.y1; ++y) {
      for (int x = r.x0; x <= r.x1; ++x) {
        out.rows[static_cast<std::size_t>(h - 1 - y)][static_cast<std::size_t>(x)] = '.';
      }
    }
  }
  return out;
}

// The planner's defaults, but every opening counts, revealing or not and whether or not the seen
// record shows anything left beyond it: the failure bookkeeping below is shown in a round room
// that one scan sees whole.
planner_params every_opening() {
  planner_params p;
  p.openings.jump = 0.0;
  p.sight = 0.0;
  return p;
}

// Where the goal of an opening lies, in the world.
point goal_of(const pose& p, const opening& o) {
  return {p.x + o.depth * std::cos(p.yaw + o.angle), p.y + o.depth * std::sin(p.yaw + o.angle)};
}

}  // namespace

TEST(Openings, GoalsStayInFreeSpaceAndFaceWhereTheLaserSawFree) {
  struct Case {
    const char* what;
    const world* w;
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
    const std::vector<float> ranges = c.w->cast(c.p, 360, 3.5);
    const scan_view scan = full_turn(ranges);
    const std::vector<opening> found = find_openings(scan, params);
    EXPECT_EQ(found.size(), c.expected) << c.what;
    for (const opening& o : found) {
      const point g = goal_of(c.p, o);
      EXPECT_GE(o.depth, params.min_depth) << c.what;
      EXPECT_LE(o.depth, params.max_depth + 1e-9) << c.what;
      EXPECT_LE(o.depth, static_cast<double>(ranges[o.beam]) - params.margin + 1e-9) << c.what;
      // The clearance to every return, with the grid's own cell of slack between two beams.
      EXPECT_GE(c.w->wall_distance(g.x, g.y), params.clearance - 0.06) << c.what;
      for (double s = params.clearance; s <= o.depth; s += 0.05) {
        const double x = c.p.x + s * std::cos(c.p.yaw + o.angle);
        const double y = c.p.y + s * std::sin(c.p.yaw + o.angle);
        EXPECT_GE(c.w->wall_distance(x, y), params.clearance - 0.06) << c.what << " at " << s;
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
    const std::vector<opening> found = find_openings(full_turn(c.ranges), params);
    EXPECT_EQ(found.size(), c.expected) << c.what;
    for (const opening& o : found) {
      EXPECT_TRUE(std::isfinite(o.depth) && std::isfinite(o.angle)) << c.what;
      EXPECT_NEAR(o.depth, params.max_depth, 1e-9) << c.what;
    }
  }
  // A non-finite geometry gives nothing rather than NaN goals.
  std::vector<float> open(360, kInf);
  scan_view bad = full_turn(open);
  bad.angle_increment = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(find_openings(bad, params).empty());
  opening_params nan_depth = params;
  nan_depth.max_depth = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(find_openings(full_turn(open), nan_depth).empty());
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
    scan_view v = full_turn(ranges);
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
    const std::vector<float> ranges = with_range_min(kCorridor.cast(c.p, 360, 3.5), 0.12f);
    const scan_view scan = full_turn(ranges);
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
        EXPECT_GE(kCorridor.wall_distance(g.x, g.y), params.clearance - 0.06) << c.what;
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
  const std::vector<opening> found = find_openings(full_turn(ranges), params);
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
    scan_view v = full_turn(*c.ranges);
    if (!c.full) {
      v.angle_increment = 1.5 * kPi / 360.0;  // 270 degrees
    }
    EXPECT_EQ(sector_reveals(v, c.first, c.last, 0.2), c.expected) << c.what;
  }
  EXPECT_TRUE(sector_reveals(scan_view(), 0, 10, 0.2)) << "no scan";
}

TEST(Openings, OnlyOpeningsWithSomethingHiddenReveal) {
  // A corridor along x that turns up at its end: from its start the corner hides the upper arm.
  const world ell = carved(34, 32, {{1, 1, 30, 6}, {25, 1, 30, 30}});
  // A corridor along x with an opening down near its far end; seen from just above the line of
  // its lower wall, the far side of the opening shows only a few centimetres below that line.
  const world grazed = carved(34, 16, {{1, 8, 30, 13}, {24, 1, 29, 7}});
  struct Case {
    const char* what;
    const world* w;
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
    const std::vector<float> ranges = c.w->cast(c.p, 360, c.range_max);
    const std::vector<opening> found = find_openings(full_turn(ranges, c.range_max), params);
    ASSERT_FALSE(found.empty()) << c.what;
    for (const opening& o : found) {
      EXPECT_EQ(o.reveals, c.reveals) << c.what << ", opening at " << o.angle << " rad";
    }
    // Off, every opening counts.
    opening_params off = params;
    off.jump = 0.0;
    const std::vector<opening> all = find_openings(full_turn(ranges, c.range_max), off);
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

TEST(Planner, OutcomeTable) {
  struct Case {
    const char* what;
    std::vector<std::string> outcomes;  // of the same goal, in turn
    bool blacklisted;
  };
  const Case cases[] = {
      {"succeeded", {"SUCCEEDED"}, false},      {"aborted once", {"ABORTED"}, false},
      {"rejected", {"REJECTED"}, true},         {"timed out once", {"TIMEOUT"}, false},
      {"preempted once", {"PREEMPTED"}, false}, {"shutdown during the wait", {"EMPTY"}, false},
  };
  for (const Case& c : cases) {
    planner pl(every_opening());
    const std::vector<float> ranges(360, 1.5f);  // a round room
    const pose at{1.0, 0.4, 0.0};
    point goal{0, 0};
    for (const std::string& o : c.outcomes) {
      const planned_goal g = pl.next(at, at, full_turn(ranges));
      ASSERT_EQ(g.kind, planned_goal::opening_goal) << c.what;
      goal = g.goal;
      pl.outcome(result_of(o));
    }
    EXPECT_EQ(pl.failed().contains(goal), c.blacklisted) << c.what;
    if (c.blacklisted) {
      for (const stacked_opening& s : pl.stack()) {
        EXPECT_GE(distance(s.goal, goal), pl.params().blacklist_radius) << c.what;
      }
      EXPECT_FALSE(pl.is_new(goal)) << c.what;
    }
  }
}

namespace {

// A round room seen by a robot that cannot reach anything: every goal ends with `how`.
void places_retried_then_blacklisted(const std::string& how) {
  planner pl(every_opening());
  const std::vector<float> ranges(360, 1.5f);  // a round room
  const pose at{1.0, 0.4, 0.0};
  const int limit = pl.params().fail_limit;
  ASSERT_GE(limit, 2);
  std::vector<point> places;
  std::vector<int> tries;
  std::vector<std::size_t> order;  // place of each goal
  bool finished = false;
  for (int n = 0; n < 200 && !finished; ++n) {
    const planned_goal g = pl.next(at, at, full_turn(ranges));
    if (g.kind == planned_goal::finished) {
      finished = true;
      break;
    }
    ASSERT_NE(g.kind, planned_goal::none);
    ASSERT_FALSE(pl.failed().contains(g.goal)) << "goal " << n;
    std::size_t k = 0;
    while (k < places.size() && distance(places[k], g.goal) >= pl.params().blacklist_radius) {
      ++k;
    }
    if (k == places.size()) {
      places.push_back(g.goal);
      tries.push_back(0);
    }
    ++tries[k];
    order.push_back(k);
    const char* const mix[] = {"ABORTED", "TIMEOUT", "PREEMPTED"};
    pl.outcome(result_of(how == "mixed" ? mix[n % 3] : how));
    if (tries[k] < limit) {
      EXPECT_FALSE(pl.failed().contains(g.goal)) << "goal " << n << ", try " << tries[k];
      EXPECT_TRUE(pl.deferred(g.goal)) << "goal " << n;
      EXPECT_TRUE(pl.is_new(g.goal)) << "goal " << n;
    } else {
      EXPECT_TRUE(pl.failed().contains(g.goal)) << "goal " << n;
      EXPECT_FALSE(pl.is_new(g.goal)) << "goal " << n;
    }
  }
  EXPECT_TRUE(finished);
  ASSERT_GE(places.size(), 2u);
  for (std::size_t k = 0; k < places.size(); ++k) {
    EXPECT_EQ(tries[k], limit) << "place " << k;
  }
  // Retries wait for the others: no place is tried twice before every place was tried once.
  for (std::size_t n = 0; n < places.size(); ++n) {
    EXPECT_EQ(order[n], n) << "goal " << n;
  }
}

}  // namespace

TEST(Planner, FailedPlacesAreRetriedAfterTheOthersThenBlacklisted) {
  // A robot that cannot reach anything: every goal ends the same way. Each place is deferred
  // behind the others until it has ended so fail_limit times, and only then blacklisted; the
  // end comes when every place is blacklisted, not before. A mix of ends counts together.
  for (const char* const how : {"ABORTED", "TIMEOUT", "PREEMPTED", "mixed"}) {
    SCOPED_TRACE(how);
    places_retried_then_blacklisted(how);
  }
  // The way back too: with nothing new in sight the route goes to the openings stacked before the
  // deferred one, not to it, though it was the last one pushed.
  planner pl(every_opening());
  const pose at{1.0, 0.4, 0.0};
  const planned_goal first = pl.next(at, at, full_turn(std::vector<float>(360, 1.5f)));
  ASSERT_EQ(first.kind, planned_goal::opening_goal);
  ASSERT_GE(pl.stack().size(), 2u);
  pl.outcome(goal_result::aborted);
  const std::vector<float> closed(360, 0.3f);  // no opening: the walls came close
  const planned_goal back = pl.next(at, at, full_turn(closed));
  ASSERT_EQ(back.kind, planned_goal::opening_goal);
  EXPECT_GE(distance(back.goal, first.goal), pl.params().blacklist_radius);
}

TEST(Planner, FailedLegsOfARouteBackCountAgainstItsOpeningNotTheTrail) {
  // Openings seen at the start, then 4 m of corridor with nothing new: the way back is a route
  // along the trail. Legs that time out never blacklist the trail (the robot was there); at
  // fail_limit the opening they lead to is given up instead.
  planner pl(every_opening());
  pl.observe({0, 0, 0}, {0, 0, 0}, full_turn(std::vector<float>(360, 1.5f)));
  const std::vector<float> closed(360, 0.3f);
  for (double y = 0.1; y <= 4.0; y += 0.1) {
    pl.observe({0, y, 1.57}, {0, y, 1.57}, full_turn(closed));
  }
  const pose far{0, 4.0, 1.57};
  pl.next(far, far, full_turn(closed));  // drops what the walk has seen
  pl.outcome(goal_result::succeeded);
  ASSERT_GE(pl.stack().size(), 2u);
  for (int k = 0; k < pl.params().fail_limit; ++k) {
    const planned_goal g = pl.next(far, far, full_turn(closed));
    ASSERT_EQ(g.kind, planned_goal::route_goal) << "leg " << k;
    pl.outcome(goal_result::timed_out);
    EXPECT_FALSE(pl.failed().contains(g.goal)) << "leg " << k;
  }
  // Each failure deferred the target, so the legs led to different openings in turn; none has
  // reached the limit while others were left, and every trail point stays usable.
  EXPECT_EQ(pl.failed().size(), 0u);
  EXPECT_FALSE(pl.stack().empty());
  for (std::size_t k = 0; k < pl.path().size(); ++k) {
    EXPECT_FALSE(pl.failed().contains(pl.path()[k])) << "trail point " << k;
  }
}

TEST(Planner, AShadowNoNewOpeningIsNearGoesToTheNewOneWhoseWayPassesClosest) {
  // A corridor along x with a niche in its upper wall 0.8 m east of the robot. The east
  // opening's way passes the niche closest, but the robot has stood at that opening's goal
  // (come from elsewhere): the niche must still get a goal, through the west opening.
  const world niche = carved(62, 20, {{1, 6, 60, 11}, {39, 12, 41, 17}});
  planner pl;
  const std::vector<float> closed(360, 0.3f);
  for (double y = 3.0; y >= 0.9; y -= 0.1) {
    pl.observe({5.6, y, 0.0}, {5.6, y, 0.0}, full_turn(closed));
  }
  const pose at{3.1, 0.9, 0.0};
  const std::vector<float> ranges = niche.cast(at, 360, 3.5);
  const planned_goal g = pl.next(at, at, full_turn(ranges));
  ASSERT_EQ(g.kind, planned_goal::opening_goal);
  EXPECT_LT(g.goal.x, at.x) << "the west opening";
  // Without the niche nothing is hidden: the west opening reveals nothing and waits on the quiet
  // stack (the east one is visited), until nothing else is left.
  planner plain;
  for (double y = 3.0; y >= 0.9; y -= 0.1) {
    plain.observe({5.6, y, 0.0}, {5.6, y, 0.0}, full_turn(closed));
  }
  const world corridor = carved(62, 20, {{1, 6, 60, 11}});
  const std::vector<float> shut = corridor.cast(at, 360, 3.5);
  plain.observe(at, at, full_turn(shut));
  EXPECT_TRUE(plain.last_new().empty());
  EXPECT_TRUE(plain.stack().empty());
  ASSERT_EQ(plain.quiet().size(), 1u);
  EXPECT_LT(plain.quiet()[0].goal.x, at.x);
  const planned_goal last = plain.next(at, at, full_turn(shut));
  ASSERT_NE(last.kind, planned_goal::finished) << "a quiet opening is still visited";
  EXPECT_LT(last.goal.x, at.x);
}

TEST(Planner, HandoverOnlyNearTheEndOfAGoalThatBeganFarOff) {
  planner pl(every_opening());
  const std::vector<float> room(360, 1.5f);
  const pose start{0.0, 0.0, 0.0};
  EXPECT_FALSE(pl.near_goal(start, 10.0)) << "no goal yet";
  const planned_goal g = pl.next(start, start, full_turn(room));
  ASSERT_EQ(g.kind, planned_goal::opening_goal);
  const double len = distance({0.0, 0.0}, g.goal);
  ASSERT_GT(len, 0.8);
  auto at = [&](double from_goal) {
    const double f = (len - from_goal) / len;
    return pose{f * g.goal.x, f * g.goal.y, g.yaw};
  };
  struct Case {
    const char* what;
    double from_goal;  // where the robot is, m short of the goal on the straight way there
    double dist;
    bool expected;
  };
  const Case cases[] = {
      {"at the start", len, 0.35, false},
      {"halfway", 0.5 * len, 0.35, false},
      {"just inside", 0.3, 0.35, true},
      {"at the goal", 0.0, 0.35, true},
      {"the goal began nearer than twice the distance", 0.1, 0.5 * len + 0.01, false},
      {"off", 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pl.near_goal(at(c.from_goal), c.dist), c.expected) << c.what;
  }
  pl.outcome(result_of("HANDED_OVER"));
  EXPECT_FALSE(pl.near_goal(at(0.0), 0.35)) << "after its outcome";
  EXPECT_FALSE(pl.deferred(g.goal)) << "a handed-over goal counts as reached";
}

TEST(Planner, AmongEquallyNewOpeningsTheLeastTurnWins) {
  // At the junction of a corridor along x with a side corridor up, both going on beyond the
  // laser: two new openings, equally novel. Facing along the corridor the robot goes on straight
  // (the side corridor, on its left, waits on the stack); facing up, it takes the side corridor.
  const world fork = carved(62, 50, {{1, 1, 60, 6}, {20, 7, 25, 48}});
  struct Case {
    const char* what;
    pose start;
    bool up;  // expected: the goal lies up the side corridor
  };
  const Case cases[] = {{"facing along the corridor", {2.25, 0.4, 0.0}, false},
                        {"facing up the side corridor", {2.25, 0.4, kPi / 2}, true}};
  for (const Case& c : cases) {
    planner pl;
    const planned_goal g = pl.next(c.start, c.start, full_turn(fork.cast(c.start, 360, 3.5)));
    ASSERT_EQ(g.kind, planned_goal::opening_goal) << c.what;
    const bool up = g.goal.y > 1.0;
    EXPECT_EQ(up, c.up) << c.what << ": goal " << g.goal.x << ", " << g.goal.y;
    // Both corridors were on offer, one of them with a larger turn than the goal's.
    bool other = false;
    for (const stacked_opening& o : pl.last_new()) {
      other = other || ((o.goal.y > 1.0) != up && distance(o.goal, g.goal) > 0.5);
    }
    EXPECT_TRUE(other) << c.what;
  }
}

TEST(Planner, HandoverOnlyWithANewOpeningInSight) {
  // A corridor along x whose east end is beyond the laser from the start: the first goal lies
  // along it. Just short of that goal the robot is handed over when the scan there shows the
  // corridor going on; where it shows the end wall (a dead end seen whole, nothing new in sight)
  // the robot goes on to the goal and looks from there before it turns back.
  const world shut = carved(46, 8, {{1, 1, 44, 6}});
  const world open = carved(92, 8, {{1, 1, 90, 6}});
  struct Case {
    const char* what;
    const world* w;
    bool expected;
  };
  const Case cases[] = {{"the corridor goes on", &open, true}, {"dead end in sight", &shut, false}};
  for (const Case& c : cases) {
    planner pl;
    const pose start{0.4, 0.4, 0.0};
    const planned_goal g = pl.next(start, start, full_turn(c.w->cast(start, 360, 3.5)));
    ASSERT_EQ(g.kind, planned_goal::opening_goal) << c.what;
    ASSERT_GT(g.goal.x, 2.0) << c.what << ": along the corridor";
    const pose near{g.goal.x - 0.2, g.goal.y, 0.0};
    pl.observe(near, near, full_turn(c.w->cast(near, 360, 3.5)));
    EXPECT_EQ(pl.near_goal(near, 0.3), c.expected) << c.what;
    EXPECT_FALSE(pl.near_goal(near, 0.1)) << c.what << ": not yet within 0.1 m";
  }
}

TEST(Planner, HandoverOnTheWayOnceTheGoalHoldsNothingToSee) {
  // The corridor along x that ends in a wall beyond the laser from the start. Halfway to the
  // first goal a look that reaches past the end wall shows everything around the goal: driving
  // on to it would show nothing more. Handed over there, its opening is not struck off: only
  // the trail makes a place visited, and the record's verdict may change once more is seen. A
  // look that stops short of the goal leaves unknown space beside it, and near the goal the look
  // from the goal itself stands.
  const world shut = carved(46, 8, {{1, 1, 44, 6}});
  struct Case {
    const char* what;
    double short_of;  // m short of the goal where the robot looks
    double range;     // the laser's reach there (m)
    bool expected;
    bool new_after;  // the opening is still new after the goal's outcome
  };
  const Case cases[] = {
      {"everything around the goal seen from afar", 1.0, 3.5, true, true},
      {"the look stops short of the goal", 1.0, 0.8, false, true},
      {"within the hand-over distance", 0.2, 3.5, false, false},
  };
  for (const Case& c : cases) {
    planner pl;
    const pose start{0.4, 0.4, 0.0};
    const planned_goal g = pl.next(start, start, full_turn(shut.cast(start, 360, 3.5)));
    ASSERT_EQ(g.kind, planned_goal::opening_goal) << c.what;
    ASSERT_GT(g.goal.x, 2.0) << c.what << ": along the corridor";
    const pose on{g.goal.x - c.short_of, g.goal.y, 0.0};
    pl.observe(on, on, full_turn(shut.cast(on, 360, c.range), c.range));
    EXPECT_EQ(pl.near_goal(on, 0.3), c.expected) << c.what;
    pl.outcome(result_of("HANDED_OVER"));
    EXPECT_EQ(pl.is_new(g.goal), c.new_after) << c.what;
  }
}

TEST(Planner, RouteBackMakesProgressThroughASpurItRetraces) {
  // Openings seen at the start; then a walk with nothing new in sight out along x, up a spur
  // and back down beside the way up (two passes closer than a corridor, too far apart to be
  // linked), and on. The way back retraces the spur; a robot that stops beside a leg's end
  // stands between the passes, and must still be sent on, not back up the spur.
  planner_params params = every_opening();
  params.link = 0.05;
  planner pl(params);
  pl.observe({0, 0, 0}, {0, 0, 0}, full_turn(std::vector<float>(360, 1.5f)));
  ASSERT_FALSE(pl.stack().empty());
  const std::vector<float> closed(360, 0.3f);
  auto walk = [&](point a, point b) {
    const int steps = static_cast<int>(std::ceil(distance(a, b) / 0.05));
    for (int k = 1; k <= steps; ++k) {
      const pose p{a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps, 0.0};
      pl.observe(p, p, full_turn(closed));
    }
  };
  walk({0, 0}, {3, 0});
  walk({3, 0}, {3, 3});
  walk({3, 3}, {3.15, 3});
  walk({3.15, 3}, {3.15, 0.1});
  walk({3.15, 0.1}, {5, 0.1});
  pose at{5, 0.1, kPi};
  std::vector<point> legs;
  bool arrived = false;
  for (int n = 0; n < 40 && !arrived; ++n) {
    const planned_goal g = pl.next(at, at, full_turn(closed));
    ASSERT_NE(g.kind, planned_goal::finished) << "leg " << n;
    ASSERT_NE(g.kind, planned_goal::none) << "leg " << n;
    arrived = g.kind == planned_goal::opening_goal;
    for (const point& l : legs) {
      EXPECT_GT(distance(l, g.goal), 0.05) << "leg " << n << " goes back to an earlier leg's end";
    }
    legs.push_back(g.goal);
    // Stops 0.1 m off towards +x, within move_base's goal tolerance: on the way down that is
    // between the passes, nearer to the way up.
    at = {g.goal.x + 0.1, g.goal.y, g.yaw};
    pl.observe(at, at, full_turn(closed));
    pl.outcome(goal_result::succeeded);
  }
  EXPECT_TRUE(arrived) << "never got back to the opening";
}

namespace {

// A scan of `ranges` beams, all `wall` long but for a fan of `fan_long` around `toward` (rad,
// sensor frame, half-width `half`): with the defaults one opening along the fan's middle.
std::vector<float> fan(double toward, float wall, float fan_long,
                       double half = 40.0 * kPi / 180.0) {
  std::vector<float> r(360, wall);
  for (std::size_t k = 0; k < r.size(); ++k) {
    const double a = -kPi + 2.0 * kPi * static_cast<double>(k) / 360.0;
    if (std::fabs(std::remainder(a - toward, 2.0 * kPi)) <= half) {
      r[k] = fan_long;
    }
  }
  return r;
}

// Walks straight from a to b looking every 0.05 m with a scan that shows nothing new.
void walk(planner& pl, point a, point b) {
  const std::vector<float> closed(360, 0.3f);
  const int steps = std::max(1, static_cast<int>(std::ceil(distance(a, b) / 0.05)));
  const double yaw = std::atan2(b.y - a.y, b.x - a.x);
  for (int k = 1; k <= steps; ++k) {
    const double f = static_cast<double>(k) / steps;
    const pose p{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, yaw};
    pl.observe(p, p, full_turn(closed));
  }
}

// Goals at most max_depth out: the places below are laid out by hand, with scans that make no
// one world, so the seen record is off.
planner_params by_hand(double on_the_way, double max_depth = 0.9) {
  planner_params p;
  p.sight = 0.0;
  p.openings.max_depth = max_depth;
  p.on_the_way = on_the_way;
  return p;
}

// The same fan with its sides ramped to the wall in steps shorter than the occlusion jump:
// a bay that hides nothing.
std::vector<float> bay(double toward, float wall, float fan_long) {
  std::vector<float> r = fan(toward, wall, fan_long);
  for (std::size_t k = 0; k < r.size(); ++k) {
    const double a = -kPi + 2.0 * kPi * static_cast<double>(k) / 360.0;
    const double off = std::fabs(std::remainder(a - toward, 2.0 * kPi)) * 180.0 / kPi - 40.0;
    if (off > 0.0 && off < 12.0) {
      r[k] = static_cast<float>(fan_long - (fan_long - wall) * off / 12.0);
    }
  }
  return r;
}

// The one opening a look from `at` facing along yaw 0 stacks (on the quiet stack when `quiet`);
// the test fails when it is not one.
point look(planner& pl, const pose& at, const std::vector<float>& ranges, bool quiet = false) {
  const std::vector<stacked_opening>& into = quiet ? pl.quiet() : pl.stack();
  const std::size_t before = into.size();
  pl.observe(at, at, full_turn(ranges));
  EXPECT_EQ(into.size(), before + 1) << "at " << at.x << ", " << at.y;
  return into.empty() ? point{1e9, 1e9} : into.back().goal;
}

}  // namespace

TEST(Planner, RouteLegsHandOverWithoutAStop) {
  // Openings seen at the start, then a walk 5 m east with nothing new in sight: the way back is
  // a route in legs. A leg's end is a place the robot has been, nothing to look at there: near
  // it the robot is handed the next leg rather than stopping, as it is near an opening's goal
  // with a new opening in sight, and not before, nor for a leg that began that near.
  planner pl(every_opening());
  pl.observe({0, 0, 0}, {0, 0, 0}, full_turn(std::vector<float>(360, 1.5f)));
  ASSERT_FALSE(pl.stack().empty());
  walk(pl, {0, 0}, {5, 0});
  const pose start{5, 0, kPi};
  const std::vector<float> closed(360, 0.3f);
  const planned_goal leg = pl.next(start, start, full_turn(closed));
  ASSERT_EQ(leg.kind, planned_goal::route_goal);
  const double len = distance({start.x, start.y}, leg.goal);
  ASSERT_GT(len, 1.0);
  auto short_of = [&](double m) {
    const double f = (len - m) / len;
    return pose{start.x + f * (leg.goal.x - start.x), start.y + f * (leg.goal.y - start.y), kPi};
  };
  struct Case {
    const char* what;
    double short_of;  // m before the leg's end, on the straight way there
    double dist;
    bool expected;
  };
  const Case cases[] = {
      {"at the start", len, 0.3, false},
      {"halfway", 0.5 * len, 0.3, false},
      {"just inside the distance", 0.2, 0.3, true},
      {"at the leg's end", 0.0, 0.3, true},
      {"the leg began nearer than twice the distance", 0.2, 0.5 * len + 0.01, false},
      {"hand-over off", 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pl.near_goal(short_of(c.short_of), c.dist), c.expected) << c.what;
  }
  // Handed over, the next goal goes on from there toward the opening, not back to the leg.
  const pose there = short_of(0.2);
  pl.observe(there, there, full_turn(closed));
  pl.outcome(result_of("HANDED_OVER"));
  const planned_goal on = pl.next(there, there, full_turn(closed));
  ASSERT_NE(on.kind, planned_goal::finished);
  EXPECT_LT(on.goal.x, leg.goal.x - 0.5) << "goes on west, " << on.goal.x << ", " << on.goal.y;
}

TEST(Planner, AStackedOpeningInViewNearbyGoesBeforeTheTop) {
  // A seen down from P (2, 0), then T up from the start (0, 0), the top. The robot walks west of
  // the start, down and east towards A, and stops short of it in a round room its laser sees
  // whole (nothing new in sight). The route back to T does not pass P. A goes first when it lies
  // within on_the_way and the scan shows its place free, and is never taken once deferred,
  // blacklisted or visited. A quiet A waits while a revealing opening is left.
  enum before_t { nothing, aborted, rejected, visited };
  enum quiet_t { none_quiet, a_quiet, both_quiet };
  struct Case {
    const char* what;
    double on_the_way;
    double short_of;  // m the robot stops short of A
    bool hidden;      // a return between the robot and A
    before_t before;
    quiet_t quiet;  // which of A and T revealed nothing when seen
    bool takes_a;
  };
  const Case cases[] = {
      {"in view, 0.55 m off", 1.0, 0.55, false, nothing, none_quiet, true},
      {"in view, 0.8 m off", 1.0, 0.8, false, nothing, none_quiet, true},
      {"off", 0.0, 0.55, false, nothing, none_quiet, false},
      {"farther than on_the_way", 0.5, 0.55, false, nothing, none_quiet, false},
      {"behind a return", 1.0, 0.55, true, nothing, none_quiet, false},
      {"deferred after an abort", 1.0, 0.55, false, aborted, none_quiet, false},
      {"blacklisted", 1.0, 0.55, false, rejected, none_quiet, false},
      {"visited since", 1.0, 0.55, false, visited, none_quiet, false},
      {"quiet, a revealing one left", 1.0, 0.55, false, nothing, a_quiet, false},
      {"quiet, none revealing left", 1.0, 0.55, false, nothing, both_quiet, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    planner_params params = by_hand(c.on_the_way, 1.5);
    planner pl(params);
    const point a = c.quiet != none_quiet
                        ? look(pl, {2.0, 0.0, 0.0}, bay(-kPi / 2, 0.45f, 2.0f), true)
                        : look(pl, {2.0, 0.0, 0.0}, fan(-kPi / 2, 0.45f, 2.0f));
    walk(pl, {2.0, 0.0}, {0.0, 0.0});
    const point t = c.quiet == both_quiet
                        ? look(pl, {0.0, 0.0, 0.0}, bay(kPi / 2, 0.45f, 2.0f), true)
                        : look(pl, {0.0, 0.0, 0.0}, fan(kPi / 2, 0.45f, 2.0f));
    ASSERT_LT(a.y, -1.0);
    ASSERT_GT(t.y, 1.0);
    const point stop{a.x - c.short_of, a.y};
    walk(pl, {0.0, 0.0}, {-0.5, 0.0});
    walk(pl, {-0.5, 0.0}, {-0.5, a.y});
    walk(pl, {-0.5, a.y}, stop);
    if (c.before == visited) {
      walk(pl, stop, a);
      walk(pl, a, stop);
    }
    const pose at{stop.x, stop.y, 0.0};
    // A round room 1.3 m across and more: every beam short of an opening's min_depth beyond its
    // margin, long enough to see A's place free.
    std::vector<float> room(360, 1.3f);
    if (c.hidden) {
      room = fan(std::atan2(a.y - at.y, a.x - at.x), 1.3f, 0.3f, 15.0 * kPi / 180.0);
    }
    planner_params shallow = pl.params();
    shallow.openings.min_depth = 1.1;
    pl.set_params(shallow);
    if (c.before == aborted || c.before == rejected) {
      const planned_goal g = pl.next(at, at, full_turn(room));
      ASSERT_EQ(g.kind, planned_goal::opening_goal);
      ASSERT_LT(distance(g.goal, a), 1e-9) << "A first, before it failed";
      pl.outcome(c.before == aborted ? goal_result::aborted : goal_result::failed);
    }
    const planned_goal g = pl.next(at, at, full_turn(room));
    ASSERT_TRUE(g.kind == planned_goal::opening_goal || g.kind == planned_goal::route_goal);
    point target{0.0, 0.0};
    ASSERT_TRUE(pl.pending_place(target));
    EXPECT_LT(distance(target, c.takes_a ? a : t), 1e-9)
        << "went for " << target.x << ", " << target.y;
    if (c.takes_a) {
      EXPECT_EQ(g.kind, planned_goal::opening_goal) << "straight there";
    }
  }
}

TEST(Planner, AStackedOpeningSeenFromTheRouteBackIsTakenOnTheWay) {
  // The robot walks east from the start, sees A (0.9 m to the side) at x 1, goes on and up, sees
  // T (the top), then walks back west past the start: nothing new in sight. The route back to T
  // passes x 1, from where A was seen: A goes first, reached along the start of that route
  // (never past x 1 towards T). A seen from a spur off the route, or more than on_the_way off
  // it, changes nothing: the same goals as with the rule off.
  enum before_t { nothing, aborted, visited };
  struct Case {
    const char* what;
    double on_the_way;
    double spur;  // m up a spur at x 1 from where A is seen (0: from the route itself)
    before_t before;
    bool takes_a;
  };
  const Case cases[] = {
      {"seen from the route", 1.0, 0.0, nothing, true},
      {"off", 0.0, 0.0, nothing, false},
      {"more than on_the_way off the route", 0.8, 0.0, nothing, false},
      {"seen from a spur off the route", 1.0, 0.6, nothing, false},
      {"deferred after an abort", 1.0, 0.0, aborted, false},
      {"visited since", 1.0, 0.0, visited, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same walk twice: with the case's rule, and with the rule off for the goals the base
    // order gives.
    std::vector<std::vector<point>> goals(2);
    point a{0.0, 0.0}, t{0.0, 0.0};
    for (int off = 0; off < 2; ++off) {
      planner pl(by_hand(off == 1 ? 0.0 : c.on_the_way));
      walk(pl, {-0.5, 0.0}, {1.0, 0.0});
      walk(pl, {1.0, 0.0}, {1.0, -c.spur});
      a = look(pl, {1.0, -c.spur, 0.0}, fan(-kPi / 2, 0.45f, 2.0f));
      walk(pl, {1.0, -c.spur}, {1.0, 0.0});
      walk(pl, {1.0, 0.0}, {4.0, 0.0});
      walk(pl, {4.0, 0.0}, {4.0, 2.0});
      t = look(pl, {4.0, 2.0, 0.0}, fan(0.0, 0.45f, 2.0f));
      walk(pl, {4.0, 2.0}, {4.0, 0.0});
      walk(pl, {4.0, 0.0}, {-2.0, 0.0});
      if (c.before == visited) {
        walk(pl, {-2.0, 0.0}, {1.0, 0.0});
        walk(pl, {1.0, 0.0}, a);
        walk(pl, a, {1.0, 0.0});
        walk(pl, {1.0, 0.0}, {-2.0, 0.0});
      }
      pose at{-2.0, 0.0, kPi};
      const std::vector<float> closed(360, 0.3f);
      bool failed_once = off == 1 || c.before != aborted;
      for (int n = 0; n < 20; ++n) {
        const planned_goal g = pl.next(at, at, full_turn(closed));
        ASSERT_TRUE(g.kind == planned_goal::opening_goal || g.kind == planned_goal::route_goal)
            << "goal " << n;
        if (!failed_once) {
          point target{0.0, 0.0};
          ASSERT_TRUE(pl.pending_place(target));
          ASSERT_LT(distance(target, a), 1e-9) << "A first, before it failed";
          pl.outcome(goal_result::aborted);
          failed_once = true;
          continue;
        }
        goals[static_cast<std::size_t>(off)].push_back(g.goal);
        if (g.kind == planned_goal::opening_goal) {
          break;
        }
        at = {g.goal.x, g.goal.y, g.yaw};
        pl.observe(at, at, full_turn(closed));
        pl.outcome(goal_result::succeeded);
      }
    }
    ASSERT_FALSE(goals[0].empty());
    ASSERT_FALSE(goals[1].empty());
    EXPECT_LT(distance(goals[1].back(), t), 1e-9) << "the top, with the rule off";
    EXPECT_LT(distance(goals[0].back(), c.takes_a ? a : t), 1e-9)
        << "ended at " << goals[0].back().x << ", " << goals[0].back().y;
    if (c.takes_a) {
      for (const point& g : goals[0]) {
        EXPECT_LE(g.x, 1.0 + planner_params().link)
            << "past where A was seen from: " << g.x << ", " << g.y;
      }
    } else {
      ASSERT_EQ(goals[0].size(), goals[1].size());
      for (std::size_t k = 0; k < goals[0].size(); ++k) {
        EXPECT_LT(distance(goals[0][k], goals[1][k]), 1e-9) << "goal " << k;
      }
    }
  }
}

namespace {

// Explores a world with a robot that jumps to every goal (and looks on the way there, every
// 0.1 m); returns the number of goals, or -1 when the planner does not finish within the limit.
struct run_result {
  int goals = -1;
  double nearest_wall = 1e9;  // of any goal
  double seen = 0.0;          // share of the free cells the laser passed through
};

// handover > 0: within that distance of a goal the robot takes the next one from where it is,
// as the node does when near_goal() says so, instead of going on to the goal.
run_result explore(const world& w, const pose& start, int limit,
                   const planner_params& params = planner_params(), double handover = 0.0) {
  planner pl(params);
  run_result out;
  pose at = start;
  w.seen.clear();  // coverage of this exploration alone
  for (int n = 0; n < limit; ++n) {
    const std::vector<float> ranges = w.cast(at, 360, 3.5);
    planned_goal g = pl.next(at, at, full_turn(ranges));
    if (g.kind == planned_goal::finished) {
      g = pl.last_look(at, at, full_turn(ranges));  // as the node does before its end
    }
    if (g.kind == planned_goal::finished) {
      out.goals = n;
      out.seen = w.seen_fraction();
      return out;
    }
    EXPECT_TRUE(std::isfinite(g.goal.x) && std::isfinite(g.goal.y) && std::isfinite(g.yaw));
    out.nearest_wall = std::min(out.nearest_wall, w.wall_distance(g.goal.x, g.goal.y));
    // Straight there, looking on the way (the walls never cross the path: it was clear).
    const double len = std::hypot(g.goal.x - at.x, g.goal.y - at.y);
    const double heading = std::atan2(g.goal.y - at.y, g.goal.x - at.x);
    bool handed_over = false;
    for (double s = 0.1; s < len && !handed_over; s += 0.1) {
      const pose mid{at.x + s * std::cos(heading), at.y + s * std::sin(heading), heading};
      if (w.wall_at(mid.x, mid.y)) {
        break;
      }
      const std::vector<float> seen = w.cast(mid, 360, 3.5);
      pl.observe(mid, mid, full_turn(seen));
      if (handover > 0.0 && pl.near_goal(mid, handover)) {
        at = mid;
        handed_over = true;
      }
    }
    if (!handed_over) {
      at = {g.goal.x, g.goal.y, g.yaw};
    }
    pl.outcome(handed_over ? result_of("HANDED_OVER") : goal_result::succeeded);
  }
  return out;
}

}  // namespace

TEST(Planner, ExploresSmallWorldsToTheirEnds) {
  // A loop around a block, with an L-shaped spur into the block; corridors 0.6 m.
  const world loop = carved(32, 22,
                            {{1, 1, 30, 6},      // bottom
                             {1, 15, 30, 20},    // top
                             {1, 1, 6, 20},      // left
                             {25, 1, 30, 20},    // right
                             {12, 7, 17, 13},    // spur, up from the bottom
                             {12, 8, 22, 13}});  // and on to the right
  // A 3.8 x 2.8 m room with a 1 x 0.6 m table in it and a door to a small side room.
  world room = carved(52, 30, {{1, 1, 38, 28}, {39, 20, 40, 25}, {41, 15, 50, 28}});
  for (int y = 12; y <= 17; ++y) {
    for (int x = 15; x <= 24; ++x) {
      room.rows[static_cast<std::size_t>(29 - y)][static_cast<std::size_t>(x)] = '#';
    }
  }
  struct Case {
    const char* what;
    const world* w;
    pose start;
  };
  const Case cases[] = {
      {"tee from its stem", &kTee, {1.0, 1.0, kPi / 2}},
      {"tee facing a wall", &kTee, {0.3, 0.4, kPi}},
      {"loop with a spur", &loop, {0.4, 0.4, 0.0}},
      {"loop, starting in the spur", &loop, {2.0, 1.1, 0.0}},
      {"open room with a table", &room, {0.5, 0.5, kPi / 4}},
  };
  for (const Case& c : cases) {
    // Every opening a goal: each one visited.
    const run_result all = explore(*c.w, c.start, 200, every_opening());
    ASSERT_GE(all.goals, 1) << c.what << ": did not finish";
    EXPECT_GE(all.nearest_wall, 0.14) << c.what;
    EXPECT_GE(all.seen, 0.97) << c.what;
    EXPECT_LT(all.goals, 60) << c.what;
    // Only openings that can reveal something: as much seen, with no more goals.
    const run_result r = explore(*c.w, c.start, 200);
    ASSERT_GE(r.goals, 0) << c.what << ": did not finish, revealing openings only";
    EXPECT_GE(r.seen, 0.97) << c.what << ", revealing openings only";
    if (r.goals > 0) {
      EXPECT_GE(r.nearest_wall, 0.14) << c.what;
    }
    // In strict depth-first order revealing openings alone need no more goals than every
    // opening; taking stacked openings on the way needs no more than that order, in either.
    planner_params strict_all = every_opening(), strict;
    strict_all.on_the_way = 0.0;
    strict.on_the_way = 0.0;
    const run_result sa = explore(*c.w, c.start, 200, strict_all);
    const run_result sr = explore(*c.w, c.start, 200, strict);
    ASSERT_GE(sa.goals, 1) << c.what << ": did not finish in strict order";
    ASSERT_GE(sr.goals, 0) << c.what << ": did not finish in strict order, revealing only";
    EXPECT_LE(sr.goals, sa.goals) << c.what;
    EXPECT_LE(all.goals, sa.goals) << c.what << ": every opening";
    EXPECT_LE(r.goals, sr.goals) << c.what << ": revealing openings only";
  }
}

namespace {

// A room entered from a corridor below, a block in it beside the way up its left side. Past the
// block a passage runs east along the room's top wall, turns up and back west over that wall
// into a dead end: the pocket, hidden behind the end of the wall from everywhere in the room.
// Only from the room's top-left corner does a straight way lead east past the block; just short
// of it the block's corner is too near for any. The corridor below turns east at its bottom.
world pocket_room(bool with_pocket, bool way_up = false) {
  std::vector<rect> free{{1, 1, 6, 14},    {7, 1, 20, 6},  {1, 15, 13, 20},  {1, 21, 5, 21},
                         {10, 21, 13, 21}, {1, 22, 5, 22}, {10, 22, 20, 22}, {1, 23, 20, 27}};
  if (with_pocket) {
    free.push_back({15, 28, 20, 34});  // up from the passage's east end
    free.push_back({8, 29, 14, 34});   // and back west over the room's top wall
  }
  if (way_up) {
    // On up out of the room's top-left corner, 6 m long: past the laser's range, so that the
    // seen record too shows it leading on.
    free.push_back({1, 28, 6, 86});
  }
  return carved(22, way_up ? 88 : 36, free);
}

}  // namespace

TEST(Planner, NoHandoverWhileAShadowInSightHasNoOpeningThatCanLookIntoIt) {
  // Sent up the room's left side, the robot sees from just short of its goal the way back down
  // as the only new opening, and the end of the wall with the pocket behind it. Handed over
  // there, it would turn back, and with the trail passed that near its goal would count as seen.
  const pose start{0.4, 1.6, kPi / 2};
  // A way on up beyond the goal is a hand-over with the pocket's shadow in sight as well: the
  // robot keeps looking the way it was going. That way is drawn into the world only for the view
  // near the goal, so that the goal sent from the start stays the same (the planner knows the
  // world only from its scans).
  struct Case {
    const char* what;
    bool pocket;
    bool way_up;
    pose at;  // where the robot stands on its way up
    bool expected;
  };
  const Case cases[] = {
      {"pocket behind the wall, beside the block", true, false, {0.33, 2.27, kPi / 2}, false},
      {"no pocket: nothing hidden there", false, false, {0.33, 2.27, kPi / 2}, true},
      {"past the block, the way east in sight", true, false, {0.31, 2.46, kPi / 2}, true},
      {"pocket in sight, a way on up past the goal", true, true, {0.33, 2.27, kPi / 2}, true},
  };
  for (const Case& c : cases) {
    const world w = pocket_room(c.pocket);
    const world seen = pocket_room(c.pocket, c.way_up);
    planner pl;
    const planned_goal g = pl.next(start, start, full_turn(w.cast(start, 360, 3.5)));
    ASSERT_EQ(g.kind, planned_goal::opening_goal) << c.what;
    ASSERT_LT(distance(g.goal, {0.3, 2.55}), 0.1) << c.what << ": up the room's left side";
    ASSERT_LT(distance(g.goal, {c.at.x, c.at.y}), 0.3) << c.what;
    pl.observe(c.at, c.at, full_turn(seen.cast(c.at, 360, 3.5)));
    ASSERT_FALSE(pl.last_new().empty()) << c.what << ": a new opening to hand over to";
    EXPECT_EQ(pl.near_goal(c.at, 0.3), c.expected) << c.what;
  }
  // The whole exploration, handed over where near_goal() says: the pocket is seen as well.
  const world w = pocket_room(true);
  const run_result r = explore(w, start, 200, planner_params(), 0.3);
  ASSERT_GE(r.goals, 1) << "did not finish";
  EXPECT_GE(r.seen, 0.97);
  int unseen = 0;  // cells of the pocket's far end
  for (int y = 30; y <= 33; ++y) {
    for (int x = 9; x <= 13; ++x) {
      unseen += w.seen[static_cast<std::size_t>(35 - y)][static_cast<std::size_t>(x)] ? 0 : 1;
    }
  }
  EXPECT_EQ(unseen, 0);
}

TEST(Planner, AStartNearAWallExploresAsFromTheMiddle) {
  // The same worlds explored from starts nearer a wall than the clearance (which ended the run
  // after no goal at all), and from a pocket whose only way out is a passage the robot stands
  // beside (there only a step aside shows a straight way out).
  const world loop =
      carved(32, 22, {{1, 1, 30, 6}, {1, 15, 30, 20}, {1, 1, 6, 20}, {25, 1, 30, 20}});
  // A 0.7 m square pocket with a 0.45 m passage out of its side, its lower edge level with the
  // start: from 0.12 m above the pocket's floor the passage's corner blocks every straight way.
  const world pocket = carved(40, 12, {{1, 1, 7, 7}, {8, 3, 37, 7}});
  struct Case {
    const char* what;
    const world* w;
    pose start;
  };
  const Case cases[] = {
      {"tee, 0.06 m from its end wall", &kTee, {0.16, 0.4, 0.0}},
      {"tee, in a corner, facing it", &kTee, {0.22, 0.22, -3 * kPi / 4}},
      {"loop, 0.1 m from the outer wall, facing it", &loop, {1.5, 0.2, -kPi / 2}},
      {"loop, 0.17 m from the inner wall", &loop, {1.5, 0.53, 0.0}},
      {"pocket, beside its way out", &pocket, {0.6, 0.22, 0.0}},
  };
  for (const Case& c : cases) {
    const run_result r = explore(*c.w, c.start, 200);
    ASSERT_GE(r.goals, 1) << c.what << ": ended at once, or did not finish";
    EXPECT_GE(r.seen, 0.97) << c.what;
  }
}

TEST(Planner, AStepAwayFromAWallIsTakenOncePerPlace) {
  // A closed 0.4 m box: no opening anywhere; 0.1 m from its left wall the robot has room to
  // gain in its middle.
  const world box = carved(6, 6, {{1, 1, 4, 4}});
  const pose tight{0.2, 0.3, 0.0};
  const std::vector<float> ranges = box.cast(tight, 360, 3.5);
  point local{0.0, 0.0};
  ASSERT_TRUE(step_away(full_turn(ranges), opening_params(), 0.6, local));
  const point to{tight.x + local.x, tight.y + local.y};
  EXPECT_GE(std::hypot(local.x, local.y), 0.15 - 1e-9);
  EXPECT_GT(box.wall_distance(to.x, to.y), box.wall_distance(tight.x, tight.y) + 0.05);
  planner pl;
  ASSERT_EQ(pl.next(tight, tight, full_turn(ranges)).kind, planned_goal::finished);
  planned_goal g = pl.last_look(tight, tight, full_turn(ranges));
  ASSERT_EQ(g.kind, planned_goal::step_goal);
  EXPECT_NEAR(g.goal.x, to.x, 1e-9);
  EXPECT_NEAR(g.goal.y, to.y, 1e-9);
  // move_base stopped short, or the step failed: not again from where the robot still stands.
  pl.outcome(goal_result::aborted);
  EXPECT_FALSE(pl.deferred(g.goal)) << "a step is no place to count against";
  EXPECT_EQ(pl.next(tight, tight, full_turn(ranges)).kind, planned_goal::finished);
  EXPECT_EQ(pl.last_look(tight, tight, full_turn(ranges)).kind, planned_goal::finished);
  // From the middle of the box, at least the clearance from every wall: nothing to step from.
  const pose middle{0.3, 0.3, 0.0};
  const std::vector<float> inside = box.cast(middle, 360, 3.5);
  EXPECT_FALSE(step_away(full_turn(inside), opening_params(), 0.6, local));
  planner fresh;
  EXPECT_EQ(fresh.next(middle, middle, full_turn(inside)).kind, planned_goal::finished);
  EXPECT_EQ(fresh.last_look(middle, middle, full_turn(inside)).kind, planned_goal::finished);
  // Three in a row at most: a robot that creeps along a wall one step at a time ends.
  planner creep;
  int steps = 0;
  for (int k = 0; k < 5; ++k) {
    const pose p{0.2, 0.2 + 0.06 * k, 0.0};
    const std::vector<float> r = box.cast(p, 360, 3.5);
    ASSERT_EQ(creep.next(p, p, full_turn(r)).kind, planned_goal::finished);
    const planned_goal s = creep.last_look(p, p, full_turn(r));
    if (s.kind != planned_goal::step_goal) {
      break;
    }
    creep.outcome(goal_result::succeeded);
    ++steps;
  }
  EXPECT_EQ(steps, 3);
}

namespace {

// A 1.2 m square room and, east of it, a room 1.2 m wide and 2.45 m long to the north, joined by
// a passage `length` long and `width` wide (cells of 0.05 m: length a multiple of 0.05 m, width
// an odd one, centred on y = 0.725): through it the west room sees only a wedge of the east one.
// `corridor`: an L-shaped 0.6 m corridor leads off the north wall of the west room as well. The
// east room starts where the passage ends, at x = 1.3 + length.
world two_rooms(double width, bool corridor, double length = 0.2) {
  const int half = static_cast<int>(std::lround((width / 0.05 - 1.0) / 2.0));  // beside the middle
  const int passage = static_cast<int>(std::lround(length / 0.05));
  std::vector<rect> free{{2, 2, 25, 25},
                         {26, 14 - half, 25 + passage, 14 + half},
                         {26 + passage, 2, 49 + passage, 50}};
  if (corridor) {
    free.push_back({4, 26, 15, 45});   // north, 1 m
    free.push_back({16, 34, 25, 45});  // then east, 0.5 m
  }
  return carved(52 + passage, 53, free, 0.05);
}

// Past the west room: in the passage or the east room.
bool past_west_room(const point& p) { return p.x > 1.3; }

}  // namespace

TEST(Planner, TheRoomBeyondAThroatIsExploredAfterEverythingElse) {
  // The west room with a corridor off it and a 0.35 m passage to the east room: the corridor
  // first (seen whole before the first goal past the passage), then the east room, and the east
  // room is seen: the seen record leads there once no opening is left. With the record off the
  // run ends with the east room unseen.
  const world w = two_rooms(0.35, true);
  const pose start{0.7, 0.725, 0.0};
  planner_params off;
  off.sight = 0.0;
  const run_result plain = explore(w, start, 200, off);
  ASSERT_GE(plain.goals, 1);
  EXPECT_LT(plain.seen, 0.8) << "the east room was seen without the record";
  // The same walk as explore(), keeping the order of the goals.
  planner pl;
  pose at = start;
  w.seen.clear();
  std::vector<point> goals;
  // Share of the corridor's cells (north of the west room) the laser has passed through.
  const auto corridor_seen = [&w] {
    std::size_t free = 0, hit = 0;
    for (std::size_t r = 0; r < w.rows.size(); ++r) {
      for (std::size_t c = 0; c < w.rows[r].size(); ++c) {
        const double x = (static_cast<double>(c) + 0.5) * w.res;
        const double y = (static_cast<double>(w.rows.size() - r) - 0.5) * w.res;
        if (w.rows[r][c] == '#' || x > 1.3 || y < 1.3) {
          continue;
        }
        ++free;
        hit += (r < w.seen.size() && c < w.seen[r].size() && w.seen[r][c]) ? 1 : 0;
      }
    }
    return free == 0 ? 0.0 : static_cast<double>(hit) / static_cast<double>(free);
  };
  double seen_before_east = -1.0;
  for (int n = 0; n < 200; ++n) {
    const std::vector<float> ranges = w.cast(at, 360, 3.5);
    planned_goal g = pl.next(at, at, full_turn(ranges));
    if (g.kind == planned_goal::finished) {
      g = pl.last_look(at, at, full_turn(ranges));
    }
    if (g.kind == planned_goal::finished) {
      break;
    }
    if (seen_before_east < 0.0 && past_west_room(g.goal)) {
      seen_before_east = corridor_seen();
    }
    goals.push_back(g.goal);
    const double len = std::hypot(g.goal.x - at.x, g.goal.y - at.y);
    const double heading = std::atan2(g.goal.y - at.y, g.goal.x - at.x);
    for (double s = 0.1; s < len; s += 0.1) {
      const pose mid{at.x + s * std::cos(heading), at.y + s * std::sin(heading), heading};
      if (w.wall_at(mid.x, mid.y)) {
        break;  // a leg of a route back between two trail points may cut a corner
      }
      pl.observe(mid, mid, full_turn(w.cast(mid, 360, 3.5)));
    }
    at = {g.goal.x, g.goal.y, g.yaw};
    pl.outcome(goal_result::succeeded);
  }
  ASSERT_LT(goals.size(), 200u) << "did not finish";
  EXPECT_GE(w.seen_fraction(), 0.97);
  const auto first_east = std::find_if(goals.begin(), goals.end(), past_west_room);
  ASSERT_NE(first_east, goals.end());
  EXPECT_GE(seen_before_east, 0.97) << "the throat came before the corridor was done";
  EXPECT_TRUE(std::none_of(first_east, goals.end(), [](const point& p) { return p.x < 1.3; }))
      << "a goal back in the west after the east room";
}

TEST(Planner, AThroatThatFailsIsGivenUpLikeAnyOpening) {
  // move_base finds no way through the passage (its costmap is wider than the laser's view):
  // each place beyond it that a goal goes to (the seen record shows the east room's unknown
  // parts on either side of the wedge the passage lets the laser see) is tried fail_limit times
  // for an abort or a time-out, once for a refusal, then blacklisted, and the run ends. The
  // west room's own openings are refused at once: they come first.
  const world w = two_rooms(0.35, false);
  const pose at{0.7, 0.725, 0.0};
  const std::vector<float> ranges = w.cast(at, 360, 3.5);
  struct Case {
    goal_result result;
    int tries;
  };
  const planner_params defaults;
  const Case cases[] = {{goal_result::aborted, defaults.fail_limit},
                        {goal_result::timed_out, defaults.fail_limit},
                        {goal_result::failed, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result));
    planner pl;
    std::vector<point> places;  // east places, one per blacklist circle
    std::vector<int> tries;
    int n = 0;
    for (; n < 40; ++n) {
      const planned_goal g = pl.next(at, at, full_turn(ranges));
      if (g.kind == planned_goal::finished) {
        break;
      }
      if (!past_west_room(g.goal)) {
        EXPECT_TRUE(places.empty()) << "a west goal after the throat, goal " << n;
        pl.outcome(goal_result::failed);
        continue;
      }
      EXPECT_FALSE(pl.failed().contains(g.goal)) << "goal " << n;
      point place{0.0, 0.0};
      ASSERT_TRUE(pl.pending_place(place));
      std::size_t k = 0;
      while (k < places.size() && distance(places[k], place) >= defaults.blacklist_radius) {
        ++k;
      }
      if (k == places.size()) {
        places.push_back(place);
        tries.push_back(0);
      }
      ++tries[k];
      pl.outcome(c.result);
    }
    ASSERT_LT(n, 40) << "did not end";
    ASSERT_FALSE(places.empty()) << "nothing beyond the passage was tried";
    for (std::size_t k = 0; k < places.size(); ++k) {
      EXPECT_EQ(tries[k], c.tries) << "place " << places[k].x << ", " << places[k].y;
      EXPECT_TRUE(pl.failed().contains(places[k]));
    }
    EXPECT_TRUE(pl.stack().empty());
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
