// Openings of the gap strategy in scans as real lasers give them: a 270 or 180 degree field of
// view with angle_min/angle_max as drivers publish them, fewer beams, Gaussian noise on the
// returns and dropouts (NaN or +inf). Walls are segments and beams are cast exactly, so the
// only difference between two scans of one case is the noise and the dropouts laid on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tavo_maze_explorer/gap_openings.h"
#include "tavo_maze_explorer/gap_planner.h"

using namespace tavo_maze_explorer::gap;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;

struct segment {
  point a, b;
};

// Distance from p to segment s.
double segment_distance(const point& p, const segment& s) {
  const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, len2 = dx * dx + dy * dy;
  const double f =
      len2 > 0.0 ? std::max(0.0, std::min(1.0, ((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / len2))
                 : 0.0;
  return std::hypot(p.x - s.a.x - f * dx, p.y - s.a.y - f * dy);
}

// Range at which the ray from o along unit (ux, uy) meets s, or +inf.
double ray_hit(const point& o, double ux, double uy, const segment& s) {
  const double ex = s.b.x - s.a.x, ey = s.b.y - s.a.y;
  const double den = ux * ey - uy * ex;
  if (std::fabs(den) < 1e-12) {
    return std::numeric_limits<double>::infinity();
  }
  const double wx = s.a.x - o.x, wy = s.a.y - o.y;
  const double t = (wx * ey - wy * ex) / den;  // along the ray
  const double u = (wx * uy - wy * ux) / den;  // along the segment
  return t > 1e-9 && u >= 0.0 && u <= 1.0 ? t : std::numeric_limits<double>::infinity();
}

// Whether the straight way from a to b crosses a wall.
bool crosses(const point& a, const point& b, const std::vector<segment>& walls) {
  const double len = distance(a, b);
  const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
  return std::any_of(walls.begin(), walls.end(),
                     [&](const segment& s) { return ray_hit(a, ux, uy, s) < len; });
}

// A polyline of walls, corner to corner.
void wall_line(std::vector<segment>& out, const std::vector<point>& corners) {
  for (std::size_t k = 1; k < corners.size(); ++k) {
    out.push_back({corners[k - 1], corners[k]});
  }
}

// A 3 m square room whose one door (0.8 m, in the east wall) leads into a corridor running east
// beyond the laser's range.
std::vector<segment> room_with_door() {
  std::vector<segment> w;
  wall_line(w, {{3.0, 1.1}, {3.0, 0.0}, {0.0, 0.0}, {0.0, 3.0}, {3.0, 3.0}, {3.0, 1.9}});
  wall_line(w, {{3.0, 1.1}, {12.0, 1.1}});
  wall_line(w, {{3.0, 1.9}, {12.0, 1.9}});
  return w;
}

// A straight corridor of 0.6 m, closed at its west end, open eastward beyond range.
std::vector<segment> corridor() {
  std::vector<segment> w;
  wall_line(w, {{12.0, 0.0}, {0.0, 0.0}, {0.0, 0.6}, {12.0, 0.6}});
  return w;
}

// A stem of 0.6 m running north from a dead end into a crossing corridor of 0.6 m, open east
// and west beyond range.
std::vector<segment> tee() {
  std::vector<segment> w;
  wall_line(w, {{-10.0, 3.0}, {-0.3, 3.0}, {-0.3, 0.0}, {0.3, 0.0}, {0.3, 3.0}, {10.0, 3.0}});
  wall_line(w, {{-10.0, 3.6}, {10.0, 3.6}});
  return w;
}

// A laser as its driver publishes it: a partial field spreads its beams from angle_min to
// angle_max inclusive, a full turn from -pi in steps of 2 pi / beams.
struct laser {
  const char* name;
  double fov;  // rad
  std::size_t beams;
  double angle_min() const { return -0.5 * std::min(fov, 2.0 * kPi); }
  double increment() const {
    return fov >= 2.0 * kPi ? 2.0 * kPi / static_cast<double>(beams)
                            : fov / static_cast<double>(beams - 1);
  }
};

// What a scan is laid with: Gaussian noise on the returns (m), and a share of beams that drop
// out, reported as NaN or as +inf.
struct returns {
  const char* name;
  double noise;
  double dropout;
  float dropped;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const returns kClean{"clean", 0.0, 0.0, kNaN};

std::vector<float> cast(const std::vector<segment>& walls, const pose& p, const laser& l,
                        const returns& r, unsigned seed, double range_max) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<float> out(l.beams);
  for (std::size_t k = 0; k < l.beams; ++k) {
    const double a = p.yaw + l.angle_min() + static_cast<double>(k) * l.increment();
    double range = std::numeric_limits<double>::infinity();
    for (const segment& s : walls) {
      range = std::min(range, ray_hit({p.x, p.y}, std::cos(a), std::sin(a), s));
    }
    // Drawn for every beam, so that a case's noise and dropouts do not depend on each other.
    const double n = noise(rng), u = uniform(rng);
    if (range <= range_max) {
      range += r.noise * n;
    }
    out[k] = u < r.dropout ? r.dropped : (range <= range_max ? static_cast<float>(range) : kInf);
  }
  return out;
}

// A place where unknown space goes on: an opening aimed there is worth a goal.
struct exit_zone {
  double x0, y0, x1, y1;
  bool contains(const point& g) const { return g.x >= x0 && g.x <= x1 && g.y >= y0 && g.y <= y1; }
};

struct view_case {
  const char* what;
  std::vector<segment> walls;
  pose sensor;
  laser l;
  // Exits in the field of view: each must get a revealing opening whose goal lies there.
  std::vector<exit_zone> exits;
};

const laser k360{"360 x 1 deg", 2.0 * kPi, 360};
const laser k360coarse{"360 x 3 deg", 2.0 * kPi, 120};
const laser k270{"270 x 0.25 deg", 270.0 * kDeg, 1081};
const laser k270coarse{"270 x 1 deg", 270.0 * kDeg, 271};
const laser k180{"180 x 0.5 deg", 180.0 * kDeg, 361};
const laser k180coarse{"180 x 1 deg", 180.0 * kDeg, 181};

std::vector<view_case> view_cases() {
  const exit_zone door{2.6, 1.1, 12.0, 1.9};
  const exit_zone corridor_east{1.5, 0.0, 12.0, 0.6};
  const exit_zone tee_west{-10.0, 2.6, -0.1, 3.6}, tee_east{0.1, 2.6, 10.0, 3.6};
  const exit_zone tee_cross{-10.0, 2.6, 10.0, 3.6};
  std::vector<view_case> out;
  for (const laser& l : {k360, k360coarse, k270, k270coarse, k180, k180coarse}) {
    out.push_back({"room, middle, facing the door", room_with_door(), {1.5, 1.5, 0.0}, l, {door}});
    out.push_back({"room, near the west wall, facing the door",
                   room_with_door(),
                   {0.5, 2.0, 0.0},
                   l,
                   {door}});
    // A partial field's end beams meet the west wall too near for a goal.
    out.push_back({"room, beside the west wall, facing north-east",
                   room_with_door(),
                   {0.4, 2.0, kPi / 4},
                   l,
                   {}});
    out.push_back(
        {"room, near the south wall, facing north", room_with_door(), {2.0, 0.45, kPi / 2}, l, {}});
    out.push_back({"corridor, facing along to the open end",
                   corridor(),
                   {1.0, 0.3, 0.0},
                   l,
                   {corridor_east}});
    out.push_back(
        {"tee, in the stem facing the crossing", tee(), {0.0, 1.6, kPi / 2}, l, {tee_cross}});
    out.push_back(
        {"tee, at the crossing facing north", tee(), {0.0, 3.3, kPi / 2}, l, {tee_west, tee_east}});
  }
  return out;
}

std::string describe(const view_case& c, const returns& r, unsigned seed) {
  std::ostringstream s;
  s << c.what << ", " << c.l.name << ", " << r.name << ", seed " << seed;
  return s.str();
}

point goal_in_world(const pose& p, const opening& o) {
  return {p.x + o.depth * std::cos(p.yaw + o.angle), p.y + o.depth * std::sin(p.yaw + o.angle)};
}

struct scan_of {
  std::vector<float> ranges;
  scan_view view;
};

scan_of scan(const view_case& c, const returns& r, unsigned seed) {
  constexpr double kRangeMax = 3.5;
  scan_of s;
  s.ranges = cast(c.walls, c.sensor, c.l, r, seed, kRangeMax);
  s.view.angle_min = c.l.angle_min();
  s.view.angle_increment = c.l.increment();
  s.view.range_min = 0.12;
  s.view.range_max = kRangeMax;
  s.view.ranges = &s.ranges;
  return s;
}

// The beams whose view of the scan leaves something unseen, after the dropouts are filled in:
// the two either side of each occlusion edge, and those without a return (or still unusable).
// Openings reveal by these.
std::vector<std::size_t> unseen_beams(const scan_of& s, double jump) {
  std::vector<float> filled;
  const scan_view v = bridge_dropouts(s.view, jump, filled);
  std::vector<std::size_t> out;
  const auto n = static_cast<long>(filled.size());
  for (const point& q : occlusion_points(v, jump)) {
    const double beam = (std::atan2(q.y, q.x) - v.angle_min) / v.angle_increment;
    for (long k = static_cast<long>(std::floor(beam)); k <= static_cast<long>(std::ceil(beam));
         ++k) {
      out.push_back(static_cast<std::size_t>(((k % n) + n) % n));
    }
  }
  for (std::size_t k = 0; k < filled.size(); ++k) {
    if (filled[k] == kInf || std::isnan(filled[k])) {
      out.push_back(k);
    }
  }
  if (!(s.view.angle_increment * static_cast<double>(filled.size()) >= 2.0 * kPi - 1e-6)) {
    // Past the ends of a partial scan nothing is seen, whatever their beams return.
    out.push_back(0);
    out.push_back(filled.size() - 1);
  }
  return out;
}

// Whether the clean scan's returns either side of the run of beams j..m lie farther apart than
// `jump`: where those beams drop out, nothing shows the gap between them closed, and no laser
// could tell it from an occlusion edge.
bool only_beams_closing_a_gap(const scan_of& clean, std::size_t j, std::size_t m, double jump) {
  const std::size_t n = clean.ranges.size();
  const auto at = [&](std::size_t k) {
    const double a = clean.view.angle_min + static_cast<double>(k) * clean.view.angle_increment;
    const double r = static_cast<double>(clean.ranges[k]);
    return point{r * std::cos(a), r * std::sin(a)};
  };
  const std::size_t before = (j + n - 1) % n, after = (m + 1) % n;
  return std::isfinite(clean.ranges[before]) && std::isfinite(clean.ranges[after]) &&
         distance(at(before), at(after)) > jump;
}

// Whether beam k, or one up to two beams from it, lies in a run of beams that dropped out of scan s
// where they alone showed a gap of the clean scan closed: the returns beside the run may then make
// an edge.
bool dropped_closing_a_gap(const scan_of& clean, const scan_of& s, std::size_t k, double jump) {
  const std::size_t n = s.ranges.size();
  const auto dropped = [&](std::size_t j) { return !std::isfinite(s.ranges[j % n]); };
  for (const std::size_t j : {k + n - 2, k + n - 1, k + n, k + n + 1, k + n + 2}) {
    if (!dropped(j)) {
      continue;
    }
    std::size_t first = j, last = j;
    while (last - first + 1 < n && dropped(first - 1)) {
      --first;
    }
    while (last - first + 1 < n && dropped(last + 1)) {
      ++last;
    }
    if (only_beams_closing_a_gap(clean, first % n, last % n, jump)) {
      return true;
    }
  }
  return false;
}

bool near_beam(std::size_t k, const std::vector<std::size_t>& beams, std::size_t n, bool full,
               std::size_t slack);

// Whether beam k dropped out of scan s in a run of such beams that ends within `slack` beams of
// one of `beams`: where the unseen begins then moved over beams that returned nothing.
bool moved_over_dropouts(const scan_of& s, std::size_t k, const std::vector<std::size_t>& beams,
                         bool full, std::size_t slack) {
  const std::size_t n = s.ranges.size();
  if (std::isfinite(s.ranges[k])) {
    return false;
  }
  std::size_t first = k + n;
  std::size_t last = first;
  while (last - first + 1 < n && !std::isfinite(s.ranges[(first - 1) % n])) {
    --first;
  }
  while (last - first + 1 < n && !std::isfinite(s.ranges[(last + 1) % n])) {
    ++last;
  }
  return near_beam(first % n, beams, n, full, slack) || near_beam(last % n, beams, n, full, slack);
}

// Whether beam k lies within `slack` beams of one of `beams` (wrapping on a full turn).
bool near_beam(std::size_t k, const std::vector<std::size_t>& beams, std::size_t n, bool full,
               std::size_t slack) {
  return std::any_of(beams.begin(), beams.end(), [&](std::size_t b) {
    const std::size_t d = k > b ? k - b : b - k;
    return std::min(d, full ? n - d : d) <= slack;
  });
}

// Whether a beam of o's sector passes through zone e before its return (or range_max).
bool looks_into(const view_case& c, const scan_of& s, const opening& o, const exit_zone& e) {
  const std::size_t n = s.ranges.size();
  const std::size_t count = (o.last + n - o.first) % n + 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t k = (o.first + i) % n;
    const double a =
        c.sensor.yaw + s.view.angle_min + static_cast<double>(k) * s.view.angle_increment;
    const double end =
        std::isfinite(s.ranges[k]) ? static_cast<double>(s.ranges[k]) : s.view.range_max;
    for (double t = 0.0; t <= end; t += 0.05) {
      if (e.contains({c.sensor.x + t * std::cos(a), c.sensor.y + t * std::sin(a)})) {
        return true;
      }
    }
  }
  return false;
}

// Checks that hold for every scan: goals in free space, reached by a straight way, and every
// exit in view answered by a revealing opening that looks into it: its goal lies there, or its
// beams pass through it.
void expect_sound(const view_case& c, const scan_of& s, const std::vector<opening>& found,
                  const std::string& what) {
  const opening_params params;
  for (const opening& o : found) {
    const point g = goal_in_world(c.sensor, o);
    double room = std::numeric_limits<double>::infinity();
    for (const segment& w : c.walls) {
      room = std::min(room, segment_distance(g, w));
    }
    // The clearance, less a few noise deviations.
    EXPECT_GE(room, params.clearance - 0.06) << what << ": goal " << g.x << ", " << g.y;
    EXPECT_FALSE(crosses({c.sensor.x, c.sensor.y}, g, c.walls))
        << what << ": goal " << g.x << ", " << g.y << " behind a wall";
  }
  for (const exit_zone& e : c.exits) {
    EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                            [&](const opening& o) {
                              return o.reveals && (e.contains(goal_in_world(c.sensor, o)) ||
                                                   looks_into(c, s, o, e));
                            }))
        << what << ": no revealing opening toward the exit at " << e.x0 << ".." << e.x1 << ", "
        << e.y0 << ".." << e.y1;
  }
}

}  // namespace

// Beyond the ends of a partial field of view lies what the laser cannot see: the openings
// nearest them reveal, even where beams too short for a goal lie between.
TEST(RealLaser, OpeningsWhereTheLaserLooksWhateverItsFieldAndBeams) {
  for (const view_case& c : view_cases()) {
    const scan_of s = scan(c, kClean, 0);
    const std::string what = describe(c, kClean, 0);
    const std::vector<opening> found = find_openings(s.view, opening_params());
    expect_sound(c, s, found, what);
    if (c.l.fov < 2.0 * kPi) {
      ASSERT_FALSE(found.empty()) << what;
      EXPECT_TRUE(found.front().reveals) << what << ": nearest the first beam";
      EXPECT_TRUE(found.back().reveals) << what << ": nearest the last beam";
    }
  }
}

// Noise and dropouts must neither open a wall nor close an exit: no beam that leaves something
// unseen (beside an occlusion edge, or without a return) where the clean scan of the same view
// has none (a wall looking open), and every one of the clean scan still there (an opening
// looking closed), give or take two beams; a beam that drops out where it alone showed a gap
// closed is excused. The openings must stay in free space and every exit in view must still get
// a revealing one.
TEST(RealLaser, NoiseAndDropoutsNeitherOpenWallsNorCloseExits) {
  const returns conditions[] = {
      {"noise 0.02 m", 0.02, 0.0, kNaN},
      {"5 % dropouts as NaN", 0.0, 0.05, kNaN},
      {"5 % dropouts as +inf", 0.0, 0.05, kInf},
      {"noise 0.02 m and 5 % NaN dropouts", 0.02, 0.05, kNaN},
  };
  constexpr unsigned kSeeds = 10;
  constexpr std::size_t kSlack = 2;  // beams an edge moves by with the noise on its returns
  // Coarser lasers are left out here: at 3 degrees between beams a concave corner 3 m off already
  // looks like an occlusion edge in the clean scan, which is then no reference.
  constexpr double kFewestBeamsPerTurn = 360.0;
  const opening_params params;
  for (const view_case& c : view_cases()) {
    if (c.l.beams < kFewestBeamsPerTurn * c.l.fov / (2.0 * kPi)) {
      continue;
    }
    const scan_of clean = scan(c, kClean, 0);
    const std::vector<std::size_t> want = unseen_beams(clean, params.jump);
    const bool full = c.l.fov >= 2.0 * kPi;
    for (const returns& r : conditions) {
      for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        const std::string what = describe(c, r, seed);
        const scan_of s = scan(c, r, seed);
        expect_sound(c, s, find_openings(s.view, params), what);
        const std::vector<std::size_t> got = unseen_beams(s, params.jump);
        for (const std::size_t k : got) {
          EXPECT_TRUE(near_beam(k, want, c.l.beams, full, kSlack) ||
                      dropped_closing_a_gap(clean, s, k, params.jump))
              << what << ": a wall looks open at beam " << k;
        }
        for (const std::size_t k : want) {
          EXPECT_TRUE(near_beam(k, got, c.l.beams, full, kSlack) ||
                      moved_over_dropouts(s, k, got, full, kSlack))
              << what << ": an opening looks closed at beam " << k;
        }
      }
    }
  }
}

// A planner's look at a scan finds the revealing openings that find_openings() finds in that
// scan alone, whatever scans it looked at before: the noise on the returns is the scan's own,
// estimated afresh for every look (a noisy scan's tolerance carried into a clean one hides its
// edges, a clean one's carried into a noisy one makes edges of scatter). Every look is from the
// same place, so the trail holds only that point and every goal of these views is new.
TEST(RealLaser, EachLookWeighsTheNoiseOfItsOwnScan) {
  const returns sequence[] = {
      {"noise 0.03 m", 0.03, 0.0, kNaN},
      kClean,
      {"noise 0.02 m and 5 % +inf dropouts", 0.02, 0.05, kInf},
      kClean,
      {"noise 0.01 m", 0.01, 0.0, kNaN},
  };
  for (const view_case& c : view_cases()) {
    planner pl;
    for (unsigned round = 0; round < 2; ++round) {
      for (const returns& r : sequence) {
        const unsigned seed = round + 1;
        const std::string what = describe(c, r, seed);
        const scan_of s = scan(c, r, seed);
        pl.observe(c.sensor, c.sensor, s.view);
        std::vector<point> want;
        for (const opening& o : find_openings(s.view, opening_params())) {
          if (o.reveals) {
            want.push_back(goal_in_world(c.sensor, o));
          }
        }
        ASSERT_EQ(pl.last_new().size(), want.size()) << what;
        for (std::size_t k = 0; k < want.size(); ++k) {
          EXPECT_NEAR(pl.last_new()[k].goal.x, want[k].x, 1e-9) << what << ", opening " << k;
          EXPECT_NEAR(pl.last_new()[k].goal.y, want[k].y, 1e-9) << what << ", opening " << k;
        }
      }
    }
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
