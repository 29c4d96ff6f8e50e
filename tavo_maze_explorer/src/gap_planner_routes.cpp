// The planner's ways to stacked openings: one in view near the robot, the route back along the
// trail to the top of the stack in legs of at most `hop`, and openings on the way there.
#include "tavo_maze_explorer/gap_planner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "gap_detail.h"

namespace tavo_maze_explorer {
namespace gap {

using detail::kInf;

bool planner::detour_candidate(const stacked_opening& s) const {
  return is_new(s.goal, s.radius) && !deferred(s.goal) && worth(s.goal);
}

bool planner::near_opening(const pose& robot, const pose& sensor, const scan_view& scan,
                           planned_goal& out) {
  const double reach = params_.on_the_way;
  const point here{robot.x, robot.y};
  if (!(reach > 0.0) || !finite(here) || !std::isfinite(sensor.x) || !std::isfinite(sensor.y) ||
      !std::isfinite(sensor.yaw)) {
    return false;
  }
  // Quiet openings mostly turn out to lead nowhere once the seen record holds their place: a
  // goal spent on one while revealing ones are left would be wasted.
  const std::vector<stacked_opening>& from = stack_.empty() ? quiet_ : stack_;
  const double c = std::cos(sensor.yaw), sn = std::sin(sensor.yaw);
  const stacked_opening* best = nullptr;
  double best_d = kInf;
  for (const stacked_opening& s : from) {
    // Squared distances first: this loop runs over the whole stack at every goal's end.
    const double ex = s.goal.x - here.x, ey = s.goal.y - here.y, d2 = ex * ex + ey * ey;
    if (!(d2 <= reach * reach) || d2 >= best_d * best_d || !detour_candidate(s)) {
      continue;
    }
    const double d = std::sqrt(d2);
    // In the sensor frame: the scan must show the goal's disc free, so the robot can see there
    // is a way to it (an opening behind a wall 1 m off may be a long way round).
    const double dx = s.goal.x - sensor.x, dy = s.goal.y - sensor.y;
    if (disc_in_view_free(scan, c * dx + sn * dy, -sn * dx + c * dy, params_.openings.clearance)) {
      best = &s;
      best_d = d;
    }
  }
  if (best == nullptr) {
    return false;
  }
  out.kind = planned_goal::opening_goal;
  out.goal = best->goal;
  out.yaw = best->yaw;
  route_valid_ = false;
  return true;
}

void planner::route_on_the_way(const std::vector<std::size_t>& along) {
  const double reach = params_.on_the_way;
  if (!(reach > 0.0) || along.empty()) {
    return;
  }
  // Route position of each trail point on the route, so that the places near a stacked
  // opening are looked up in the trail's grid instead of walking the route for each opening.
  constexpr std::uint32_t kOff = std::numeric_limits<std::uint32_t>::max();
  on_route_.resize(trail_.size(), kOff);
  for (std::size_t k = along.size(); k-- > 0;) {
    on_route_[along[k]] = static_cast<std::uint32_t>(k);
  }
  // The first route point from which a candidate was seen wins: it is the shortest detour,
  // and the route to it is the start of the one to the top, so no second search is needed.
  std::size_t cut = along.size();
  const stacked_opening* best = nullptr;
  const auto consider = [&](const stacked_opening& s) {
    if (s.seen_from >= trail_.size()) {
      return;
    }
    std::size_t at = along.size();
    trail_.for_each_within(trail_[s.seen_from], params_.link,
                           [&](std::size_t k) { at = std::min<std::size_t>(at, on_route_[k]); });
    if (at >= cut) {
      return;
    }
    bool passes = false;
    trail_.for_each_within(s.goal, reach,
                           [&](std::size_t k) { passes = passes || on_route_[k] != kOff; });
    if (passes && distance(s.goal, route_top_) >= 1e-9 && detour_candidate(s)) {
      cut = at;
      best = &s;
    }
  };
  for (const stacked_opening& s : stack_) {
    consider(s);
  }
  if (stack_.empty()) {
    for (const stacked_opening& s : quiet_) {
      consider(s);
    }
  }
  for (const std::size_t k : along) {
    on_route_[k] = kOff;
  }
  if (best == nullptr) {
    return;
  }
  route_.resize(cut + 1);
  route_target_ = best->goal;
  route_yaw_ = best->yaw;
  route_detour_ = true;
}

bool planner::route_to_top(const pose& robot, planned_goal& out) {
  const point here{robot.x, robot.y};
  while (!stack_.empty() || !quiet_.empty()) {
    if (stack_.empty()) {
      // Nothing left that reveals anything: the openings that seemed to reveal nothing, most
      // recent on top, before the frontiers of the seen record and the end. Each is then an
      // opening like any other: its failures defer it, and at fail_limit blacklist it.
      stack_.swap(quiet_);
      route_valid_ = false;
    }
    const stacked_opening top = stack_.back();
    // A timed-out goal's trail ends short of its place, often within the novelty radius (DWA
    // dithering a corridor's width away, round a corner the laser cannot see past): that is no
    // visit, and dropping the place would end the run with the maze beyond it unseen. Such a
    // place goes once it is reached or given up. An abort says nothing of the kind: move_base
    // refused the place, or the robot stood where it could not move at all.
    const std::size_t k = strike_near(top.goal);
    const bool short_of = k < strikes_.size() && strikes_[k].timed_out;
    if ((!is_new(top.goal, top.radius) && !short_of) || !worth(top.goal)) {
      stack_.pop_back();
      route_valid_ = false;
      continue;
    }
    // An opening on the way that has been reached (or deferred) since: plan to the top again.
    // The target is a copy of its entry: found again by equal coordinates, no square root
    // per entry.
    const auto is_target = [&](const stacked_opening& s) {
      return s.goal.x == route_target_.x && s.goal.y == route_target_.y && detour_candidate(s);
    };
    const bool detour_gone = route_detour_ &&
                             std::none_of(stack_.begin(), stack_.end(), is_target) &&
                             std::none_of(quiet_.begin(), quiet_.end(), is_target);
    if (!route_valid_ || distance(route_top_, top.goal) > 1e-9 || detour_gone) {
      const std::size_t from = trail_.nearest_index(here, 4.0 * params_.trail_spacing + 0.5);
      const std::size_t start = from < trail_.size() ? from : trail_.size() - 1;
      const std::vector<std::size_t> along = trail_route_indices(
          trail_, start, std::min(top.seen_from, trail_.size() - 1), params_.link, blacklist_);
      route_.clear();
      for (const std::size_t k : along) {
        route_.push_back(trail_[k]);
      }
      if (route_.empty()) {
        stack_.pop_back();  // no way back there along the trail
        route_valid_ = false;
        continue;
      }
      route_valid_ = true;
      route_top_ = top.goal;
      route_target_ = top.goal;
      route_yaw_ = top.yaw;
      route_detour_ = false;
      route_on_the_way(along);
      route_.push_back(route_target_);
      route_done_ = 0;
    }
    // Skip the part of the route already behind the robot: restart from its nearest point not
    // behind the last restart. A route that passes one place twice (up a spur of the trail and
    // back) would otherwise send the robot between its two passes for ever.
    std::size_t nearest = route_done_;
    double nearest_d = std::numeric_limits<double>::infinity();
    for (std::size_t k = route_done_; k < route_.size(); ++k) {
      const double d = distance(route_[k], here);
      if (d < nearest_d) {
        nearest_d = d;
        nearest = k;
      }
    }
    route_done_ = nearest;
    std::vector<point> rest{here};
    rest.insert(rest.end(), route_.begin() + static_cast<std::ptrdiff_t>(nearest), route_.end());
    if (polyline_length(rest) <= params_.hop) {
      out.kind = planned_goal::opening_goal;
      out.goal = route_target_;
      out.yaw = route_yaw_;
      way_ = rest;
    } else {
      // The farthest point of the route within `hop` along it: a place the robot has been (a
      // point between two of them may cut a corner where the trail passed it twice).
      out.kind = planned_goal::route_goal;
      std::size_t last = rest.size() > 1 ? 1 : 0;
      double along = 0.0;
      for (std::size_t k = 1; k < rest.size(); ++k) {
        along += distance(rest[k - 1], rest[k]);
        if (along > params_.hop) {
          break;
        }
        last = k;
      }
      out.goal = rest[last];
      way_.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(last + 1));
      if (distance(out.goal, here) < params_.trail_spacing) {
        // The next point is more than a hop away: a long straight leg, which the robot drove
        // or saw clear. Stop a hop along it, and within /max_dist: a place never driven.
        out.goal = point_along(rest, leg());
        way_ = {here, out.goal};
      }
      if (blacklist_.contains(out.goal)) {
        stack_.pop_back();  // the way back failed there before
        route_valid_ = false;
        continue;
      }
      out.yaw = std::atan2(out.goal.y - here.y, out.goal.x - here.x);
      if (distance(out.goal, here) < 1e-6) {
        out.yaw = robot.yaw;
      }
    }
    return true;
  }
  return false;
}

}  // namespace gap
}  // namespace tavo_maze_explorer
