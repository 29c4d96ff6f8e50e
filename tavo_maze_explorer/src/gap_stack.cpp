// The stack of openings with its failures: how a goal ended, and the planner's strikes,
// deferrals and blacklisting of the places goals failed at.
#include "tavo_maze_explorer/gap_stack.h"
#include "tavo_maze_explorer/gap_planner.h"

#include <algorithm>

namespace tavo_maze_explorer {
namespace gap {

goal_result result_of(const std::string& outcome) {
  if (outcome == "SUCCEEDED" || outcome == "HANDED_OVER") {
    return goal_result::succeeded;
  }
  if (outcome == "ABORTED") {
    return goal_result::aborted;
  }
  if (outcome == "REJECTED") {
    return goal_result::failed;
  }
  if (outcome == "TIMEOUT" || outcome == "PREEMPTED" || outcome == "RECALLED" ||
      outcome == "LOST") {
    return goal_result::timed_out;
  }
  return goal_result::other;
}

std::size_t planner::strike_near(const point& p) const {
  return static_cast<std::size_t>(
      std::find_if(strikes_.begin(), strikes_.end(),
                   [&](const strike& k) { return distance(k.at, p) < params_.blacklist_radius; }) -
      strikes_.begin());
}

bool planner::deferred(const point& p) const { return strike_near(p) < strikes_.size(); }

void planner::defer(const point& g, bool opening) {
  // The opening the robot was after goes to the bottom of the stack: an opening goal's own
  // entry (observe() keeps one within the novelty radius), or the target of the route when a
  // leg of the way back was aborted.
  std::vector<stacked_opening> moved;
  if (opening) {
    const auto mid = std::stable_partition(
        stack_.begin(), stack_.end(),
        [&](const stacked_opening& s) { return distance(s.goal, g) <= params_.novelty_radius; });
    moved.assign(stack_.begin(), mid);
    stack_.erase(stack_.begin(), mid);
  } else if (!stack_.empty()) {
    moved.push_back(stack_.back());
    stack_.pop_back();
  }
  stack_.insert(stack_.begin(), moved.begin(), moved.end());
}

void planner::drop_near(const point& p, double radius) {
  for (std::vector<stacked_opening>* v : {&stack_, &quiet_}) {
    v->erase(std::remove_if(v->begin(), v->end(),
                            [&](const stacked_opening& s) { return distance(s.goal, p) < radius; }),
             v->end());
  }
}

bool planner::pending_place(point& place) const {
  if (!goal_pending()) {
    return false;
  }
  place = last_target_;
  return true;
}

void planner::take_back(const point& p) {
  const std::size_t k = strike_near(p);
  if (k < strikes_.size() && strikes_[k].count > 0) {
    --strikes_[k].count;
  }
}

void planner::outcome(goal_result result, bool counts) {
  if (!goal_pending()) {
    return;
  }
  const point g = last_goal_.goal;
  // A leg toward an opening on the way defers that opening, not the top of the stack.
  const bool opening = last_to_opening_;
  const bool step = last_goal_.kind == planned_goal::step_goal;
  // An opening left (handed over on the way, near_goal()) with nothing in sight of it is not
  // handed over that way again: the next goal there is driven to the end.
  if (result == goal_result::succeeded && last_goal_.kind == planned_goal::opening_goal &&
      !frontier_target_ && !worth(last_target_)) {
    spent_.add(last_target_, params_.novelty_radius);
  }
  last_goal_.kind = planned_goal::none;
  if (step) {
    return;  // no place to count against: the step is tried once per place anyway
  }
  steps_in_row_ = 0;
  // A leg of a route back ends at a trail point, where the robot has been: its failure counts
  // against the opening the route leads to, so the trail stays open for other routes.
  point bad = g;
  bool failed = result == goal_result::failed;
  // A refused leg toward a frontier is a refusal of the frontier: blacklisting the leg's own
  // point alone would leave the frontier to be reached by a leg elsewhere, without end when
  // move_base refuses every goal.
  if (failed && (frontier_leg_ || frontier_target_)) {
    bad = last_target_;
  }
  if (result == goal_result::succeeded && frontier_target_) {
    looked_.add(g, params_.blacklist_radius);
  }
  if (result == goal_result::succeeded && opening) {
    // Reached: its place, deferred before, is an ordinary visited one again.
    const std::size_t k = strike_near(g);
    if (k < strikes_.size()) {
      strikes_.erase(strikes_.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  // A vantage point or leg's end toward a frontier that move_base failed on would be chosen again
  // for the cluster's next goal (the same first place in sight of it, the same farthest point
  // within hop), and fail again, once for every goal the cluster has left.
  const bool on_way =
      (frontier_leg_ || frontier_target_) && distance(g, last_target_) > params_.blacklist_radius;
  if (on_way && (failed || (counts && (result == goal_result::aborted ||
                                       result == goal_result::timed_out)))) {
    failed_on_way_.add(g, params_.blacklist_radius);
  }
  if (result == goal_result::aborted || result == goal_result::timed_out) {
    bad = last_target_;
    auto s = strikes_.begin() + static_cast<std::ptrdiff_t>(strike_near(bad));
    if (s == strikes_.end()) {
      strikes_.push_back({bad, 0, false});
      s = strikes_.end() - 1;
    }
    s->timed_out = s->timed_out || result == goal_result::timed_out;
    // An entry with no strike left still defers its place.
    if (counts && ++s->count >= params_.fail_limit) {
      strikes_.erase(s);
      failed = true;
    } else {
      defer(bad, opening);
    }
    route_valid_ = false;
  }
  if (failed) {
    blacklist_.add(bad, params_.blacklist_radius);
    drop_near(bad, params_.blacklist_radius);
    route_valid_ = false;
  }
}

}  // namespace gap
}  // namespace tavo_maze_explorer
