// The planner's goals held against the scan of now before they go out, and the end's veto by an
// opening of that scan away from the recent trail: what keeps gap going where its memory (trail,
// stack, seen record, all in map_frame) has drifted off the world, as in the odometry frame of a
// robot without a map.
#include "tavo_maze_explorer/gap_goal_check.h"
#include "tavo_maze_explorer/gap_planner.h"

#include <algorithm>
#include <cmath>

#include "gap_detail.h"

namespace tavo_maze_explorer {
namespace gap {

using detail::wrap_angle;

namespace {

// Goals struck per call of checked_next() before it gives up for this cycle: each strike costs
// one look at the scan, not a move_base patience.
constexpr int kChecks = 4;

}  // namespace

double planner::travel_to(std::size_t k) const {
  if (travel_.empty() && !trail_.empty()) {
    travel_.push_back(0.0);
  }
  while (travel_.size() < trail_.size()) {
    const std::size_t j = travel_.size();
    travel_.push_back(travel_.back() + distance(trail_[j - 1], trail_[j]));
  }
  if (travel_.empty()) {
    return 0.0;
  }
  return travel_[std::min(k, travel_.size() - 1)];
}

double planner::recent_trail_distance(const point& p, double cap) const {
  if (!(params_.memory_span > 0.0)) {
    return trail_.nearest_distance(p, cap);
  }
  const double since = std::max(forgot_travel_, travel_to(trail_.size()) - params_.memory_span);
  double best = cap;
  trail_.for_each_within(p, cap, [&](std::size_t k) {
    if (travel_to(k) >= since) {
      best = std::min(best, distance(trail_[k], p));
    }
  });
  return best;
}

planned_goal planner::checked_next(const pose& robot, const pose& sensor, const scan_view& scan) {
  goal_check_params check;
  check.clearance = params_.openings.clearance;
  check.shift = params_.recheck_shift;
  // Only where memory ages: in a frame that does not drift a goal past a corner is where the
  // record says, and sending it on saves a stop.
  check.behind = params_.memory_span > 0.0 ? params_.recheck_shift : 0.0;
  planned_goal out = next(robot, sensor, scan);
  for (int k = 0; k < kChecks && params_.recheck_shift > 0.0; ++k) {
    if (out.kind != planned_goal::opening_goal && out.kind != planned_goal::route_goal) {
      break;
    }
    goal_check c = check_goal(scan, sensor, out.goal, check);
    if (c.verdict == goal_check::unseen && params_.memory_span > 0.0 && way_.size() > 1) {
      // Out of sight: the scan may still show the way there running into a wall, where drift
      // has carried the remembered way and its goal through one. Only where memory ages, as
      // `behind`: in a frame that does not drift the way is where the record says.
      const goal_check w = check_way(scan, sensor, way_, check);
      if (w.verdict != goal_check::clear) {
        c = w;
      }
    }
    constexpr double kSame = 0.05;  // m
    const point here{robot.x, robot.y};
    const point g = c.verdict == goal_check::moved ? c.goal : out.goal;
    const bool again =
        last_failed_ && distance(g, repeat_goal_) < kSame && distance(here, repeat_from_) < kSame;
    repeats_ = again ? repeats_ + 1 : 1;
    repeat_goal_ = g;
    repeat_from_ = here;
    // Where memory ages only: a stand-in move_base that reports success without moving the robot
    // gets the same goal again in a frame that does not drift, as it always has. The count is
    // kept past the strike: the same goal from the same spot comes back at once while its place
    // has strikes left (the node's stuck watch does not count failures of a robot that cannot
    // move), and each return is struck too, not sent for move_base to fail fail_limit times more.
    if (params_.memory_span > 0.0 && repeats_ >= params_.fail_limit) {
      c.verdict = goal_check::blocked;
    }
    if (c.verdict == goal_check::clear || c.verdict == goal_check::unseen) {
      return out;
    }
    if (c.verdict == goal_check::moved) {
      out.goal = c.goal;
      if (out.kind == planned_goal::route_goal) {
        out.yaw = std::atan2(out.goal.y - robot.y, out.goal.x - robot.x);
      }
      // Its outcome still counts against the place it was chosen for (last_target_).
      last_goal_.goal = out.goal;
      last_goal_.yaw = out.yaw;
      return out;
    }
    // The laser shows a wall where the goal is and no free spot near it, or the goal comes back
    // once too often: what move_base would abort after its patience, struck now. The scan has been
    // observed: the next choices see none of it again, so a wall is not counted twice in the seen
    // record.
    outcome(goal_result::aborted, true);
    out = next(robot, sensor, scan_view());
    if (k + 1 == kChecks &&
        (out.kind == planned_goal::opening_goal || out.kind == planned_goal::route_goal)) {
      outcome(goal_result::other);  // unchecked: not sent this cycle
      out = planned_goal();
      last_goal_ = out;
      return out;
    }
  }
  if (out.kind == planned_goal::finished && params_.memory_span > 0.0) {
    planned_goal veto;
    if (recent_opening(robot, sensor, scan, veto)) {
      out = veto;
      last_goal_ = out;
      last_from_ = {robot.x, robot.y};
      last_target_ = out.goal;
      last_to_opening_ = true;
      frontier_target_ = false;
      frontier_leg_ = false;
      route_valid_ = false;
      return out;
    }
    const point here{robot.x, robot.y};
    if (finite(here) && std::none_of(forgot_at_.begin(), forgot_at_.end(), [&](const point& p) {
          return distance(p, here) < params_.memory_span;
        })) {
      // Not here again: the next end near this place stands.
      forgot_at_.push_back(here);
      forgot_travel_ = travel_to(trail_.size());
      seen_.forget();
      route_valid_ = false;
      return checked_next(robot, sensor, scan);
    }
  }
  return out;
}

bool planner::recent_opening(const pose& robot, const pose& sensor, const scan_view& raw,
                             planned_goal& out) {
  if (!std::isfinite(sensor.x) || !std::isfinite(sensor.y) || !std::isfinite(sensor.yaw) ||
      raw.ranges == nullptr || raw.ranges->empty()) {
    return false;
  }
  std::vector<float> filled;
  const scan_view scan = bridge_dropouts(raw, params_.openings.jump, filled);
  const std::vector<double> depths = usable_depths(scan, params_.openings);
  const double now = travel_to(trail_.size());
  const double since = std::max(forgot_travel_, now - params_.memory_span);
  const double r = params_.novelty_radius;
  const auto recent_near = [&](const point& g) {
    return recent_trail_distance(g, r + 1e-9) <= r ||
           std::any_of(end_goals_.begin(), end_goals_.end(), [&](const recent_goal& e) {
             return e.travel >= since && distance(e.at, g) <= r;
           });
  };
  goal_check_params check;
  check.clearance = params_.openings.clearance;
  check.shift = params_.recheck_shift;
  // Only where memory ages: in a frame that does not drift a goal past a corner is where the
  // record says, and sending it on saves a stop.
  check.behind = params_.memory_span > 0.0 ? params_.recheck_shift : 0.0;
  bool any = false;
  double best_turn = 0.0;
  for (const opening& o : detail::openings_of(scan, params_.openings, depths, range_noise(scan))) {
    const double yaw = wrap_angle(sensor.yaw + o.angle);
    const point g{sensor.x + o.depth * std::cos(yaw), sensor.y + o.depth * std::sin(yaw)};
    if (!o.reveals || !finite(g) || blacklist_.contains(g) || deferred(g) || recent_near(g)) {
      continue;
    }
    const goal_check c = check_goal(scan, sensor, g, check);
    if (c.verdict == goal_check::blocked) {
      continue;
    }
    // Least turn first: the way on that the robot faces, as next() breaks its ties.
    const double turn = std::fabs(wrap_angle(yaw - robot.yaw));
    if (!any || turn < best_turn) {
      any = true;
      best_turn = turn;
      out.kind = planned_goal::opening_goal;
      out.goal = c.goal;
      out.yaw = yaw;
    }
  }
  if (any) {
    end_goals_.push_back({out.goal, now});
  }
  return any;
}

}  // namespace gap
}  // namespace tavo_maze_explorer
