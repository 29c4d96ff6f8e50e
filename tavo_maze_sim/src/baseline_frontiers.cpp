/*
 * Derives three things from an evidence grid: the distance of each cell to its nearest obstacle,
 * the groups of free cells that border the unknown, and the cheapest paths from the robot's
 * position. The two searches over distance take cells from a priority queue in rising order, while
 * the grouping is a flood fill. All results are indexed by the grid's cell index, so they fit only
 * the grid extent they were computed on.
 */
#include "tavo_maze_sim/baseline/frontiers.h"

#include <cmath>
#include <deque>
#include <limits>
#include <queue>
#include <utility>

namespace tavo_maze_sim {
namespace baseline {
namespace {

// The four straight steps come first and the diagonals last; the loops to 4 and the m >= 4 tests
// below depend on this order.
const int kDi[8] = {1, -1, 0, 0, 1, 1, -1, -1};
const int kDj[8] = {0, 0, 1, -1, 1, -1, 1, -1};

}  // namespace

// Each cell inherits a source from a neighbour and measures the straight line to it, not the sum
// of steps: 3 cells across and 4 up gives 5 cells, or 0.25 m at 0.05 m, where steps would add up
// to 5.24 cells.
std::vector<float> distanceTo(const EvidenceGrid& g, bool unknown_too, double cap) {
  const int w = g.width(), h = g.height(), n = g.size();
  const double res = g.resolution();
  std::vector<float> dist(n, static_cast<float>(cap));
  // Nearest source of each cell, in cell coordinates (may lie one cell off the grid).
  std::vector<std::pair<int, int>> src(n, {0, 0});
  std::vector<double> best(n, std::numeric_limits<double>::infinity());
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  auto isSource = [&](int i, int j) {
    const Occupancy s = g.state(i, j);
    return s == Occupancy::kOccupied || (unknown_too && s == Occupancy::kUnknown);
  };
  auto seed = [&](int k, int si, int sj) {
    const int i = k % w, j = k / w;
    const double d = std::hypot(i - si, j - sj);
    if (d < best[k]) {
      best[k] = d;
      src[k] = {si, sj};
      open.push({d, k});
    }
  };
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const int k = g.index(i, j);
      if (isSource(i, j)) {
        // Only a source beside a cell that is none can be the nearest source of anything: the
        // unknown's inside, most of a young grid, is left out of the queue.
        bool edge = false;
        for (int m = 0; m < 8 && !edge; ++m) {
          const int ni = i + kDi[m], nj = j + kDj[m];
          edge = g.inBounds(ni, nj) && !isSource(ni, nj);
        }
        if (edge) {
          seed(k, i, j);
        } else {
          dist[k] = 0.0f;
          // Zero keeps the search from ever relaxing this cell, which is not queued.
          best[k] = 0.0;
        }
      } else if (unknown_too) {
        // The outside of the grid is unknown: the cell across the border is a source.
        if (i == 0) seed(k, -1, j);
        if (i == w - 1) seed(k, w, j);
        if (j == 0) seed(k, i, -1);
        if (j == h - 1) seed(k, i, h);
      }
    }
  }
  const double cap_cells = cap / res;
  while (!open.empty()) {
    const auto [d, k] = open.top();
    open.pop();
    // A cell is queued again on each improvement; entries that a shorter one has overtaken are
    // dropped here.
    if (d > best[k]) continue;
    // The cap still matters here, since a seed from across the border is one cell away even if the
    // cap is less.
    dist[k] = static_cast<float>(std::min(d * res, cap));
    const int i = k % w, j = k / w;
    for (int m = 0; m < 8; ++m) {
      const int ni = i + kDi[m], nj = j + kDj[m];
      if (!g.inBounds(ni, nj)) continue;
      const int nk = g.index(ni, nj);
      const double nd = std::hypot(ni - src[k].first, nj - src[k].second);
      // Cells beyond the cap are not queued and keep the cap they were filled with.
      if (nd < best[nk] && nd <= cap_cells) {
        best[nk] = nd;
        src[nk] = src[k];
        open.push({nd, nk});
      }
    }
  }
  return dist;
}

// Marks are 0 for no frontier, 1 for a frontier cell not yet grouped and 2 for one already taken.
// Clusters join across diagonals, so a staircase edge stays in one piece, and no cell belongs to
// two clusters.
std::vector<Cluster> frontierClusters(const EvidenceGrid& g) {
  const int w = g.width(), h = g.height();
  std::vector<uint8_t> frontier(g.size(), 0);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      if (g.state(i, j) != Occupancy::kFree) continue;
      for (int m = 0; m < 4; ++m) {
        if (g.state(i + kDi[m], j + kDj[m]) == Occupancy::kUnknown) {
          frontier[g.index(i, j)] = 1;
          break;
        }
      }
    }
  }
  std::vector<Cluster> clusters;
  std::vector<int> stack;
  for (int k = 0; k < g.size(); ++k) {
    if (frontier[k] != 1) continue;
    Cluster c;
    frontier[k] = 2;
    stack.push_back(k);
    while (!stack.empty()) {
      const int q = stack.back();
      stack.pop_back();
      c.cells.push_back(q);
      const int i = q % w, j = q / w;
      c.cx += g.centerX(i);
      c.cy += g.centerY(j);
      for (int m = 0; m < 8; ++m) {
        const int ni = i + kDi[m], nj = j + kDj[m];
        if (!g.inBounds(ni, nj)) continue;
        const int nq = g.index(ni, nj);
        if (frontier[nq] == 1) {
          // Marked when pushed, not when popped; otherwise a cell with several neighbours in the
          // cluster would be listed and averaged more than once.
          frontier[nq] = 2;
          stack.push_back(nq);
        }
      }
    }
    c.cx /= c.cells.size();
    c.cy /= c.cells.size();
    clusters.push_back(std::move(c));
  }
  return clusters;
}

// Costs are in metres. Unreached cells keep infinity and parent -1; the start has parent -1 too,
// which ends a walk back along the parents.
PathCosts pathCosts(const EvidenceGrid& g, const std::vector<float>& occ_dist, double x, double y,
                    const PathParams& params) {
  const int n = g.size(), w = g.width();
  const double res = g.resolution();
  PathCosts out;
  out.cost.assign(n, std::numeric_limits<float>::infinity());
  out.parent.assign(n, -1);
  const int si = g.cellX(x), sj = g.cellY(y);
  if (!g.inBounds(si, sj) || !std::isfinite(x) || !std::isfinite(y)) return out;
  out.start = g.index(si, sj);
  auto passable = [&](int i, int j) {
    if (!g.inBounds(i, j)) return false;
    const int k = g.index(i, j);
    // The robot's own cell counts as passable whatever the grid says, so a search can leave it.
    if (k == out.start) return true;
    if (g.state(k) != Occupancy::kFree) return false;
    // A distanceTo() field whose cap is below this clearance would fail the test everywhere.
    if (occ_dist[k] >= params.clearance) return true;
    // Near the robot the clearance is waived, so that one standing close to a wall can get out;
    // the cell must still be free.
    return std::hypot(g.centerX(i) - x, g.centerY(j) - y) <= params.escape;
  };
  using Item = std::pair<float, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  out.cost[out.start] = 0.0f;
  open.push({0.0f, out.start});
  const float diag = static_cast<float>(res * std::sqrt(2.0)), straight = static_cast<float>(res);
  while (!open.empty()) {
    const auto [c, k] = open.top();
    open.pop();
    if (c > out.cost[k]) continue;
    const int i = k % w, j = k / w;
    for (int m = 0; m < 8; ++m) {
      const int ni = i + kDi[m], nj = j + kDj[m];
      if (!passable(ni, nj)) continue;
      // A diagonal step needs both cells beside it passable, so that a path does not cut a wall's
      // corner.
      if (m >= 4 && (!passable(ni, j) || !passable(i, nj))) continue;
      const int nk = g.index(ni, nj);
      const float nc = c + (m >= 4 ? diag : straight);
      if (nc < out.cost[nk]) {
        out.cost[nk] = nc;
        out.parent[nk] = k;
        open.push({nc, nk});
      }
    }
  }
  return out;
}

}  // namespace baseline
}  // namespace tavo_maze_sim
