#include "tavo_maze_explorer/seen_record.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavo_maze_explorer {
namespace gap {

namespace {

// Frontier cells in sight before a place counts as showing unknown space: one or two cells
// beside a wall are slivers between rays, not a way on.
constexpr std::size_t kInSight = 3;
// Extra half-width of the window worth() computes [m], so that nearby queries reuse it.
constexpr double kNearMargin = 1.0;
// How far from a look its unknown cells may count as passed [m]: well inside the laser's range
// (the returns of a far wall thin out toward the end of it).
constexpr double kPassReach = 2.0;
constexpr double kPassRangeShare = 0.6;

std::uint64_t cell_key(const cell_index& c) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.x)) << 32) |
         static_cast<std::uint32_t>(c.y);
}

}  // namespace

void seen_record::look(const pose& sensor, const scan_view& scan, double cap) {
  const point at{sensor.x, sensor.y};
  if (finite(at)) {
    travel_ += moved_ ? distance(last_, at) : 0.0;
    last_ = at;
    moved_ = true;
  }
  grid_.add_scan(sensor, scan, cap);
  if (span_ > 0.0) {
    young_.add_scan(sensor, scan, cap);
    if (travel_ - young_from_ >= span_) {
      // Swapped, not copied: the grid of the last `span` metres becomes the record, and an
      // empty one starts for the next.
      grid_ = std::move(young_);
      young_ = seen_grid(grid_.resolution());
      young_from_ = travel_;
    }
  } else {
    young_from_ = travel_;
  }
  near_stale_ = true;
  range_ =
      std::isfinite(scan.range_max) && scan.range_max > 0.0 ? std::min(scan.range_max, cap) : cap;
  spacing_ = std::fabs(scan.angle_increment);
}

void seen_record::forget() {
  grid_ = seen_grid(grid_.resolution());
  young_ = seen_grid(grid_.resolution());
  young_from_ = travel_;
  near_stale_ = true;
  passed_.clear();
}

void seen_record::looked_from(const point& p) {
  if (!finite(p) || !(spacing_ > 0.0) || !(range_ > 0.0)) {
    return;
  }
  // A cell of the record spans more than one beam's spacing up to res / spacing: nearer than
  // that, every cell on a clear line is crossed by some beam unless it grazes a corner.
  const double reach =
      std::min({kPassReach, kPassRangeShare * range_, 0.9 * grid_.resolution() / spacing_});
  if (!(reach > grid_.resolution())) {
    return;
  }
  seen_reach around;
  around.local(grid_, p, reach + grid_.resolution(), 0.0);
  for (const cell_index& c : around.unknown_in_sight(p, reach)) {
    passed_.insert(cell_key(c));
  }
}

bool seen_record::passed(const std::vector<point>& unknown) const {
  if (unknown.empty()) {
    return false;
  }
  for (const point& q : unknown) {
    const cell_index c = grid_.cell_of(q);
    if (grid_.at(c) != seen::unknown || passed_.count(cell_key(c)) == 0) {
      return false;
    }
  }
  return true;
}

bool seen_record::worth(const point& p, double sight, double pass) {
  if (!finite(p)) {
    return false;
  }
  if (near_stale_ || near_pass_ != pass || !near_.covers(p, sight + grid_.resolution())) {
    near_.local(grid_, p, sight + kNearMargin, pass);
    near_stale_ = false;
    near_pass_ = pass;
  }
  return near_.frontier_in_sight(p, sight, kInSight);
}

bool seen_record::frontier_goal(const pose& robot, const std::function<bool(const point&)>& skip,
                                const std::function<bool(const point&)>& deferred, double pass,
                                double goal_clear, double hop, const order_params& order,
                                frontier_step& out, point& target, bool drop_passed,
                                const std::function<bool(const point&)>& avoid) {
  const point here{robot.x, robot.y};
  reach_.compute(grid_, here, pass, goal_clear);
  std::vector<order_candidate> candidates;
  std::vector<std::size_t> of;  // cluster index of each candidate
  std::vector<point> goals;     // the goal each candidate would use
  const std::vector<frontier_cluster>& clusters = reach_.clusters();
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    const frontier_cluster& c = clusters[k];
    if (drop_passed && passed(c.unknown)) {
      continue;
    }
    // A goal nearest the robot may lie in a failed place's circle, the cluster itself not.
    const bool inner = skip && skip(c.goal);
    const point g = inner ? c.inner : c.goal;
    if (inner && (distance(c.inner, c.goal) < 1e-9 || skip(c.inner))) {
      continue;
    }
    candidates.push_back({reach_.cost(g), c.centre, deferred && deferred(g)});
    of.push_back(k);
    goals.push_back(g);
  }
  const std::size_t pick_k = pick_cluster(candidates, order);
  if (pick_k >= candidates.size()) {
    return false;
  }
  const frontier_cluster* best = &clusters[of[pick_k]];
  point best_goal = goals[pick_k];
  out.centre = best->centre;
  out.unknown = best->unknown;
  target = best_goal;
  std::vector<point> path = reach_.path_to(best_goal);
  if (path.empty()) {
    return false;
  }
  // The look from the vantage point is what the goal is for; the cluster's goal stays the place
  // failures count against. One where the robot stands has shown what it can already.
  constexpr double kHere = 0.3;  // m
  // A cluster deferred by a failure is tried from its own goal: the vantage point may be what
  // move_base could not reach, and the same one again (failures of a robot found stuck do not
  // count toward the limit) would be sent for ever.
  std::size_t v = 0;
  point at{0.0, 0.0};
  if (!candidates[pick_k].deferred && vantage(reach_, path, *best, goal_clear, order, v, at) &&
      distance(at, here) >= kHere) {
    path.resize(v + 1);
    path.back() = at;
    best_goal = at;
  }
  // A laser that does not see all round turns there toward the unknown: from the cluster's own
  // goal the way its cells face, from a vantage point toward the cluster.
  const double face = distance(best_goal, target) < 1e-9
                          ? best->yaw
                          : std::atan2(best->centre.y - best_goal.y, best->centre.x - best_goal.x);
  // The robot, the path's points between, the goal.
  const auto way_to = [&](std::size_t last, const point& goal) {
    out.way.assign(1, here);
    if (last > 1) {
      out.way.insert(out.way.end(), path.begin() + 1,
                     path.begin() + static_cast<std::ptrdiff_t>(last));
    }
    out.way.push_back(goal);
  };
  // Legs are measured along the path and from the robot itself, which stands off its cell's
  // centre where the path starts: hop bounds both.
  if (reach_.cost(path.back()) <= hop && distance(best_goal, here) <= hop) {
    out.final = true;
    out.goal = best_goal;
    out.yaw = face;
    way_to(path.size() - 1, best_goal);
    return true;
  }
  // The farthest point within hop along the path that keeps goal_clear from walls (the path
  // itself only keeps pass).
  // Clear of unknown cells too (a wall the laser has not seen yet may stand there), and not
  // a place move_base failed on before.
  const auto room = [&](const point& p) {
    return reach_.wall_distance(p) >= goal_clear &&
           reach_.unknown_distance(p) >= seen_reach::kUnknownClear && !(avoid && avoid(p));
  };
  // The search's path runs along whichever row of cells it started on: in a corridor little
  // wider than twice goal_clear it keeps only `pass` from one wall all the way, while the cells
  // a little beside it keep goal_clear. A leg's end may lie there instead.
  // `at` is p, or the cell beside it with room; false when neither has room (`at` is p then).
  constexpr double kBeside = 0.15;  // m, as the vantage point's
  const auto beside = [&](const point& p, point& at) {
    at = p;
    if (room(p)) {
      return true;
    }
    const point q = reach_.roomiest_near(p, kBeside);
    if (room(q)) {
      at = q;
      return true;
    }
    return false;
  };
  double along = 0.0;
  std::size_t pick = path.size();
  point pick_at{0.0, 0.0};
  for (std::size_t k = 1; k < path.size(); ++k) {
    along += distance(path[k - 1], path[k]);
    point p;
    const bool has_room = beside(path[k], p);
    const bool within = along <= hop && distance(path[k], here) <= hop;
    if (!within && pick < path.size()) {
      break;
    }
    if (has_room) {
      pick = k;
      pick_at = p;
      if (!within) {
        break;
      }
    }
  }
  if (pick >= path.size()) {
    pick = path.size() - 1;
    pick_at = path.back();
  }
  // A leg that ends at the cluster's goal is the goal itself: it is looked from, not a way on.
  // A leg that would leave the robot where it stands, or lie beyond hop (no point with room
  // for a goal within it), goes to the path's farthest point within hop instead (the path
  // keeps `pass`; a cell beside it with room when there is one), and to the cluster's goal only
  // when even that is no way on.
  constexpr double kNoProgress = 0.3;  // m
  if (distance(pick_at, here) < kNoProgress || distance(pick_at, here) > hop) {
    along = 0.0;
    for (std::size_t k = 1; k < path.size(); ++k) {
      along += distance(path[k - 1], path[k]);
      if (along > hop || distance(path[k], here) > hop) {
        break;
      }
      if (!(avoid && avoid(path[k]))) {
        pick = k;
      }
    }
    beside(path[pick], pick_at);
    if (distance(pick_at, here) < kNoProgress) {
      pick = path.size() - 1;
      pick_at = path.back();
    }
  }
  out.final = pick + 1 == path.size();
  out.goal = pick_at;
  const point& before = path[pick > 0 ? pick - 1 : 0];
  out.yaw = std::atan2(out.goal.y - before.y, out.goal.x - before.x);
  if (pick == 0) {
    out.yaw = robot.yaw;
  }
  if (out.final) {
    out.yaw = face;
  }
  way_to(pick, out.goal);
  return true;
}

bool seen_record::seen_most(const std::vector<point>& unknown) const {
  if (unknown.empty()) {
    return false;
  }
  std::size_t seen_now = 0;
  for (const point& p : unknown) {
    seen_now += grid_.at(p) != seen::unknown ? 1 : 0;
  }
  // Two thirds: a few cells behind a corner may stay unknown from anywhere nearby.
  return 3 * seen_now >= 2 * unknown.size();
}

bool seen_record::occupancy(std::vector<std::int8_t>& data, double& origin_x, double& origin_y,
                            std::uint32_t& width, std::uint32_t& height) const {
  cell_index lo{0, 0}, hi{0, 0};
  if (!grid_.bounds(lo, hi)) {
    return false;
  }
  std::vector<std::uint8_t> cells;
  grid_.dense(lo, hi, cells);
  data.resize(cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const seen s = static_cast<seen>(cells[k]);
    data[k] = s == seen::free ? 0 : s == seen::occupied ? 100 : -1;
  }
  origin_x = static_cast<double>(lo.x) * grid_.resolution();
  origin_y = static_cast<double>(lo.y) * grid_.resolution();
  width = static_cast<std::uint32_t>(hi.x - lo.x + 1);
  height = static_cast<std::uint32_t>(hi.y - lo.y + 1);
  return true;
}

}  // namespace gap
}  // namespace tavo_maze_explorer
