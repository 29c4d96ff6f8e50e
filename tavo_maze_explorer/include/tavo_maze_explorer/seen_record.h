// The planner's use of the seen record: the grid fed by every placed scan, whether a look from a
// place would show unknown space, and a goal toward the nearest frontier that seen-free space
// reaches when the stack of openings has none left. Lengths in metres, positions in map_frame.
// Not thread-safe: the node's main thread only.
#ifndef TAVO_MAZE_EXPLORER_SEEN_RECORD_H
#define TAVO_MAZE_EXPLORER_SEEN_RECORD_H

#include <tavo_maze_explorer/gap_scan.h>
#include <tavo_maze_explorer/seen_grid.h>
#include <tavo_maze_explorer/seen_order.h>
#include <tavo_maze_explorer/seen_reach.h>

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

// A goal toward a frontier: the frontier's own goal (`final`), or a leg of the way there.
struct frontier_step {
  point goal{0.0, 0.0};
  double yaw = 0.0;  // the final goal faces the unknown; a leg, the way on
  bool final = false;
  point centre{0.0, 0.0};      // of the chosen cluster
  std::vector<point> unknown;  // sampled unknown cells beside it (frontier_cluster::unknown)
  // The path through the record from the robot (first) to `goal` (last).
  std::vector<point> way;
};

class seen_record {
 public:
  seen_record() = default;

  // Ray-casts a placed scan into the grid; a beam without a return clears up to cap.
  void look(const pose& sensor, const scan_view& scan, double cap);
  const seen_grid& grid() const { return grid_; }

  // With a span (m of the sensor's travel, summed over the poses look() is given), the record
  // forgets: it holds what the scans of the last span to 2 x span metres showed, no older. In a
  // frame that drifts, an old view lies off the world and makes new space look seen. 0 (the
  // default): it keeps everything. A change of span takes effect at the next look().
  void set_span(double span) { span_ = span > 0.0 ? span : 0.0; }
  // Forgets everything seen so far.
  void forget();

  // Whether a look from p would show unknown space: at least a few frontier cells (free, beside
  // unknown, `pass` from walls) within `sight` of p, each on a straight line of cells seen free.
  bool worth(const point& p, double sight, double pass);

  // A goal toward the frontier cluster that pick_cluster() chooses among those free space
  // keeping `pass` from walls reaches from `robot`, its goal keeping `goal_clear`. The goal is the
  // cluster's vantage point on the path there (vantage_index()) when the path to it is at most
  // `hop` long, else the farthest point of that path within `hop` that keeps goal_clear (not
  // `final`). A vantage point where the robot already stands gives way to the cluster's own goal.
  // Clusters whose goal `skip` refuses are left out, those `deferred` says are deferred come after
  // the others. A leg's end keeps 0.15 m from unknown cells, and is never a point `avoid` names.
  // `target` is the cluster's goal. False when no cluster is left.
  bool frontier_goal(const pose& robot, const std::function<bool(const point&)>& skip,
                     const std::function<bool(const point&)>& deferred, double pass,
                     double goal_clear, double hop, const order_params& order, frontier_step& out,
                     point& target, bool drop_passed = true,
                     const std::function<bool(const point&)>& avoid = nullptr);
  // After a look from p by a laser that sees all round: the unknown cells its beams must have
  // crossed (near enough for the beam spacing, on a straight line of cells seen free) and did
  // not show are passed, counted as no way on. A cluster whose sampled unknown cells are all
  // passed is left out of frontier_goal() (unless drop_passed is false): looked at once, it is
  // not chosen again. Cells that
  // only a look from elsewhere could show are not passed, so they still keep the run going.
  void looked_from(const point& p);
  // Whether a cluster's sampled unknown cells have all been passed (and none is known now).
  bool passed(const std::vector<point>& unknown) const;

  // Whether most of `unknown` (sampled cells, as in frontier_step) has been seen since: the
  // look toward them is done. A few hash look-ups: cheap enough for every look.
  bool seen_most(const std::vector<point>& unknown) const;

  // The grid as nav_msgs/OccupancyGrid wants it: rows from the lowest y, -1 unknown, 0 free,
  // 100 occupied; origin of cell (0, 0) in map_frame. False while nothing has been seen.
  bool occupancy(std::vector<std::int8_t>& data, double& origin_x, double& origin_y,
                 std::uint32_t& width, std::uint32_t& height) const;

 private:
  seen_grid grid_{0.05};
  seen_reach near_;         // window around recent worth() queries
  bool near_stale_ = true;  // the grid changed since near_ was computed
  double near_pass_ = 0.0;
  seen_reach reach_;  // whole record, for frontier_goal()
  double span_ = 0.0;
  double travel_ = 0.0;      // of the sensor over all looks (m)
  bool moved_ = false;       // last_ holds a pose
  point last_{0.0, 0.0};     // the sensor's position at the last look
  seen_grid young_{0.05};    // what the looks since young_from_ showed (with a span)
  double young_from_ = 0.0;  // travel_ when young_ was started
  // Of the last look: how far its beams reach and how far apart they are [m, rad].
  double range_ = 0.0;
  double spacing_ = 0.0;
  std::unordered_set<std::uint64_t> passed_;  // cells looked_from() counts as no way on
};

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_SEEN_RECORD_H
