/*
 * Reduces an occupancy grid to a graph of square maze cells and derives one walk that visits every
 * cell reachable from the start. cellGraph samples the grid to find which neighbouring cells
 * connect, latticeMismatch tests the graph against the free space actually reachable, and
 * depthFirstTour builds the walk. The graph describes the map only when latticeMismatch returns an
 * empty string, so that check belongs between the other two. Cells are numbered row by row from
 * the grid origin, as row * cols + column.
 */
#include "tavo_maze_sim/tour_bound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tavo_maze_sim/coverage.h"

namespace tavo_maze_sim {

// The lattice starts with an outer wall, hence the wall in the offset. With 0.6 m corridors and
// 0.1 m walls, cell 0 is centred 0.4 m from the origin and cell 1 at 1.1 m. Needs cols and pitch
// to be set.
Point CellGraph::centre(int cell, const Grid& grid, const MazeLayout& layout) const {
  const int c = cell % cols, r = cell / cols;
  const double half = layout.wall + 0.5 * layout.corridor;
  return {grid.originX() + half + c * pitch, grid.originY() + half + r * pitch};
}

CellGraph cellGraph(const Grid& grid, const MazeLayout& layout, const Point& start) {
  CellGraph g;
  g.pitch = layout.corridor + layout.wall;
  const double w = grid.width() * grid.resolution(), h = grid.height() * grid.resolution();
  // One closing wall is taken off before dividing: (2.9 - 0.1) / 0.7 gives 4 columns. The 1e-6
  // keeps a quotient rounded to 3.9999999 from being floored to 3.
  g.cols = static_cast<int>(std::floor((w - layout.wall) / g.pitch + 1e-6));
  g.rows = static_cast<int>(std::floor((h - layout.wall) / g.pitch + 1e-6));
  const int n = g.cols * g.rows;
  g.links.assign(std::max(n, 0), {});
  // Sampled at the middle of a cell and of the wall between two cells: a passage is a free
  // pixel there, whatever the resolution.
  auto open = [&](double x, double y) { return !grid.blockedAt(x, y); };
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      const int k = r * g.cols + c;
      const Point p = g.centre(k, grid, layout);
      if (!open(p.x, p.y)) continue;
      const double to_wall = 0.5 * (layout.corridor + layout.wall);
      // Looking only east and north tests each pair of neighbours once; the link is then entered
      // at both cells.
      if (c + 1 < g.cols && open(p.x + to_wall, p.y) && open(p.x + g.pitch, p.y)) {
        g.links[k].push_back(k + 1);
        g.links[k + 1].push_back(k);
      }
      if (r + 1 < g.rows && open(p.x, p.y + to_wall) && open(p.x, p.y + g.pitch)) {
        g.links[k].push_back(k + g.cols);
        g.links[k + g.cols].push_back(k);
      }
    }
  const double sx = start.x - grid.originX() - layout.wall;
  const double sy = start.y - grid.originY() - layout.wall;
  // Each pitch is a corridor followed by a wall, so a remainder beyond the corridor width lies in
  // a wall: with 0.6 and 0.1 m, sx = 0.65 is column 0 but not inside it. Floor, unlike a plain
  // cast, sends small negative offsets to -1, which is rejected.
  const int sc = static_cast<int>(std::floor(sx / g.pitch));
  const int sr = static_cast<int>(std::floor(sy / g.pitch));
  const bool inside = sc >= 0 && sr >= 0 && sc < g.cols && sr < g.rows &&
                      sx - sc * g.pitch <= layout.corridor && sy - sr * g.pitch <= layout.corridor;
  if (!inside || grid.blockedAt(start.x, start.y))
    throw MapError("tour bound: the start (" + std::to_string(start.x) + ", " +
                   std::to_string(start.y) + ") is not inside a free maze cell");
  g.start = sr * g.cols + sc;
  return g;
}

// Expects g to come from cellGraph with the same grid and layout. A single reachable grid cell off
// the lattice is enough for a mismatch.
std::string latticeMismatch(const Grid& grid, const MazeLayout& layout, const CellGraph& g,
                            const Point& start) {
  const Coverage reach(grid, start);
  auto linked = [&](int c0, int r0, int c1, int r1) {
    // Callers pass the lower cell first, so checking its lower bounds and the other cell's upper
    // bounds is enough.
    if (c0 < 0 || r0 < 0 || c1 >= g.cols || r1 >= g.rows) return false;
    const auto& l = g.links[r0 * g.cols + c0];
    return std::find(l.begin(), l.end(), r1 * g.cols + c1) != l.end();
  };
  int outside = 0;
  for (int j = 0; j < grid.height(); ++j)
    for (int i = 0; i < grid.width(); ++i) {
      if (!reach.reachable(grid.index(i, j))) continue;
      // Position of the cell centre relative to the lattice: column c, and whether it lies in
      // the cell's square or in the wall band east of it (likewise north).
      const double x = grid.centerX(i) - grid.originX() - layout.wall;
      const double y = grid.centerY(j) - grid.originY() - layout.wall;
      const int c = static_cast<int>(std::floor(x / g.pitch));
      const int r = static_cast<int>(std::floor(y / g.pitch));
      const bool in_x = x - c * g.pitch < layout.corridor;
      const bool in_y = y - r * g.pitch < layout.corridor;
      // In the wall band on both axes lies the pillar between four cells; it may be free only if
      // all four passages around it are open.
      bool ok = false;
      if (c < 0 || r < 0 || c >= g.cols || r >= g.rows)
        ok = false;
      else if (in_x && in_y)
        ok = true;
      else if (in_y)
        ok = linked(c, r, c + 1, r);
      else if (in_x)
        ok = linked(c, r, c, r + 1);
      else
        ok = linked(c, r, c + 1, r) && linked(c, r, c, r + 1) && linked(c + 1, r, c + 1, r + 1) &&
             linked(c, r + 1, c + 1, r + 1);
      outside += !ok;
    }
  if (outside == 0) return "";
  char text[200];
  std::snprintf(text, sizeof text,
                "%d of %d free cells reachable from the start lie outside the cells and passages "
                "of a maze with %g m corridors and %g m walls",
                outside, reach.reachableCount(), layout.corridor, layout.wall);
  return text;
}

Tour depthFirstTour(const CellGraph& graph) {
  const int n = static_cast<int>(graph.links.size());
  std::vector<std::vector<int>> children(n);
  std::vector<char> seen(n, 0);
  // Depth-first tree; children keep the order in which their links were found.
  std::vector<std::pair<int, size_t>> stack{{graph.start, 0}};
  seen[graph.start] = 1;
  std::vector<int> order{graph.start};
  while (!stack.empty()) {
    // Both names refer into the stack vector, so they must not be used after the push_back below,
    // which may reallocate it. next records where to resume in the cell's links.
    auto& [cell, next] = stack.back();
    if (next == graph.links[cell].size()) {
      stack.pop_back();
      continue;
    }
    const int to = graph.links[cell][next++];
    if (seen[to]) continue;
    seen[to] = 1;
    children[cell].push_back(to);
    order.push_back(to);
    stack.push_back({to, 0});
  }
  // Height of each subtree in edges, children before parents (reverse discovery order).
  std::vector<int> height(n, 0);
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    for (int ch : children[*it]) height[*it] = std::max(height[*it], height[ch] + 1);

  Tour tour;
  tour.reachable = static_cast<int>(order.size());
  tour.tree_edges = tour.reachable - 1;
  tour.longest_branch = height[graph.start];
  // Equals tree_edges when the reachable part has no loops; each loop adds links that the tree
  // leaves out.
  for (int cell : order) tour.graph_edges += static_cast<int>(graph.links[cell].size());
  tour.graph_edges /= 2;  // each link is listed at both of its cells
  // Walk: every subtree off the final branch is entered and left again; the final branch
  // follows the tallest child down to the farthest cell.
  std::function<void(int)> walk_and_return = [&](int cell) {
    tour.cells.push_back(cell);
    for (int ch : children[cell]) {
      walk_and_return(ch);
      tour.cells.push_back(cell);
    }
  };
  // Edges off the final branch are walked twice, those on it once. With branches of 1 and 3 edges
  // at the start, the short one costs 2 moves and the long one 3, so 5 in all, or 2 * 4 - 3.
  int cell = graph.start;
  tour.cells.push_back(cell);
  while (!children[cell].empty()) {
    const auto& ch = children[cell];
    // On equal heights the child found first is taken, which keeps the tour repeatable.
    const int last = *std::max_element(ch.begin(), ch.end(),
                                       [&](int a, int b) { return height[a] < height[b]; });
    for (int c : ch) {
      if (c == last) continue;
      walk_and_return(c);
      tour.cells.push_back(cell);
    }
    cell = last;
    tour.cells.push_back(cell);
  }
  return tour;
}

}  // namespace tavo_maze_sim
