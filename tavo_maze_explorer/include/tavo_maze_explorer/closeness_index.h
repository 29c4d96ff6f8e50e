// A uniform grid over the visited nodes that answers "which is the oldest node close to this
// candidate" (the per-axis closeness of is_close) without walking the whole list. No ROS.
//
// The grid is kept beside the caller's vector and follows it: nodes appended since the last
// query are added, and the grid is rebuilt when the closeness range changes, when the vector
// shrank, or when a check of indexed entries finds one that no longer holds the value it was
// indexed with. That check (size, the first and the last indexed entry, and a window that moves
// on by a few entries per query) notices appends, clears and reassignments at once; an
// in-place overwrite of an entry in the middle of a long list is noticed once the window
// reaches it.
//
// Not thread-safe; the explorer uses it on its main thread only.
#ifndef TAVO_MAZE_EXPLORER_CLOSENESS_INDEX_H
#define TAVO_MAZE_EXPLORER_CLOSENESS_INDEX_H

#include <tavo_maze_explorer/explore_math.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavo_maze_explorer {

class closeness_index {
 public:
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

  // The smallest index i with is_close(nodes[i].x, nodes[i].y, cx, cy, range_visited_node),
  // or `none`: the result of a scan of the list, oldest first, that stops at the first close
  // node. Node needs members x and y (doubles).
  template <typename Node>
  std::size_t first_close(const std::vector<Node>& nodes, double cx, double cy,
                          double range_visited_node);

  // Number of full rebuilds so far (for tests).
  std::size_t rebuilds() const { return rebuilds_; }

 private:
  using cell_key = std::uint64_t;

  static std::uint64_t bits(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
  }
  // Cell coordinate of v, clamped so that huge or infinite quotients share the outermost cells
  // (the clamp keeps neighbouring values in neighbouring cells, so the 3 x 3 probe stays exact).
  static std::int64_t cell_of(double v, double cell) {
    constexpr double limit = static_cast<double>(std::int64_t{1} << 30);
    const double q = std::floor(v / cell);
    if (!(q > -limit)) {
      return -(std::int64_t{1} << 30);
    }
    if (q > limit) {
      return std::int64_t{1} << 30;
    }
    return static_cast<std::int64_t>(q);
  }
  static cell_key key(std::int64_t ix, std::int64_t iy) {
    const auto ux = static_cast<std::uint64_t>(ix + (std::int64_t{1} << 31));
    const auto uy = static_cast<std::uint64_t>(iy + (std::int64_t{1} << 31));
    return (ux << 32) | (uy & 0xffffffffULL);
  }

  void clear(double h);
  void add(std::size_t i, double x, double y);
  bool holds(std::size_t i, double x, double y) const {
    return bits(shadow_[i].first) == bits(x) && bits(shadow_[i].second) == bits(y);
  }
  template <typename Node>
  bool unchanged(const std::vector<Node>& nodes);

  std::uint64_t h_bits_ = 0;
  double cell_ = 0.0;  // metres, 2 h
  bool built_ = false;
  std::size_t rebuilds_ = 0;
  std::size_t cursor_ = 0;
  // x, y of every indexed node as it was indexed, so edits can be detected.
  std::vector<std::pair<double, double>> shadow_;
  // Indices of the finite nodes of each cell, ascending. A node with a non-finite coordinate
  // is never close to anything while h is finite, so it is not put in any cell.
  std::unordered_map<cell_key, std::vector<std::size_t>> cells_;
};

template <typename Node>
bool closeness_index::unchanged(const std::vector<Node>& nodes) {
  const std::size_t n = shadow_.size();
  if (nodes.size() < n) {
    return false;
  }
  if (n == 0) {
    return true;
  }
  if (!holds(0, nodes[0].x, nodes[0].y) || !holds(n - 1, nodes[n - 1].x, nodes[n - 1].y)) {
    return false;
  }
  constexpr std::size_t window = 16;
  for (std::size_t k = 0; k < window && k < n; ++k) {
    cursor_ = (cursor_ + 1) % n;
    if (!holds(cursor_, nodes[cursor_].x, nodes[cursor_].y)) {
      return false;
    }
  }
  return true;
}

template <typename Node>
std::size_t closeness_index::first_close(const std::vector<Node>& nodes, double cx, double cy,
                                         double range_visited_node) {
  const double h = 0.3 * range_visited_node;
  if (!(h > 0.0)) {
    return none;  // zero, negative or NaN: no offset is below it
  }
  if (!std::isfinite(h)) {
    // Every finite offset is close: the grid has no use, the first finite node decides.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (is_close(nodes[i].x, nodes[i].y, cx, cy, range_visited_node)) {
        return i;
      }
    }
    return none;
  }
  if (!built_ || bits(h) != h_bits_ || !unchanged(nodes)) {
    clear(h);
    ++rebuilds_;
  }
  for (std::size_t i = shadow_.size(); i < nodes.size(); ++i) {
    add(i, nodes[i].x, nodes[i].y);
  }
  if (!std::isfinite(cx) || !std::isfinite(cy)) {
    return none;  // an infinite or NaN offset is never below a finite h
  }
  const std::int64_t ix = cell_of(cx, cell_);
  const std::int64_t iy = cell_of(cy, cell_);
  std::size_t best = none;
  for (std::int64_t dx = -1; dx <= 1; ++dx) {
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
      const auto it = cells_.find(key(ix + dx, iy + dy));
      if (it == cells_.end()) {
        continue;
      }
      for (const std::size_t i : it->second) {
        if (i >= best) {
          break;
        }
        if (is_close(nodes[i].x, nodes[i].y, cx, cy, range_visited_node)) {
          best = i;
          break;
        }
      }
    }
  }
  return best;
}

}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_CLOSENESS_INDEX_H
