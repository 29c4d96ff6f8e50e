// The order in which gap takes the frontier clusters of its seen record, and where it looks at
// the chosen one from. Depth-first rather than nearest-first: a cluster that would be expensive
// to come back to later (far from every other cluster: the end of a branch, a room off a
// corridor) goes before a nearer one that the robot will pass again anyway. Lengths in metres. Not
// thread-safe: the node's main thread only.
#ifndef TAVO_MAZE_EXPLORER_SEEN_ORDER_H
#define TAVO_MAZE_EXPLORER_SEEN_ORDER_H

#include <tavo_maze_explorer/seen_reach.h>

#include <cstddef>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

struct order_params {
  // Metres of path cost taken off a cluster per metre it lies from the nearest other cluster,
  // counted up to isolation_cap: what leaving it behind would cost later. 0: nearest first.
  double isolation_gain = 0.5;
  double isolation_cap = 3.0;
  // A vantage point sees a cluster when this share of its cells lies within `sight` of it on
  // straight lines of cells seen free; shorter than the laser's range, so that the look reaches
  // into the unknown space behind the cells. 0: goals at the cluster itself.
  double sight = 2.5;
  double share = 0.7;
};

// What pick_cluster() needs of a cluster the caller may send the robot to.
struct order_candidate {
  double cost;    // path length from the robot [m]
  point centre;   // of its frontier cells
  bool deferred;  // a failure near it is counted: taken only when no other is left
};

// Index of the candidate to explore next, the least cost minus the isolation bonus (see
// order_params) among those not deferred, else among the deferred ones. candidates.size() when
// there is none.
std::size_t pick_cluster(const std::vector<order_candidate>& candidates,
                         const order_params& params);

// The first place along `path` (cell centres from the robot to the cluster's goal, as from
// seen_reach::path_to) from which `reach` shows the cluster (seen_reach::cluster_in_sight): a
// path point, or the roomiest reached cell a little beside it, keeping `goal_clear` from walls
// (a shortest path hugs the inside of every bend). `index` is the path point it stands for.
// False when none does before the end (the cluster's goal then is the place to look from).
// Points are tried every few cells, so this costs a few hundred line checks.
bool vantage(const seen_reach& reach, const std::vector<point>& path,
             const frontier_cluster& cluster, double goal_clear, const order_params& params,
             std::size_t& index, point& at);

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_SEEN_ORDER_H
