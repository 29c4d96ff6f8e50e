// One look of the planner: the seen record fed, new openings of the scan, shadows that need a
// goal, openings only a throat leads to, and what goes on the stack.
#include "tavo_maze_explorer/gap_planner.h"

#include <algorithm>
#include <cmath>

#include "gap_detail.h"

namespace tavo_maze_explorer {
namespace gap {

using detail::kInf;
using detail::openings_of;
using detail::return_points;
using detail::wrap_angle;

void planner::observe(const pose& robot, const pose& sensor, const scan_view& scan) {
  trail_.add({robot.x, robot.y}, params_.trail_spacing);
  last_new_.clear();
  unanswered_.clear();
  if (!std::isfinite(sensor.x) || !std::isfinite(sensor.y) || !std::isfinite(sensor.yaw)) {
    return;
  }
  seen_.look(sensor, scan, params_.seen_cap);
  if (scan.ranges != nullptr && !scan.ranges->empty()) {
    full_turn_ = detail::is_full_turn(scan, scan.ranges->size());
  }
  std::vector<fresh_opening> fresh = fresh_openings(sensor, scan);
  claim_shadows(sensor, scan, fresh);
  std::vector<point> fresh_goals;
  fresh_goals.reserve(fresh.size());
  for (const fresh_opening& f : fresh) {
    fresh_goals.push_back(f.goal);
  }
  observe_narrow(sensor, scan, fresh_goals);
  stack_fresh(sensor, fresh);
}

std::vector<planner::fresh_opening> planner::fresh_openings(const pose& sensor,
                                                            const scan_view& scan) {
  depths_ = usable_depths(scan, params_.openings);
  const std::vector<opening> found = openings_of(scan, params_.openings, depths_);
  std::vector<fresh_opening> fresh;
  for (const opening& o : found) {
    const double yaw = wrap_angle(sensor.yaw + o.angle);
    const point g{sensor.x + o.depth * std::cos(yaw), sensor.y + o.depth * std::sin(yaw)};
    // Open space the laser sees whole is the seen record's to refuse (worth()), not a wider
    // novelty radius's.
    const double radius = params_.novelty_radius;
    if (is_new(g, radius)) {
      fresh.push_back({g, yaw, radius, o.reveals});
    }
  }
  return fresh;
}

void planner::claim_shadows(const pose& sensor, const scan_view& scan,
                            std::vector<fresh_opening>& fresh) {
  if (!(params_.openings.jump > 0.0) || fresh.empty()) {
    return;
  }
  // find_openings() may have given a shadow to an opening the robot has visited, and then
  // nothing would ever look behind it.
  const double c = std::cos(sensor.yaw), s = std::sin(sensor.yaw);
  for (const point& local : occlusion_points(scan, params_.openings.jump)) {
    const point q{sensor.x + c * local.x - s * local.y, sensor.y + s * local.x + c * local.y};
    if (!is_new(q, params_.novelty_radius)) {
      continue;
    }
    bool claimed = false;
    std::size_t closest = 0;
    double closest_d = kInf;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      const point& g = fresh[i].goal;
      claimed = claimed || (fresh[i].reveals && distance(q, g) <= params_.openings.reach);
      const double len = distance({sensor.x, sensor.y}, g);
      const double ux = len > 0.0 ? (g.x - sensor.x) / len : 0.0;
      const double uy = len > 0.0 ? (g.y - sensor.y) / len : 0.0;
      const double t = std::max(0.0, std::min(len, (q.x - sensor.x) * ux + (q.y - sensor.y) * uy));
      const double d = std::hypot(q.x - sensor.x - t * ux, q.y - sensor.y - t * uy);
      if (d < closest_d) {
        closest_d = d;
        closest = i;
      }
    }
    if (!claimed) {
      fresh[closest].reveals = true;
      if (closest_d > params_.openings.reach) {
        // That opening's way passes too far off to look behind the edge: only a view from
        // elsewhere can, and the goal the robot is on its way to may be that view.
        unanswered_.push_back(q);
      }
    }
  }
}

void planner::stack_fresh(const pose& sensor, const std::vector<fresh_opening>& fresh) {
  const std::size_t seen_from = trail_.empty() ? 0 : trail_.size() - 1;
  const point from{sensor.x, sensor.y};
  for (const fresh_opening& f : fresh) {
    const point& g = f.goal;
    if (f.reveals) {
      last_new_.push_back({g, f.yaw, seen_from, f.radius});
    }
    // One entry per place: a fresh view of a stacked opening replaces it where it is no less
    // novel (the old goal may have been seen from afar, and the trail has come closer since).
    // Openings that reveal nothing wait on a stack of their own, for the end: the scan's view
    // of a place can be wrong (a side opening seen through a window of one beam), and the run
    // must not end with such a place unvisited.
    const auto close_to_g = [&](const point& p) {
      return distance(p, g) <= params_.novelty_radius;
    };
    std::vector<stacked_opening>& into = f.reveals ? stack_ : quiet_;
    const double cap = 2.0 * params_.novelty_radius;
    const auto near = std::find_if(into.begin(), into.end(),
                                   [&](const stacked_opening& st) { return close_to_g(st.goal); });
    if (near == into.end()) {
      into.push_back({g, f.yaw, seen_from, f.radius, from});
      continue;
    }
    if (trail_.nearest_distance(g, cap) >= trail_.nearest_distance(near->goal, cap)) {
      *near = {g, f.yaw, seen_from, f.radius, near->view};
    }
  }
}

namespace {

// Whether the straight way from the sensor along `angle` to `depth` passes between two returns
// on opposite sides of it less than 2 x c apart, each nearer the way than c: a throat that no
// way keeping c passes. A way that c stops by one wall or corner alone (hugging a wall, cutting
// a corner) has a wider way beside it that the ordinary openings take. (px, py): the scan's
// returns, from return_points().
bool passes_throat(const std::vector<double>& px, const std::vector<double>& py, double angle,
                   double depth, double c) {
  const double ux = std::cos(angle), uy = std::sin(angle);
  std::vector<point> left, right;
  for (std::size_t j = 0; j < px.size(); ++j) {
    const double t = px[j] * ux + py[j] * uy;
    const double e = px[j] * uy - py[j] * ux;  // > 0: right of the way
    if (t > 0.0 && t < depth && std::fabs(e) < c) {
      (e > 0.0 ? right : left).push_back({px[j], py[j]});
    }
  }
  for (const point& l : left) {
    for (const point& r : right) {
      if (distance(l, r) < 2.0 * c) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void planner::observe_narrow(const pose& sensor, const scan_view& scan,
                             const std::vector<point>& fresh) {
  if (!(params_.narrow > 0.0) || !(params_.narrow < params_.openings.clearance)) {
    return;
  }
  opening_params tight = params_.openings;
  tight.clearance = params_.narrow;
  const std::vector<opening> found = find_openings(scan, tight);
  if (found.empty()) {
    return;
  }
  const std::vector<double>& normal = depths_;  // observe() has just filled it for this scan
  const double c = params_.openings.clearance;
  const double r = params_.novelty_radius;
  const double cap = 2.0 * r;
  constexpr double kPullBack = 0.05;  // m a goal moves back along its beam per try, as for others
  const std::size_t seen_from = trail_.empty() ? 0 : trail_.size() - 1;
  const point from{sensor.x, sensor.y};
  // The scan's returns, turned into points once per look and only when an opening gets as far
  // as the throat test.
  std::vector<double> px, py;
  bool have_points = false;
  const auto throat = [&](double angle, double depth) {
    if (!have_points) {
      return_points(scan, px, py);
      have_points = true;
    }
    return passes_throat(px, py, angle, depth, c);
  };
  for (const opening& o : found) {
    // Only a way that leads a novelty radius past where the normal clearance stops it on the
    // same beam: short of that, the ordinary openings and the trail answer for the place.
    // The throat test first, on the whole way: it fails for most openings and costs less than
    // pulling the goal back (a way to a nearer goal passes no throat the whole way does not).
    if (!o.reveals || o.beam >= normal.size() || o.depth < normal[o.beam] + r ||
        !throat(o.angle, o.depth)) {
      continue;
    }
    // Only the way is narrow: the goal itself keeps the normal clearance (pulled back along its
    // beam until the laser has seen that disc free), or the robot would stop in the throat.
    const double ca = std::cos(o.angle), sa = std::sin(o.angle);
    double d = o.depth;
    while (d >= normal[o.beam] + r &&
           !(disc_seen(scan, d * ca, d * sa, c) && free_radius(scan, d * ca, d * sa, c) >= c)) {
      d -= kPullBack;
    }
    if (d < normal[o.beam] + r || !throat(o.angle, d)) {
      continue;
    }
    const double yaw = wrap_angle(sensor.yaw + o.angle);
    const point g{sensor.x + d * std::cos(yaw), sensor.y + d * std::sin(yaw)};
    if (!is_new(g, r)) {
      continue;
    }
    const auto near_g = [&](const point& p) { return distance(p, g) <= r; };
    const auto near_entry = [&](const stacked_opening& st) { return near_g(st.goal); };
    if (std::any_of(fresh.begin(), fresh.end(), near_g) ||
        std::any_of(stack_.begin(), stack_.end(), near_entry) ||
        std::any_of(quiet_.begin(), quiet_.end(), near_entry)) {
      continue;  // an ordinary opening leads there
    }
    const auto near = std::find_if(narrow_.begin(), narrow_.end(), near_entry);
    if (near == narrow_.end()) {
      narrow_.push_back({g, yaw, seen_from, r, from, true});
    } else if (trail_.nearest_distance(g, cap) >= trail_.nearest_distance(near->goal, cap)) {
      *near = {g, yaw, seen_from, r, from, true};
    }
  }
}

}  // namespace gap
}  // namespace tavo_maze_explorer
