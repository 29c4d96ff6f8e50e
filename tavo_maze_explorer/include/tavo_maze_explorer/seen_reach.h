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
  // Up to kSamples unknown cells beside its frontier cells, spread over the cluster: enough to
  // tell whether a place sees into it, or whether it has been seen since.
  static constexpr std::size_t kSamples = 24;
  std::vector<point> unknown;
};

class seen_reach {
 public:
  // Goals keep this from unknown cells as well as goal_clear from walls [m].
  static constexpr double kUnknownClear = 0.15;
  // Frontier cells a cluster needs to count as a way on (fewer: a hole of a cell or two between
  // rays, a sliver beside a wall that no look shows more of).
  static constexpr std::size_t kMinCells = 5;
  // Largest unknown space, enclosed by cells seen, that local() counts as a pocket [m^2]: the
  // inside of a pillar or a desk (0.5 m x 0.5 m and more) rather than floor.
  static constexpr double kPocketArea = 0.5;

  // Searches from `from` through free cells farther than `pass` from every occupied cell, and
  // groups the reached frontier cells; clusters of fewer than `min_cells` cells are dropped (a
  // hole of one cell between rays, a sliver beside a wall: no way on). A cluster's goal keeps
  // `goal_clear` from occupied cells (move_base refuses goals in its inflated walls). A robot
  // standing nearer than `pass` to a wall starts from the reachable cells within 0.4 m instead.
  void compute(const seen_grid& g, const point& from, double pass, double goal_clear,
               std::size_t min_cells = kMinCells);

  // Only the record around `centre` (a square of 2 x half a side), with no search: every free
  // cell farther than `pass` from occupied ones and beside an unknown one counts as frontier,
  // for frontier_in_sight() near the robot without the cost of a search over the whole record;
  // but not a group (over eight neighbours) of fewer than `min_cells` such cells whose unknown
  // neighbours all lie in unknown space of at most kPocketArea enclosed by cells seen within
  // the window.
  void local(const seen_grid& g, const point& centre, double half, double pass,
             std::size_t min_cells = kMinCells);
  // Whether the square of 2 x half around c lies within the window of the last compute/local.
  bool covers(const point& c, double half) const;

  // Whether p lies on a cell the search reached.
  bool reached(const point& p) const;
  // Path length to p through reached cells [m], +inf when not reached.
  double cost(const point& p) const;
  // Cell centres from the start to p, empty when p was not reached.
  std::vector<point> path_to(const point& p) const;
  const std::vector<frontier_cluster>& clusters() const { return clusters_; }
  // Whether at least `need` frontier cells (of kept clusters or groups)
  // lie within `radius` of p, each on a straight line from p that crosses only cells seen free:
  // a look from p would show unknown space.
  bool frontier_in_sight(const point& p, double radius, std::size_t need = 1) const;
  // Whether at least `share` of the cluster's sampled unknown cells lie within `radius` of p,
  // each at the end of a straight line from p that crosses only cells seen free: a look from p
  // would reach into them (a frontier cell in sight may have its unknown neighbour off to the
  // side, behind the corner that kept it unknown).
  bool cluster_in_sight(const point& p, const frontier_cluster& c, double radius,
                        double share) const;
  // The unknown cells within `radius` of p beside a cell seen free, each at the end of a
  // straight line from p that crosses only cells seen free (any window). After a look from p by
  // a laser that sees all round, these are cells its beams passed beside without showing them:
  // the slivers that grazing beams leave between the returns of a far wall.
  std::vector<cell_index> unknown_in_sight(const point& p, double radius) const;
  // The reached cell within `radius` of p farthest from walls (p's own on ties); p itself
  // when none is reached.
  point roomiest_near(const point& p, double radius) const;
  // Distance from p to the nearest unknown cell after compute(), up to a few metres [m]; 0
  // outside the window or after local().
  double unknown_distance(const point& p) const;
  // Distance from p to the nearest occupied cell, up to a few metres [m]; 0 outside the window.
  double wall_distance(const point& p) const;

 private:
  bool index_of(const point& p, std::size_t& k) const;
  // The cheapest reached cell within 0.2 m of window cell k that keeps goal_clear from walls
  // and kUnknownClear from the unknown; k when there is none.
  std::size_t goal_beside(std::size_t k, double goal_clear) const;
  // Whether the straight line between window cells a and b crosses only free cells (b's own
  // cell aside).
  bool clear_line(std::size_t a, std::size_t b) const;
  // The window lo..hi (cells) from the record, and the distance transform over it.
  void window(const seen_grid& g, const cell_index& lo, const cell_index& hi);
  point centre_of(std::size_t k) const;

  double res_ = 0.05;
  cell_index lo_{0, 0};
  std::int64_t w_ = 0, h_ = 0;
  std::vector<std::uint8_t> cells_;    // seen values, dense window
  std::vector<float> wall_;            // distance to the nearest occupied cell [m]
  std::vector<float> unknown_;         // distance to the nearest unknown cell [m], compute() only
  std::vector<float> cost_;            // path length [m], +inf unreached
  std::vector<std::uint32_t> parent_;  // previous cell on the path, own index at a start cell
  std::vector<std::uint8_t> front_;    // 1 on frontier cells of kept clusters
  std::vector<frontier_cluster> clusters_;
};

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_SEEN_REACH_H
