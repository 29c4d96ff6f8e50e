// The planner's decisions from its seen record: whether an opening still leads to unknown space,
// and a goal toward the nearest frontier that seen-free space reaches when no opening is left.
#include "tavo_maze_explorer/gap_planner.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tavo_maze_explorer {
namespace gap {

bool planner::worth(const point& p) const {
  return !(params_.sight > 0.0) || seen_.worth(p, params_.sight, params_.seen_pass);
}

bool planner::toward_frontier(const pose& robot, planned_goal& out, bool last_look) {
  if (!(params_.sight > 0.0)) {
    return false;
  }
  // A frontier goal reached once that shows the same frontier again would be chosen for ever
  // (unknown cells the laser cannot see from there: the far side of a wall's end, a gap between
  // beams): it is looked from once only. With a laser that sees all round, one where the robot
  // stands counts as looked from; with one that does not, the robot turns there to look.
  const point here{robot.x, robot.y};
  const double r = params_.blacklist_radius;
  const auto skip = [this, here, r](const point& p) {
    if (full_turn_ && distance(p, here) < r) {
      looked_.add(p, r);
    }
    return blacklist_.contains(p) || looked_.contains(p);
  };
  // Legs' ends move_base failed on before are left out of a leg's choice.
  const auto avoid = [this](const point& p) { return failed_on_way_.contains(p); };
  frontier_step step;
  point target{0.0, 0.0};
  const auto search = [&](const std::function<bool(const point&)>& refuse, double pass,
                          const order_params& order, bool drop_passed) {
    return seen_.frontier_goal(
        robot, refuse, [this](const point& p) { return deferred(p); }, pass,
        params_.openings.clearance, leg(), order, step, target, drop_passed, avoid);
  };
  order_params at_cluster = params_.order;  // goals at the cluster itself, no vantage point
  at_cluster.sight = 0.0;
  if (!last_look) {
    if (!search(skip, params_.seen_pass, params_.order, true)) {
      return false;
    }
    // A vantage point that failed before is not used again: the cluster's own goal instead. A
    // leg's end that failed is left out of the leg's choice (avoid); one the search could not
    // place elsewhere goes out again, and its target's strikes decide.
    if (failed_on_way_.contains(step.goal) && distance(step.goal, target) >= 1e-9 &&
        params_.order.sight > 0.0 && !search(skip, params_.seen_pass, at_cluster, true)) {
      return false;
    }
  } else {
    // Before the end: a cluster left out only because a look from near it did not show it
    // (looked from, passed by a full look) gets one goal at the cluster itself. Such rules
    // end runs early; only move_base's failures and this last look may end one. Not a cluster
    // whose goal sees no unknown space that a look could add (the unknown rim in front of a
    // wall, the inside of a piece of furniture seen through a gap in its face): the robot
    // crossed whole layouts for such looks after the last of the area was seen. The whole
    // record, whenever a decision gets this far: rare, and no window to misjudge it by.
    yield_.compute(seen_.grid());
    const double range = params_.seen_cap > 0.0 ? params_.seen_cap : params_.sight;
    const auto last_skip = [this, range](const point& p) {
      return blacklist_.contains(p) || last_looks_.contains(p) || !yield_.opens(p, range);
    };
    // Then with half the pass: a few cells the record holds as occupied where the robot
    // stands, or across a corridor, must not box the search in and end the run (move_base,
    // which plans in its own costmap, refuses what it cannot pass).
    if (!search(last_skip, params_.seen_pass, at_cluster, false) &&
        !search(last_skip, 0.5 * params_.seen_pass, at_cluster, false)) {
      return false;
    }
    // Counted once the goal at the cluster is sent, or after a few legs toward it. Counted at
    // its first leg, every next last look chose another cluster, and the robot drove a leg
    // toward each in turn, looking at none; counted at its own goal only, two clusters whose
    // legs led toward each other kept the robot swinging between them for ever.
    constexpr int kLegs = 5;  // 10 m of legs at the default hop
    auto legs =
        std::find_if(last_look_legs_.begin(), last_look_legs_.end(),
                     [&](const std::pair<point, int>& e) { return distance(e.first, target) < r; });
    if (legs == last_look_legs_.end()) {
      last_look_legs_.emplace_back(target, 0);
      legs = last_look_legs_.end() - 1;
    }
    if (step.final || ++legs->second >= kLegs) {
      last_looks_.add(target, r);
    }
  }
  cluster_unknown_ = std::move(step.unknown);
  way_ = std::move(step.way);
  out.kind = step.final ? planned_goal::opening_goal : planned_goal::route_goal;
  out.goal = step.goal;
  out.yaw = step.yaw;
  frontier_target_ = step.final;
  frontier_leg_ = !step.final;
  // Its failures count against the frontier's goal, as a route's against its opening.
  route_valid_ = false;
  route_target_ = target;
  route_detour_ = true;
  return true;
}

}  // namespace gap
}  // namespace tavo_maze_explorer
