/*
 * Flood-fills the free cells connected to the start once, at construction, then marks those the
 * robot's disc passes over. The reachable set limits what markSwept may count, so sealed-off areas
 * do not weigh on the result.
 */
#include "tavo_maze_sim/coverage.h"

#include <string>

namespace tavo_maze_sim {

Coverage::Coverage(const Grid& grid, const Point& start) : grid_(grid) {
  const int n = grid.size();
  reachable_.assign(n, 0);
  seen_.assign(n, 0);
  swept_.assign(n, 0);
  const int si = grid.cellX(start.x), sj = grid.cellY(start.y);
  if (grid.blocked(si, sj))
    throw MapError("coverage: the start (" + std::to_string(start.x) + ", " +
                   std::to_string(start.y) + ") is not on a free cell");
  std::vector<int> stack{grid.index(si, sj)};
  // Cells are marked when pushed, not when popped, so each enters the stack once and
  // reachable_count_ counts it once.
  reachable_[stack.back()] = 1;
  while (!stack.empty()) {
    const int k = stack.back();
    stack.pop_back();
    ++reachable_count_;
    const int i = k % grid.width(), j = k / grid.width();
    const int ni[4] = {i + 1, i - 1, i, i};
    const int nj[4] = {j, j, j + 1, j - 1};
    for (int m = 0; m < 4; ++m) {
      if (grid.blocked(ni[m], nj[m])) continue;
      const int nk = grid.index(ni[m], nj[m]);
      if (!reachable_[nk]) {
        reachable_[nk] = 1;
        stack.push_back(nk);
      }
    }
  }
}

void Coverage::markSwept(double x, double y, double radius) {
  const int i0 = grid_.cellX(x - radius), i1 = grid_.cellX(x + radius);
  const int j0 = grid_.cellY(y - radius), j1 = grid_.cellY(y + radius);
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      if (!grid_.inBounds(i, j)) continue;
      const double dx = grid_.centerX(i) - x, dy = grid_.centerY(j) - y;
      // A cell counts as swept when its centre lies within the radius; touching its edge is not
      // enough.
      if (dx * dx + dy * dy > radius * radius) continue;
      const int k = grid_.index(i, j);
      // Overlapping discs must not count a cell twice.
      if (reachable_[k] && !swept_[k]) {
        swept_[k] = 1;
        ++swept_count_;
      }
    }
  }
}

}  // namespace tavo_maze_sim
