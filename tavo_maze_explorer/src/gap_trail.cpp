/*
 * Keeps the robot's path as points in the order they were added, and finds short ways back along
 * it. A grid maps each cell to indices into the point list, so both must grow together and stored
 * points must keep their positions. The nearest-point queries search that grid, and the route
 * search uses it to find shortcuts between points that lie close together. The last two functions
 * measure a polyline and pick a place along it.
 */
#include "tavo_maze_explorer/gap_trail.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace tavo_maze_explorer {
namespace gap {

// A cell size that is not finite or is at most 1 mm becomes 0.5, since cell_of() divides by it.
trail::trail(double cell) : cell_(cell > 1e-3 && std::isfinite(cell) ? cell : 0.5) {}

// Rounds down rather than toward zero, so with 0.5 cells -0.2 falls in cell -1 and 0.2 in cell 0.
std::int64_t trail::cell_of(double v) const {
  // Clamped so that a far-off query cannot overflow the key.
  const double c = std::floor(v / cell_);
  return static_cast<std::int64_t>(std::max(-1.0e9, std::min(1.0e9, c)));
}

bool trail::add(const point& p, double spacing) {
  if (!finite(p)) {
    return false;
  }
  // Only the last point kept is compared, so coming back to an old place records it again.
  if (!points_.empty() && distance(points_.back(), p) < spacing) {
    return false;
  }
  // The grid stores 32-bit indices, so the trail stops growing before one could wrap.
  if (points_.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  grid_[key(cell_of(p.x), cell_of(p.y))].push_back(static_cast<std::uint32_t>(points_.size()));
  points_.push_back(p);
  return true;
}

double trail::nearest_distance(const point& q, double cap) const {
  if (!finite(q)) {
    return cap;
  }
  double best2 = cap * cap;
  bool found = false;
  for_each_within(q, cap, [&](std::size_t k) {
    const double dx = points_[k].x - q.x, dy = points_[k].y - q.y;
    const double d2 = dx * dx + dy * dy;
    if (d2 < best2) {
      best2 = d2;
      found = true;
    }
  });
  return found ? std::sqrt(best2) : cap;
}

std::size_t trail::nearest_index(const point& q, double radius) const {
  std::size_t best = points_.size();
  double best2 = std::numeric_limits<double>::infinity();
  if (!finite(q)) {
    return best;
  }
  for_each_within(q, radius, [&](std::size_t k) {
    const double dx = points_[k].x - q.x, dy = points_[k].y - q.y;
    const double d2 = dx * dx + dy * dy;
    // At equal distance the later point wins.
    if (d2 < best2 || (d2 == best2 && k > best)) {
      best2 = d2;
      best = k;
    }
  });
  return best;
}

std::vector<point> trail_route(const trail& t, std::size_t from, std::size_t to, double link,
                               const blacklist& avoid) {
  std::vector<point> out;
  for (const std::size_t k : trail_route_indices(t, from, to, link, avoid)) {
    out.push_back(t[k]);
  }
  return out;
}

// Dijkstra's search over the trail, weighted by distance. The result is empty for an index out of
// range or when no way exists, which includes a different end point inside avoid; the start itself
// is not tested.
std::vector<std::size_t> trail_route_indices(const trail& t, std::size_t from, std::size_t to,
                                             double link, const blacklist& avoid) {
  const std::size_t n = t.size();
  if (from >= n || to >= n) {
    return {};
  }
  if (from == to) {
    return {from};
  }
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> dist(n, inf);
  std::vector<std::size_t> prev(n, n);
  using item = std::pair<double, std::size_t>;
  std::priority_queue<item, std::vector<item>, std::greater<item>> open;
  dist[from] = 0.0;
  open.push({0.0, from});
  auto relax = [&](std::size_t u, std::size_t v) {
    if (v == u || v >= n || avoid.contains(t[v])) {
      return;
    }
    const double nd = dist[u] + distance(t[u], t[v]);
    if (nd < dist[v]) {
      dist[v] = nd;
      prev[v] = u;
      open.push({nd, v});
    }
  };
  while (!open.empty()) {
    const double d = open.top().first;
    const std::size_t u = open.top().second;
    open.pop();
    // A point is queued again whenever its distance improves, so queued at 5 and then at 3, its
    // entry at 5 is skipped here.
    if (d > dist[u]) {
      continue;
    }
    if (u == to) {
      break;
    }
    if (u > 0) {
      // Neighbours in the trail are joined however far apart they are; link limits only the
      // shortcuts.
      relax(u, u - 1);
    }
    relax(u, u + 1);
    t.for_each_within(t[u], link, [&](std::size_t v) { relax(u, v); });
  }
  if (!std::isfinite(dist[to])) {
    return {};
  }
  std::vector<std::size_t> out;
  for (std::size_t v = to; v != n; v = prev[v]) {
    out.push_back(v);
    if (v == from) {
      break;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

double polyline_length(const std::vector<point>& line) {
  double s = 0.0;
  for (std::size_t k = 1; k < line.size(); ++k) {
    s += distance(line[k - 1], line[k]);
  }
  return s;
}

// With segments of 2 and 4, s = 3 leaves 1 for the second, a quarter of the way along it. An s
// past the end gives the last point.
point point_along(const std::vector<point>& line, double s) {
  if (line.empty()) {
    return {0.0, 0.0};
  }
  if (!(s > 0.0)) {
    return line.front();
  }
  for (std::size_t k = 1; k < line.size(); ++k) {
    const double seg = distance(line[k - 1], line[k]);
    if (s <= seg && seg > 0.0) {
      const double f = s / seg;
      return {line[k - 1].x + f * (line[k].x - line[k - 1].x),
              line[k - 1].y + f * (line[k].y - line[k - 1].y)};
    }
    s -= seg;
  }
  return line.back();
}

}  // namespace gap
}  // namespace tavo_maze_explorer
