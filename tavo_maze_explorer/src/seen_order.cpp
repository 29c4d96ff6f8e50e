#include "tavo_maze_explorer/seen_order.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavo_maze_explorer {
namespace gap {

std::size_t pick_cluster(const std::vector<order_candidate>& candidates,
                         const order_params& params) {
  const double cap = std::max(0.0, params.isolation_cap);
  std::size_t best = candidates.size();
  double best_score = std::numeric_limits<double>::infinity();
  bool best_deferred = true;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const order_candidate& c = candidates[k];
    if (!std::isfinite(c.cost)) {
      continue;  // not reached: no path there
    }
    // Distance to the nearest other cluster, deferred ones included: they are still to be
    // explored, and the robot will come back near them.
    double alone = cap;
    for (std::size_t j = 0; j < candidates.size() && alone > 0.0; ++j) {
      if (j != k) {
        alone = std::min(alone, distance(c.centre, candidates[j].centre));
      }
    }
    const double score = c.cost - params.isolation_gain * alone;
    if (best == candidates.size() || (best_deferred && !c.deferred) ||
        (best_deferred == c.deferred && score < best_score)) {
      best = k;
      best_score = score;
      best_deferred = c.deferred;
    }
  }
  return best;
}

bool vantage(const seen_reach& reach, const std::vector<point>& path,
             const frontier_cluster& cluster, double goal_clear, const order_params& params,
             std::size_t& index, point& at) {
  if (path.empty() || !(params.sight > 0.0)) {
    return false;
  }
  // Every fourth cell (0.2 m at 0.05 m cells), and up to 0.15 m beside the path: the robot
  // stops within move_base's tolerance of a goal anyway.
  constexpr std::size_t kStride = 4;
  constexpr double kBeside = 0.15;  // m
  for (std::size_t k = 0; k + 1 < path.size(); k += kStride) {
    // A point farther than sight from the cluster's goal plus its spread cannot see most of it.
    if (distance(path[k], cluster.goal) > params.sight + 1.0) {
      continue;
    }
    const point p = reach.wall_distance(path[k]) >= goal_clear
                        ? path[k]
                        : reach.roomiest_near(path[k], kBeside);
    if (reach.wall_distance(p) >= goal_clear &&
        reach.unknown_distance(p) >= seen_reach::kUnknownClear &&
        reach.cluster_in_sight(p, cluster, params.sight, params.share)) {
      index = k;
      at = p;
      return true;
    }
  }
  return false;
}

}  // namespace gap
}  // namespace tavo_maze_explorer
