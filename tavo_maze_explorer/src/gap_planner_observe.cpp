// One look of the planner: the seen record fed, new openings of the scan, shadows that need a
// goal, and what goes on the stack.
#include "tavo_maze_explorer/gap_planner.h"

#include <algorithm>
#include <cmath>

#include "gap_detail.h"

namespace tavo_maze_explorer {
namespace gap {

using detail::kInf;
using detail::openings_of;
using detail::wrap_angle;

void planner::observe(const pose& robot, const pose& sensor, const scan_view& raw) {
  const scan_view scan = bridge_dropouts(raw, params_.openings.jump, filled_);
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
  noise_ = range_noise(scan);
  std::vector<fresh_opening> fresh = fresh_openings(sensor, scan);
  claim_shadows(sensor, scan, fresh);
  stack_fresh(fresh);
}

std::vector<planner::fresh_opening> planner::fresh_openings(const pose& sensor,
                                                            const scan_view& scan) {
  depths_ = usable_depths(scan, params_.openings);
  const std::vector<opening> found = openings_of(scan, params_.openings, depths_, noise_);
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
  for (const point& local : occlusion_points(scan, params_.openings.jump, noise_)) {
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

void planner::stack_fresh(const std::vector<fresh_opening>& fresh) {
  const std::size_t seen_from = trail_.empty() ? 0 : trail_.size() - 1;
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
      into.push_back({g, f.yaw, seen_from, f.radius});
      continue;
    }
    if (trail_.nearest_distance(g, cap) >= trail_.nearest_distance(near->goal, cap)) {
      *near = {g, f.yaw, seen_from, f.radius};
    }
  }
}

}  // namespace gap
}  // namespace tavo_maze_explorer
