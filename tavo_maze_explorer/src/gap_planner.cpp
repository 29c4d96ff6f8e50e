// The planner's choice of the next goal: the most novel new opening, else one near the robot
// or a leg of the route back (gap_planner_routes.cpp); the last look and the step away from a
// wall before the end; the hand-over near a goal.
#include "tavo_maze_explorer/gap_planner.h"

#include <algorithm>
#include <cmath>

#include "gap_detail.h"

namespace tavo_maze_explorer {
namespace gap {

using detail::wrap_angle;

planner::planner(const planner_params& params)
    : params_(params), trail_(std::max(0.25, params.novelty_radius)) {
  seen_.set_span(params.memory_span);
}

bool planner::is_new(const point& p, double radius) const {
  return finite(p) && recent_trail_distance(p, radius + 1e-9) > radius && !blacklist_.contains(p);
}

planned_goal planner::next(const pose& robot, const pose& sensor, const scan_view& raw) {
  // observe() takes filled_ as filled in already.
  const scan_view scan = bridge_dropouts(raw, params_.openings.jump, filled_);
  observe(robot, sensor, scan);
  // The scan just observed is a look from here: what it passed without showing is no way on.
  if (full_turn_ && params_.sight > 0.0) {
    seen_.looked_from({sensor.x, sensor.y});
  }
  planned_goal out;
  frontier_target_ = false;
  frontier_leg_ = false;
  way_.clear();
  if (!last_new_.empty()) {
    // Most novel first, deferred places aside; among equals (within `tie`) the one that needs the
    // least turn from the robot's heading, the left one of two equal turns. Going on straight
    // keeps the robot moving: the hand-over to the next opening (near_goal()) saves no stop when
    // the robot must turn on the spot, and a straight corridor ahead is seen farther.
    const double cap = 2.0 * params_.novelty_radius;
    std::size_t best = 0;
    double best_score = -1.0, best_turn = 0.0;
    bool any = false;
    for (std::size_t k = 0; k < last_new_.size(); ++k) {
      const stacked_opening& s = last_new_[k];
      if (deferred(s.goal) || !worth(s.goal)) {
        continue;  // waits on the stack behind the others, or nothing left to see there
      }
      const double score = trail_.nearest_distance(s.goal, cap);
      const double turn = wrap_angle(s.yaw - robot.yaw);
      const double less = std::fabs(best_turn) - std::fabs(turn);  // rad less turn than the best
      if (!any || score > best_score + params_.tie ||
          (score > best_score - params_.tie &&
           (less > 1e-9 || (less > -1e-9 && turn > best_turn)))) {
        best = k;
        best_score = any ? std::max(score, best_score) : score;
        best_turn = turn;
        any = true;
      }
    }
    if (any) {
      out.kind = planned_goal::opening_goal;
      out.goal = last_new_[best].goal;
      out.yaw = last_new_[best].yaw;
      route_valid_ = false;
    }
  }
  // The record's clusters first: they hold what is left to explore, stacked openings included
  // where the laser has seen past them; the stack then only keeps what the record cannot judge
  // (toward_frontier() gives nothing with the record off).
  if (out.kind == planned_goal::none && !toward_frontier(robot, out) &&
      !near_opening(robot, sensor, scan, out) && !route_to_top(robot, out) &&
      !toward_frontier(robot, out, true)) {
    out.kind = planned_goal::finished;
  }
  last_goal_ = out;
  last_from_ = {robot.x, robot.y};
  // A frontier goal's failures count against its cluster's goal, where the next choice looks
  // for failed places, not against the vantage point it was sent to.
  last_target_ =
      out.kind == planned_goal::route_goal || frontier_target_ ? route_target_ : out.goal;
  last_to_opening_ = out.kind == planned_goal::opening_goal ||
                     (out.kind == planned_goal::route_goal && route_detour_);
  return out;
}

planned_goal planner::last_look(const pose& robot, const pose& sensor, const scan_view& raw) {
  const scan_view scan = bridge_dropouts(raw, params_.openings.jump, filled_);
  planned_goal out;
  out.kind = planned_goal::finished;
  const double c = params_.openings.clearance;
  if (!(own_clearance(scan, c) < c)) {
    return out;  // clear of every return: the end stands
  }
  // Only here, not on every look: in ordinary runs the robot often stops a little nearer a wall
  // than the clearance, and the openings it sees from there stay what they always were.
  const opening_params saved = params_.openings;
  params_.openings.own_distance = true;
  out = next(robot, sensor, scan);
  params_.openings = saved;
  if (out.kind == planned_goal::finished && step_out(robot, sensor, scan, out)) {
    last_goal_ = out;
    last_from_ = {robot.x, robot.y};
    last_target_ = out.goal;
  }
  return out;
}

bool planner::step_out(const pose& robot, const pose& sensor, const scan_view& scan,
                       planned_goal& out) {
  const point here{robot.x, robot.y};
  if (!finite(here) || !std::isfinite(sensor.x) || !std::isfinite(sensor.y) ||
      !std::isfinite(sensor.yaw)) {
    return false;
  }
  // Once per place (a step that failed leaves the robot where it was), and a few in a row at
  // most: move_base stops up to its goal tolerance short of a step, which may need another.
  constexpr double kSamePlace = 0.05;  // m
  constexpr int kStepsInRow = 3;
  if (steps_in_row_ >= kStepsInRow ||
      std::any_of(stepped_.begin(), stepped_.end(),
                  [&](const point& p) { return distance(p, here) < kSamePlace; })) {
    return false;
  }
  // Far enough to reach the middle of a passage three clearances wide from against its wall.
  const double c = params_.openings.clearance;
  point local{0.0, 0.0};
  if (!step_away(scan, params_.openings, 3.0 * c, local)) {
    return false;
  }
  stepped_.push_back(here);
  ++steps_in_row_;
  const double cs = std::cos(sensor.yaw), sn = std::sin(sensor.yaw);
  out.kind = planned_goal::step_goal;
  out.goal = {sensor.x + cs * local.x - sn * local.y, sensor.y + sn * local.x + cs * local.y};
  out.yaw = wrap_angle(sensor.yaw + std::atan2(local.y, local.x));
  route_valid_ = false;
  return true;
}

bool planner::near_goal(const pose& robot, double dist) const {
  if (!goal_pending()) {
    return false;
  }
  // A goal that began this near is no stop to save: handing it over at once would only replace
  // it by the next one the same place gives, poll after poll.
  const point g = last_goal_.goal;
  if ((frontier_target_ || frontier_leg_) && seen_.seen_most(cluster_unknown_)) {
    return true;
  }
  // An opening's goal whose surroundings the laser has shown on the way holds nothing more to
  // look at: driving on to it only costs time. Within the novelty radius (the trail there makes
  // the place visited anyway) or `dist` of it the look from the goal itself stands, as below.
  // Judged at the opening's own place, where next() judged it: a goal checked_next() moved off a
  // wall may see less, and handing it over at once would bring the same opening back. Once per
  // place (spent_): the record's verdict on a place can differ between the windows of cells it
  // is judged in, and the robot would swing between such an opening and the next goal.
  if (last_goal_.kind == planned_goal::opening_goal && !frontier_target_ &&
      distance({robot.x, robot.y}, g) >= std::max(dist, params_.novelty_radius) &&
      !spent_.contains(last_target_) && !worth(last_target_)) {
    return true;
  }
  // With a shadow in sight that no new opening can look into, only to an opening beyond the goal
  // (on from where the goal was sent): handed over to one back the other way, the robot turns
  // back short of the goal, its place counts as visited once the trail has passed near, and
  // what only its view would have shown is never looked at (a pocket behind the end of a wall,
  // seen from a spot where a nearby corner leaves no straight way towards it). Going on, the
  // robot keeps looking that way.
  const double ax = g.x - last_from_.x, ay = g.y - last_from_.y;
  const bool began_far = distance(last_from_, g) >= 2.0 * dist;
  const bool close = distance({robot.x, robot.y}, g) < dist;
  if (last_goal_.kind == planned_goal::route_goal && began_far && close) {
    return true;  // the next leg starts where this one ends: a stop there only costs time
  }
  return began_far && close &&
         std::any_of(last_new_.begin(), last_new_.end(), [&](const stacked_opening& o) {
           return !deferred(o.goal) && distance(o.goal, g) > params_.novelty_radius &&
                  worth(o.goal) &&
                  (unanswered_.empty() || (o.goal.x - g.x) * ax + (o.goal.y - g.y) * ay > 0.0);
         });
}

}  // namespace gap
}  // namespace tavo_maze_explorer
