// What is left to explore by the seen record, from where the robot stands: the free cells it
// reaches through seen-free space keeping a clearance from every cell seen occupied, the frontier
// cells among them (reached cells beside an unknown one) grouped into clusters, and paths there.
// Computed from scratch when a decision needs it (once per goal, not per look): a distance
// transform and a breadth-first search over the record's window, linear in its cells.
// Lengths in metres. Not thread-safe: used from the node's main thread only.
#ifndef TAVO_MAZE_EXPLORER_SEEN_REACH_H
#define TAVO_MAZE_EXPLORER_SEEN_REACH_H

#include <tavo_maze_explorer/seen_grid.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

// A connected group of frontier cells.
struct frontier_cluster {
  point goal;         // reached cell keeping the goal clearance, nearest the cluster by path
  point centre;       // mean of the cluster's frontier cells
  double cost;        // path length from the robot to `goal` [m]
  double yaw;         // the mean way from its cells to their unknown neighbours [rad]
  std::size_t cells;  // frontier cells in the cluster
  // The cluster's own cell keeping the goal clearance nearest its centre, for when `goal` is
  // refused (a failed place nearby); `goal` when none keeps it.
  point inner;
};

class seen_reach {
 public:
  // Searches from `from` through free cells farther than `pass` from every occupied cell, and
  // groups the reached frontier cells; clusters of fewer than `min_cells` cells are dropped (a
  // hole of one cell between rays, a sliver beside a wall: no way on). A cluster's goal keeps
  // `goal_clear` from occupied cells (move_base refuses goals in its inflated walls). A robot
  // standing nearer than `pass` to a wall starts from the reachable cells within 0.4 m instead.
  void compute(const seen_grid& g, const point& from, double pass, double goal_clear,
               std::size_t min_cells = 5);

  // Only the record around `centre` (a square of 2 x half a side), with no search: every free
  // cell farther than `pass` from occupied ones and beside an unknown one counts as frontier,
  // for frontier_in_sight() near the robot without the cost of a search over the whole record.
  void local(const seen_grid& g, const point& centre, double half, double pass);
  // Whether the square of 2 x half around c lies within the window of the last compute/local.
  bool covers(const point& c, double half) const;

  // Whether p lies on a cell the search reached.
  bool reached(const point& p) const;
  // Path length to p through reached cells [m], +inf when not reached.
  double cost(const point& p) const;
  // Cell centres from the start to p, empty when p was not reached.
  std::vector<point> path_to(const point& p) const;
  const std::vector<frontier_cluster>& clusters() const { return clusters_; }
  // Whether at least `need` frontier cells (of kept clusters after compute(), any after local())
  // lie within `radius` of p, each on a straight line from p that crosses only cells seen free:
  // a look from p would show unknown space.
  bool frontier_in_sight(const point& p, double radius, std::size_t need = 1) const;
  // Distance from p to the nearest occupied cell, up to a few metres [m]; 0 outside the window.
  double wall_distance(const point& p) const;

 private:
  bool index_of(const point& p, std::size_t& k) const;
  // The window lo..hi (cells) from the record, and the distance transform over it.
  void window(const seen_grid& g, const cell_index& lo, const cell_index& hi);
  point centre_of(std::size_t k) const;

  double res_ = 0.05;
  cell_index lo_{0, 0};
  std::int64_t w_ = 0, h_ = 0;
  std::vector<std::uint8_t> cells_;    // seen values, dense window
  std::vector<float> wall_;            // distance to the nearest occupied cell [m]
  std::vector<float> cost_;            // path length [m], +inf unreached
  std::vector<std::uint32_t> parent_;  // previous cell on the path, own index at a start cell
  std::vector<std::uint8_t> front_;    // 1 on frontier cells of kept clusters
  std::vector<frontier_cluster> clusters_;
};

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_SEEN_REACH_H
