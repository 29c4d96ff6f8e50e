// The gap strategy's trail of where the robot has been, without ROS: points in driving order
// with a grid index for nearest and radius queries, and shortest routes back along it. Metres
// in the node's map_frame. Not thread-safe: the node uses it from its main thread only.
#ifndef TAVO_MAZE_EXPLORER_GAP_TRAIL_H
#define TAVO_MAZE_EXPLORER_GAP_TRAIL_H

#include <tavo_maze_explorer/gap_blacklist.h>
#include <tavo_maze_explorer/gap_scan.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

// The robot's trail: points in driving order, with a uniform grid over them for the nearest
// and radius queries (constant time for a bounded density of points).
class trail {
 public:
  explicit trail(double cell = 0.5);

  // Appends p when the trail is empty or p lies at least `spacing` from the last point.
  // Returns whether it was appended. Non-finite points are never appended.
  bool add(const point& p, double spacing);
  std::size_t size() const { return points_.size(); }
  bool empty() const { return points_.empty(); }
  const point& operator[](std::size_t k) const { return points_[k]; }
  const point& back() const { return points_.back(); }

  // Distance from q to the nearest trail point, or `cap` when none is nearer than cap (also
  // for an empty trail).
  double nearest_distance(const point& q, double cap) const;
  // Index of the nearest point within `radius`, or size() when there is none.
  std::size_t nearest_index(const point& q, double radius) const;
  // Calls f(index) for every point within `radius` of q.
  template <typename F>
  void for_each_within(const point& q, double radius, F&& f) const;

 private:
  // Shifted as unsigned: a left shift of a negative cell index is undefined.
  static std::uint64_t key(std::int64_t ix, std::int64_t iy) {
    return (static_cast<std::uint64_t>(ix) << 32) ^ (static_cast<std::uint64_t>(iy) & 0xffffffffu);
  }
  std::int64_t cell_of(double v) const;

  double cell_;
  std::vector<point> points_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid_;
};

// points are linked (the robot drove there), and so are any two within `link` (the robot
// passed the same place twice). Points inside the blacklist are avoided. Returns the points
// from `from` to `to` inclusive, empty when `to` cannot be reached or an index is out of range.
std::vector<point> trail_route(const trail& t, std::size_t from, std::size_t to, double link,
                               const blacklist& avoid);
// The same route as trail indices.
std::vector<std::size_t> trail_route_indices(const trail& t, std::size_t from, std::size_t to,
                                             double link, const blacklist& avoid);

// Length of a polyline, and the point at arc length s along it (clamped to its ends).
double polyline_length(const std::vector<point>& line);
point point_along(const std::vector<point>& line, double s);

// ---------------------------------------------------------------------------------------------

template <typename F>
void trail::for_each_within(const point& q, double radius, F&& f) const {
  if (!(radius >= 0.0)) {
    return;
  }
  const std::int64_t x0 = cell_of(q.x - radius), x1 = cell_of(q.x + radius);
  const std::int64_t y0 = cell_of(q.y - radius), y1 = cell_of(q.y + radius);
  const double r2 = radius * radius;
  for (std::int64_t ix = x0; ix <= x1; ++ix) {
    for (std::int64_t iy = y0; iy <= y1; ++iy) {
      const auto it = grid_.find(key(ix, iy));
      if (it == grid_.end()) {
        continue;
      }
      for (const std::uint32_t k : it->second) {
        const double dx = points_[k].x - q.x, dy = points_[k].y - q.y;
        if (dx * dx + dy * dy <= r2) {
          f(static_cast<std::size_t>(k));
        }
      }
    }
  }
}

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_TRAIL_H
